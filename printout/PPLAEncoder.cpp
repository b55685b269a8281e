#include "printout/PPLAEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "graphics/BarcodeEncoder.h"
#include "graphics/Code39.h"
#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "label/KBox.h"
#include "label/KEllipse.h"
#include "label/KImage.h"
#include "label/KLabel.h"
#include "label/KLine.h"
#include "label/KPaper.h"
#include "label/KPath.h"
#include "label/KTable.h"
#include "printout/CommandText.h"

namespace vantik {

namespace {

constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;

int NormalAngle(int angle) {
    return (angle % 360 + 360) % 360;
}

char RotationDigit(int rotation) {
    switch (rotation) {
    case 90:
        return '2';
    case 180:
        return '3';
    case 270:
        return '4';
    default:
        return '1';
    }
}

bool IsCode128(const std::string& type) {
    return type == "Code 128" || type == "Code 128 A" || type == "Code 128 B" || type == "Code 128 C";
}

// The record's barcode id for the element, upper case; 0 when no record
// prints the symbol the element draws. Codabar and UPC-E would share the
// ids of Telepen and Code 128, so they print as pictures.
char BarcodeId(const std::string& type, const std::string& text) {
    // Plain Code 39; its data carries the check character (H is the health
    // industry's symbol, which wants a leading '+').
    if (type == "Code 39")
        return 'A';
    if (type == "Code 93")
        return 'O';
    if (IsCode128(type))
        return 'E';
    if (type == "EAN 8")
        return 'G';
    if (type == "EAN 13")
        return 'F';
    if (type == "Interleaved 2 of 5") {
        // The element adds a modulo 10 digit and draws whole pairs only: an
        // odd count of digits prints with the check digit, an even count
        // loses it again.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return text.size() % 2 != 0 ? 'J' : 'D';
    }
    if (type == "Plessey")
        return 'K';
    if (type == "UPC A")
        return 'B';
    if (type == "Postnet")
        return 'P';
    if (type == "Telepen")
        return 'T';
    return 0;
}

// A record's bar width in dots or QR cell in units: 1 to 9, then A to Z for
// 10 to 35; 0 where no character says it. The reference's lower-case
// letters run on past 35, but not alike in every place (one puts z at 62).
char SizeChar(int64_t value) {
    if (value >= 1 && value <= 9)
        return static_cast<char>('0' + value);
    if (value >= 10 && value <= 35)
        return static_cast<char>('A' + value - 10);
    return 0;
}

// Record data holds up to 255 characters.
constexpr size_t kMaxRecordData = 255;

// Record data ends at CR: data with control bytes goes out as a picture,
// so it can neither be cut short nor run into the next record.
bool FitsInRecord(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Code 128 record data for the element's symbol. The first character names
// the subset the printer starts in and is no data (without it the printer
// starts in B), and the printer changes subset only at "&D" (to C) and "&E"
// (back to B from C), written where the element's own symbol changes: pairs
// of digits go in C wherever the automatic symbol stands, as it draws them.
// False where the data would hold a code of its own: '&' and a letter A to
// G is a function or a change of subset to the printer, and a '&' just
// before a change would make one with it.
bool Code128RecordData(const std::string& type, const std::string& text, std::string& data) {
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '&' && text[i + 1] >= 'A' && text[i + 1] <= 'G')
            return false;
    if (type != "Code 128") {
        data = (type == "Code 128 A" ? "A" : type == "Code 128 B" ? "B" : "C") + text;
        return true;
    }
    auto pairAt = [&text](size_t i) {
        return i + 1 < text.size() && BarcodeLib::IsDigit(text[i]) && BarcodeLib::IsDigit(text[i + 1]);
    };
    bool inC = pairAt(0);
    data = inC ? "C" : "B";
    for (size_t i = 0; i < text.size();) {
        const bool pair = pairAt(i);
        if (pair != inC) {
            if (data.back() == '&')
                return false;
            data += pair ? "&D" : "&E";
            inC = pair;
        }
        const size_t n = pair ? 2 : 1;
        data.append(text, i, n);
        i += n;
    }
    return true;
}

// The record's data for the symbol the element draws: Code 39 with the
// modulo 43 character the element always adds, Code 128 in the element's
// subsets. False when the element draws nothing for the text or the record
// cannot carry it.
bool RecordData(const std::string& type, const std::string& text, std::string& data) {
    data = text;
    if (IsCode128(type))
        return Code128RecordData(type, text, data);
    // The printer adds UPC-A's check digit.
    if (type == "UPC A")
        return UpcADigits(text, data);
    if (type != "Code 39")
        return true;
    try {
        BarcodeLib::Code39Encoder encoder;
        std::string check;
        encoder.AddCheckCharacters(text, check);
        data += check;
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

// In metric mode a cell is a whole number of tenths of a millimetre, which
// the printer turns into dots: only a module that is such a number at the
// paper's resolution prints as the element's.
int PPLAEncoder::QrCell(int module) const {
    const int64_t dpi = Dpi();
    if (module < 1 || int64_t{module} * 254 % dpi != 0)
        return 0;
    const int64_t cell = int64_t{module} * 254 / dpi;
    return SizeChar(cell) ? static_cast<int>(cell) : 0;
}

// Both fields are four digits; an anchor off the page would place the
// field somewhere else than the element.
bool PPLAEncoder::FitsRecord(int64_t column, int64_t row) const {
    return column >= 0 && column <= std::min(m_nPageWidth, 9999) && row >= 0 && row <= std::min(m_nPageHeight, 9999);
}

int PPLAEncoder::Dpi() const {
    return m_pPaper->m_nDpi > 0 ? m_pPaper->m_nDpi : 254;
}

int PPLAEncoder::ToTenths(int64_t dots) const {
    return RoundHalfAway(static_cast<double>(dots) * 254.0 / Dpi());
}

int PPLAEncoder::ToDots(int64_t tenths) const {
    return RoundHalfAway(static_cast<double>(tenths) * Dpi() / 254.0);
}

int PPLAEncoder::Angle(int orient) const {
    return NormalAngle(orient + m_nRotation);
}

POINT PPLAEncoder::RecordAnchor(const KElement& element, int orient, int64_t h) const {
    const POINT start = NativeOrigin(element, orient);
    int64_t x = start.x, y = start.y;
    switch (NormalAngle(orient)) {
    case 90:
        x -= h;
        break;
    case 180:
        y -= h;
        break;
    case 270:
        x += h;
        break;
    default:
        y += h;
        break;
    }
    const POINT p = DotsOnPage(POINT{ClampToInt(x), ClampToInt(y)});
    return POINT{ToTenths(p.x), RowOfDots(p.y)};
}

void PPLAEncoder::Begin() {
    m_nImageCount = 0;
    m_vecSystem.clear();
    m_vecFormat.clear();
    m_vecRecords.clear();
    const KPaper& p = *m_pPaper;
    const int64_t rows = std::max(p.m_nRows, 1);
    const int64_t cols = std::max(p.m_nColumns, 1);
    // The paper's own size, where the printer makes it the page's dots; else
    // the page's dots, which the labels' whole dots make longer or shorter
    // than the paper on a sheet of many.
    auto size = [&](int64_t tenths, int64_t dots) {
        return ClampToInt(p.m_nDpi <= 0 || ToDots(tenths) == dots ? tenths : ToTenths(dots));
    };
    int width = size(int64_t{p.m_nDesignLeft} + cols * p.m_nDesignWidth + (cols - 1) * p.m_nDesignColSpacing +
                         p.m_nDesignRight,
                     p.SheetWidthDots());
    int height = size(int64_t{p.m_nDesignTop} + rows * p.m_nDesignHeight + (rows - 1) * p.m_nDesignRowSpacing +
                          p.m_nDesignBottom,
                      p.SheetHeightDots());
    // Points are mapped onto the rotated page in 0.1 mm.
    SetRotationShift(width, height);
    // The first cell until the label context names one.
    SetLabelCell(p.m_nLeftDots, p.m_nTopDots);
    if (m_nRotation == 90 || m_nRotation == 270)
        std::swap(width, height);
    m_nPageWidth = width;
    m_nPageHeight = height;

    AppendBytes(m_vecSystem, FormatCommand("%cm\r\n%cKI70\r\n%cV%d\r\n", kStx, kStx, kStx, 0));
    if (m_nPageHeight > 0)
        AppendBytes(m_vecSystem, FormatCommand("%cM%04d\r\n", kStx, m_nPageHeight));
    if (m_nPageWidth > 0)
        AppendBytes(m_vecSystem, FormatCommand("%cKW%04d\r\n", kStx, m_nPageWidth));
    AppendBytes(m_vecSystem, FormatCommand("%cxAG*\r\n%cqB\r\n", kStx, kStx));
    AppendBytes(m_vecFormat, FormatCommand("H%02d\r\n", 8));
}

// The page's length and width are four digits of tenths, and so is every
// field's place on it.
const wchar_t* PPLAEncoder::PageRefusal() const {
    return m_nPageWidth > 9999 || m_nPageHeight > 9999 ? L"纸张长度或宽度超过PPLA的上限999.9毫米" : nullptr;
}

void PPLAEncoder::End() {
    // A format starts in exclusive-or, where fields that meet cancel out;
    // transparent fields print over one another, as the page draws them.
    AppendBytes(m_vecFormat, FormatCommand("D%d%d\r\nA2\r\n", 1, 1));
    AppendBytes(m_vecRecords, FormatCommand("^%02d\r\nQ%04d\r\nE\r\n", 1, std::max(m_nCopies, 1)));
}

void PPLAEncoder::TakeOutput(std::vector<uint8_t>& out) {
    out.clear();
    AppendBytes(out, m_vecSystem);
    AppendBytes(out, FormatCommand("%cD\r\n%cL\r\n", kSoh, kStx));
    AppendBytes(out, m_vecFormat);
    AppendBytes(out, m_vecRecords);
}

void PPLAEncoder::WriteImageRecord(int column, int row, const std::vector<uint8_t>& pcx) {
    ++m_nImageCount;
    const std::string name = FormatCommand("IMG%d", m_nImageCount);
    AppendBytes(m_vecSystem, FormatCommand("%cIAP%s\r", kStx, name.c_str()));
    AppendBytes(m_vecSystem, pcx);
    AppendBytes(m_vecRecords, FormatCommand("1Y11000%04d%04d%s\r\n", row, column, name.c_str()));
}

POINT PPLAEncoder::DotsOnPage(POINT p) const {
    const int64_t w = m_pPaper->SheetWidthDots(), h = m_pPaper->SheetHeightDots();
    switch (m_nRotation) {
    case 90:
        return POINT{ClampToInt(h - p.y), p.x};
    case 180:
        return POINT{ClampToInt(w - p.x), ClampToInt(h - p.y)};
    case 270:
        return POINT{p.y, ClampToInt(w - p.x)};
    default:
        return p;
    }
}

// Rows count up from the bottom edge of the page the printer lays out, whose
// dots are those of its length in tenths.
int PPLAEncoder::RowOfDots(int64_t y) const {
    return ToTenths(int64_t{ToDots(m_nPageHeight)} - y);
}

void PPLAEncoder::PlaceDots(POINT corner, const SIZE& size, const POINT& shift, const std::vector<uint8_t>& pcx) {
    const POINT p = DotsOnPage(corner);
    const int64_t x = int64_t{p.x} + shift.x, bottom = int64_t{p.y} + shift.y + size.cy;
    WriteImageRecord(std::max(ToTenths(x), 0), std::max(RowOfDots(bottom), 0), pcx);
}

// Each edge of the bar goes to the tenth nearest its dot, from the edge the
// record anchors: where a tenth is more than a dot, a length of its own
// would round apart from the position by another dot. A bar of dots keeps a
// tenth at least, which a coarser printer prints rather than none.
void PPLAEncoder::WriteBar(const RECT& dots) {
    const POINT a = DotsOnPage(POINT{dots.left, dots.top}), b = DotsOnPage(POINT{dots.right, dots.bottom});
    const int64_t left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const int64_t top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    const int column = ToTenths(left), row = RowOfDots(bottom);
    const int64_t printedLeft = ToDots(column), printedBottom = int64_t{ToDots(m_nPageHeight)} - ToDots(row);
    const int width = std::max(ToTenths(right - printedLeft), 1), height = std::max(ToTenths(printedBottom - top), 1);
    AppendBytes(m_vecRecords, FormatCommand("1X11000%04d%04dl%04d%04d\r\n", row, column, width, height));
}

// The box record has one thickness for every side: where a tenth is more
// than a dot, the inner edges would round apart from the outer by another
// dot, and the sides go out as bars, each edge to the nearest tenth.
void PPLAEncoder::WriteFrame(const RECT& outer, int thickness) {
    if (Dpi() > 254) {
        const RECT inner{outer.left + thickness, outer.top + thickness, outer.right - thickness,
                         outer.bottom - thickness};
        ForEachFrameSide(outer, inner, [this](const RECT& side) { WriteBar(side); });
        return;
    }
    const POINT a = DotsOnPage(POINT{outer.left, outer.top}), b = DotsOnPage(POINT{outer.right, outer.bottom});
    const int left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const int top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    WriteBoxRecord(ToTenths(left), RowOfDots(bottom), ToTenths(right - left), ToTenths(bottom - top),
                   ToTenths(thickness));
}

void PPLAEncoder::WriteLinePicture(const LinePicture& picture, int t, int style) {
    std::vector<uint8_t> pcx;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(picture.corner);
    if (PcxGraphicOfLine(picture.width, picture.height, m_nRotation, t, -1, style, picture.points, 2, pcx, &size,
                         &shift, &clip))
        PlaceDots(picture.corner, size, shift, pcx);
}

void PPLAEncoder::WriteComposedPicture(BitmapPtr bitmap, POINT corner) {
    std::vector<uint8_t> pcx;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(corner);
    if (PcxGraphicOfBitmap(std::move(bitmap), m_nRotation, pcx, &size, &shift, &clip))
        PlaceDots(corner, size, shift, pcx);
}

void PPLAEncoder::WriteSymbolBitmap(const KElement& element, BitmapPtr bitmap, int orient) {
    WriteBitmap(element, std::move(bitmap), orient, SymbolPictureOrigin(orient));
}

void PPLAEncoder::WriteBoxRecord(int column, int row, int width, int height, int thickness) {
    AppendBytes(m_vecRecords, FormatCommand("1X11000%04d%04db%04d%04d%04d%04d\r\n", row, column, width, height,
                                            thickness, thickness));
}

void PPLAEncoder::WriteBarcodeRecord(int column, int row, int rotation, char id, int wide, int narrow, int height,
                                     const std::string& text) {
    const char wideChar = SizeChar(wide) ? SizeChar(wide) : '0';
    const char narrowChar = SizeChar(narrow) ? SizeChar(narrow) : '0';
    AppendBytes(m_vecRecords, FormatCommand("%c%c%c%c%03d%04d%04d", RotationDigit(rotation), id, wideChar, narrowChar,
                                            height, row, column));
    AppendBytes(m_vecRecords, text);
    AppendBytes(m_vecRecords, std::string("\r\n"));
}

void PPLAEncoder::WriteQrRecord(int column, int row, int rotation, int module, const std::string& text,
                                bool byteMode) {
    const int cell = QrCell(module);
    const char size = cell > 0 ? SizeChar(cell) : '0';
    AppendBytes(m_vecRecords, FormatCommand("%cW1%c%c%c%03d%04d%04d", RotationDigit(rotation), byteMode ? 'D' : 'd',
                                            size, size, module, row, column));
    if (byteMode) {
        // Manual data ends at one CR.
        AppendBytes(m_vecRecords, QrManualByteData(1, text));
        AppendBytes(m_vecRecords, std::string("\r\n"));
        return;
    }
    AppendBytes(m_vecRecords, text);
    // Data in the automatic format ends at two CRs in succession.
    AppendBytes(m_vecRecords, std::string("\r\r\n"));
}

void PPLAEncoder::WriteBitmap(const KElement& element, BitmapPtr bitmap, int orient, POINT origin) {
    if (!bitmap)
        return;
    std::vector<uint8_t> pcx;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(element));
    if (PcxGraphicOfBitmap(std::move(bitmap), Angle(orient), pcx, &size, &shift, &clip, origin))
        PlaceDots(Origin(element), size, shift, pcx);
}

void PPLAEncoder::EncodeLine(const KLine& line) {
    DrawLine(POINT{line.m_nX1Dots, line.m_nY1Dots}, POINT{line.m_nX2Dots, line.m_nY2Dots}, line.m_nThicknessDots,
             line.m_nStyle);
}

void PPLAEncoder::EncodeBox(const KBox& box) {
    // The box record draws a plain solid outline only: a filled or dashed
    // box goes out as an image, as it looks.
    if (IsPlainBox(box)) {
        DrawPlainBox(box);
        return;
    }
    WriteElementGraphic(box);
}

void PPLAEncoder::EncodeEllipse(const KEllipse& ellipse) {
    WriteElementGraphic(ellipse);
}

void PPLAEncoder::EncodeDiamond(const KDiamond& diamond) {
    WriteElementGraphic(diamond);
}

void PPLAEncoder::EncodePath(const KPath& path) {
    WriteElementGraphic(path);
}

void PPLAEncoder::EncodeImage(const KImage& image) {
    std::vector<uint8_t> pcx;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(image));
    if (PcxGraphicOfImage(image.m_pImage, image.m_nWidthDots, image.m_nHeightDots, Angle(image.m_nOrient), pcx,
                          &size, &shift, &clip))
        PlaceDots(Origin(image), size, shift, pcx);
}

void PPLAEncoder::WriteElementGraphic(const KElement& element) {
    std::vector<uint8_t> pcx;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(element));
    if (PcxGraphicOfElement(element, m_nRotation, pcx, &size, &shift, &clip))
        PlaceDots(Origin(element), size, shift, pcx);
}

void PPLAEncoder::EncodeText(const KLabel& label) {
    POINT origin;
    BitmapPtr picture = label.BuildTextPath(origin);
    WriteBitmap(label, std::move(picture), label.m_nOrient, TextPictureOrigin(origin, label.m_nOrient));
}

void PPLAEncoder::EncodeTable(const KTable& table) {
    DrawTableGrid(table);
}

// The record's symbol: the element's symbology with the record's bars (a
// Code 128 record names the element's own subsets), as tall as the record's
// height, which holds its line.
NativeExtent PPLAEncoder::RecordExtent(const KBarcode& barcode, int wide) const {
    return NativeExtent{LinearSymbolWidth(barcode.m_strCodeType, barcode.m_strText, barcode.m_nModuleWidthDots, wide,
                                          barcode.m_bInterpretation),
                        ToDots(barcode.m_nDesignBarHeight)};
}

void PPLAEncoder::EncodeBarcode(const KBarcode& barcode) {
    // The narrow bar is a number of dots: the element's module width, which
    // is dots already (its design copy is a tenth of it).
    char id = 0;
    std::string data;
    if (!barcode.m_bAsImage && barcode.m_nOrient % 90 == 0 && !LineAboveBars(barcode) &&
        FitsInRecord(barcode.m_strText) && RecordData(barcode.m_strCodeType, barcode.m_strText, data) &&
        data.size() <= kMaxRecordData)
        id = BarcodeId(barcode.m_strCodeType, barcode.m_strText);
    // The records print a line below the bars only, and none for Postnet.
    if (id == 'P' && barcode.m_bInterpretation)
        id = 0;
    const int narrow = barcode.m_nModuleWidthDots;
    // The wide bar as the element draws it.
    const int wide = DrawnWideElement(barcode);
    // The record's height holds the bars and its line below them, from where
    // the page starts the symbol.
    const POINT anchor = RecordAnchor(barcode, barcode.m_nOrient, ToDots(barcode.m_nDesignBarHeight));
    if (id == 0 || !SizeChar(narrow) || !SizeChar(wide) || !FitsRecord(anchor.x, anchor.y) ||
        !NativeSymbolFits(barcode, barcode.m_nOrient, narrow, RecordExtent(barcode, wide))) {
        WriteSymbolBitmap(barcode, barcode.RenderBoxBitmap(), barcode.m_nOrient);
        return;
    }
    if (!barcode.m_bInterpretation)
        id = static_cast<char>(id - 'A' + 'a');
    WriteBarcodeRecord(anchor.x, anchor.y, Angle(barcode.m_nOrient), id, wide, narrow, barcode.m_nDesignBarHeight,
                       data);
}

void PPLAEncoder::EncodeBarcode2D(const KBarcode2D& barcode) {
    // The record anchors the symbol the printer builds, at its own size.
    int modules = 0;
    bool byteMode = false;
    const int cell = QrCell(barcode.m_nModuleWidthDots);
    // The automatic format takes bytes from 0x80 as Shift JIS: other text
    // goes in the manual one as bytes, with their count.
    if (!barcode.m_bAsImage && barcode.m_strCodeType == "QR Code" && barcode.m_nOrient % 90 == 0 && cell > 0 &&
        FitsInRecord(barcode.m_strText))
        modules = NativeQrModules(barcode, 1, byteMode);
    const NativeExtent extent{ToDots(int64_t{modules} * cell), ToDots(int64_t{modules} * cell)};
    if (!NativeSymbolFits(barcode, barcode.m_nOrient, barcode.m_nModuleWidthDots, extent))
        modules = 0;
    if (modules > 0) {
        const POINT anchor = RecordAnchor(barcode, barcode.m_nOrient, int64_t{modules} * barcode.m_nModuleWidthDots);
        if (FitsRecord(anchor.x, anchor.y)) {
            WriteQrRecord(anchor.x, anchor.y, Angle(barcode.m_nOrient), barcode.m_nModuleWidthDots, barcode.m_strText,
                          byteMode);
            return;
        }
    }
    WriteSymbolBitmap(barcode, barcode.RenderBoxBitmap(), barcode.m_nOrient);
}

void PPLAEncoder::EncodeWordArt(const KElement&) {}

}  // namespace vantik
