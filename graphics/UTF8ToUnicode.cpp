#include "graphics/UTF8ToUnicode.h"

#include <climits>
#include <cstddef>

int UTF8ToUnicode(const char* bytes, int64_t count, std::vector<uint32_t>& out) {
    if (bytes == nullptr)
        return 0;
    // The input ends at its first NUL; a positive count shortens it further.
    size_t length = 0;
    while ((count <= 0 || static_cast<int64_t>(length) < count) && bytes[length] != '\0')
        ++length;
    if (length == 0)
        return 0;

    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        const unsigned char lead = p[i];
        uint32_t value = 0;
        size_t extra = 0;
        if (lead < 0x80) {
            value = lead;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            value = lead & 0x1F;
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            value = lead & 0x0F;
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            value = lead & 0x07;
            extra = 3;
        } else if (lead >= 0xF8 && lead <= 0xFB) {
            value = lead & 0x03;
            extra = 4;
        } else if (lead >= 0xFC && lead <= 0xFD) {
            value = lead & 0x01;
            extra = 5;
        } else {
            return 0;
        }
        if (extra > length - i - 1)
            return 0;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char c = p[i + k];
            if (c < 0x80 || c > 0xBF)
                return 0;
            value = value * 64 + (c & 0x3F);
        }
        out.push_back(value);
        i += extra + 1;
    }
    // The result is an int; a vector that grew past it counts as a failure.
    if (out.size() > static_cast<size_t>(INT_MAX))
        return 0;
    return static_cast<int>(out.size());
}
