// The JSON text the system writes: three-space indent, members sorted by key,
// non-ASCII characters as raw UTF-8 bytes, control characters as "\u" with
// upper-case hexadecimal digits, and a final line feed. Arrays of plain values
// short enough stay on one line ("[ 1, 2, 3 ]").
#pragma once

#include <json/value.h>

#include <string>

namespace vantik {

std::string StyledJson(const Json::Value& value);

}  // namespace vantik
