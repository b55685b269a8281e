#include "printout/POSTEKEncoder.h"

#include "printout/CommandText.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "label/Encoding.h"
#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "label/KBox.h"
#include "label/KLabel.h"
#include "label/KPaper.h"
#include "platform/MulDiv.h"

namespace vantik {

int POSTEKEncoder::Turns(int orient) const {
    return NativeAngle(orient) / 90;
}

std::string POSTEKEncoder::GraphicHead(int x, int y, const SIZE& size) const {
    return FormatCommand("GW%d,%d,%d,%d,", x, y, size.cx, size.cy);
}

// A backslash is escaped, but a double-byte character that ends in the byte
// of one is not: a printer that reads the string byte by byte would take
// that byte for an escape.
bool POSTEKEncoder::StringCarries(const std::vector<char>& ansi) const {
    return IsGbkText(ansi.data(), ansi.size(), [](unsigned char, unsigned char trail) { return trail != '\\'; });
}

void POSTEKEncoder::Begin() {
    m_vecOutput.clear();
    int pageWidth = 0, pageHeight = 0;
    SetUpPageRotation(pageWidth, pageHeight);
    Append("N\r\n");
    const int gap = platform::MulDiv(300, m_nDpi, 2540);  // 3 mm
    const int rotate = m_pPaper->m_nRotate % 360;
    if (rotate == 90 || rotate == 270)
        std::swap(pageWidth, pageHeight);
    Append(FormatCommand("q%d\r\nQ%d,%d\r\n", pageWidth, pageHeight, gap));
    Append("I8,G\r\nR0,0\r\nZT\r\n");
}

void POSTEKEncoder::End() {
    Append(FormatCommand("W%d\r\n", m_nCopies));
}

void POSTEKEncoder::EscapeText(const char* text, size_t length) {
    const std::wstring wide = Utf8ToWide(text, static_cast<std::ptrdiff_t>(length));
    std::wstring escaped;
    escaped.reserve(wide.size());
    for (wchar_t c : wide) {
        switch (c) {
        case L'"':
            escaped += L"\\\"";
            break;
        // A backslash makes the next character literal.
        case L'\\':
            escaped += L"\\\\";
            break;
        default:
            escaped += c;
        }
    }
    std::vector<char> ansi;
    if (!WideToAnsi(escaped.data(), static_cast<std::ptrdiff_t>(escaped.size()), ansi))
        return;
    try {
        m_vecOutput.insert(m_vecOutput.end(), ansi.begin(), ansi.end());
    } catch (const std::bad_alloc&) {
    }
}

void POSTEKEncoder::WriteBar(const RECT& dots) {
    const RECT r = MapRect(dots);
    Append(FormatCommand("LO%d,%d,%d,%d\r\n", r.left, r.top, r.right - r.left, r.bottom - r.top));
}

void POSTEKEncoder::WriteFrame(const RECT& outer, int thickness) {
    const RECT r = MapRect(outer);
    Append(FormatCommand("X%d,%d,%d,%d,%d\r\n", r.left, r.top, thickness, r.right, r.bottom));
}

bool POSTEKEncoder::WriteNativeText(const KLabel& label) {
    const int size = label.m_nFontSizeDots;
    const int m = std::clamp(size / 24 + (size % 24 >= 12 ? 1 : 0), 1, 24);
    if (!NativeTextFits(label, m))
        return false;
    POINT p = NativeOrigin(label, label.m_nOrient);
    TransformPoint(p);
    // Font "a" is the printer's 24-dot font; fonts 1 to 5 and soft fonts A to Z are the others.
    Append(FormatCommand("T%d,%d,%d,a,%d,%d,N,\"", p.x, p.y, Turns(label.m_nOrient), m, m));
    EscapeText(label.m_strText.data(), label.m_strText.size());
    Append("\"\r\n");
    return true;
}

bool POSTEKEncoder::WriteNativeBarcode(const KBarcode& barcode) {
    // B prints its human-readable line below the bars only.
    if (barcode.m_bAsImage || LineAboveBars(barcode) || barcode.m_nOrient % 90 != 0)
        return false;
    static const struct {
        const char* type;
        const char* code;
    } kCodes[] = {
        {"UPC A", "UA0"},       {"UPC E", "UE0"},       {"EAN 13", "E30"},      {"EAN 8", "E80"},
        {"Code 39", "3"},       {"Code 93", "9"},      {"Code 128", "1"},      {"Code 128 A", "1A"},
        {"Code 128 B", "1B"},   {"Code 128 C", "1C"},   {"Codabar", "K"},       {"Interleaved 2 of 5", "2"},
    };
    const std::string& type = barcode.m_strCodeType;
    const char* code = nullptr;
    for (const auto& entry : kCodes)
        if (type == entry.type) {
            code = entry.code;
            break;
        }
    std::string data;
    if (!code || !NativeBarcodeData(type, barcode.m_strText, data))
        return false;
    // The narrow and wide elements the element draws.
    const int n = barcode.m_nModuleWidthDots;
    const int wide = DrawnWideElement(barcode);
    if (wide < 1 || !NativeLinearFits(barcode, type, n, wide))
        return false;
    POINT p = NativeOrigin(barcode, barcode.m_nOrient);
    TransformPoint(p);
    Append(FormatCommand("B%d,%d,%d,%s,%d,%d,%d,%s,\"", p.x, p.y, Turns(barcode.m_nOrient), code, n, wide,
                  barcode.m_nBarHeightDots, barcode.m_bInterpretation ? "B" : "N"));
    EscapeText(data.data(), data.size());
    Append("\"\r\n");
    return true;
}

// The rotation field of the two-dimensional codes is not one the reference
// settles: only an upright symbol goes out natively, a turned one as drawn.
// A Data Matrix's rows and columns are the printer's choice for its own
// encodation, which no field here pins to the element's: it goes out as drawn.
bool POSTEKEncoder::WriteNativeBarcode2D(const KBarcode2D& barcode) {
    if (barcode.m_bAsImage || NativeAngle(barcode.m_nOrient) != 0 || barcode.m_strCodeType == "Data Matrix")
        return false;
    std::string data;
    if (!NativeBarcodeData(barcode.m_strCodeType, barcode.m_strText, data) || !NativeSymbol2DFits(barcode, INT_MAX))
        return false;
    POINT p = NativeOrigin(barcode, barcode.m_nOrient);
    TransformPoint(p);
    const int o = 0;
    const std::string& type = barcode.m_strCodeType;
    // A PDF417 at the element's level, rows and columns.
    Pdf417Shape shape;
    if (type == "PDF 417" && !NativePdf417Shape(barcode, shape, false))
        return false;
    if (type == "QR Code")
        Append(FormatCommand("b%d,%d,QR,0,0,o%d,r%d,m4,g0,s0,\"", p.x, p.y, o, barcode.m_nModuleWidthDots));
    else if (type == "PDF 417")
        Append(FormatCommand("b%d,%d,P,00,00,s%d,c0,x%d,y%d,r%d,l%d,t0,o%d,\"", p.x, p.y, shape.level,
                             barcode.m_nModuleWidthDots, barcode.m_nModuleHeightDots, shape.rows, shape.columns, o));
    else
        return false;
    EscapeText(data.data(), data.size());
    Append("\"\r\n");
    return true;
}

}  // namespace vantik
