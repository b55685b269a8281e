/*
 * Splits captured printer output into its text and the raw-row graphics embedded in it, then turns
 * those graphics into dot sets or grey images for comparison. SplitRawOutput walks the output line
 * by line, using Expect and ReadNumber to recognise a graphic head, copying the row bytes into a
 * RawGraphic and putting "<rows>" in their place in the text. Black, BlackDots and
 * RawGraphicToGrey all read the rows most significant bit first, with a 0 bit as a black dot.
 */
#include "support/RawGraphics.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {

// Bits run from the most significant down, so column 10 is byte 1 with mask 0x20; a dot past the
// stored bytes counts as white.
bool RawGraphic::Black(int column, int row) const {
    const size_t index = static_cast<size_t>(row) * bytesPerRow + column / 8;
    return index < data.size() && (data[index] & (0x80 >> (column % 8))) == 0;
}

namespace {

// Reads a decimal number (with an optional minus) at pos.
bool ReadNumber(const std::vector<uint8_t>& out, size_t& pos, int& value) {
    const size_t start = pos;
    if (pos < out.size() && out[pos] == '-')
        ++pos;
    const size_t digits = pos;
    while (pos < out.size() && out[pos] >= '0' && out[pos] <= '9')
        ++pos;
    // A bare minus or no digits fails, and more than eleven characters, sign included, is refused.
    if (pos == digits || pos - start > 11)
        return false;
    value = std::atoi(std::string(out.begin() + static_cast<std::ptrdiff_t>(start),
                                  out.begin() + static_cast<std::ptrdiff_t>(pos)).c_str());
    return true;
}

// Consumes text at pos only on an exact match; on failure pos is left alone.
bool Expect(const std::vector<uint8_t>& out, size_t& pos, const std::string& text) {
    if (out.size() - pos < text.size() || std::string(out.begin() + static_cast<std::ptrdiff_t>(pos),
                                                      out.begin() + static_cast<std::ptrdiff_t>(pos + text.size())) != text)
        return false;
    pos += text.size();
    return true;
}

}  // namespace

RawOutput SplitRawOutput(const std::vector<uint8_t>& out, const std::string& prefix, const std::string& suffix) {
    RawOutput result;
    size_t pos = 0;
    while (pos < out.size()) {
        // Each line starts here; a graphic line carries binary rows.
        size_t p = pos;
        RawGraphic g;
        // With prefix "GW" and suffix "" this matches "GW10,20,2,3,"; the suffix is checked after
        // its own comma, so "0," needs ",0,". A failed match leaves pos untouched because the
        // parse works on the copy p.
        if (Expect(out, p, prefix) && ReadNumber(out, p, g.x) && Expect(out, p, ",") && ReadNumber(out, p, g.y) &&
            Expect(out, p, ",") && ReadNumber(out, p, g.bytesPerRow) && Expect(out, p, ",") &&
            ReadNumber(out, p, g.rows) && Expect(out, p, "," + suffix)) {
            result.text.append(out.begin() + static_cast<std::ptrdiff_t>(pos), out.begin() + static_cast<std::ptrdiff_t>(p));
            result.text += "<rows>";
            // Negative counts read as zero, so a head with -2 bytes per row takes no row bytes.
            const size_t n = static_cast<size_t>(std::max(g.bytesPerRow, 0)) * static_cast<size_t>(std::max(g.rows, 0));
            // Row bytes cut short end the split; the text and graphics gathered so far are
            // returned with wellFormed false.
            if (out.size() - p < n) {
                result.wellFormed = false;
                return result;
            }
            g.data.assign(out.begin() + static_cast<std::ptrdiff_t>(p), out.begin() + static_cast<std::ptrdiff_t>(p + n));
            p += n;
            if (!Expect(out, p, "\r\n")) {
                result.wellFormed = false;
                return result;
            }
            result.text += "\r\n";
            result.graphics.push_back(std::move(g));
            pos = p;
            continue;
        }
        // Any other line runs to and including the next CR LF; a bare LF does not end it, and the
        // last line may lack CR LF.
        size_t end = pos;
        while (end < out.size() && !(out[end] == '\n' && end > pos && out[end - 1] == '\r'))
            ++end;
        end = end < out.size() ? end + 1 : end;
        result.text.append(out.begin() + static_cast<std::ptrdiff_t>(pos), out.begin() + static_cast<std::ptrdiff_t>(end));
        pos = end;
    }
    return result;
}

std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A tail without CR LF is kept, so "a\r\n\r\nb" gives "a", "" and "b", while empty text gives
    // no lines.
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Scans the full bytesPerRow times 8 columns, padding bits included, and offsets each dot by the
// graphic's x and y.
std::set<std::pair<int, int>> BlackDots(const RawGraphic& graphic) {
    std::set<std::pair<int, int>> dots;
    for (int row = 0; row < graphic.rows; ++row)
        for (int column = 0; column < graphic.bytesPerRow * 8; ++column)
            if (graphic.Black(column, row))
                dots.insert({graphic.x + column, graphic.y + row});
    return dots;
}

GreyImage RawGraphicToGrey(const RawGraphic& graphic, int quiet) {
    GreyImage image;
    // Two bytes per row and quiet 4 give a width of 16 + 8 = 24; the border stays white at 255.
    image.width = graphic.bytesPerRow * 8 + 2 * quiet;
    image.height = graphic.rows + 2 * quiet;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 255);
    for (int row = 0; row < graphic.rows; ++row)
        for (int column = 0; column < graphic.bytesPerRow * 8; ++column)
            if (graphic.Black(column, row))
                image.pixels[static_cast<size_t>(row + quiet) * image.width + column + quiet] = 0;
    return image;
}

}  // namespace testsupport
