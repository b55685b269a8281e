// Parsing the JSON texts that reach the service from the network: print
// commands, address-server messages and data-interface replies.
#pragma once

#include <json/value.h>

#include <cstddef>

// Nesting deeper than this is refused: the parser and every later walk over
// the value recurse once per level.
constexpr unsigned kMaxJsonDepth = 256;

// Parses the whole text (no comments, nothing after the value) into root.
// False when it is not JSON, nests deeper than kMaxJsonDepth or memory runs
// out; never throws.
bool ParseJsonText(const char* begin, std::size_t length, Json::Value& root);
