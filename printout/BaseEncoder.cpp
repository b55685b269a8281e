/*
 * Shared groundwork for the printer-language encoders. It maps a paper's language name to an
 * encoder and that encoder's copy limit. It keeps the current label cell and the page rotation
 * that carry design dots to printer dots. It decides whether an element can use a printer's own
 * text, barcode, QR Code or PDF417 command, or must be sent as a picture. The constructor fixes
 * the rotation, SetUpPageRotation or SetRotationShift sets the shift that TransformPoint and
 * MapRect subtract, and SetLabelCell must run before each label so that OnLabel and
 * WriteBarOnLabel clip to that cell. Lines, boxes and table strokes end up in WriteBar, WriteFrame
 * or WriteLinePicture.
 */
#include "printout/BaseEncoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/EanUpc.h"
#include "graphics/LinearBarcode.h"
#include "graphics/Pdf417Encoder.h"
#include "graphics/QrEncoder.h"
#include "label/DashStyle.h"
#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "label/KBox.h"
#include "label/KElement.h"
#include "label/KLabel.h"
#include "label/KPaper.h"
#include "printout/CPCLEncoder.h"
#include "printout/CommandText.h"
#include "printout/POSTEKEncoder.h"
#include "printout/PPLAEncoder.h"
#include "printout/PrintLimits.h"
#include "printout/PPLBEncoder.h"
#include "printout/PrinterGraphics.h"
#include "printout/TSPLEncoder.h"
#include "printout/TableGrid.h"
#include "printout/ZPLEncoder.h"

namespace vantik {

namespace {

// Only 90, 180 and 270 count as turns; 0, 45 or -90 all return false, so callers treat them as no
// turn.
bool IsRightAngle(int r) {
    return r == 90 || r == 180 || r == 270;
}

// The point turned about the origin by a right angle (clockwise, y down).
void Rotate(int rotation, int64_t& x, int64_t& y) {
    const int64_t x0 = x, y0 = y;
    if (rotation == 90) {
        x = -y0;
        y = x0;
    } else if (rotation == 180) {
        x = -x0;
        y = -y0;
    } else if (rotation == 270) {
        x = y0;
        y = -x0;
    }
}

// Folds only ASCII a to z. Both strings must end together, so "ppl" does not match "PPLA" and
// "PPLAX" does not match "PPLA".
bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z')
            x = static_cast<wchar_t>(x - L'a' + L'A');
        if (y >= L'a' && y <= L'z')
            y = static_cast<wchar_t>(y - L'a' + L'A');
        if (x != y)
            return false;
    }
    return i == a.size() && b[i] == 0;
}

}  // namespace

// Saturates instead of wrapping: 3000000000 becomes INT_MAX, and -3000000000 becomes INT_MIN.
int ClampToInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

POINT BaseEncoder::Origin(const KElement& element) {
    RECT bounds;
    element.GetBounds(bounds);
    return POINT{bounds.left, bounds.top};
}

// rfind with position 0 is a prefix test. Any type whose name starts with EAN or UPC never reports
// its line above the bars.
bool BaseEncoder::LineAboveBars(const KBarcode& barcode) {
    const std::string& type = barcode.m_strCodeType;
    const bool ean = type.rfind("EAN", 0) == 0 || type.rfind("UPC", 0) == 0;
    return barcode.m_bInterpretation && barcode.m_bAbove && !ean;
}

// The outline's middle must lie on the label: the half of the line outside
// it is cut off, as on the page.
bool BaseEncoder::IsPlainBox(const KBox& box) const {
    RECT bounds;
    box.GetBounds(bounds);
    // A plain box has style 0, a negative fill, no orientation and square corners, and its bounds
    // lie wholly inside the current cell.
    return box.m_nStyle == 0 && box.m_nFill < 0 && box.m_nOrient == 0 && box.m_nCornerDots == 0 && OnLabel(bounds);
}

BaseEncoder::BaseEncoder(KPaper* paper, int copies) : m_pPaper(paper), m_nCopies(copies), m_nRotation(0) {
    // The modulo folds 450 to 90. A negative angle stays negative, fails IsRightAngle and prints
    // unturned.
    const int rotation = paper ? paper->m_nRotate % 360 : 0;
    m_nRotation = IsRightAngle(rotation) ? rotation : 0;
    // Until SetLabelCell narrows it, the label rectangle is the whole sheet. With no paper it
    // keeps its default value.
    if (paper)
        m_rcLabel = RECT{0, 0, ClampToInt(paper->SheetWidthDots()), ClampToInt(paper->SheetHeightDots())};
}

// Needs m_pPaper set. The sheet size is clamped into the int outputs and then turned to get the
// shift.
void BaseEncoder::SetUpPageRotation(int& pageWidth, int& pageHeight) {
    pageWidth = ClampToInt(m_pPaper->SheetWidthDots());
    pageHeight = ClampToInt(m_pPaper->SheetHeightDots());
    SetRotationShift(pageWidth, pageHeight);
}

// The shift is the most negative corner the turned page reaches. For 90 on an 800 by 600 page,
// Rotate gives (-600, 800), so the shift is (-600, 0). TransformPoint then takes (0, 0) to (600,
// 0) and (800, 600) to (0, 800), all non-negative.
void BaseEncoder::SetRotationShift(int64_t pageWidth, int64_t pageHeight) {
    m_nShiftX = 0;
    m_nShiftY = 0;
    if (IsRightAngle(m_nRotation)) {
        int64_t x = pageWidth, y = pageHeight;
        Rotate(m_nRotation, x, y);
        m_nShiftX = ClampToInt(std::min<int64_t>(0, x));
        m_nShiftY = ClampToInt(std::min<int64_t>(0, y));
    }
}

// Adds up the element streams and multiplies by FormRepeats, counted as at least 1. For example,
// 1000 bytes repeated 3 times gives 3000. A product that would overflow reports SIZE_MAX.
size_t BaseEncoder::OutputBytes() {
    size_t bytes = 0;
    for (const std::vector<uint8_t>* stream : ElementStreams())
        bytes += stream->size();
    const size_t repeats = static_cast<size_t>(std::max(FormRepeats(), 1));
    return bytes > SIZE_MAX / repeats ? SIZE_MAX : bytes * repeats;
}

// The cell starts at (x, y) and has the paper's label size. The sums are done in 64 bits and
// clamped, so a cell near INT_MAX ends at INT_MAX. OnLabel, WriteBarOnLabel, DrawStroke and
// LabelSeenFrom all clip to this rectangle.
void BaseEncoder::SetLabelCell(int x, int y) {
    m_rcLabel = RECT{x, y, ClampToInt(int64_t{x} + m_pPaper->m_nWidthDots),
                     ClampToInt(int64_t{y} + m_pPaper->m_nHeightDots)};
}

// Every edge may touch the cell's own edge.
bool BaseEncoder::OnLabel(const RECT& r) const {
    return r.left >= m_rcLabel.left && r.top >= m_rcLabel.top && r.right <= m_rcLabel.right &&
           r.bottom <= m_rcLabel.bottom;
}

bool BaseEncoder::OnLabel(const KElement& element, int orient) const {
    RECT bounds;
    element.GetBounds(bounds);
    // The bounds' size is turned by orient about the top-left corner before the cell test.
    return TurnedOnLabel(bounds, orient, int64_t{bounds.right} - bounds.left, int64_t{bounds.bottom} - bounds.top);
}

bool BaseEncoder::TurnedOnLabel(const RECT& bounds, int orient, int64_t width, int64_t height) const {
    // Folds negative angles into 0 to 359, so -90 becomes 270. Anything that is not a multiple of
    // 90 is refused.
    const int angle = (orient % 360 + 360) % 360;
    if (angle % 90 != 0)
        return false;
    int64_t x = width, y = height;
    Rotate(angle, x, y);
    // For example, bounds at (100, 50) with width 40, height 10 and orient 90 turn to (-10, 40).
    // That covers x from 90 to 100 and y from 50 to 90.
    const int64_t left = bounds.left + std::min<int64_t>(0, x), right = bounds.left + std::max<int64_t>(0, x);
    const int64_t top = bounds.top + std::min<int64_t>(0, y), bottom = bounds.top + std::max<int64_t>(0, y);
    return left >= m_rcLabel.left && top >= m_rcLabel.top && right <= m_rcLabel.right && bottom <= m_rcLabel.bottom;
}

bool BaseEncoder::NativeSymbolFits(const KElement& element, int orient, int module, const NativeExtent& extent) const {
    RECT bounds;
    element.GetBounds(bounds);
    // Empty bounds, an empty extent, or turned bounds leaving the cell all refuse the printer's
    // own symbol.
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top || extent.width <= 0 || extent.height <= 0 ||
        !OnLabel(element, orient))
        return false;
    // The printer's symbol may outgrow the designed box by one module, and by at least one dot.
    // With a module of 3, a box 100 wide admits an extent up to 103.
    const int64_t tolerance = std::max(module, 1);
    if (extent.width > int64_t{bounds.right} - bounds.left + tolerance ||
        extent.height > int64_t{bounds.bottom} - bounds.top + tolerance)
        return false;
    // The extent is checked again from where the printer will place it, not from the design
    // corner.
    const POINT start = NativeOrigin(element, orient);
    return TurnedOnLabel(RECT{start.x, start.y, start.x, start.y}, orient, extent.width, extent.height);
}

POINT BaseEncoder::NativeOrigin(const KElement& element, int orient) {
    const POINT corner = Origin(element);
    // The corner of the dot up and left of the element's corner dot that the
    // turn about its middle takes to the top left.
    switch ((orient % 360 + 360) % 360) {
    case 90:
        return POINT{corner.x, corner.y - 1};
    case 180:
        return corner;
    case 270:
        return POINT{corner.x - 1, corner.y};
    // Orient 0, and any angle that is not a right angle, moves the origin one dot left and one dot
    // up.
    default:
        return POINT{corner.x - 1, corner.y - 1};
    }
}

bool BaseEncoder::NativeTextFitsBox(const KLabel& label, int orient, const NativeExtent& extent) const {
    // Text qualifies only when its first line starts at the box corner. The fixed text tolerance
    // stands in for a module.
    return label.LineStartsAtCorner() && NativeSymbolFits(label, orient, kNativeTextTolerance, extent);
}

NativeExtent BaseEncoder::FontCellsExtent(size_t bytes, int height, int magX, int magY) {
    // Past kMaxUnits no box holds it: the factors stop there, the products
    // stay in range.
    const int64_t limit = kMaxUnits;
    const int64_t h = std::clamp<int64_t>(height, 0, limit);
    const int64_t cells = static_cast<int64_t>(std::min<size_t>(bytes, static_cast<size_t>(limit)));
    // A character cell is half the font height wide. For example, 5 bytes at height 24 with
    // magnification 2 by 1 gives 5 × 24 = 120 wide and 24 high.
    const int64_t cell = std::min(h / 2 * std::clamp<int64_t>(magX, 1, limit), limit);
    return NativeExtent{cells * cell, std::min(h * std::clamp<int64_t>(magY, 1, limit), limit)};
}

// Measures by drawing the symbol with a one-dot height into a path and rounding its width up.
// Gives 0 for widths under 1 or when the drawing refuses the text.
int64_t LinearSymbolWidth(const std::string& type, const std::string& text, int narrow, int wide, bool showText) {
    if (narrow < 1 || wide < 1)
        return 0;
    PathLib::PathData path;
    BarcodeSize size;
    // The drawing rounds narrow x ratio to whole dots, which gives wide back.
    const float ratio = static_cast<float>(wide) / static_cast<float>(narrow);
    if (!DrawLinearBarcode(path, size, nullptr, type.c_str(), text.c_str(), narrow, 1, 0, showText, false, ratio))
        return 0;
    return static_cast<int64_t>(std::ceil(size.width));
}

// These types have bars of two widths; callers use this to decide whether a wide-to-narrow ratio
// applies.
bool HasWideElements(const std::string& type) {
    return type == "Codabar" || type == "Code 11" || type == "Code 39" || type == "Code 39 Extended" ||
           type == "Interleaved 2 of 5" || type == "Standard 2 of 5" || type == "Plessey";
}

int DrawnWideElement(const KBarcode& barcode) {
    const int m = barcode.m_nModuleWidthDots;
    if (m < 1)
        return 0;
    const std::string& type = barcode.m_strCodeType;
    double wide = m;
    // Code 11 and Plessey always draw wide at twice the module. Other two-width types take the
    // element's ratio. Any remaining type has no wide element, so its wide equals the module.
    if (type == "Code 11" || type == "Plessey")
        wide = 2.0 * m;
    else if (HasWideElements(type))
        wide = WideElementWidth(m, barcode.m_fWideRatio);
    // Truncates to whole dots. Gives 0 when the result is under one dot or outside int.
    return wide >= 1 && wide <= INT_MAX ? static_cast<int>(wide) : 0;
}

int RatioTenths(int narrow, int wide) {
    // Only an exact number of tenths is accepted. Narrow 2 and wide 5 give 25; narrow 3 and wide 7
    // leave a remainder and give 0.
    if (narrow < 1 || wide < 1 || int64_t{wide} * 10 % narrow != 0)
        return 0;
    return ClampToInt(int64_t{wide} * 10 / narrow);
}

// Runs of equal characters make the bars and spaces. A single character is narrow, a pair is wide,
// and longer runs are that many narrows. For example, "1100" with narrow 2 and wide 5 gives 5 + 5
// = 10.
int64_t TwoWidthPatternWidth(const std::string& pattern, int narrow, int wide) {
    int64_t width = 0;
    for (size_t i = 0; i < pattern.size();) {
        size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == pattern[i])
            ++run;
        width += run == 1 ? narrow : run == 2 ? wide : static_cast<int64_t>(run) * narrow;
        i += run;
    }
    return width;
}

// Accepts 11 digits, or 12 whose last digit matches the computed check digit. The first eleven
// characters are written to digits before any test, so they stay there even when the result is
// false.
bool UpcADigits(const std::string& text, std::string& digits) {
    if (text.size() != 11 && text.size() != 12)
        return false;
    digits = text.substr(0, 11);
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (text.size() == 11)
        return true;
    // An encoder that throws on the digits counts as a mismatch.
    try {
        BarcodeLib::UPCAEncoder encoder;
        std::string check;
        encoder.AddCheckCharacters(digits, check);
        return check.size() == 1 && check[0] == text[11];
    } catch (...) {
        return false;
    }
}

int QrModules(const std::string& text, int level) {
    // Allocation is non-throwing: a failed allocation or a refused Measure both give 0.
    const std::unique_ptr<QrEncoder> qr(new (std::nothrow) QrEncoder);
    return qr && qr->Measure(level, 0, false, -1, text.c_str()) ? qr->m_nSize : 0;
}

namespace {

// The smallest QR Code version that holds a stream of bits(version) data
// bits at the level (0 L to 3 H); 0 for none.
template <class Bits>
int QrVersionHolding(int level, Bits bits) {
    // Linear search from version 1. Each version holds eight bits per data codeword at the level.
    for (int version = 1; version <= QrEncoder::kMaxVersion; ++version)
        if (bits(version) <= int64_t{8} * QrEncoder::DataCodewords(version, level))
            return version;
    return 0;
}

// The versions from 1 to 9, 10 to 26 and 27 to 40 count a segment's
// characters in fields of their own widths.
int QrVersionGroup(int version) {
    return version <= 9 ? 0 : version <= 26 ? 1 : 2;
}

// Whether every split of ASCII text into numeric, alphanumeric and byte
// segments that a printer's automatic input could choose gives the QR Code
// one version: from the fewest bits any split could take (each character
// in its cheapest mode, one segment head of the narrowest count) to the
// most a sensible one takes, the whole text as one byte segment.
bool QrVersionFixed(const std::string& text, int level) {
    static const char kAlphanumeric[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    // One character costs 20 sixths of a bit as a digit, 33 as an alphanumeric and 48 as a byte.
    // For example, "12AB" gives 106 sixths, so at least 18 bits.
    int64_t sixths = 0;  // of a bit: a digit takes 10 bits in 3, a letter 11 in 2
    for (char c : text)
        sixths += c >= '0' && c <= '9' ? 20 : c != '\0' && std::strchr(kAlphanumeric, c) ? 33 : 48;
    const int64_t fewest = (sixths + 5) / 6;
    const int64_t bytes = static_cast<int64_t>(text.size()) * 8;
    static const int kNarrowestCount[] = {8, 11, 13};
    static const int kByteCount[] = {8, 16, 16};
    // Each bound adds a 4-bit mode field and a count field whose width depends on the version
    // group. If both bounds land on the same version, no split can change it.
    const int least = QrVersionHolding(level, [&](int v) { return 4 + kNarrowestCount[QrVersionGroup(v)] + fewest; });
    const int most = QrVersionHolding(level, [&](int v) { return 4 + kByteCount[QrVersionGroup(v)] + bytes; });
    return most != 0 && least == most;
}

// Data codewords a printer's compaction of PDF417 text of printable ASCII,
// CR, LF and tab takes, the length codeword included: at least a codeword
// for three digits (numeric compaction takes 15 for 44) or two other
// characters; at most a latch and three text values (two to change sub-mode
// and its own) for each character, more than byte compaction takes.
void Pdf417CodewordRange(const std::string& text, int64_t& fewest, int64_t& most) {
    const auto digits = static_cast<int64_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    }));
    const auto others = static_cast<int64_t>(text.size()) - digits;
    // The +87 rounds up. For example, "ABC123" gives 1 + (90 + 132 + 87) / 88 = 4 at least and 2 +
    // (18 + 1) / 2 = 11 at most.
    fewest = 1 + (30 * digits + 44 * others + 87) / 88;
    most = 1 + 1 + (3 * static_cast<int64_t>(text.size()) + 1) / 2;
}

}  // namespace

int NativeQrModules(const KBarcode2D& barcode, int level, bool& byteMode) {
    const std::string& text = barcode.m_strText;
    // Any byte of 0x80 or above forces byte mode for the whole text.
    byteMode = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Bytes that are neither digits nor letters make one byte segment as long.
    const int modules = byteMode ? QrModules(std::string(text.size(), '\xA0'), level) : QrModules(text, level);
    int columns = 0, rows = 0;
    // The element's own symbol must be square and the same size as the printer's measure, or the
    // printer's command is not used.
    if (modules == 0 || !barcode.SymbolModules(columns, rows) || columns != modules || rows != modules)
        return 0;
    // Where the printer's automatic split could change the version, the
    // whole text as one byte segment holds the page's, or nothing does.
    if (!byteMode && !QrVersionFixed(text, level)) {
        if (QrModules(std::string(text.size(), '\xA0'), level) != modules)
            return 0;
        byteMode = true;
    }
    return modules;
}

bool NativePdf417Shape(const KBarcode2D& barcode, Pdf417Shape& shape, bool exactRows) {
    const std::string& text = barcode.m_strText;
    const bool textBytes = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 32 && c <= 126) || c == '\r' || c == '\n' || c == '\t';
    });
    // Text outside the accepted set, empty text, a punctuation run, or a failed measure all leave
    // the symbol to be drawn as a picture.
    if (!textBytes || text.empty() || Pdf417HasPunctuationRun(text.c_str()) ||
        !MeasurePdf417(text.c_str(), shape.columns, shape.rows, shape.level) || shape.columns < 1)
        return false;
    int64_t fewest = 0, most = 0;
    Pdf417CodewordRange(text, fewest, most);
    // There are 2 << level error codewords: 2 at level 0, and 16 at level 3.
    const int64_t ecc = int64_t{2} << shape.level;
    // With fixed rows, the worst case must fit in rows × columns; otherwise the rows derived from
    // the best and worst cases must both match.
    if (exactRows)
        return most + ecc <= int64_t{shape.rows} * shape.columns;
    auto rows = [&](int64_t codewords) {
        // Rows round up, with a floor of 3. For example, with 5 columns and level 2 (8 error
        // codewords), 4 codewords give 3 rows and 11 give 4. The two differ, so that shape is
        // refused.
        return std::max<int64_t>(3, (codewords + ecc + shape.columns - 1) / shape.columns);
    };
    return rows(fewest) == shape.rows && rows(most) == shape.rows;
}

NativeExtent Pdf417Extent(const Pdf417Shape& shape, int module, int rowHeight) {
    // Each column takes 17 modules and the fixed parts take 69. For example, 5 columns at module 2
    // make (85 + 69) × 2 = 308 dots.
    return NativeExtent{(int64_t{17} * shape.columns + 69) * module, int64_t{shape.rows} * rowHeight};
}

std::string QrManualByteData(int level, const std::string& bytes) {
    static const char kLevels[] = {'L', 'M', 'Q', 'H'};
    const char letter = level >= 0 && level <= 3 ? kLevels[level] : 'M';
    // A level outside 0 to 3 falls back to M. The count is written as four digits capped at 9999,
    // so level 1 with 12 bytes gives "MM,B0012" followed by the bytes.
    return FormatCommand("%cM,B%04d", letter, static_cast<int>(std::min<size_t>(bytes.size(), 9999))) + bytes;
}

RECT BaseEncoder::MapRect(const RECT& r) const {
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    TransformPoint(a);
    TransformPoint(b);
    // A turn can swap which corner is smaller, so the corners are reordered after mapping.
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

namespace {

// The result can be inverted when the rectangles do not meet; IsEmpty then reports it.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

}  // namespace

void BaseEncoder::DrawLine(POINT a, POINT b, int t, int style) {
    // Zero or negative thickness, or a line of zero length, draws nothing. This also keeps the
    // length used below non-zero.
    if (t <= 0 || (a.x == b.x && a.y == b.y))
        return;
    if (!IsDashStyle(style) && (a.x == b.x || a.y == b.y)) {
        // The dots the stroke covers half or more, either side of the middle
        // row or column of dots.
        const int64_t reach = t / 2;
        // For example, a line from (10, 20) to (50, 20) with t = 3 has reach 1. The band runs from
        // (9, 18) to (50, 21): three rows of dots.
        const RECT band = a.y == b.y ? RECT{ClampToInt(int64_t{std::min(a.x, b.x)} - 1), ClampToInt(a.y - 1 - reach),
                                            std::max(a.x, b.x), ClampToInt(a.y + reach)}
                                     : RECT{ClampToInt(a.x - 1 - reach), ClampToInt(int64_t{std::min(a.y, b.y)} - 1),
                                            ClampToInt(a.x + reach), std::max(a.y, b.y)};
        WriteBarOnLabel(band);
        return;
    }
    // The stroke's corners, half its width either side of the line.
    const double ax = a.x - 0.5, ay = a.y - 0.5, bx = b.x - 0.5, by = b.y - 0.5;
    const double length = std::hypot(bx - ax, by - ay);
    // nx and ny are half the stroke width, projected on each axis, that the slant adds to the
    // bounding box.
    const double nx = std::abs(by - ay) / length * t / 2, ny = std::abs(bx - ax) / length * t / 2;
    // A slant's rounding puts whole extents a hair past the dot edge, within
    // the rasteriser's own precision: no dot is inked there.
    const double hair = 1.0 / 1024;
    const double left = std::floor(std::min(ax, bx) - nx + hair), top = std::floor(std::min(ay, by) - ny + hair);
    const double width = std::ceil(std::max(ax, bx) + nx - hair) - left;
    const double height = std::ceil(std::max(ay, by) + ny - hair) - top;
    // A box outside 1 to kMaxUnits dots, or a corner outside int, is dropped instead of narrowed.
    if (!(width >= 1 && height >= 1 && width <= kMaxUnits && height <= kMaxUnits && left >= INT_MIN &&
          top >= INT_MIN && left <= INT_MAX && top <= INT_MAX))
        return;
    LinePicture picture;
    picture.corner = POINT{static_cast<int>(left), static_cast<int>(top)};
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    // The picture's end points are measured from its own corner.
    picture.points[0] = PointD{ax - left, ay - top};
    picture.points[1] = PointD{bx - left, by - top};
    WriteLinePicture(picture, t, style);
}

void BaseEncoder::DrawStroke(const RECT& band, bool across, int t, int style) {
    // A solid stroke is a plain bar, clipped to the cell. A dashed one becomes a line picture
    // along the band's middle, horizontal when across is set.
    if (!IsDashStyle(style)) {
        WriteBarOnLabel(band);
        return;
    }
    if (IsEmpty(Intersect(band, m_rcLabel)))
        return;
    LinePicture picture;
    picture.corner = POINT{band.left, band.top};
    picture.width = ClampToInt(int64_t{band.right} - band.left);
    picture.height = ClampToInt(int64_t{band.bottom} - band.top);
    // A band wider or taller than kMaxUnits draws nothing.
    if (picture.width > kMaxUnits || picture.height > kMaxUnits)
        return;
    const double w = picture.width, h = picture.height;
    picture.points[0] = across ? PointD{0, h / 2} : PointD{w / 2, 0};
    picture.points[1] = across ? PointD{w, h / 2} : PointD{w / 2, h};
    WriteLinePicture(picture, t, style);
}

void BaseEncoder::DrawTableGrid(const KTable& table) {
    // Every stroke uses the table's own thickness and dash style.
    ForEachTableStroke(table, [&](const RECT& band, bool across) {
        DrawStroke(band, across, table.m_nThicknessDots, table.m_nStyle);
    });
}

void BaseEncoder::DrawPlainBox(const KBox& box) {
    // A zero reach, or an empty box, draws nothing.
    const int64_t reach = StrokeReach(box.m_nThicknessDots);
    if (reach == 0 || box.m_nWidthDots <= 0 || box.m_nHeightDots <= 0)
        return;
    // The outline's middle runs one dot in from the design corner. The outer and inner edges lie
    // one reach either side of it.
    const int64_t left = int64_t{box.m_nXDots} - 1, top = int64_t{box.m_nYDots} - 1;
    const int64_t right = left + box.m_nWidthDots, bottom = top + box.m_nHeightDots;
    const RECT outer{ClampToInt(left - reach), ClampToInt(top - reach), ClampToInt(right + reach),
                     ClampToInt(bottom + reach)};
    const RECT inner{ClampToInt(left + reach), ClampToInt(top + reach), ClampToInt(right - reach),
                     ClampToInt(bottom - reach)};
    // For example, a box at (11, 11) sized 100 by 50 with reach 2 gives an outer rectangle from
    // (8, 8) to (112, 62). If that lies wholly in the cell, it is one frame 4 thick. Otherwise
    // each side is cut to the cell separately.
    if (OnLabel(outer)) {
        WriteFrame(outer, static_cast<int>(2 * reach));
        return;
    }
    ForEachFrameSide(outer, inner, [this](const RECT& side) { WriteBarOnLabel(side); });
}

// A bar with no part inside the cell writes nothing.
void BaseEncoder::WriteBarOnLabel(const RECT& dots) {
    const RECT cut = Intersect(dots, m_rcLabel);
    if (!IsEmpty(cut))
        WriteBar(cut);
}

POINT BaseEncoder::SymbolPictureOrigin(int orient) {
    return TurnedPictureOrigin(POINT{-1, -1}, orient);
}

POINT BaseEncoder::TextPictureOrigin(POINT origin, int orient) {
    return TurnedPictureOrigin(POINT{origin.x - 1, origin.y - 1}, orient);
}

// Gives the cell as seen from corner, turned with the page, but with no shift. With no turn, cell
// (0, 0, 100, 50) seen from (10, 5) is (-10, -5, 90, 45).
RECT BaseEncoder::LabelSeenFrom(POINT corner) const {
    int64_t x1 = int64_t{m_rcLabel.left} - corner.x, y1 = int64_t{m_rcLabel.top} - corner.y;
    int64_t x2 = int64_t{m_rcLabel.right} - corner.x, y2 = int64_t{m_rcLabel.bottom} - corner.y;
    if (IsRightAngle(m_nRotation)) {
        Rotate(m_nRotation, x1, y1);
        Rotate(m_nRotation, x2, y2);
    }
    return RECT{ClampToInt(std::min(x1, x2)), ClampToInt(std::min(y1, y2)), ClampToInt(std::max(x1, x2)),
                ClampToInt(std::max(y1, y2))};
}

void BaseEncoder::TransformPoint(POINT& p) const {
    // Without a turn the shift is not subtracted; SetRotationShift leaves it at zero in that case.
    if (!IsRightAngle(m_nRotation))
        return;
    int64_t x = p.x, y = p.y;
    Rotate(m_nRotation, x, y);
    p.x = ClampToInt(x - m_nShiftX);
    p.y = ClampToInt(y - m_nShiftY);
}

PrinterLanguage LanguageOfName(const std::wstring& name) {
    static const struct {
        const wchar_t* name;
        PrinterLanguage language;
    } kLanguages[] = {
        {L"PPLA", PrinterLanguage::kPpla},
        {L"PPLB", PrinterLanguage::kPplb},
        {L"CPCL", PrinterLanguage::kCpcl},
        {L"CPCL-HM-A300S", PrinterLanguage::kCpclHprt},
        {L"CPCL-SP-T11/L21", PrinterLanguage::kCpclSprt},
        {L"CPCL-ZICOX-CC3", PrinterLanguage::kCpclZicox},
        {L"CPCL-DP-130L/230L", PrinterLanguage::kCpclDascom},
        {L"TSPL", PrinterLanguage::kTspl},
        {L"POSTEK", PrinterLanguage::kPostek},
    };
    // Names match without regard to ASCII case. Any other name, empty included, gives kZpl.
    for (const auto& entry : kLanguages)
        if (EqualsNoCase(name, entry.name))
            return entry.language;
    return PrinterLanguage::kZpl;
}

int MaxLanguageCopies(const std::wstring& language) {
    // All the CPCL variants share one limit. kZpl, and any value not listed, leaves the switch and
    // takes ZPLEncoder's limit.
    switch (LanguageOfName(language)) {
    case PrinterLanguage::kZpl:
        break;
    case PrinterLanguage::kCpcl:
    case PrinterLanguage::kCpclHprt:
    case PrinterLanguage::kCpclSprt:
    case PrinterLanguage::kCpclZicox:
    case PrinterLanguage::kCpclDascom:
        return CPCLEncoder::kMaxCopies;
    case PrinterLanguage::kTspl:
        return TSPLEncoder::kMaxCopies;
    case PrinterLanguage::kPostek:
        return POSTEKEncoder::kMaxCopies;
    case PrinterLanguage::kPpla:
        return PPLAEncoder::kMaxCopies;
    case PrinterLanguage::kPplb:
        return PPLBEncoder::kMaxCopies;
    }
    return ZPLEncoder::kMaxCopies;
}

std::wstring CopiesAboveLimitText(int limit) {
    // The limit is appended to the general copies message.
    return std::wstring(kCopiesOutOfRange) + L"：每页至多" + std::to_wstring(limit) + L"份";
}

std::unique_ptr<BaseEncoder> CreateEncoder(KPaper* paper, int copies) {
    // paper must not be null. The lookup is the same one MaxLanguageCopies uses, so the copy limit
    // checked before encoding belongs to the encoder built here.
    switch (LanguageOfName(paper->m_strLanguage)) {
    case PrinterLanguage::kZpl:
        break;
    case PrinterLanguage::kCpcl:
        return std::make_unique<CPCLEncoder>(paper, copies);
    case PrinterLanguage::kCpclHprt:
        return std::make_unique<CPCLEncoderHPRT>(paper, copies);
    case PrinterLanguage::kCpclSprt:
        return std::make_unique<CPCLEncoderSPRT>(paper, copies);
    case PrinterLanguage::kCpclZicox:
        return std::make_unique<CPCLEncoderZICOX>(paper, copies);
    case PrinterLanguage::kCpclDascom:
        return std::make_unique<CPCLEncoderDASCOM>(paper, copies);
    case PrinterLanguage::kTspl:
        return std::make_unique<TSPLEncoder>(paper, copies);
    case PrinterLanguage::kPostek:
        return std::make_unique<POSTEKEncoder>(paper, copies);
    case PrinterLanguage::kPpla:
        return std::make_unique<PPLAEncoder>(paper, copies);
    case PrinterLanguage::kPplb:
        return std::make_unique<PPLBEncoder>(paper, copies);
    }
    return std::make_unique<ZPLEncoder>(paper, copies);
}

}  // namespace vantik
