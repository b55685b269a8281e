#include "support/ZplGraphic.h"

#include <cctype>

namespace testsupport {

ZplGraphic DecodeZplGraphic(const std::string& text, size_t at) {
    ZplGraphic g;
    if (text.compare(at, 5, "~DGR:") != 0)
        return g;
    const size_t c1 = text.find(',', at + 5);
    const size_t c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
    const size_t c3 = c2 == std::string::npos ? c2 : text.find(',', c2 + 1);
    if (c3 == std::string::npos)
        return g;
    g.name = text.substr(at + 5, c1 - at - 5);
    try {
        g.total = std::stol(text.substr(c1 + 1, c2 - c1 - 1));
        g.rowBytes = std::stol(text.substr(c2 + 1, c3 - c2 - 1));
    } catch (...) {
        return g;
    }
    if (g.rowBytes <= 0 || g.total < 0)
        return g;
    // G..Y repeat the next digit 1..19 times, g..z 20..400 (summed); ","
    // ends the row with 0s, "!" with 1s, ":" repeats the previous row.
    const size_t rowChars = static_cast<size_t>(g.rowBytes) * 2;
    std::string hex, row;
    size_t repeat = 0;
    size_t i = c3 + 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'G' && c <= 'Y') {
            repeat += static_cast<size_t>(c - 'G' + 1);
        } else if (c >= 'g' && c <= 'z') {
            repeat += static_cast<size_t>(c - 'g' + 1) * 20;
        } else if (c == ',' || c == '!') {
            row.resize(rowChars, c == ',' ? '0' : 'F');
            hex += row;
            row.clear();
        } else if (c == ':') {
            if (hex.size() < rowChars)
                return g;
            hex += hex.substr(hex.size() - rowChars);
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            row.append(repeat ? repeat : 1, c);
            repeat = 0;
            while (row.size() >= rowChars) {
                hex += row.substr(0, rowChars);
                row.erase(0, rowChars);
            }
        } else {
            break;
        }
    }
    g.end = i;
    if (!row.empty() || hex.size() != static_cast<size_t>(g.total) * 2)
        return g;
    for (size_t k = 0; k < hex.size(); k += 2)
        g.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    g.ok = true;
    return g;
}

bool ZplGraphicDot(const ZplGraphic& graphic, long x, long y) {
    if (x < 0 || y < 0 || x >= graphic.rowBytes * 8)
        return false;
    const size_t at = static_cast<size_t>(y * graphic.rowBytes + x / 8);
    if (at >= graphic.bytes.size())
        return false;
    return (graphic.bytes[at] >> (7 - x % 8)) & 1;
}

}  // namespace testsupport
