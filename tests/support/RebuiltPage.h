// A printer's output rebuilt into the page it prints, read by the command
// reference of its language: graphics, lines and boxes as dots, native
// barcodes and texts as fields that know where they start, which way they
// run and how far they reach. Each language has one reader of its own
// (ZplRebuild.cpp for ZPL), listed in the table of printout/Rebuild_test.cpp,
// which compares every reader's page with the bitmap page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantik {
class BTLContext;
class KElement;
class KPaper;
}  // namespace vantik

namespace testsupport {

// A rectangle of the page in dots, right and bottom exclusive.
struct DotRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

// The human-readable line of a linear symbol in modules across, where the
// reference leaves its font to the printer: a font grown with the module,
// about ten dots a module, and the gap to the bars.
constexpr int kInterpretationModules = 12;

// A native barcode or text command as the printer lays it out. Its own frame
// runs along u (the way the symbol reads) and across v (downwards on an
// unturned field); turn says how that frame lies on the page, clockwise.
struct NativeField {
    bool barcode = true;  // else text
    std::string command;  // the command as written, for messages
    std::string data;     // the field data after the language's escapes
    int symbology = 0;    // a barcode's symbology by its zint.h number
    int turn = 0;         // 0, 90, 180 or 270
    int startX = 0;       // where the frame's top-left corner (u, v = 0) lies on the page
    int startY = 0;
    int along = 0;        // extent along u; 0 when the reader cannot tell
    int across = 0;       // extent across v, human-readable line included; 0 likewise
    int barsFrom = 0;     // where the bars lie across v (a text: all of it)
    int barsTo = 0;
    int narrow = 0;       // a symbol of two widths: its narrow and wide elements in dots, else 0
    int wide = 0;

    // Where the frame point (u, v) lies on the page.
    void Map(int u, int v, int& x, int& y) const;
    // The field's area on the page; only the start edge along u when along is 0.
    DotRect Box() const;
};

// The frame of a field turned by turn whose point (u, v) lies at (x, y); the
// start corner follows. Readers use it for anchors that are not the start.
void StartFromPoint(NativeField& field, int u, int v, int x, int y);

// How drawing meets what the page already holds.
enum class Paint {
    Or,         // black dots are added
    Xor,        // black dots turn what lies under them
    Overwrite,  // the picture's white dots clear what lies under them too
};

struct RebuiltPage {
    int width = 0;   // the page as the output sets it, in dots
    int height = 0;
    std::vector<uint8_t> ink;  // width x height, 1 where a graphic, line or box prints black
    std::vector<NativeField> fields;
    std::vector<std::string> errors;  // what the reader could not take as the reference says
    Paint paint = Paint::Or;          // how FillRect, FrameRect and DrawBits draw
    int labels = 0;                   // labels taken

    void SetSize(int w, int h);
    void SetDot(int x, int y);  // dots off the page are dropped
    bool Dot(int x, int y) const;
    // In white (black false), drawing clears the dots where paint overwrites.
    void FillRect(int left, int top, int right, int bottom, bool black = true);
    // The outline of a box inside left..right and top..bottom, its sides
    // side thick and its top and bottom edge thick; solid where they meet.
    void FrameRect(int left, int top, int right, int bottom, int side, int edge, bool black = true);
    // A picture of width x height dots with its top-left corner at (left,
    // top), each dot grown to scaleX x scaleY; black(i, j) tells its dots.
    template <class Black>
    void DrawBits(int left, int top, int w, int h, int scaleX, int scaleY, const Black& black) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const bool b = black(i, j);
                for (int y = top + j * scaleY; y < top + (j + 1) * scaleY; ++y)
                    for (int x = left + i * scaleX; x < left + (i + 1) * scaleX; ++x)
                        PaintDot(x, y, b);
            }
    }
    // One dot of a picture, drawn as paint says; dots off the page are dropped.
    void PaintDot(int x, int y, bool black) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        uint8_t& dot = ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        const uint8_t b = black ? 1 : 0;
        dot = paint == Paint::Or ? (dot | b) : paint == Paint::Xor ? (dot ^ b) : b;
    }
    // Rows of bytesPerRow bytes, most significant bit first, in which a bit
    // of value blackBit is a black dot, with their top-left corner at (left, top).
    void DrawRows(int left, int top, const uint8_t* rows, int bytesPerRow, int rowCount, int blackBit);
    // The page w x h dots: its ink kept when it has that size, else blank.
    void FitTo(int w, int h);
    // The page w x h dots with the ink it holds there; what lies beyond is dropped.
    void Resize(int w, int h);
    // Takes the ink and fields of a label the output printed, which it
    // empties; a second one is an error, as the table's outputs print one label.
    void TakeLabel(RebuiltPage&& label);
    // The smallest rectangle holding every ink dot inside region, and their count.
    DotRect InkBox(const DotRect& region) const;
    size_t InkCount(const DotRect& region) const;
};

// How the paper turns its sheet onto the page the printer prints.
struct PageTurn {
    explicit PageTurn(const vantik::KPaper& paper);
    int turn = 0;  // 0, 90, 180 or 270, clockwise
    int sheetWidth = 0, sheetHeight = 0;
    int Width() const { return turn == 90 || turn == 270 ? sheetHeight : sheetWidth; }
    int Height() const { return turn == 90 || turn == 270 ? sheetWidth : sheetHeight; }
    // Where a point of the upright sheet lies on the printed page.
    void Map(int x, int y, int& px, int& py) const;
    DotRect MapRect(int left, int top, int right, int bottom) const;
};

// The label's bitmap page (RenderPage with the print data and useDefault)
// turned onto the printer as its paper turns the sheet, its dark dots as
// ink: what every reader's page is compared with.
RebuiltPage DrawnPage(vantik::BTLContext& context, const char* data = nullptr, bool useDefault = false);

// Where an element lies on the printed page when its cell starts at
// (cellX, cellY) of the upright sheet.
struct PlacedElement {
    DotRect box;                 // its box, turned
    int startX = 0, startY = 0;  // its own top-left corner, about which it turns
    int turn = 0;                // the way it runs: its orient and the page's turn
};
PlacedElement PlaceElement(const vantik::KElement& element, int cellX, int cellY, const PageTurn& page);

// Reads one language's output as a printer of dpi dots an inch prints it;
// each language defines one. The resolution turns the units of a language
// that measures in millimetres or inches into dots; ZPL, PPLB, CPCL and
// POSTEK place everything in dots.
using RebuildReader = RebuiltPage (*)(const std::vector<uint8_t>& output, int dpi);

RebuiltPage RebuildZpl(const std::vector<uint8_t>& output, int dpi = 203);
RebuiltPage RebuildPpla(const std::vector<uint8_t>& output, int dpi);
RebuiltPage RebuildPplb(const std::vector<uint8_t>& output, int dpi);
RebuiltPage RebuildCpcl(const std::vector<uint8_t>& output, int dpi);  // and its dialects
RebuiltPage RebuildTspl(const std::vector<uint8_t>& output, int dpi);
RebuiltPage RebuildPostek(const std::vector<uint8_t>& output, int dpi);

// What the readers share.

// The parameters of a command as written between its delimiters.
std::vector<std::string> SplitFields(const std::string& text, char delimiter);
// A whole text as a decimal number, a minus sign allowed first.
bool ReadInt(const std::string& text, int& value);
// params[from] .. params[from + count - 1] as numbers; false when one is
// missing or no number.
bool ReadInts(const std::vector<std::string>& params, size_t from, size_t count, std::vector<int>& values);

// The parameters of a line command split at commas outside double-quoted
// strings, which lose their quotes; quoted tells which parameters were
// strings. escape(text, k, out) takes an escape at text[k] inside a string:
// it appends what it stands for and returns how many characters it took, 0
// when none starts there. False on a string that does not end or a parameter
// that is partly a string.
using StringEscape = std::function<size_t(const std::string& text, size_t k, std::string& out)>;
bool SplitQuoted(const std::string& text, std::vector<std::string>& params, std::vector<bool>& quoted,
                 const StringEscape& escape);

// The next line of output from at, without its LF and a CR before it; at
// moves past the LF. A line that starts with binaryHead ends after its
// commas-th comma instead, binary is set, and at is left at the binary data
// that follow.
std::string NextLine(const std::vector<uint8_t>& output, size_t& at, const std::string& binaryHead = "",
                     int commas = 0, bool* binary = nullptr);

// Whether a printer's text font, whose characters are ASCII and GBK
// double-byte ones, prints each byte of a native text as a character:
// false, with why, for a control byte or a byte of no GBK character (the
// single byte 0x80 a code page makes of the euro sign).
bool GbkFontPrints(const std::string& text, std::string& why);

// A language's name of a linear symbology.
struct SymbolCode {
    const char* name;
    int zint;     // by its zint.h number
    int option2;  // Zint's option_2: 1 adds a check character
};
template <size_t N>
const SymbolCode* FindCode(const SymbolCode (&codes)[N], const std::string& name) {
    for (const SymbolCode& c : codes)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Modules along a native linear or matrix symbol as a printer lays it out,
// from Zint (symbology by its zint.h number, option_1 and option_2 as Zint
// takes them); 0 when Zint does not take the data.
int SymbolModules(int zintSymbology, const std::string& data, int option1 = -1, int option2 = 0);
// Modules across the smallest square Data Matrix that holds the data; 0
// for none.
int SquareDataMatrixModules(const std::string& data);
// Whether the Data Matrix of rows x columns modules, an ECC 200 size, holds
// the data; false for a size ECC 200 has not.
bool DataMatrixHolds(const std::string& data, int rows, int columns);
// Rows of the PDF417 Zint builds of the data in its automatic compaction
// at the error correction level (0 to 8) in that many data columns (1 to
// 30); 0 where no symbol of those columns holds the data.
int Pdf417Rows(const std::string& data, int level, int columns);
// A PDF417's width in modules: start pattern, row indicators, the data
// columns, stop pattern.
inline int Pdf417Modules(int columns) { return 17 * columns + 69; }
// A QR Code a printer builds from data in its automatic input mode at the
// level (1 L to 4 H): byte pairs in the Shift JIS Kanji ranges (a first byte
// 0x81 to 0x9F or 0xE0 to 0xEB, a second 0x40 to 0xFC but 0x7F) go in Kanji
// mode, as Kanji characters. Its modules across, 0 for none; scanned is the
// text a reader gives back from it, the Kanji as UTF-8.
int AutomaticQr(const std::string& data, int level, std::string& scanned);
// The manual input of QR Code data at the level: B, the count of bytes in
// four digits and those bytes, in byte mode as they are. Its modules
// across; 0 with error set for input of another character mode, a count
// that is not the data's, or a symbol that cannot hold them.
int ManualQr(const std::string& input, int level, std::string& data, std::string& error);

// A linear symbol as a printer draws it: Zint lays out its elements (the
// symbology by its zint.h number, the characters it encodes, option_2 for
// the check characters the printer adds), the printer gives them their
// widths in dots. A symbology of two widths (Code 39, the two of five
// codes, Codabar, Code 11, MSI and UK Plessey) draws its narrow elements
// narrow dots and its wide ones wide dots, whatever ratio Zint's own
// pattern has; the others draw each module narrow dots. Quiet zones are
// white and print nothing.
struct LinearSymbol {
    int zint = 0;
    std::string data;
    int option2 = 0;
    int narrow = 1;
    int wide = 2;
};
// Its length in dots; 0 when Zint does not take the data.
int LinearDots(const LinearSymbol& symbol);
// Whether the symbology has narrow and wide elements.
bool TwoWidths(int zintSymbology);
// Gives the field the narrow and wide elements the printer draws the symbol
// with, where its symbology has two widths.
void TakeWidths(NativeField& field, const LinearSymbol& symbol);

// Code 128 of dataSymbols symbol characters between its start character
// and its check character, in modules (start, data and check 11 each, stop 13).
int Code128Modules(int dataSymbols);

// The check digit of EAN and UPC numbers: weights 3 and 1 from the right.
char EanCheckDigit(const std::string& digits);
// Whether text is digits only (and not empty).
bool AllDigits(const std::string& text);
// The number an EAN or UPC symbol carries, check digit last, as a printer
// reads data of digits digits (for UPC-E its number system and six digits,
// or the six alone of number system 0) that adds the check digit, or keeps
// the one given after them; empty for other data.
std::string EanNumber(const std::string& data, size_t digits, bool upcE = false);
// Code 128 data that start in subset (A, B or C) and stay in it, in symbol
// characters; -1 when the subset does not hold them.
int Code128FixedSubset(const std::string& data, char subset);
// The eleven digits of the UPC-A number a UPC-E number (its number system
// and six digits) stands for; empty when the digits are no UPC-E number.
std::string UpcEToUpcA(const std::string& sevenDigits);
// The number system and six digits of the UPC-E form of eleven UPC-A
// digits; empty when the number has no UPC-E form.
std::string UpcAToUpcE(const std::string& elevenDigits);

}  // namespace testsupport
