#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Path of a file under tests/fixtures.
std::string FixturePath(const std::string& name);
// Whole file as bytes; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// The same as a string.
std::string ReadFileText(const std::string& path);

}  // namespace testsupport
