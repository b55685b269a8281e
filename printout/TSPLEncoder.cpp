#include "printout/TSPLEncoder.h"

#include "printout/CommandText.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "graphics/BarcodeSize.h"
#include "graphics/Code39.h"
#include "graphics/TwoOfFive.h"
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
#include "platform/MulDiv.h"

namespace vantik {

namespace {

// A length in 0.01 mm as decimal millimetres, which SIZE takes: no
// fraction, or as many decimals as it needs.
std::string Millimetres(int64_t hundredths) {
    const char* sign = hundredths < 0 ? "-" : "";
    const uint64_t v = hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths) : static_cast<uint64_t>(hundredths);
    char text[48];
    if (v % 100 == 0)
        std::snprintf(text, sizeof text, "%s%" PRIu64, sign, v / 100);
    else if (v % 10 == 0)
        std::snprintf(text, sizeof text, "%s%" PRIu64 ".%" PRIu64, sign, v / 100, v % 100 / 10);
    else
        std::snprintf(text, sizeof text, "%s%" PRIu64 ".%02" PRIu64, sign, v / 100, v % 100);
    return text;
}

}  // namespace

TSPLEncoder::TSPLEncoder(KPaper* paper, int copies) : BaseEncoder(paper, copies), m_nDpi(paper->m_nDpi) {}

void TSPLEncoder::Append(const std::string& text) {
    // On a failed allocation the label goes out without this element.
    AppendBytes(m_vecOutput, text);
}

int TSPLEncoder::Angle(int orient) const {
    return (orient + m_nRotation) % 360;
}

int TSPLEncoder::NativeAngle(int orient) const {
    return ((Angle(orient) % 360) + 360) % 360;
}

// Mode 1 ORs the rows into the label: mode 0 would let a graphic's white
// dots erase what lies under it.
std::string TSPLEncoder::GraphicHead(int x, int y, const SIZE& size) const {
    return FormatCommand("BITMAP %d,%d,%d,%d,1,", x, y, size.cx, size.cy);
}

bool TSPLEncoder::EscapesControl(wchar_t) const {
    return false;  // a line break would end the command
}

// Escapes of the form of \["] other than it are read on some firmware and
// not on other (\[R] a CR, \[L] a LF), and a double-byte character may end
// in the byte of a backslash.
bool TSPLEncoder::StringCarries(const std::vector<char>& ansi) const {
    for (size_t i = 0; i + 1 < ansi.size(); ++i)
        if (ansi[i] == '\\' && ansi[i + 1] == '[')
            return false;
    return true;
}

void TSPLEncoder::PlaceGraphic(const std::vector<uint8_t>& rows, const SIZE& size, POINT corner, const POINT& shift) {
    TransformPoint(corner);
    const std::string head =
        GraphicHead(ClampToInt(int64_t{corner.x} + shift.x), ClampToInt(int64_t{corner.y} + shift.y), size);
    try {
        m_vecOutput.reserve(m_vecOutput.size() + head.size() + rows.size() + 2);
    } catch (const std::bad_alloc&) {
        return;
    }
    Append(head);
    m_vecOutput.insert(m_vecOutput.end(), rows.begin(), rows.end());
    Append("\r\n");
}

void TSPLEncoder::WriteBitmapGraphic(const KElement& element, BitmapPtr bitmap, int angle, POINT origin) {
    if (!bitmap)
        return;
    std::vector<uint8_t> rows;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(element));
    if (!RawGraphicOfBitmap(std::move(bitmap), angle, rows, &size, &shift, &clip, origin))
        return;
    PlaceGraphic(rows, size, Origin(element), shift);
}

void TSPLEncoder::Begin() {
    m_vecOutput.clear();
    const KPaper& p = *m_pPaper;
    // The paper's own size, to the hundredth of a millimetre the template
    // gives: in whole millimetres a label sold by the inch (57.15 x 31.75 mm)
    // would feed up to half a millimetre long or short.
    int pageWidth = 0, pageHeight = 0;
    SetUpPageRotation(pageWidth, pageHeight);
    // Where the labels' whole dots make a sheet of many longer or shorter
    // than the paper, the page's dots in hundredths, so that the last labels
    // lie on it as the page lays them out.
    auto units = [this](int64_t paper, int64_t dots) {
        if (m_nDpi <= 0 || platform::MulDiv(ClampToInt(paper), m_nDpi, 2540) == dots)
            return paper;
        return static_cast<int64_t>(platform::MulDiv(ClampToInt(dots), 2540, m_nDpi));
    };
    std::string width = Millimetres(units(p.m_nSheetWidthUnits, pageWidth));
    std::string height = Millimetres(units(p.m_nSheetHeightUnits, pageHeight));
    const int rotate = p.m_nRotate % 360;
    if (rotate == 90 || rotate == 270)
        std::swap(width, height);
    Append("SIZE " + width + " mm," + height + " mm\r\nGAP 3 mm,0 mm\r\n");
    Append("SPEED 4\r\nDENSITY 8\r\nDIRECTION 1\r\nCLS\r\n");
}

void TSPLEncoder::End() {
    Append(FormatCommand("PRINT %d,1\r\n", m_nCopies));
}

void TSPLEncoder::TakeOutput(std::vector<uint8_t>& out) {
    out.clear();
    AppendBytes(out, m_vecOutput);
}

void TSPLEncoder::EncodeWordArt(const KElement&) {}

void TSPLEncoder::EscapeText(const char* text, size_t length) {
    const std::wstring wide = Utf8ToWide(text, static_cast<std::ptrdiff_t>(length));
    std::wstring escaped;
    escaped.reserve(wide.size());
    for (wchar_t c : wide) {
        if (c == L'"')
            escaped += L"\\[\"]";
        else
            escaped += c;
    }
    std::vector<char> ansi;
    if (!WideToAnsi(escaped.data(), static_cast<std::ptrdiff_t>(escaped.size()), ansi))
        return;
    try {
        m_vecOutput.insert(m_vecOutput.end(), ansi.begin(), ansi.end());
    } catch (const std::bad_alloc&) {
    }
}

bool TSPLEncoder::NativeTextFits(const KLabel& label, int magnification) const {
    size_t bytes = 0;
    return label.GetType() == kKindSingleLineText && label.m_nOrient % 90 == 0 && !label.HasBackground() &&
           FitsNativeText(label.m_strText, &bytes) &&
           NativeTextFitsBox(label, label.m_nOrient, FontCellsExtent(bytes, 24, magnification, magnification));
}

bool TSPLEncoder::NativeLinearFits(const KBarcode& barcode, const std::string& type, int narrow, int wide) const {
    const int64_t line = barcode.m_bInterpretation ? int64_t{kInterpretationModules} * narrow : 0;
    const NativeExtent extent{LinearSymbolWidth(type, barcode.m_strText, narrow, wide, barcode.m_bInterpretation),
                              barcode.m_nBarHeightDots + line};
    return NativeSymbolFits(barcode, barcode.m_nOrient, narrow, extent);
}

bool TSPLEncoder::NativeSymbol2DFits(const KBarcode2D& barcode, int maxCell) const {
    const int m = barcode.m_nModuleWidthDots;
    NativeExtent extent;
    if (barcode.m_strCodeType == "QR Code") {
        // Level M, in the automatic mode: the data is ASCII.
        bool byteMode = false;
        if (m > maxCell)
            return false;
        extent.width = extent.height = int64_t{NativeQrModules(barcode, 1, byteMode)} * m;
        if (byteMode)
            return false;
    } else if (barcode.m_strCodeType == "PDF 417") {
        // The element's level, columns and rows as the most the printer
        // takes; a module of 2 to 9 dots, rows 4 to 99 dots high.
        Pdf417Shape shape;
        if (!NativePdf417Shape(barcode, shape, false) || m < 2 || m > 9 || barcode.m_nModuleHeightDots < 4 ||
            barcode.m_nModuleHeightDots > 99)
            return false;
        extent = Pdf417Extent(shape, m, barcode.m_nModuleHeightDots);
    } else {
        BarcodeSize size;
        if (!barcode.SymbolSize(size))
            return false;
        extent.width = static_cast<int64_t>(size.width);
        extent.height = static_cast<int64_t>(size.height);
    }
    return NativeSymbolFits(barcode, barcode.m_nOrient, m, extent);
}

bool TSPLEncoder::FitsNativeText(const std::string& text, size_t* bytes) const {
    const std::wstring wide = Utf8ToWide(text);
    if (wide.empty())
        return false;
    for (wchar_t c : wide)
        if ((c < 0x20 || c == 0x7F) && !EscapesControl(c))
            return false;
    // The printer would show '?' for what the code page lacks.
    std::vector<char> ansi;
    std::vector<wchar_t> back;
    if (!WideToAnsi(wide.data(), static_cast<std::ptrdiff_t>(wide.size()), ansi) ||
        !AnsiToWide(ansi.data(), static_cast<std::ptrdiff_t>(ansi.size()), back) || !StringCarries(ansi) ||
        !IsGbkText(ansi.data(), ansi.size()))
        return false;
    if (bytes)
        *bytes = ansi.size();
    return std::wstring(back.begin(), back.end()) == wide;
}

bool TSPLEncoder::NativeBarcodeData(const std::string& type, const std::string& text, std::string& data) const {
    data = text;
    try {
        if (type == "Code 39") {
            // The element always draws the modulo 43 character; the printer adds none.
            BarcodeLib::Code39Encoder encoder;
            std::string check;
            encoder.AddCheckCharacters(text, check);
            data += check;
        } else if (type == "Codabar") {
            // The data carries the start and stop characters the element draws.
            data = "A" + text + "B";
        } else if (type == "UPC A") {
            // The printer adds the check digit.
            return UpcADigits(text, data);
        } else if (type == "Interleaved 2 of 5") {
            // The element draws its check digit and drops a last unpaired digit.
            BarcodeLib::Standard2of5Encoder encoder;
            std::string check;
            encoder.AddCheckCharacters(text, check);
            data += check;
            if (data.size() % 2 != 0)
                data.pop_back();
            if (data.empty())
                return false;
        }
    } catch (...) {
        return false;  // the element draws nothing for this text either
    }
    // Barcode data is ASCII; the element encodes the bytes of other text,
    // which the ANSI conversion would change.
    for (unsigned char c : data)
        if (c >= 0x7F || (c < 0x20 && !EscapesControl(static_cast<wchar_t>(c))))
            return false;
    return !data.empty() && StringCarries(std::vector<char>(data.begin(), data.end()));
}

void TSPLEncoder::EncodeLine(const KLine& line) {
    WriteLine(line.m_nX1Dots, line.m_nY1Dots, line.m_nX2Dots, line.m_nY2Dots, line.m_nThicknessDots, line.m_nStyle);
}

void TSPLEncoder::WriteLine(int x1, int y1, int x2, int y2, int t, int style) {
    DrawLine(POINT{x1, y1}, POINT{x2, y2}, t, style);
}

void TSPLEncoder::WriteComposedPicture(BitmapPtr bitmap, POINT corner) {
    std::vector<uint8_t> rows;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(corner);
    if (RawGraphicOfBitmap(std::move(bitmap), m_nRotation, rows, &size, &shift, &clip))
        PlaceGraphic(rows, size, corner, shift);
}

void TSPLEncoder::WriteLinePicture(const LinePicture& picture, int t, int style) {
    std::vector<uint8_t> rows;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(picture.corner);
    if (RawGraphicOfLine(picture.width, picture.height, m_nRotation, t, -1, style, picture.points, 2, rows, &size,
                         &shift, &clip))
        PlaceGraphic(rows, size, picture.corner, shift);
}

void TSPLEncoder::WriteBar(const RECT& dots) {
    const RECT r = MapRect(dots);
    Append(FormatCommand("BAR %d,%d,%d,%d\r\n", r.left, r.top, r.right - r.left, r.bottom - r.top));
}

void TSPLEncoder::WriteFrame(const RECT& outer, int thickness) {
    const RECT r = MapRect(outer);
    Append(FormatCommand("BOX %d,%d,%d,%d,%d\r\n", r.left, r.top, r.right, r.bottom, thickness));
}

void TSPLEncoder::EncodeBox(const KBox& box) {
    if (IsPlainBox(box)) {
        DrawPlainBox(box);
        return;
    }
    WriteElementGraphic(box);
}

void TSPLEncoder::EncodeEllipse(const KEllipse& ellipse) {
    WriteElementGraphic(ellipse);
}

void TSPLEncoder::EncodeDiamond(const KDiamond& diamond) {
    WriteElementGraphic(diamond);
}

void TSPLEncoder::EncodePath(const KPath& path) {
    WriteElementGraphic(path);
}

void TSPLEncoder::EncodeImage(const KImage& image) {
    if (!image.m_pImage)
        return;
    std::vector<uint8_t> rows;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(image));
    if (RawGraphicOfImage(image.m_pImage, image.m_nWidthDots, image.m_nHeightDots, Angle(image.m_nOrient), rows,
                          &size, &shift, &clip))
        PlaceGraphic(rows, size, Origin(image), shift);
}

void TSPLEncoder::WriteElementGraphic(const KElement& element) {
    std::vector<uint8_t> rows;
    SIZE size;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(element));
    if (RawGraphicOfElement(element, m_nRotation, rows, &size, &shift, &clip))
        PlaceGraphic(rows, size, Origin(element), shift);
}

void TSPLEncoder::EncodeTable(const KTable& table) {
    DrawTableGrid(table);
}

void TSPLEncoder::EncodeText(const KLabel& label) {
    if (!label.m_bAsImage && WriteNativeText(label))
        return;
    POINT origin;
    BitmapPtr picture = label.BuildTextPath(origin);
    WriteBitmapGraphic(label, std::move(picture), Angle(label.m_nOrient), TextPictureOrigin(origin, label.m_nOrient));
}

void TSPLEncoder::EncodeBarcode(const KBarcode& barcode) {
    if (!barcode.m_bAsImage && WriteNativeBarcode(barcode))
        return;
    WriteBitmapGraphic(barcode, barcode.RenderBoxBitmap(), Angle(barcode.m_nOrient),
                       SymbolPictureOrigin(barcode.m_nOrient));
}

void TSPLEncoder::EncodeBarcode2D(const KBarcode2D& barcode) {
    if (!barcode.m_bAsImage && WriteNativeBarcode2D(barcode))
        return;
    WriteBitmapGraphic(barcode, barcode.RenderBoxBitmap(), Angle(barcode.m_nOrient),
                       SymbolPictureOrigin(barcode.m_nOrient));
}

bool TSPLEncoder::WriteNativeText(const KLabel& label) {
    const int size = label.m_nFontSizeDots;
    const int m = std::max(size / 24 + (size % 24 >= 12 ? 1 : 0), 1);
    if (!NativeTextFits(label, m))
        return false;
    POINT p = NativeOrigin(label, label.m_nOrient);
    TransformPoint(p);
    // Turned with the page, from where the page starts the text.
    Append(FormatCommand("TEXT %d,%d,\"TSS24.BF2\",%d,%d,%d,\"", p.x, p.y, NativeAngle(label.m_nOrient), m, m));
    EscapeText(label.m_strText.data(), label.m_strText.size());
    Append("\"\r\n");
    return true;
}

bool TSPLEncoder::WriteNativeBarcode(const KBarcode& barcode) {
    // BARCODE prints its human-readable line below the bars only.
    if (barcode.m_bAsImage || LineAboveBars(barcode) || barcode.m_nOrient % 90 != 0)
        return false;
    if (barcode.m_bInterpretation && (barcode.m_nAlign < 0 || barcode.m_nAlign > 2))
        return false;
    const int readable = barcode.m_bInterpretation ? barcode.m_nAlign + 1 : 0;
    const int n = barcode.m_nModuleWidthDots;
    // The narrow and wide elements the element draws.
    const int wide = DrawnWideElement(barcode);
    const std::string& type = barcode.m_strCodeType;
    const char* code = nullptr;
    if (type == "UPC A") {
        code = "UPCA";
    } else if (type == "UPC E") {
        code = "UPCE";
    } else if (type == "EAN 13") {
        code = "EAN13";
    } else if (type == "EAN 8") {
        code = "EAN8";
    } else if (type == "Code 39") {
        code = "39";
    } else if (type == "Code 93") {
        code = "93";
    } else if (type == "Code 128") {
        code = "128";  // plain Code 128 as drawn; EAN128 would add the GS1 function character
    } else if (type == "Codabar") {
        code = "CODA";
    } else {
        return false;
    }
    std::string data;
    if (wide < 1 || !NativeBarcodeData(type, barcode.m_strText, data) || !NativeLinearFits(barcode, type, n, wide))
        return false;
    POINT p = NativeOrigin(barcode, barcode.m_nOrient);
    TransformPoint(p);
    Append(FormatCommand("BARCODE %d,%d,\"%s\",%d,%d,%d,%d,%d,\"", p.x, p.y, code, barcode.m_nBarHeightDots, readable,
                  NativeAngle(barcode.m_nOrient), n, wide));
    EscapeText(data.data(), data.size());
    Append("\"\r\n");
    return true;
}

bool TSPLEncoder::WriteNativeBarcode2D(const KBarcode2D& barcode) {
    if (barcode.m_bAsImage || barcode.m_nOrient % 90 != 0)
        return false;
    std::string data;
    // The QR Code's cell width is 1 to 10 dots.
    if (!NativeBarcodeData(barcode.m_strCodeType, barcode.m_strText, data) || !NativeSymbol2DFits(barcode, 10))
        return false;
    POINT p = NativeOrigin(barcode, barcode.m_nOrient);
    TransformPoint(p);
    const int angle = NativeAngle(barcode.m_nOrient);
    const std::string& type = barcode.m_strCodeType;
    if (type == "QR Code") {
        Append(FormatCommand("QRCODE %d,%d,M,%d,A,%d,\"", p.x, p.y, barcode.m_nModuleWidthDots, angle));
    } else if (type == "PDF 417") {
        // Width and height are the area the printer fits the symbol into;
        // the element's level, module, row height, rows and columns.
        Pdf417Shape shape;
        if (!NativePdf417Shape(barcode, shape, false))
            return false;
        Append(FormatCommand("PDF417 %d,%d,%d,%d,%d,E%d,W%d,H%d,R%d,C%d,\"", p.x, p.y, barcode.m_nWidthDots,
                             barcode.m_nHeightDots, angle, shape.level, barcode.m_nModuleWidthDots,
                             barcode.m_nModuleHeightDots, shape.rows, shape.columns));
    } else if (type == "Data Matrix" && angle == 0) {
        // The command cannot turn the symbol; a turned one goes out as a
        // graphic. The element's rows and columns, which the printer would
        // otherwise choose for its own encodation; the reference gives the
        // square sizes only (a rectangle needs a flag of some firmware).
        int columns = 0, rows = 0;
        if (!barcode.SymbolModules(columns, rows) || columns != rows)
            return false;
        Append(FormatCommand("DMATRIX %d,%d,%d,%d,x%d,%d,%d,\"", p.x, p.y, barcode.m_nWidthDots,
                             barcode.m_nHeightDots, barcode.m_nModuleWidthDots, rows, columns));
    } else {
        return false;
    }
    EscapeText(data.data(), data.size());
    Append("\"\r\n");
    return true;
}

}  // namespace vantik
