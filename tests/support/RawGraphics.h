// Reads back the raw-row graphics of printer output (a head such as
// "BITMAP x,y,bytes per row,rows,0," or "GWx,y,bytes per row,rows,", the row
// bytes, CR LF), so tests can compare what a graphic prints with what went in.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/ModuleRaster.h"

namespace testsupport {

struct RawGraphic {
    int x = 0, y = 0, bytesPerRow = 0, rows = 0;
    std::vector<uint8_t> data;  // rows one after another; a 0 bit is a black dot
    bool Black(int column, int row) const;
};

// Output split into its graphics and its text, in which each graphic's row
// bytes are replaced by "<rows>" so that the command lines can be compared.
// prefix is the command word ("BITMAP " or "GW"), suffix what follows the
// four numbers ("0," or "").
struct RawOutput {
    std::string text;
    std::vector<RawGraphic> graphics;
    bool wellFormed = true;  // every graphic held its row bytes and ended with CR LF
};
RawOutput SplitRawOutput(const std::vector<uint8_t>& out, const std::string& prefix, const std::string& suffix);

// The lines of a text, split at CR LF (the last, empty piece dropped).
std::vector<std::string> CrLfLines(const std::string& text);

// Black dots of the graphic in page coordinates.
std::set<std::pair<int, int>> BlackDots(const RawGraphic& graphic);

// The graphic as a grey image (0 black, 255 white) inside a quiet border.
GreyImage RawGraphicToGrey(const RawGraphic& graphic, int quiet);

}  // namespace testsupport
