// Signatures of the cloud's signed requests: the upper-case MD5 hex of the
// account key, the request's items in their order, and the key again.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

std::string SignRequest(const std::string& key, std::initializer_list<std::string_view> items);
