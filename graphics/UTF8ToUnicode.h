// The path library's own UTF-8 decoder (text layout and the built-in barcode font).
#pragma once

#include <cstdint>
#include <vector>

// Decodes `bytes` up to its first NUL, or at most `count` bytes when count > 0,
// and appends the code points to `out`. Returns the size of `out` afterwards,
// or 0 on an empty input or a malformed sequence (code points decoded before the
// fault stay appended). Lead bytes up to 0xFD (sequences of up to six bytes) are
// accepted; overlong forms and surrogates pass through as they decode.
int UTF8ToUnicode(const char* bytes, int64_t count, std::vector<uint32_t>& out);
