// Command text of the printer languages: printf into a string of whatever
// length the values need, and appending to byte buffers without letting a
// failed allocation out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantik {

// Empty when the text cannot be made.
std::string FormatCommand(const char* format, ...) __attribute__((format(printf, 1, 2)));

// On a failed allocation the buffer keeps what it had and the text is lost.
void AppendBytes(std::vector<uint8_t>& out, const std::string& text);
void AppendBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes);

}  // namespace vantik
