#include "printout/CPCLEncoder.h"

#include "printout/CommandText.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "label/Encoding.h"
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

namespace vantik {

namespace {

int Angle(int orient, int rotation) {
    return (orient + rotation) % 360;
}

// The barcode command for a symbol turned by orient: upright, or turned a
// quarter counter-clockwise (our 270) about the same corner; null for any
// other turn.
const char* BarcodePrefix(int orient) {
    orient %= 360;
    return orient == 0 ? "B " : orient == 270 ? "VB " : nullptr;
}

// Index of the candidate size nearest to size; the smaller one wins a tie.
template <size_t N>
size_t Nearest(int size, const int (&candidates)[N]) {
    size_t best = 0;
    for (size_t i = 1; i < N; ++i)
        if (std::abs(int64_t{size} - candidates[i]) < std::abs(int64_t{size} - candidates[best]))
            best = i;
    return best;
}

// Field data (a barcode's, a text's) go out as their bytes up to the end of
// the line: a line ends at CR or LF, so data holding them or NUL cannot, and
// a space before data may be taken for the separator.
bool FitsDataLine(std::string_view data) {
    return !data.empty() && data.front() != ' ' &&
           data.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A line of a block's data that no printer takes for the block's end,
// whatever its case, or for a command.
bool FitsBlockLine(const std::string& line, const std::string& end) {
    if (!FitsDataLine(line) || line.front() == '!')
        return false;
    if (line.size() < end.size())
        return true;
    for (size_t i = 0; i < end.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != end[i])
            return true;
    return false;
}

// The ratio field that gives wide elements of wide dots beside narrow ones
// of narrow dots: 0 to 4 for 1.5 to 3.5 in halves, 20 to 30 for the tenths
// of 2.0 to 3.0 between them; -1 where none does exactly.
int RatioField(int narrow, int wide) {
    const int tenths = RatioTenths(narrow, wide);
    if (tenths >= 15 && tenths <= 35 && tenths % 5 == 0)
        return (tenths - 15) / 5;
    return tenths >= 20 && tenths <= 30 ? tenths : -1;
}

const char* const kTextPrefixes[] = {"TEXT ", "TEXT90 ", "TEXT180 ", "TEXT270 "};

// BARCODE-TEXT 7 0 5: font 7, 24 dots high, 5 dots below the bars.
constexpr int kReadableFontHeight = 24;
constexpr int kReadableOffset = 5;
// The QR Code's unit width is 1 to 32 dots.
constexpr int kMaxQrUnit = 32;
// A form prints at most 1,024 labels.
constexpr int kMaxFormQuantity = 1024;

// Sizes in dots that the SPRT and ZICOX fonts come in.
const int kFontSizes[] = {16, 24, 32, 48, 64, 72, 96};

}  // namespace

CPCLEncoder::CPCLEncoder(KPaper* paper, int copies) : BaseEncoder(paper, copies), m_nDpi(paper ? paper->m_nDpi : 0) {}

void CPCLEncoder::Append(const std::string& text) {
    // On a failed allocation the label goes out without this element.
    AppendBytes(m_vecOutput, text);
}

void CPCLEncoder::Append(const std::vector<char>& bytes) {
    try {
        m_vecOutput.insert(m_vecOutput.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
    }
}

bool CPCLEncoder::NativeText(const std::string& utf8, std::vector<char>& ansi) {
    ansi.clear();
    std::vector<wchar_t> wide;
    if (!Utf8ToWideChars(utf8.data(), static_cast<std::ptrdiff_t>(utf8.size()), wide) ||
        !WideToAnsi(wide.data(), static_cast<std::ptrdiff_t>(wide.size()), ansi))
        return false;
    // A font prints no control byte, and a printer may take one (a tab, ESC,
    // GS) for its own.
    if (std::any_of(wide.begin(), wide.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; }))
        return false;
    // No trail byte of the code page is '?', so more of them than the text
    // had means a character was replaced.
    const auto asked = std::count(wide.begin(), wide.end(), L'?');
    const auto written = std::count(ansi.begin(), ansi.end(), '?');
    if (written != asked || !IsGbkText(ansi.data(), ansi.size()))
        return false;
    return FitsDataLine(std::string_view(ansi.data(), ansi.size()));
}

void CPCLEncoder::PlaceGraphic(const std::string& hex, const SIZE& size, POINT corner, const POINT& shift) {
    TransformPoint(corner);
    Append(FormatCommand("EG %d %d %d %d ", size.cx, size.cy, corner.x + shift.x, corner.y + shift.y));
    Append(hex);
    Append(std::string("\r\n"));
}

void CPCLEncoder::WriteBitmapGraphic(const KElement& element, BitmapPtr bitmap, int angle, POINT origin) {
    if (!bitmap)
        return;
    std::string hex;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(element));
    if (!CpclGraphicOfBitmap(std::move(bitmap), angle, hex, &size, &shift, &clip, origin))
        return;
    PlaceGraphic(hex, size, Origin(element), shift);
}

std::string CPCLEncoder::FormHeader(int quantity) const {
    int pageWidth = ClampToInt(m_pPaper->SheetWidthDots());
    int pageHeight = ClampToInt(m_pPaper->SheetHeightDots());
    const int rotate = m_pPaper->m_nRotate % 360;
    if (rotate == 90 || rotate == 270)
        std::swap(pageWidth, pageHeight);
    return FormatCommand("! 0 %d %d %d %d\r\nPW %d\r\n", m_nDpi, m_nDpi, pageHeight, quantity, pageWidth);
}

int CPCLEncoder::FormRepeats() const {
    return static_cast<int>(std::max<int64_t>((int64_t{m_nCopies} + kMaxFormQuantity - 1) / kMaxFormQuantity, 1));
}

void CPCLEncoder::Begin() {
    m_vecOutput.clear();
    int pageWidth = 0, pageHeight = 0;
    SetUpPageRotation(pageWidth, pageHeight);
    Append(FormHeader(std::min(m_nCopies, kMaxFormQuantity)));
    m_nHeaderBytes = m_vecOutput.size();
}

void CPCLEncoder::End() {
    Append(std::string("FORM\r\nPRINT\r\n"));
}

// More copies than a form prints go out as the same form again, each with
// its share of the copies.
void CPCLEncoder::TakeOutput(std::vector<uint8_t>& out) {
    out.clear();
    AppendBytes(out, m_vecOutput);
    const std::vector<uint8_t> form(m_vecOutput.begin() + static_cast<std::ptrdiff_t>(m_nHeaderBytes),
                                    m_vecOutput.end());
    for (int left = m_nCopies - kMaxFormQuantity; left > 0; left -= kMaxFormQuantity) {
        AppendBytes(out, FormHeader(std::min(left, kMaxFormQuantity)));
        AppendBytes(out, form);
    }
}

void CPCLEncoder::EncodeWordArt(const KElement&) {}

void CPCLEncoder::EncodeLine(const KLine& line) {
    WriteLine(line.m_nX1Dots, line.m_nY1Dots, line.m_nX2Dots, line.m_nY2Dots, line.m_nThicknessDots, line.m_nStyle);
}

void CPCLEncoder::WriteLine(int x1, int y1, int x2, int y2, int thickness, int style) {
    DrawLine(POINT{x1, y1}, POINT{x2, y2}, thickness, style);
}

void CPCLEncoder::WriteComposedPicture(BitmapPtr bitmap, POINT corner) {
    std::string hex;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(corner);
    if (CpclGraphicOfBitmap(std::move(bitmap), m_nRotation, hex, &size, &shift, &clip))
        PlaceGraphic(hex, size, corner, shift);
}

void CPCLEncoder::WriteLinePicture(const LinePicture& picture, int thickness, int style) {
    std::string hex;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(picture.corner);
    if (CpclGraphicOfLine(picture.width, picture.height, m_nRotation, thickness, -1, style, picture.points, 2, hex,
                          &size, &shift, &clip))
        PlaceGraphic(hex, size, picture.corner, shift);
}

// LINE draws its width below a run across and right of one down.
void CPCLEncoder::WriteBar(const RECT& dots) {
    const RECT r = MapRect(dots);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w >= h)
        Append(FormatCommand("LINE %d %d %d %d %d\r\n", r.left, r.top, r.right, r.top, h));
    else
        Append(FormatCommand("LINE %d %d %d %d %d\r\n", r.left, r.top, r.left, r.bottom, w));
}

void CPCLEncoder::WriteFrame(const RECT& outer, int thickness) {
    const RECT r = MapRect(outer);
    Append(FormatCommand("BOX %d %d %d %d %d\r\n", r.left, r.top, r.right, r.bottom, thickness));
}

void CPCLEncoder::EncodeBox(const KBox& box) {
    if (IsPlainBox(box)) {
        DrawPlainBox(box);
        return;
    }
    WriteElementGraphic(box);
}

void CPCLEncoder::EncodeEllipse(const KEllipse& ellipse) {
    WriteElementGraphic(ellipse);
}

void CPCLEncoder::EncodeDiamond(const KDiamond& diamond) {
    WriteElementGraphic(diamond);
}

void CPCLEncoder::EncodePath(const KPath& path) {
    WriteElementGraphic(path);
}

void CPCLEncoder::EncodeImage(const KImage& image) {
    if (!image.m_pImage)
        return;
    std::string hex;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(image));
    if (CpclGraphicOfImage(image.m_pImage, image.m_nWidthDots, image.m_nHeightDots,
                           Angle(image.m_nOrient, m_nRotation), hex, &size, &shift, &clip))
        PlaceGraphic(hex, size, Origin(image), shift);
}

void CPCLEncoder::WriteElementGraphic(const KElement& element) {
    std::string hex;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(element));
    if (CpclGraphicOfElement(element, m_nRotation, hex, &size, &shift, &clip))
        PlaceGraphic(hex, size, Origin(element), shift);
}

void CPCLEncoder::EncodeText(const KLabel& label) {
    if (!label.m_bAsImage && WriteNativeText(label))
        return;
    POINT origin;
    BitmapPtr picture = label.BuildTextPath(origin);
    WriteBitmapGraphic(label, std::move(picture), Angle(label.m_nOrient, m_nRotation),
                       TextPictureOrigin(origin, label.m_nOrient));
}

void CPCLEncoder::EncodeBarcode(const KBarcode& barcode) {
    if (!barcode.m_bAsImage && WriteNativeBarcode(barcode))
        return;
    WriteBitmapGraphic(barcode, barcode.RenderBoxBitmap(), Angle(barcode.m_nOrient, m_nRotation),
                       SymbolPictureOrigin(barcode.m_nOrient));
}

void CPCLEncoder::EncodeBarcode2D(const KBarcode2D& barcode) {
    if (!barcode.m_bAsImage && WriteNativeBarcode2D(barcode))
        return;
    WriteBitmapGraphic(barcode, barcode.RenderBoxBitmap(), Angle(barcode.m_nOrient, m_nRotation),
                       SymbolPictureOrigin(barcode.m_nOrient));
}

bool CPCLEncoder::WriteNativeText(const KLabel&) {
    return false;
}

// Native barcodes turn with their own orientation only, so on a turned page
// they go out as graphics, which follow the page.
bool CPCLEncoder::WriteNativeBarcode(const KBarcode& barcode) {
    // BARCODE-TEXT prints the human-readable line below the bars only.
    if (barcode.m_bAsImage || LineAboveBars(barcode) || m_nRotation != 0)
        return false;
    const char* prefix = BarcodePrefix(barcode.m_nOrient);
    if (!prefix)
        return false;
    const std::string& type = barcode.m_strCodeType;
    const int m = barcode.m_nModuleWidthDots;
    const char* name = nullptr;
    if (type == "UPC A")
        name = "UPCA";
    else if (type == "UPC E")
        name = "UPCE";
    else if (type == "EAN 13")
        name = "EAN13";
    else if (type == "EAN 8")
        name = "EAN8";
    else if (type == "Code 39")
        name = "39C";  // the element always carries the modulo 43 check character
    else if (type == "Code 93")
        name = "93";
    else if (type == "Code 128")
        name = "128";
    else if (type == "Codabar")
        name = "CODABAR";
    if (!name)
        return false;
    // The wide elements the element draws; the symbologies of one width
    // keep ratio 1 (2.0 to 1), which they do not use.
    const int wide = DrawnWideElement(barcode);
    const int ratio = HasWideElements(type) ? RatioField(m, wide) : 1;
    if (ratio < 0)
        return false;
    // The data carries Codabar's start and stop characters: those the element
    // draws; UPC-A's check digit the printer adds.
    std::string data = type == "Codabar" ? "A" + barcode.m_strText + "B" : barcode.m_strText;
    if (type == "UPC A" && !UpcADigits(barcode.m_strText, data))
        return false;
    if (!FitsDataLine(data))
        return false;
    const int64_t line = barcode.m_bInterpretation ? kReadableOffset + kReadableFontHeight : 0;
    const NativeExtent extent{LinearSymbolWidth(type, barcode.m_strText, m, wide, barcode.m_bInterpretation),
                              barcode.m_nBarHeightDots + line};
    if (!NativeSymbolFits(barcode, barcode.m_nOrient, m, extent))
        return false;
    if (barcode.m_bInterpretation)
        Append(std::string("BT 7 0 5\r\n"));
    const POINT p = NativeOrigin(barcode, barcode.m_nOrient);
    Append(std::string(prefix));
    Append(FormatCommand("%s %d %d %d %d %d ", name, m, ratio, barcode.m_nBarHeightDots, p.x, p.y));
    Append(data);
    Append(std::string("\r\n"));
    if (barcode.m_bInterpretation)
        Append(std::string("BT OFF\r\n"));
    return true;
}

bool CPCLEncoder::WriteNativeBarcode2D(const KBarcode2D& barcode) {
    if (barcode.m_bAsImage || m_nRotation != 0)
        return false;
    const char* prefix = BarcodePrefix(barcode.m_nOrient);
    if (!prefix)
        return false;
    const std::string& type = barcode.m_strCodeType;
    const int m = barcode.m_nModuleWidthDots;
    NativeExtent extent;
    bool byteMode = false;
    Pdf417Shape shape;
    const int level = barcode.m_nCorrectLevel >= 0 && barcode.m_nCorrectLevel <= 3 ? barcode.m_nCorrectLevel : 1;
    if (type == "QR Code") {
        // The element's level; the unit width is 1 to 32 dots.
        if (m > kMaxQrUnit)
            return false;
        extent.width = extent.height = int64_t{NativeQrModules(barcode, level, byteMode)} * m;
    } else if (type == "PDF 417") {
        // The element's columns and level, from which the printer takes as
        // many rows as the element's; units of 1 to 32 dots.
        if (!NativePdf417Shape(barcode, shape, false) || m > kMaxQrUnit || barcode.m_nModuleHeightDots > kMaxQrUnit)
            return false;
        extent = Pdf417Extent(shape, m, barcode.m_nModuleHeightDots);
    } else {
        return false;
    }
    // The symbol holds the text's bytes, as the element's does, on one line
    // of the block's data. The automatic QR input takes bytes from 0x80 as
    // Shift JIS: other text goes in the manual byte mode, with its count.
    const std::string& data = barcode.m_strText;
    const bool qr = type == "QR Code";
    const std::string line =
        !qr ? data : byteMode ? QrManualByteData(level, data) : std::string(1, "LMQH"[level]) + "A," + data;
    if (!FitsDataLine(data) || !FitsBlockLine(line, qr ? "ENDQR" : "ENDPDF") ||
        !NativeSymbolFits(barcode, barcode.m_nOrient, m, extent))
        return false;
    const POINT p = NativeOrigin(barcode, barcode.m_nOrient);
    Append(std::string(prefix));
    if (qr)
        Append(FormatCommand("QR %d %d M 2 U %d\r\n", p.x, p.y, barcode.m_nModuleWidthDots));
    else
        Append(FormatCommand("PDF-417 %d %d XD %d YD %d C %d S %d\r\n", p.x, p.y, barcode.m_nModuleWidthDots,
                             barcode.m_nModuleHeightDots, shape.columns, shape.level));
    Append(line);
    Append(std::string(qr ? "\r\nENDQR\r\n" : "\r\nENDPDF\r\n"));
    return true;
}

void CPCLEncoder::EncodeTable(const KTable& table) {
    DrawTableGrid(table);
}

// Native text commands turn with the element's own orientation only, so on a
// turned page the text goes out as a graphic, which follows the page.
bool CPCLEncoder::NativeTextPlacement(const KLabel& label, int height, int magnification, int& orient, POINT& p,
                                      std::vector<char>& ansi) const {
    if (label.GetType() != kKindSingleLineText || m_nRotation != 0 || label.HasBackground())
        return false;
    // The commands turn counter-clockwise about the same corner.
    switch (label.m_nOrient % 360) {
    case 0:
        orient = 0;
        break;
    case 90:
        orient = 3;
        break;
    case 180:
        orient = 2;
        break;
    case 270:
        orient = 1;
        break;
    default:
        return false;
    }
    if (!NativeText(label.m_strText, ansi) ||
        !NativeTextFitsBox(label, label.m_nOrient, FontCellsExtent(ansi.size(), height, magnification, magnification)))
        return false;
    p = NativeOrigin(label, label.m_nOrient);
    TransformPoint(p);
    return true;
}

bool CPCLEncoderHPRT::WriteNativeText(const KLabel& label) {
    int orient = 0;
    POINT p;
    std::vector<char> ansi;
    // Fonts 16 to 32 dots high.
    static const int kSizes[] = {16, 20, 24, 28, 32};
    static const int kFonts[] = {20, 3, 1, 28, 4};
    const size_t i = Nearest(label.m_nFontSizeDots, kSizes);
    if (!NativeTextPlacement(label, kSizes[i], 1, orient, p, ansi))
        return false;
    const int font = kFonts[i];
    if (label.m_bBold)
        Append(std::string("SETBOLD 1\r\n"));
    Append(std::string(kTextPrefixes[orient]));
    Append(FormatCommand("%d %d %d %d ", font, 0, p.x, p.y));
    Append(ansi);
    Append(std::string("\r\n"));
    if (label.m_bBold)
        Append(std::string("SETBOLD 0\r\n"));
    return true;
}

bool CPCLEncoderSPRT::WriteNativeText(const KLabel& label) {
    int orient = 0;
    POINT p;
    std::vector<char> ansi;
    // Fonts 55 (16 dots high) and 24 (24 dots), whose size field's digits
    // grow them across and down: 11 twice, 22 three times, 33 four times.
    static const int kFonts[] = {55, 24, 55, 24, 55, 24, 24};
    static const int kSizeFields[] = {0, 0, 11, 11, 33, 22, 33};
    const size_t i = Nearest(label.m_nFontSizeDots, kFontSizes);
    if (!NativeTextPlacement(label, kFontSizes[i], 1, orient, p, ansi))
        return false;
    if (label.m_bBold)
        Append(std::string("SETBOLD 1\r\n"));
    Append(std::string(kTextPrefixes[orient]));
    Append(FormatCommand("%d %d %d %d ", kFonts[i], kSizeFields[i], p.x, p.y));
    Append(ansi);
    Append(std::string("\r\n"));
    if (label.m_bBold)
        Append(std::string("SETBOLD 0\r\n"));
    return true;
}

void CPCLEncoderZICOX::End() {
    Append(std::string("GAP-SENSE\r\nFORM\r\nPRINT\r\n"));
}

bool CPCLEncoderZICOX::WriteNativeText(const KLabel& label) {
    int orient = 0;
    POINT p;
    std::vector<char> ansi;
    static const char* const kPrefixes[] = {"T ", "VT ", "T180 ", "T270 "};
    // Fonts 55 (16 dots high), 24 (24 dots) and 56 (32 dots), magnified;
    // SETMAG 0 0 is none.
    static const int kFonts[] = {55, 24, 56, 24, 55, 24, 55};
    static const int kHeights[] = {16, 24, 32, 24, 16, 24, 16};
    static const int kMagnifications[] = {0, 0, 0, 2, 3, 3, 4};
    const size_t i = Nearest(label.m_nFontSizeDots, kFontSizes);
    if (!NativeTextPlacement(label, kHeights[i], kMagnifications[i], orient, p, ansi))
        return false;
    Append(std::string(label.m_bBold ? "SETBOLD 1\r\n" : "SETBOLD 0\r\n"));
    Append(std::string(label.m_bUnderline ? "UNDERLINE ON\r\n" : "UNDERLINE OFF\r\n"));
    Append(FormatCommand("SETMAG %d %d\r\n", kMagnifications[i], kMagnifications[i]));
    Append(std::string(kPrefixes[orient]));
    Append(FormatCommand("%d 0 %d %d ", kFonts[i], p.x, p.y));
    Append(ansi);
    Append(std::string("\r\n"));
    return true;
}

bool CPCLEncoderDASCOM::WriteNativeText(const KLabel& label) {
    int orient = 0;
    POINT p;
    std::vector<char> ansi;
    // Font 5, 24 dots high, magnified; SETMAG 0 0 is none.
    const int magnification = label.m_nFontSizeDots / 24;
    if (!NativeTextPlacement(label, 24, magnification, orient, p, ansi))
        return false;
    if (label.m_bBold)
        Append(std::string("SETBOLD 1\r\n"));
    if (label.m_bUnderline)
        Append(std::string("UNDERLINE ON\r\n"));
    Append(FormatCommand("SETMAG %d %d\r\n", magnification, magnification));
    Append(std::string(kTextPrefixes[orient]));
    Append(FormatCommand("5 0 %d %d ", p.x, p.y));
    Append(ansi);
    Append(std::string("\r\n"));
    if (label.m_bBold)
        Append(std::string("SETBOLD 0\r\n"));
    if (label.m_bUnderline)
        Append(std::string("UNDERLINE OFF\r\n"));
    return true;
}

}  // namespace vantik
