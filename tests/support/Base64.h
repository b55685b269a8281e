// Base64 encoding (standard alphabet, padded) for test inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

std::string Base64Encode(const std::vector<uint8_t>& bytes);

}  // namespace testsupport
