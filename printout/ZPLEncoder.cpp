#include "printout/ZPLEncoder.h"

#include "printout/CommandText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "graphics/BarcodeSize.h"
#include "graphics/Code11Msi.h"
#include "graphics/TwoOfFive.h"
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
#include "printout/PrinterGraphics.h"

namespace vantik {

namespace {

int Angle(int orient, int rotation) {
    return (orient + rotation) % 360;
}

const char* OrientationLetter(int angle) {
    switch (angle) {
    case 90:
        return "R";
    case 180:
        return "I";
    case 270:
        return "B";
    default:
        return "N";
    }
}

// The bar height that leaves the printer's human-readable line room inside
// the element's box.
int BarHeight(const KBarcode& barcode) {
    if (!barcode.m_bInterpretation)
        return barcode.m_nHeightDots;
    const int64_t room = int64_t{kInterpretationModules} * barcode.m_nModuleWidthDots;
    return static_cast<int>(std::max<int64_t>(barcode.m_nHeightDots - room, 1));
}

// ^BY and ^BQ take modules of 1 to 10 dots.
constexpr int kMaxModule = 10;
// ^FD holds up to 3072 bytes.
constexpr size_t kMaxFieldBytes = 3072;

// Width of the symbol whose encoder writes a module pattern of one- and
// two-module elements, with the printer's own wide elements; 0 when it
// refuses the text.
template <class Encoder>
int64_t PatternWidth(const std::string& text, int narrow, int wide) {
    try {
        Encoder encoder;
        std::string working = text, pattern;
        encoder.Encode(working, pattern, true);
        return TwoWidthPatternWidth(pattern, narrow, wide);
    } catch (...) {
        return 0;
    }
}

// The subset invocation that starts a Code 128 symbol of the type as the
// element draws it; null for a type that is no Code 128 of sets B and C or
// the automatic one (set A has field data of its own).
const char* Code128Start(const std::string& type) {
    if (type == "Code 128")
        return "";
    if (type == "Code 128 B")
        return ">:";
    if (type == "Code 128 C")
        return ">;";
    return nullptr;
}

// Set A field data: each character as its symbol value in two digits, which
// is how subset A takes data; the value, not the character, so that '>',
// '^', '~' and control characters need no escape. False for a character set
// A does not hold, which the element does not draw either.
bool Code128SetAPairs(const std::string& text, std::string& pairs) {
    pairs.clear();
    for (unsigned char c : text) {
        if (c >= 96)
            return false;
        const int value = c < 32 ? c + 64 : c - 32;
        pairs += static_cast<char>('0' + value / 10);
        pairs += static_cast<char>('0' + value % 10);
    }
    return !pairs.empty();
}

// Digits that the two of five elements draw: the text with its check digit;
// an odd count of interleaved digits loses its last one, as in the drawing.
bool TwoOfFiveDigits(const std::string& text, bool interleaved, std::string& digits) {
    try {
        BarcodeLib::Standard2of5Encoder encoder;
        std::string check;
        encoder.AddCheckCharacters(text, check);
        digits = text + check;
    } catch (...) {
        return false;  // not digits: the element draws nothing either
    }
    if (interleaved && digits.size() % 2 != 0)
        digits.pop_back();
    for (unsigned char c : digits)
        if (c < '0' || c > '9')
            return false;
    return !digits.empty();
}

// Data holding the format's command characters would end the field and run
// the rest as commands, and a printer skips CR and LF wherever they stand:
// such data goes through ^FH, with '^', '~', CR, LF and the escape character
// '_' written as hexadecimal. Other data is left as it is.
bool EscapeFieldData(const std::string& text, std::string& out) {
    static const char kEscaped[] = "^~\r\n";
    if (text.find_first_of(kEscaped) == std::string::npos) {
        out = text;
        return false;
    }
    static const char kHex[] = "0123456789ABCDEF";
    out.clear();
    for (unsigned char c : text) {
        if (c == '^' || c == '~' || c == '\r' || c == '\n' || c == '_') {
            out += '_';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return true;
}

// ^BX quality 200 data hold sequences after an escape character, which the
// guides give as '_' or '~' by firmware: data holding either name one of
// their own that they lack, as the parameters after the rows (the format
// is not used at quality 200). False when they hold every candidate.
bool DataMatrixEscape(const std::string& data, std::string& parameters) {
    parameters.clear();
    if (data.find_first_of("_~") == std::string::npos)
        return true;
    static const char kCandidates[] = "`|#@!$%&*+;=?{}[]<>";
    for (const char* c = kCandidates; *c != '\0'; ++c)
        if (data.find(*c) == std::string::npos) {
            parameters = FormatCommand(",,%c", *c);
            return true;
        }
    return false;
}

// Puts ^FH before the command's ^FD.
void MarkHexField(std::string& command) {
    const size_t at = command.find("^FD");
    if (at != std::string::npos)
        command.insert(at, "^FH");
}

}  // namespace

void ZPLEncoder::Append(const std::string& text) {
    // On a failed allocation the label goes out without this element.
    AppendBytes(m_vecOutput, text);
}

std::string ZPLEncoder::NextGraphicName() const {
    // Names have up to eight characters; a format of more graphics than that
    // would be far beyond any printer's memory.
    return FormatCommand("G%d.GRF", m_nGraphics % 9999999 + 1);
}

void ZPLEncoder::PlaceGraphic(const std::string& graphic, const std::string& name, POINT corner,
                              const POINT& shift) {
    ++m_nGraphics;
    TransformPoint(corner);
    Append(graphic);
    Append(FormatCommand("^FO%d,%d^BY1,,10^XGR:%s,1,1^FS\r\n", corner.x + shift.x, corner.y + shift.y,
                         name.c_str()));
}

void ZPLEncoder::WriteBitmapGraphic(const KElement& element, std::unique_ptr<platform::Bitmap> bitmap, int angle,
                                    POINT origin) {
    if (!bitmap)
        return;
    const std::string name = NextGraphicName();
    std::string graphic;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(element));
    if (!ZplGraphicOfBitmap(name, std::move(bitmap), angle, graphic, &shift, &clip, origin))
        return;
    PlaceGraphic(graphic, name, Origin(element), shift);
}

void ZPLEncoder::Begin() {
    m_vecOutput.clear();
    m_nGraphics = 0;
    int pageWidth = 0, pageHeight = 0;
    SetUpPageRotation(pageWidth, pageHeight);
    const int rotate = m_pPaper->m_nRotate % 360;
    if (rotate == 90 || rotate == 270)
        std::swap(pageWidth, pageHeight);
    static const uint8_t kPreamble[] = {0xEF, 0xBB, 0xBF, 0x10};
    m_vecOutput.assign(std::begin(kPreamble), std::end(kPreamble));
    Append(FormatCommand("CT~~CD,~CC^~CT~\r\n^XA~TA000~JSN^LT0^MNW^MTD^PON^PMN^LH%d,%d^JMA^PR2,2~SD15^JUS^LRN^CI0^XZ\r\n"
                  "^XA\r\n^MMT\r\n^PW%d\r\n^LL%04d\r\n^LS0\r\n",
                  0, 0, pageWidth, pageHeight));
}

void ZPLEncoder::End() {
    Append(FormatCommand("^PQ%d,0,1,Y^XZ\r\n", m_nCopies));
}

void ZPLEncoder::TakeOutput(std::vector<uint8_t>& out) {
    out.clear();
    AppendBytes(out, m_vecOutput);
}

void ZPLEncoder::WriteLinePicture(const LinePicture& picture, int thickness, int style) {
    const std::string name = NextGraphicName();
    std::string graphic;
    POINT shift;
    const RECT clip = LabelSeenFrom(picture.corner);
    if (ZplGraphicOfLine(name, picture.width, picture.height, m_nRotation, thickness, -1, style, picture.points, 2,
                         graphic, &shift, &clip))
        PlaceGraphic(graphic, name, picture.corner, shift);
}

void ZPLEncoder::WriteComposedPicture(BitmapPtr bitmap, POINT corner) {
    const std::string name = NextGraphicName();
    std::string graphic;
    POINT shift;
    const RECT clip = LabelSeenFrom(corner);
    if (ZplGraphicOfBitmap(name, std::move(bitmap), m_nRotation, graphic, &shift, &clip))
        PlaceGraphic(graphic, name, corner, shift);
}

// A ^GB as thick as the bar is across its length fills it.
void ZPLEncoder::WriteBar(const RECT& dots) {
    const RECT r = MapRect(dots);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const bool across = w >= h;
    Append(FormatCommand("^FO%d,%d^GB%d,%d,%d^FS\r\n", r.left, r.top, across ? w : 0, across ? 0 : h,
                         across ? h : w));
}

void ZPLEncoder::WriteFrame(const RECT& outer, int thickness) {
    const RECT r = MapRect(outer);
    Append(FormatCommand("^FO%d,%d^GB%d,%d,%d,,%d^FS\r\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
                         thickness, 0));
}

void ZPLEncoder::WriteLine(int x1, int y1, int x2, int y2, int thickness, int style) {
    DrawLine(POINT{x1, y1}, POINT{x2, y2}, thickness, style);
}

void ZPLEncoder::EncodeLine(const KLine& line) {
    WriteLine(line.m_nX1Dots, line.m_nY1Dots, line.m_nX2Dots, line.m_nY2Dots, line.m_nThicknessDots, line.m_nStyle);
}

void ZPLEncoder::EncodeBox(const KBox& box) {
    if (IsPlainBox(box)) {
        DrawPlainBox(box);
        return;
    }
    WriteElementGraphic(box);
}

// ^GE keeps its line as thick all round, where the page's ellipse is
// stroked under its scale, thinner along its flatter sides: it goes out as
// the page draws it.
void ZPLEncoder::EncodeEllipse(const KEllipse& ellipse) {
    WriteElementGraphic(ellipse);
}

void ZPLEncoder::WriteElementGraphic(const KElement& element) {
    const std::string name = NextGraphicName();
    std::string graphic;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(element));
    if (ZplGraphicOfElement(name, element, m_nRotation, graphic, &shift, &clip))
        PlaceGraphic(graphic, name, Origin(element), shift);
}

void ZPLEncoder::EncodeText(const KLabel& label) {
    const int angle = Angle(label.m_nOrient, m_nRotation);
    // An unturned plain text wholly on the label is reduced from its
    // coverage, with no colour bitmap to make and read back: the same dots.
    ElementCoverage coverage;
    POINT origin;
    if (angle % 360 == 0 && label.BuildTextCoverage(coverage, origin)) {
        const POINT at = TextPictureOrigin(origin, label.m_nOrient);
        const RECT clip = LabelSeenFrom(Origin(label));
        if (clip.left <= at.x && clip.top <= at.y && clip.right >= at.x + coverage.width &&
            clip.bottom >= at.y + coverage.height) {
            const std::string name = NextGraphicName();
            std::string graphic;
            if (ZplGraphicOfCoverage(name, coverage, graphic))
                PlaceGraphic(graphic, name, Origin(label), at);
            return;
        }
    }
    BitmapPtr picture = label.BuildTextPath(origin);
    WriteBitmapGraphic(label, std::move(picture), angle, TextPictureOrigin(origin, label.m_nOrient));
}

void ZPLEncoder::EncodeImage(const KImage& image) {
    const std::string name = NextGraphicName();
    std::string graphic;
    POINT shift;
    const RECT clip = LabelSeenFrom(Origin(image));
    if (ZplGraphicOfImage(name, image.m_pImage, image.m_nWidthDots, image.m_nHeightDots,
                          Angle(image.m_nOrient, m_nRotation), graphic, &shift, &clip))
        PlaceGraphic(graphic, name, Origin(image), shift);
}

void ZPLEncoder::EncodeDiamond(const KDiamond& diamond) {
    WriteElementGraphic(diamond);
}

void ZPLEncoder::EncodePath(const KPath& path) {
    WriteElementGraphic(path);
}

void ZPLEncoder::EncodeTable(const KTable& table) {
    DrawTableGrid(table);
}

void ZPLEncoder::EncodeBarcode(const KBarcode& barcode) {
    const int angle = Angle(barcode.m_nOrient, m_nRotation);
    if (!barcode.m_bAsImage && barcode.m_nOrient % 90 == 0 && WriteNativeBarcode(barcode, angle))
        return;
    WriteBitmapGraphic(barcode, barcode.RenderBoxBitmap(), angle, SymbolPictureOrigin(barcode.m_nOrient));
}

bool ZPLEncoder::WriteNativeBarcode(const KBarcode& barcode, int angle) {
    const int m = barcode.m_nModuleWidthDots;
    if (m < 1 || m > kMaxModule)
        return false;
    const std::string& type = barcode.m_strCodeType;
    const std::string& text = barcode.m_strText;
    // The wide elements the element draws, which ^BY's ratio (2.0 to 3.0
    // in tenths) gives the symbologies of two widths; a ratio it cannot
    // give goes out as drawn.
    const int wide = DrawnWideElement(barcode);
    const int tenths = RatioTenths(m, wide);
    if (HasWideElements(type) && (tenths < 20 || tenths > 30))
        return false;
    const bool line = barcode.m_bInterpretation;
    // The element's box holds the bars and the human-readable line; the
    // printer adds its line to the bar height, so the bars leave it room.
    const int h = BarHeight(barcode);
    const char* o = OrientationLetter(angle);
    const char* f = line ? "Y" : "N";
    const bool above = LineAboveBars(barcode);
    // The line above, else the field left to its default, below.
    const char* a = above ? "Y" : "";
    // The symbology's command after ^BY, its field data, and the width of
    // the symbol the printer draws from them.
    std::string symbology, data = text;
    int64_t width = 0;
    if (type == "Codabar") {
        // Start A and stop B without a check digit, as the element draws it.
        symbology = FormatCommand("^BK%s,N,%d,%s,%s,A,B", o, h, f, a);
        width = LinearSymbolWidth(type, text, m, wide, false);
    } else if (type == "Code 11") {
        // One check digit below ten characters with it, two from there on.
        symbology = FormatCommand("^B1%s,%s,%d,%s,%s", o, text.size() + 1 < 10 ? "Y" : "N", h, f, a);
        width = PatternWidth<BarcodeLib::Code11Encoder>(text, m, wide);
    } else if (type == "Code 39") {
        // The element always carries the modulo 43 check character.
        symbology = FormatCommand("^B3%s,Y,%d,%s,%s", o, h, f, a);
        width = LinearSymbolWidth(type, text, m, wide, false);
    } else if (type == "Code 93") {
        symbology = FormatCommand("^BA%s,%d,%s,%s,N", o, h, f, a);
        width = LinearSymbolWidth(type, text, m, m, false);
    } else if (type == "Code 128 A") {
        // The printer's line shows the characters the pairs stand for.
        if (!Code128SetAPairs(text, data))
            return false;
        symbology = FormatCommand("^BC%s,%d,%s,%s,N,N", o, h, f, a);
        data = ">9" + data;
        width = LinearSymbolWidth(type, text, m, m, false);
    } else if (type.rfind("Code 128", 0) == 0 && text.find_first_of(">^~") != std::string::npos) {
        // In subsets B and C field data '>' starts an instruction to the
        // printer, so such data would print another symbol, and the guide
        // has '^' and '~' written there as such instructions only: it goes
        // out as drawn.
    } else if (const char* start = Code128Start(type)) {
        // Without a start code the printer keeps to set B; the element's
        // automatic choice is set C throughout for an even count of digits.
        std::string printed = type;
        if (type == "Code 128") {
            const bool setC = !text.empty() && text.size() % 2 == 0 &&
                              text.find_first_not_of("0123456789") == std::string::npos;
            start = setC ? ">;" : "";
            printed = setC ? "Code 128 C" : "Code 128 B";
        }
        // No UCC check digit: the element draws none.
        symbology = FormatCommand("^BC%s,%d,%s,%s,N,N", o, h, f, a);
        data = start + text;
        width = LinearSymbolWidth(printed, text, m, m, false);
    } else if (type == "EAN 8" || type == "EAN 13") {
        symbology = FormatCommand("^B%s%s,%d,%s,", type == "EAN 8" ? "8" : "E", o, h, f);
        width = LinearSymbolWidth(type, text, m, m, line);
    } else if (type == "Interleaved 2 of 5" || type == "Standard 2 of 5") {
        // The printer adds no check digit of its own here: send the digits the element draws.
        const bool interleaved = type == "Interleaved 2 of 5";
        if (!TwoOfFiveDigits(text, interleaved, data))
            return false;
        symbology = interleaved ? FormatCommand("^B2%s,%d,%s,%s,N", o, h, f, a)
                                : FormatCommand("^BJ%s,%d,%s,%s", o, h, f, a);
        width = LinearSymbolWidth(type, text, m, wide, false);
    } else if (type == "UPC A") {
        // The element shows the check digit with the others; the printer computes it.
        if (!UpcADigits(text, data))
            return false;
        symbology = FormatCommand("^BU%s,%d,%s,,Y", o, h, f);
        width = LinearSymbolWidth(type, text, m, m, line);
    } else if (type == "Plessey") {
        // MSI Plessey with one modulo 10 digit, not shown.
        symbology = FormatCommand("^BM%s,,%d,%s,%s,N", o, h, f, a);
        width = PatternWidth<BarcodeLib::MSIPlesseyEncoder>(text, m, wide);
    }
    // The rest has no native command that prints the same symbol
    // (Code 39 and Code 93 full ASCII, UPC-E from its seven digits, Postnet).
    const int64_t room = line ? static_cast<int64_t>(kInterpretationModules) * m : 0;
    const NativeExtent extent{width, h + room};
    std::string escaped;
    // The ratio is 3.0 unless given.
    std::string command = FormatCommand("^BY%d", m);
    if (HasWideElements(type) && tenths != 30)
        command += FormatCommand(",%d.%d", tenths / 10, tenths % 10);
    command += symbology;
    if (EscapeFieldData(data, escaped))
        command += "^FH";
    if (symbology.empty() || escaped.size() > kMaxFieldBytes || !NativeSymbolFits(barcode, barcode.m_nOrient, m, extent))
        return false;
    POINT p = NativeOrigin(barcode, barcode.m_nOrient);
    TransformPoint(p);
    // ^FO holds the top-left corner of a field's area whatever its turn:
    // where the page starts the symbol only for an upright field whose bars
    // come first. ^FT holds the base of the bars at their left edge and
    // turns with the field, so the bars land where the element draws them
    // whatever height the printer gives its line: every other field is set
    // by it, at the symbol's start moved across the box to where the bars
    // end.
    std::string at;
    if (angle == 0 && !above) {
        at = FormatCommand("^FO%d,%d", p.x, p.y);
    } else {
        const int64_t base = above ? barcode.m_nHeightDots : h;
        const int64_t x = p.x + (angle == 90 ? -base : angle == 270 ? base : 0);
        const int64_t y = p.y + (angle == 180 ? -base : angle == 0 ? base : 0);
        at = FormatCommand("^FT%d,%d", ClampToInt(x), ClampToInt(y));
    }
    Append(at + command + "^FD" + escaped + "^FS\r\n");
    return true;
}

void ZPLEncoder::EncodeBarcode2D(const KBarcode2D& barcode) {
    if (!barcode.m_bAsImage && barcode.m_nOrient == 0 && m_nRotation == 0 && WriteNativeBarcode2D(barcode))
        return;
    WriteBitmapGraphic(barcode, barcode.RenderBoxBitmap(), Angle(barcode.m_nOrient, m_nRotation),
                       SymbolPictureOrigin(barcode.m_nOrient));
}

bool ZPLEncoder::WriteNativeBarcode2D(const KBarcode2D& barcode) {
    const std::string& type = barcode.m_strCodeType;
    const POINT start = NativeOrigin(barcode, 0);
    const int x = start.x, y = start.y;
    const int m = barcode.m_nModuleWidthDots;
    std::string head, data = barcode.m_strText;
    NativeExtent extent;
    if (type == "QR Code") {
        static const char kLevels[] = {'L', 'M', 'Q', 'H'};
        const int level = barcode.m_nCorrectLevel >= 0 && barcode.m_nCorrectLevel <= 3 ? barcode.m_nCorrectLevel : 1;
        // The magnification is 1 to 10.
        if (m > kMaxModule)
            return false;
        head = FormatCommand("^FO%d,%d^BQN,2,%d,%c^FD", x, y, m, kLevels[level]);
        // The automatic input takes bytes from 0x80 as Shift JIS: other
        // text goes in the manual byte mode, with its count.
        bool byteMode = false;
        extent.width = extent.height = int64_t{NativeQrModules(barcode, level, byteMode)} * m;
        data = byteMode ? QrManualByteData(level, data) : FormatCommand("%cA,", kLevels[level]) + data;
    } else if (type == "Data Matrix") {
        // The element's columns and rows, which the printer would otherwise
        // choose for its own encodation; square symbols only.
        int columns = 0, rows = 0;
        std::string escape;
        if (!DataMatrixEscape(data, escape))
            return false;
        if (barcode.SymbolModules(columns, rows) && columns == rows) {
            head = FormatCommand("^FO%d,%d^BX%s,%d,200,%d,%d%s^FD", x, y, "N", m, columns, rows, escape.c_str());
            extent.width = extent.height = int64_t{columns} * m;
        }
    } else if (type == "PDF 417") {
        // The element's security level, columns and rows, which the printer
        // would otherwise choose; the module is 1 to 10 dots.
        // In ^B7 data a backslash starts a sequence ("\&" a line break),
        // and the guides differ on what others stand for: such data go out
        // as drawn.
        Pdf417Shape shape;
        if (m > kMaxModule || data.find('\\') != std::string::npos || !NativePdf417Shape(barcode, shape, true))
            return false;
        head = FormatCommand("^FO%d,%d^BY%d^B7%s,%d,%d,%d,%d,N^FD", x, y, m, "N", barcode.m_nModuleHeightDots,
                             shape.level, shape.columns, shape.rows);
        extent = Pdf417Extent(shape, m, barcode.m_nModuleHeightDots);
    } else {
        return false;
    }
    std::string escaped;
    if (EscapeFieldData(data, escaped))
        MarkHexField(head);
    if (escaped.size() > kMaxFieldBytes || !NativeSymbolFits(barcode, 0, m, extent))
        return false;
    Append(head);
    Append(escaped);
    Append("^FS\r\n");
    return true;
}

void ZPLEncoder::EncodeWordArt(const KElement&) {}

}  // namespace vantik
