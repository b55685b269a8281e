/*
 * Rebuilds a printed page as a one-byte-per-dot ink map and supplies the parsing and symbol-size
 * helpers tests use to check printer output against it. PageTurn and NativeField carry coordinates
 * between a label, a turned frame and the page; DrawnPage renders a label through cairo and
 * thresholds it into a RebuiltPage, while PlaceElement predicts where an element's box lands.
 * RebuiltPage paints, resizes and measures the ink, with InkBox and InkCount searching for bytes
 * equal to 1. The remaining functions split command lines and fields, ask zint how many modules,
 * rows or dots a barcode needs, and build EAN and UPC numbers.
 */
#include "support/RebuiltPage.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "label/BTLContext.h"
#include "label/KElement.h"
#include "label/KPaper.h"
#include "printout/PageTarget.h"

namespace testsupport {

namespace {

// The page direction of the frame's u axis (v is u turned a quarter clockwise).
void AxisU(int turn, int& dx, int& dy) {
    // Any turn other than 90, 180 or 270 falls to the default, u to the right; y grows downward,
    // so 90 points u down the page.
    switch (turn) {
    case 90:
        dx = 0, dy = 1;
        break;
    case 180:
        dx = -1, dy = 0;
        break;
    case 270:
        dx = 0, dy = -1;
        break;
    default:
        dx = 1, dy = 0;
    }
}

}  // namespace

// Rotations other than 90, 180 or 270 are stored as 0, which Map treats as no turn.
PageTurn::PageTurn(const vantik::KPaper& paper)
    : turn(paper.m_nRotate == 90 || paper.m_nRotate == 180 || paper.m_nRotate == 270 ? paper.m_nRotate : 0),
      sheetWidth(static_cast<int>(paper.SheetWidthDots())),
      sheetHeight(static_cast<int>(paper.SheetHeightDots())) {}

void PageTurn::Map(int x, int y, int& px, int& py) const {
    // Turn 90 with sheetHeight 400 takes (10, 20) to (380, 10); each turn measures from the
    // sheet's own width or height.
    switch (turn) {
    case 90:
        px = sheetHeight - y, py = x;
        break;
    case 180:
        px = sheetWidth - x, py = sheetHeight - y;
        break;
    case 270:
        px = y, py = sheetWidth - x;
        break;
    default:
        px = x, py = y;
    }
}

// A turn can swap which corner is top-left, so the two mapped corners are sorted with min and max.
DotRect PageTurn::MapRect(int left, int top, int right, int bottom) const {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Map(left, top, x0, y0);
    Map(right, bottom, x1, y1);
    return DotRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

RebuiltPage DrawnPage(vantik::BTLContext& context, const char* data, bool useDefault) {
    const PageTurn turn(context.m_paper);
    RebuiltPage page;
    page.SetSize(turn.Width(), turn.Height());
    // The target lives only in the block below, so it is destroyed before the surface is flushed
    // and read.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height);
    {
        const int dpi = context.m_paper.m_nDpi;
        vantik::CairoPageTarget target(surface, page.width, page.height, dpi, dpi);
        // A nonzero return from RenderPage fails the test, but the page is still read back.
        EXPECT_EQ(context.RenderPage(useDefault, data, target, false, false), 0);
    }
    cairo_surface_flush(surface);
    const uint8_t* pixels = cairo_image_surface_get_data(surface);
    // Rows are stepped by the stride, which may exceed four bytes times the width.
    const int stride = cairo_image_surface_get_stride(surface);
    uint8_t* ink = page.ink.data();
    // Luma uses weights 299, 587 and 114 per thousand for R, G and B; under 128 is ink, so mid
    // grey (128, 128, 128) stays white.
    for (int y = 0; y < page.height; ++y) {
        const uint8_t* p = pixels + static_cast<size_t>(y) * stride;  // B, G, R, unused
        for (int x = 0; x < page.width; ++x, p += 4)
            *ink++ = (p[0] * 114 + p[1] * 587 + p[2] * 299) / 1000 < 128;
    }
    cairo_surface_destroy(surface);
    return page;
}

PlacedElement PlaceElement(const vantik::KElement& element, int cellX, int cellY, const PageTurn& page) {
    vantik::RECT b;
    element.GetBounds(b);
    // The element's own turn plus the page turn gives the placed turn, so 270 plus 180 is 90 after
    // the modulo.
    const int orient = element.Orient() % 360;
    const int left = b.left + cellX, top = b.top + cellY;
    PlacedElement placed;
    placed.turn = (orient + page.turn) % 360;
    page.Map(left, top, placed.startX, placed.startY);
    // The box's corners turned about its top-left corner, clockwise.
    NativeField frame;
    frame.turn = orient;
    frame.startX = left;
    frame.startY = top;
    frame.along = b.right - b.left;
    frame.across = b.bottom - b.top;
    // With orient 90 and a 100 by 40 box at (10, 20), u runs down and v left, so the corners are
    // (10, 20) and (-30, 120), and Box gives left -30, top 20, right 10, bottom 120.
    const DotRect upright = frame.Box();
    placed.box = page.MapRect(upright.left, upright.top, upright.right, upright.bottom);
    return placed;
}

// The v axis is u turned 90 more, so a point is start plus u steps along u and v steps along v.
void NativeField::Map(int u, int v, int& x, int& y) const {
    int ux = 0, uy = 0, vx = 0, vy = 0;
    AxisU(turn, ux, uy);
    AxisU((turn + 90) % 360, vx, vy);
    x = startX + u * ux + v * vx;
    y = startY + u * uy + v * vy;
}

DotRect NativeField::Box() const {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Map(0, 0, x0, y0);
    Map(along, across, x1, y1);
    return DotRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Mapping with a zero start gives the offset of (u, v) from the start, so subtracting it from (x,
// y) puts that frame point at (x, y); turn 0, u 5, v 3 and (100, 50) give a start of (95, 47).
void StartFromPoint(NativeField& field, int u, int v, int x, int y) {
    field.startX = 0;
    field.startY = 0;
    int mx = 0, my = 0;
    field.Map(u, v, mx, my);
    field.startX = x - mx;
    field.startY = y - my;
}

// Negative sizes become 0, and every dot starts clear.
void RebuiltPage::SetSize(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    ink.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

// Dots outside the page are ignored, just as Dot reports them clear.
void RebuiltPage::SetDot(int x, int y) {
    if (x >= 0 && y >= 0 && x < width && y < height)
        ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = 1;
}


bool RebuiltPage::Dot(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
}

// The rectangle is half-open, right and bottom excluded, and clipped to the page before PaintDot
// sees it.
void RebuiltPage::FillRect(int left, int top, int right, int bottom, bool black) {
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, width); ++x)
            PaintDot(x, y, black);
}

void RebuiltPage::FrameRect(int left, int top, int right, int bottom, int side, int edge, bool black) {
    // When the sides would meet, as with side 5 in a width of 10, the whole rectangle is filled
    // instead.
    if (2 * side >= right - left || 2 * edge >= bottom - top) {
        FillRect(left, top, right, bottom, black);
        return;
    }
    // Top and bottom bands span the full width and the side bands only fill between them, so each
    // frame dot is painted once.
    FillRect(left, top, right, top + edge, black);
    FillRect(left, bottom - edge, right, bottom, black);
    FillRect(left, top + edge, left + side, bottom - edge, black);
    FillRect(right - side, top + edge, right, bottom - edge, black);
}


void RebuiltPage::DrawRows(int left, int top, const uint8_t* rows, int bytesPerRow, int rowCount, int blackBit) {
    // Dot by dot without a call for each: graphics are the largest part of a page.
    for (int j = 0; j < rowCount; ++j) {
        const int y = top + j;
        if (y < 0 || y >= height)
            continue;
        const uint8_t* row = rows + static_cast<size_t>(j) * static_cast<size_t>(bytesPerRow);
        uint8_t* dots = ink.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        // Columns are clipped so left plus i stays on the page; left -3 starts at bit 3.
        const int from = std::max(0, -left), to = std::min(bytesPerRow * 8, width - left);
        for (int i = from; i < to; ++i) {
            // Bits go most significant first, and blackBit picks whether 1 or 0 bits are ink.
            // Replace mode writes white as well as black, while Or only adds and Xor flips.
            const uint8_t black = ((row[i >> 3] >> (7 - (i & 7))) & 1) == blackBit ? 1 : 0;
            uint8_t& dot = dots[left + i];
            dot = paint == Paint::Or ? (dot | black) : paint == Paint::Xor ? (dot ^ black) : black;
        }
    }
}

void RebuiltPage::TakeLabel(RebuiltPage&& label) {
    // The second and later labels are only recorded as an error; the first keeps the page.
    if (++labels > 1) {
        errors.push_back("more than one label printed");
        return;
    }
    width = label.width;
    height = label.height;
    ink = std::move(label.ink);
    fields = std::move(label.fields);
    // The source is left empty, with no ink.
    label.SetSize(0, 0);
}

void RebuiltPage::FitTo(int w, int h) {
    // The ink is cleared only when the size differs or the buffer does not match it; otherwise the
    // existing dots are kept.
    if (width != w || height != h || ink.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        SetSize(w, h);
}

void RebuiltPage::Resize(int w, int h) {
    if (w == width && h == height)
        return;
    RebuiltPage resized;
    resized.SetSize(w, h);
    // The top-left overlap is copied row by row and any new area stays clear; 10 by 10 resized to
    // 6 by 12 keeps columns 0 to 5 of rows 0 to 9. Fields are left as they are.
    for (int y = 0; y < std::min(height, resized.height); ++y)
        std::memcpy(resized.ink.data() + static_cast<size_t>(y) * static_cast<size_t>(resized.width),
                    ink.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                    static_cast<size_t>(std::min(width, resized.width)));
    width = resized.width;
    height = resized.height;
    ink = std::move(resized.ink);
}

DotRect RebuiltPage::InkBox(const DotRect& region) const {
    // Starts inverted so the first inked row sets every side; the result is half-open, and a
    // default DotRect comes back when the clipped region holds no ink.
    DotRect box{width, height, -1, -1};
    const int left = std::max(region.left, 0), right = std::min(region.right, width);
    if (left >= right)
        return DotRect{};
    // Row by row with memchr and memrchr: the pages are large and the checks many.
    for (int y = std::max(region.top, 0); y < std::min(region.bottom, height); ++y) {
        const uint8_t* row = ink.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        // Only bytes equal to 1 count as ink.
        const auto* first = static_cast<const uint8_t*>(std::memchr(row + left, 1, static_cast<size_t>(right - left)));
        if (!first)
            continue;
        const auto* last = static_cast<const uint8_t*>(memrchr(row + left, 1, static_cast<size_t>(right - left)));
        box.left = std::min(box.left, static_cast<int>(first - row));
        box.right = std::max(box.right, static_cast<int>(last - row) + 1);
        box.top = std::min(box.top, y);
        // Rows are visited in order, so the last inked row sets the bottom.
        box.bottom = y + 1;
    }
    return box.right < 0 ? DotRect{} : box;
}

size_t RebuiltPage::InkCount(const DotRect& region) const {
    size_t n = 0;
    const int left = std::max(region.left, 0), right = std::min(region.right, width);
    // The left < right test ends the loop at once for a region clipped to no columns.
    for (int y = std::max(region.top, 0); y < std::min(region.bottom, height) && left < right; ++y) {
        const uint8_t* p = ink.data() + static_cast<size_t>(y) * static_cast<size_t>(width) + left;
        const uint8_t* end = p + (right - left);
        while ((p = static_cast<const uint8_t*>(std::memchr(p, 1, static_cast<size_t>(end - p)))) != nullptr) {
            ++n;
            ++p;
        }
    }
    return n;
}

// There is always at least one field: "" gives one empty field, and "a,,b" gives "a", "" and "b".
std::vector<std::string> SplitFields(const std::string& text, char delimiter) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == delimiter)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

bool ReadInt(const std::string& text, int& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be the number, within plus or minus one million; leading space, which
    // strtol would skip, is refused, while a plus sign is accepted.
    if (*end != 0 || v < -1000000 || v > 1000000 || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    value = static_cast<int>(v);
    return true;
}

// Fails when fewer than from plus count parameters exist or any is not an integer; values is
// resized to count either way.
bool ReadInts(const std::vector<std::string>& params, size_t from, size_t count, std::vector<int>& values) {
    values.assign(count, 0);
    for (size_t k = 0; k < count; ++k)
        if (from + k >= params.size() || !ReadInt(params[from + k], values[k]))
            return false;
    return true;
}

// Outside quotes commas split; a quote may only open an empty parameter, and once it closes only a
// comma may follow. So 1,"a,b",2 gives 1, a,b and 2, with only the middle one marked quoted.
bool SplitQuoted(const std::string& text, std::vector<std::string>& params, std::vector<bool>& quoted,
                 const StringEscape& escape) {
    params.assign(1, "");
    quoted.assign(1, false);
    bool inString = false;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (inString) {
            // A nonzero escape result is the number of characters it took, the loop's own step
            // making up the last one.
            if (const size_t taken = escape(text, k, params.back()))
                k += taken - 1;
            else if (c == '"')
                inString = false;
            else
                params.back() += c;
        } else if (c == '"') {
            if (!params.back().empty() || quoted.back())
                return false;
            inString = true;
            quoted.back() = true;
        } else if (c == ',') {
            params.emplace_back();
            quoted.push_back(false);
        } else {
            if (quoted.back())
                return false;
            params.back() += c;
        }
    }
    // An unclosed string fails.
    return !inString;
}

std::string NextLine(const std::vector<uint8_t>& output, size_t& at, const std::string& binaryHead, int commas,
                     bool* binary) {
    const auto from = output.begin() + static_cast<std::ptrdiff_t>(at);
    // A line starting with binaryHead ends just after its commas-th comma, leaving at on the first
    // binary byte: with head GW and 4 commas, GW0,0,2,3, followed by rows returns GW0,0,2,3,. A
    // newline before enough commas makes it an ordinary line.
    const bool head = !binaryHead.empty() && output.size() - at >= binaryHead.size() &&
                      std::equal(binaryHead.begin(), binaryHead.end(), from);
    size_t end = at;
    int seen = 0;
    while (end < output.size() && output[end] != '\n' && !(head && seen == commas)) {
        if (output[end] == ',')
            ++seen;
        ++end;
    }
    std::string line(from, output.begin() + static_cast<std::ptrdiff_t>(end));
    if (binary)
        *binary = head && seen == commas;
    if (head && seen == commas) {
        at = end;
        return line;
    }
    // An ordinary line steps past its LF and drops one trailing CR.
    at = std::min(end + 1, output.size());
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

int SymbolModules(int zintSymbology, const std::string& data, int option1, int option2) {
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        return 0;
    symbol->symbology = zintSymbology;
    symbol->option_1 = option1;
    symbol->option_2 = option2;
    const int error = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<int>(data.size()));
    // Zint warnings below ZINT_ERROR still give a width; errors give 0.
    const int width = error < ZINT_ERROR ? symbol->width : 0;
    ZBarcode_Delete(symbol);
    return width;
}

int SquareDataMatrixModules(const std::string& data) {
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        return 0;
    symbol->symbology = BARCODE_DATAMATRIX;
    // DM_SQUARE keeps zint from choosing a rectangular size.
    symbol->option_3 = DM_SQUARE;
    const int error =
        ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    const int width = error < ZINT_ERROR ? symbol->width : 0;
    ZBarcode_Delete(symbol);
    return width;
}

bool GbkFontPrints(const std::string& text, std::string& why) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            why = "a control byte " + std::to_string(c) + " in a text";
            return false;
        }
        if (c < 0x80)
            continue;
        // A lead byte at the end is paired with 0, which no trail allows.
        const auto trail = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // A lead of 0x81 to 0xFE needs a trail of 0x40 to 0xFE other than 0x7F; the pair is then
        // skipped as one character.
        if (c == 0x80 || c == 0xFF || trail < 0x40 || trail == 0x7F || trail == 0xFF) {
            why = "a byte " + std::to_string(c) + " of no GBK character in a text";
            return false;
        }
        ++i;
    }
    return true;
}

bool DataMatrixHolds(const std::string& data, int rows, int columns) {
    // Zint's sizes 1 to 30: the 24 squares, then the 6 rectangles.
    for (int size = 1; size <= 30; ++size) {
        zint_symbol* symbol = ZBarcode_Create();
        if (!symbol)
            return false;
        symbol->symbology = BARCODE_DATAMATRIX;
        symbol->option_2 = size;
        const int error =
            ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        // Only an exact match of rows and columns counts; a size that encodes into other
        // dimensions moves on to the next.
        const bool fits = error < ZINT_ERROR && symbol->rows == rows && symbol->width == columns;
        ZBarcode_Delete(symbol);
        if (fits)
            return true;
    }
    return false;
}

int Pdf417Rows(const std::string& data, int level, int columns) {
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        return 0;
    symbol->symbology = BARCODE_PDF417;
    symbol->option_1 = level;
    symbol->option_2 = columns;
    const int error =
        ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    // Zint widens the symbol rather than go past 90 rows.
    const int rows = error < ZINT_ERROR && symbol->width == Pdf417Modules(columns) ? symbol->rows : 0;
    ZBarcode_Delete(symbol);
    return rows;
}

int AutomaticQr(const std::string& data, int level, std::string& scanned) {
    // Lead and trail ranges pick Shift JIS pairs; other bytes are copied to scanned one for one.
    auto lead = [](unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEB); };
    auto trail = [](unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; };
    scanned.clear();
    iconv_t sjis = iconv_open("UTF-8", "SHIFT_JIS");
    for (size_t i = 0; i < data.size(); ++i) {
        const unsigned char c = data[i];
        if (i + 1 < data.size() && lead(c) && trail(static_cast<unsigned char>(data[i + 1]))) {
            char in[2] = {data[i], data[i + 1]}, out[8];
            char* from = in;
            char* to = out;
            size_t left = 2, room = sizeof out;
            // If iconv could not be opened or a pair does not convert, the replacement bytes below
            // stand in.
            if (sjis != reinterpret_cast<iconv_t>(-1) && iconv(sjis, &from, &left, &to, &room) != static_cast<size_t>(-1))
                scanned.append(out, to);
            else
                scanned += "\xEF\xBF\xBD";  // a Kanji of no character
            ++i;
            continue;
        }
        scanned += data[i];
    }
    if (sjis != reinterpret_cast<iconv_t>(-1))
        iconv_close(sjis);
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        return 0;
    symbol->symbology = BARCODE_QRCODE;
    symbol->option_1 = level;
    symbol->option_3 = ZINT_FULL_MULTIBYTE;
    // The symbol is encoded from the original bytes, not from scanned, with zint allowed to pack
    // multibyte characters.
    const int error =
        ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    const int width = error < ZINT_ERROR ? symbol->width : 0;
    ZBarcode_Delete(symbol);
    return width;
}

int ManualQr(const std::string& input, int level, std::string& data, std::string& error) {
    int count = -1;
    // Input must be B, four digits of byte count, then the data: B0003abc gives 3 and abc.
    if (input.size() < 5 || input[0] != 'B' || !std::all_of(input.begin() + 1, input.begin() + 5, ::isdigit)) {
        error = "QR manual input other than one byte segment: " + input.substr(0, 40);
        return 0;
    }
    count = std::atoi(input.substr(1, 4).c_str());
    data = input.substr(5);
    // A count that differs from the data length is an error.
    if (static_cast<size_t>(count) != data.size()) {
        error = "QR byte segment of " + std::to_string(count) + " bytes holding " + std::to_string(data.size());
        return 0;
    }
    // Bytes that are neither digits nor letters make one byte segment as long.
    const int modules = SymbolModules(BARCODE_QRCODE, std::string(data.size(), '\xA0'), level);
    if (modules == 0)
        error = "QR byte segment no symbol holds: " + input.substr(0, 40);
    return modules;
}

// Symbologies whose bars and spaces come in only narrow and wide.
bool TwoWidths(int zintSymbology) {
    switch (zintSymbology) {
    case BARCODE_CODE39:
    case BARCODE_EXCODE39:
    case BARCODE_LOGMARS:
    case BARCODE_HIBC_39:
    case BARCODE_C25STANDARD:
    case BARCODE_C25INTER:
    case BARCODE_C25IATA:
    case BARCODE_C25LOGIC:
    case BARCODE_C25IND:
    case BARCODE_ITF14:
    case BARCODE_CODABAR:
    case BARCODE_CODE11:
    case BARCODE_MSI_PLESSEY:
    case BARCODE_PLESSEY:
        return true;
    default:
        return false;
    }
}

void TakeWidths(NativeField& field, const LinearSymbol& symbol) {
    if (!TwoWidths(symbol.zint))
        return;
    field.narrow = symbol.narrow;
    field.wide = symbol.wide;
}

int LinearDots(const LinearSymbol& s) {
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        return 0;
    symbol->symbology = s.zint;
    symbol->option_2 = s.option2;
    const int error = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(s.data.data()),
                                      static_cast<int>(s.data.size()));
    int dots = 0;
    if (error < ZINT_ERROR && symbol->width > 0) {
        if (!TwoWidths(s.zint)) {
            // Single-width codes are simply modules times the narrow width.
            dots = symbol->width * s.narrow;
        } else {
            // Runs of one module are narrow elements, longer runs wide ones.
            auto dark = [symbol](int x) { return (symbol->encoded_data[0][x >> 3] >> (x & 7)) & 1; };
            int run = 1;
            // The loop runs one past the width to close the last run; modules 1, 1, 0, 1 give a
            // wide then two narrow. Bits are read least significant first within each byte.
            for (int x = 1; x <= symbol->width; ++x) {
                if (x < symbol->width && dark(x) == dark(x - 1)) {
                    ++run;
                    continue;
                }
                dots += run == 1 ? s.narrow : s.wide;
                run = 1;
            }
        }
    }
    ZBarcode_Delete(symbol);
    return dots;
}

int Code128Modules(int dataSymbols) {
    // Start, data and check symbols take 11 modules each and stop takes 13, so 4 data symbols give
    // 79.
    return 11 * (dataSymbols + 2) + 13;
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

char EanCheckDigit(const std::string& digits) {
    int sum = 0, weight = 3;
    // Weights alternate 3 and 1 from the rightmost digit: 123 sums 9 + 2 + 3 = 14, giving 6.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, weight = 4 - weight)
        sum += (*it - '0') * weight;
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string UpcEToUpcA(const std::string& e) {
    if (e.size() != 7 || !AllDigits(e))
        return "";
    const std::string ns = e.substr(0, 1), d = e.substr(1);
    // The last of the six digits picks the expansion: 0123452 becomes 01220000345, the number
    // system and ten digits without a check digit.
    switch (d[5]) {
    case '0':
    case '1':
    case '2':
        return ns + d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3);
    case '3':
        return ns + d.substr(0, 3) + "00000" + d.substr(3, 2);
    case '4':
        return ns + d.substr(0, 4) + "00000" + d[4];
    default:
        return ns + d.substr(0, 5) + "0000" + d[5];
    }
}

std::string UpcAToUpcE(const std::string& a) {
    // Only 11 digits with number system 0 or 1 are taken, and the result is empty when no UPC-E
    // form holds the number; 01220000345 gives 0123452.
    if (a.size() != 11 || !AllDigits(a) || (a[0] != '0' && a[0] != '1'))
        return "";
    const std::string m = a.substr(1, 5), p = a.substr(6, 5);
    std::string e;
    if (m.compare(3, 2, "00") == 0 && m[2] <= '2' && p.compare(0, 2, "00") == 0)
        e = m.substr(0, 2) + p.substr(2, 3) + m[2];
    else if (m.compare(3, 2, "00") == 0 && p.compare(0, 3, "000") == 0)
        e = m.substr(0, 3) + p.substr(3, 2) + "3";
    else if (m[4] == '0' && p.compare(0, 4, "0000") == 0)
        e = m.substr(0, 4) + p[4] + "4";
    else if (p.compare(0, 4, "0000") == 0 && p[4] >= '5')
        e = m + p[4];
    else
        return "";
    return a.substr(0, 1) + e;
}

std::string EanNumber(const std::string& data, size_t digits, bool upcE) {
    std::string number = data;
    // A UPC-E number one digit short is given number system 0.
    if (upcE && number.size() == digits - 1)
        number.insert(0, 1, '0');
    if (!AllDigits(number) || (number.size() != digits && number.size() != digits + 1))
        return "";
    // A number that already carries its check digit keeps it as given; otherwise the digit is
    // computed, for UPC-E from the expanded UPC-A.
    if (number.size() == digits)
        number += EanCheckDigit(upcE ? UpcEToUpcA(number) : number);
    return number;
}

int Code128FixedSubset(const std::string& data, char subset) {
    for (char c : data) {
        const unsigned char u = static_cast<unsigned char>(c);
        // C takes digits, A bytes below 96, and any other subset is read as B, 32 to 127.
        const bool held = subset == 'C' ? std::isdigit(u) != 0 : subset == 'A' ? u < 96 : u >= 32 && u < 128;
        if (!held)
            return -1;
    }
    if (subset == 'C')
        return data.size() % 2 == 0 ? static_cast<int>(data.size() / 2) : -1;
    return static_cast<int>(data.size());
}

}  // namespace testsupport
