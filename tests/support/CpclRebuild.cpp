// CPCL read as its programming manual describes it, with what the four
// dialects add (SETBOLD, UNDERLINE, SETMAG, GAP-SENSE and the fonts of their
// printers): a label opens with "! offset hres vres height quantity" and
// PRINT ends it; one command a line, ended by CR LF, its parameters
// separated by spaces, positions in dots from the top-left corner. PW sets
// the width. LINE draws a line that thick below or right of a horizontal or
// vertical run; BOX an outline whose lines lie inside its corners;
// EXPANDED-GRAPHICS (EG) rows of hexadecimal in which a 1 bit is black. TEXT
// and BARCODE place a field by its top-left corner; TEXT90 and VBARCODE turn
// it a quarter counter-clockwise, TEXT180 and TEXT270 further, about that
// corner. BARCODE-TEXT (BT) prints the human-readable line of the barcodes
// that follow, offset dots below the bars. Field data run to the end of
// their line; a QR Code's and a PDF417's lines of data follow its command
// up to the line whose first word is ENDQR or ENDPDF, whatever its case. A
// QR Code takes its error level and input mode ahead of the data. A
// barcode's width is its narrow element in dots and its ratio the wide
// element's (0 to 4 for 1.5:1 to 3.5:1, 20 to 30 for 2.0:1 to 3.0:1), which
// only symbologies of two widths take; 39C, F39C and the MSI types with
// digits add their check characters; EAN and UPC data get their check digit
// unless they bring it, UPC-E and EAN-8 data of six digits the number
// system 0 too.
#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/RebuiltPage.h"

namespace testsupport {

namespace {

const SymbolCode kCodes[] = {
    {"UPCA", BARCODE_UPCA, 0},       {"UPCE", BARCODE_UPCE, 0},         {"EAN13", BARCODE_EANX, 0},
    {"EAN8", BARCODE_EANX, 0},       {"39", BARCODE_CODE39, 0},         {"39C", BARCODE_CODE39, 1},
    {"F39", BARCODE_EXCODE39, 0},    {"F39C", BARCODE_EXCODE39, 1},     {"93", BARCODE_CODE93, 0},
    {"128", BARCODE_CODE128, 0},     {"UCCEAN128", BARCODE_GS1_128, 0}, {"CODABAR", BARCODE_CODABAR, 0},
    {"I2OF5", BARCODE_C25INTER, 0},  {"MSI", BARCODE_MSI_PLESSEY, 0},   {"POSTNET", BARCODE_POSTNET, 0},
    {"MSI10", BARCODE_MSI_PLESSEY, 1}, {"MSI1010", BARCODE_MSI_PLESSEY, 2}, {"MSI1110", BARCODE_MSI_PLESSEY, 4},
};

// The wide-to-narrow ratio of a ratio code, in tenths; 0 for another code.
int RatioTenths(int code) {
    if (code >= 0 && code <= 4)
        return 15 + 5 * code;
    if (code >= 20 && code <= 30)
        return code;
    return 0;
}

// EAN and UPC types and the digits their data carry before the check digit.
size_t EanDigits(const std::string& type) {
    return type == "EAN13" ? 12 : type == "EAN8" ? 7 : type == "UPCA" ? 11 : type == "UPCE" ? 7 : 0;
}

// The turn of a command's prefix, clockwise; -1 for none of them.
int TextTurn(const std::string& name) {
    static const std::map<std::string, int> kTurns = {
        {"TEXT", 0},     {"T", 0},     {"TEXT90", 270}, {"T90", 270}, {"VTEXT", 270}, {"VT", 270},
        {"TEXT180", 180}, {"T180", 180}, {"TEXT270", 90}, {"T270", 90},
    };
    const auto it = kTurns.find(name);
    return it == kTurns.end() ? -1 : it->second;
}

// A font's height in dots at size 0, where the manuals give one: font 7,
// the dialects' Chinese fonts 24, 55 and 56, the 24-dot font 5 of one and
// the fonts 20, 3, 1, 28 and 4 of another, 16 to 32 dots high.
int FontHeight(int font) {
    static const std::map<int, int> kHeights = {{7, 24},  {24, 24}, {55, 16}, {56, 32}, {5, 24},
                                                {20, 16}, {3, 20},  {1, 24},  {28, 28}, {4, 32}};
    const auto it = kHeights.find(font);
    return it == kHeights.end() ? 0 : it->second;
}

// The magnification a TEXT size field gives the Chinese fonts: its two
// digits grow the font across and down, 0 for none; false for a size those
// fonts do not take.
bool SizeMagnification(int font, int size, int& across, int& down) {
    across = down = 1;
    if (size == 0)
        return true;
    if ((font != 24 && font != 55 && font != 56) || size < 0 || size > 99)
        return false;
    across = size / 10 + 1;
    down = size % 10 + 1;
    return true;
}

// What follows the first count words of a line and the space after them.
std::string After(const std::string& line, int count) {
    size_t at = 0;
    for (int k = 0; k < count && at != std::string::npos; ++k) {
        at = line.find_first_not_of(' ', at);
        at = at == std::string::npos ? at : line.find(' ', at);
    }
    return at == std::string::npos ? "" : line.substr(at + 1);
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

class Reader {
public:
    RebuiltPage Read(const std::vector<uint8_t>& output);

private:
    void Error(const std::string& text) { m_page.errors.push_back(text); }
    bool Line(std::string& line);
    // Field data run to the end of the line: a space before them may be
    // taken for the separator.
    void FieldData(const std::string& data, const std::string& line);
    void Run(const std::string& line);
    // The words from the first, as numbers; an error names the line.
    bool Numbers(const std::vector<std::string>& w, size_t from, size_t count, std::vector<int>& v,
                 const std::string& line, bool positions = true);
    void Text(const std::vector<std::string>& w, const std::string& line, int turn);
    void Barcode(const std::vector<std::string>& w, const std::string& line, int turn);
    void Graphic(const std::vector<std::string>& w, const std::string& line);

    RebuiltPage m_page;
    const std::vector<uint8_t>* m_output = nullptr;
    size_t m_at = 0;
    bool m_inLabel = false;
    int m_height = 0, m_width = 0;
    RebuiltPage m_label;
    bool m_drawn = false;
    int m_magnifyX = 1, m_magnifyY = 1;
    bool m_readable = false;  // BT in force
    int m_readableFont = 0, m_readableOffset = 0;
};

bool Reader::Line(std::string& line) {
    if (m_at >= m_output->size())
        return false;
    line = NextLine(*m_output, m_at);
    // A CR alone ends a line too.
    if (line.find('\r') != std::string::npos)
        Error("a CR inside a line: " + line.substr(0, 60));
    return true;
}

void Reader::FieldData(const std::string& data, const std::string& line) {
    if (!data.empty() && data.front() == ' ')
        Error("field data that begin with a space, which may be taken for the separator: " + line.substr(0, 60));
}

bool Reader::Numbers(const std::vector<std::string>& w, size_t from, size_t count, std::vector<int>& v,
                     const std::string& line, bool positions) {
    if (!ReadInts(w, from, count, v)) {
        Error("malformed command: " + line.substr(0, 60));
        return false;
    }
    if (positions && std::any_of(v.begin(), v.end(), [](int n) { return n < 0; })) {
        Error("negative position or size: " + line.substr(0, 60));
        return false;
    }
    return true;
}

void Reader::Text(const std::vector<std::string>& w, const std::string& line, int turn) {
    // font size x y data
    std::vector<int> v;
    if (w.size() < 6)
        return Error("malformed text: " + line.substr(0, 60));
    if (!Numbers(w, 1, 4, v, line))
        return;
    NativeField f;
    f.barcode = false;
    f.turn = turn;
    f.command = w[0] + " " + w[1] + " " + w[2] + " " + w[3] + " " + w[4];
    f.data = After(line, 5);
    FieldData(f.data, line);
    if (std::string why; !GbkFontPrints(f.data, why))
        Error("text with " + why + ": " + line.substr(0, 60));
    // A byte of the text takes a cell half as wide as the font is high, a
    // double-byte character a square.
    int across = 1, down = 1;
    const int height = FontHeight(v[0]);
    if (height == 0 || !SizeMagnification(v[0], v[1], across, down))
        return Error("text in a font and size the reader does not know: " + line.substr(0, 60));
    f.along = static_cast<int>(f.data.size()) * height / 2 * across * m_magnifyX;
    f.across = height * down * m_magnifyY;
    f.barsTo = f.across;
    f.startX = v[2];
    f.startY = v[3];
    m_label.fields.push_back(f);
    m_drawn = true;
}

void Reader::Barcode(const std::vector<std::string>& w, const std::string& line, int turn) {
    // type width ratio height x y data, or QR x y [M n] [U n] and data lines to ENDQR,
    // or PDF-417 x y [XD n] [YD n] [C n] [S n] and data lines to ENDPDF.
    NativeField f;
    f.turn = turn;
    std::vector<int> v;
    if (w.size() >= 4 && (w[1] == "QR" || w[1] == "PDF-417")) {
        const bool qr = w[1] == "QR";
        if (!Numbers(w, 2, 2, v, line))
            return;
        std::map<std::string, int> options;
        for (size_t k = 4; k + 1 < w.size(); k += 2) {
            int value = 0;
            if (!ReadInt(w[k + 1], value))
                return Error("malformed 2D barcode: " + line);
            options[w[k]] = value;
        }
        // The data lines run to the first whose command word is the end;
        // a data line that starts like it or like a command may end it too.
        std::string data, next;
        const std::string end = qr ? "ENDQR" : "ENDPDF";
        bool ended = false;
        while (Line(next)) {
            std::string upper = next;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const std::vector<std::string> words = Words(upper);
            if (!words.empty() && words[0] == end) {
                ended = true;
                break;
            }
            if (!words.empty() && (words[0].compare(0, end.size(), end) == 0 || words[0][0] == '!'))
                Error(w[1] + " data line that may be read as its end or a command: " + next.substr(0, 40));
            FieldData(next, next);
            data += data.empty() ? next : "\r\n" + next;
        }
        if (!ended)
            return Error(w[1] + " without " + end);
        f.command = line;
        f.startX = v[0];
        f.startY = v[1];
        if (qr) {
            // Error level, an optional mask, input mode A or M, then a comma
            // and the data: in the automatic input bytes from 0x80 are Shift
            // JIS, in the manual one the data names its mode.
            const size_t comma = data.find(',');
            if (comma == std::string::npos || comma < 2 || (data[comma - 1] != 'A' && data[comma - 1] != 'M') ||
                std::string("HQML").find(data[0]) == std::string::npos)
                return Error("QR data without its level and mode: " + data.substr(0, 40));
            const int level = std::string("LMQH").find(data[0]) + 1;
            const std::string input = data.substr(comma + 1);
            std::string error;
            const int modules = data[comma - 1] == 'M' ? ManualQr(input, level, f.data, error)
                                                       : AutomaticQr(input, level, f.data);
            if (!error.empty())
                Error(error);
            f.symbology = BARCODE_QRCODE;
            const int unit = options.count("U") ? options["U"] : 6;
            f.along = modules * unit;
            f.across = f.along;
        } else {
            // XD and YD the module and row height (2 and 6 dots when not
            // given), C the data columns (3), S the security level (1); the
            // rows are as many as the data takes.
            f.data = data;
            f.symbology = BARCODE_PDF417;
            const int columns = options.count("C") ? options["C"] : 3;
            const int level = options.count("S") ? options["S"] : 1;
            if (columns < 1 || columns > 30 || level < 0 || level > 8)
                return Error("PDF-417 of " + std::to_string(columns) + " columns, level " + std::to_string(level));
            const int rows = Pdf417Rows(f.data, level, columns);
            if (rows == 0)
                Error("PDF-417 data no symbol of " + std::to_string(columns) + " columns holds");
            f.along = Pdf417Modules(columns) * (options.count("XD") ? options["XD"] : 2);
            f.across = rows * (options.count("YD") ? options["YD"] : 6);
        }
        f.barsTo = f.across;
        m_label.fields.push_back(f);
        m_drawn = true;
        return;
    }
    if (w.size() < 8)
        return Error("malformed barcode: " + line.substr(0, 60));
    const SymbolCode* code = FindCode(kCodes, w[1]);
    if (!code)
        return Error("unknown barcode type " + w[1] + ": " + line.substr(0, 60));
    if (!Numbers(w, 2, 5, v, line))
        return;
    f.data = After(line, 7);
    FieldData(f.data, line);
    f.command = line.substr(0, line.size() - f.data.size());
    f.symbology = code->zint;
    const int tenths = RatioTenths(v[1]);
    if (tenths == 0)
        Error("barcode ratio " + w[3] + ", outside 0 to 4 and 20 to 30: " + line.substr(0, 60));
    const size_t errorsBefore = m_page.errors.size();
    LinearSymbol symbol{code->zint, f.data, code->option2, v[0], (v[0] * tenths + 5) / 10};
    if (const size_t digits = EanDigits(w[1])) {
        std::string data = f.data;
        if (w[1] == "EAN8" && data.size() == 6)
            data.insert(0, 1, '0');
        f.data = EanNumber(data, digits, w[1] == "UPCE");
        if (f.data.empty())
            Error("EAN or UPC data of other digits than the symbology takes: " + line.substr(0, 60));
        symbol.data = f.data.substr(0, f.data.empty() ? 0 : f.data.size() - 1);
    }
    f.along = LinearDots(symbol);
    TakeWidths(f, symbol);
    if (f.along == 0 && m_page.errors.size() == errorsBefore)
        Error("barcode data the symbology does not take: " + line.substr(0, 60));
    f.barsTo = v[2];
    const int readable = m_readable ? m_readableOffset + FontHeight(m_readableFont) : 0;
    f.across = v[2] + readable;
    f.startX = v[3];
    f.startY = v[4];
    m_label.fields.push_back(f);
    m_drawn = true;
}

void Reader::Graphic(const std::vector<std::string>& w, const std::string& line) {
    // width in bytes, height, x, y, then the rows in hexadecimal.
    std::vector<int> v;
    if (w.size() != 6)
        return Error("malformed EG: " + line.substr(0, 60));
    if (!Numbers(w, 1, 4, v, line))
        return;
    const std::string& hex = w[5];
    if (hex.size() != static_cast<size_t>(v[0]) * static_cast<size_t>(v[1]) * 2 ||
        hex.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return Error("EG data other than its size in hexadecimal: " + line.substr(0, 60));
    std::vector<uint8_t> rows(hex.size() / 2);
    for (size_t k = 0; k < rows.size(); ++k)
        rows[k] = static_cast<uint8_t>(HexValue(hex[2 * k]) * 16 + HexValue(hex[2 * k + 1]));
    m_label.DrawRows(v[2], v[3], rows.data(), v[0], v[1], 1);
    m_drawn = true;
}

void Reader::Run(const std::string& line) {
    const std::vector<std::string> w = Words(line);
    if (w.empty())
        return;
    const std::string& n = w[0];
    std::vector<int> v;
    if (n == "!") {
        if (m_inLabel)
            Error("! inside a label");
        if (w.size() != 6)
            return Error("malformed header: " + line);
        if (!Numbers(w, 1, 5, v, line, false))
            return;
        if (v[0] != 0)
            Error("header with an offset: " + line);
        m_height = v[3];
        m_inLabel = true;
        m_label = RebuiltPage();
        m_label.SetSize(m_width, m_height);
        m_drawn = false;
        m_magnifyX = m_magnifyY = 1;
        m_readable = false;
        return;
    }
    if (!m_inLabel)
        return Error("command outside a label: " + line.substr(0, 40));
    int turn = TextTurn(n);
    if (turn >= 0) {
        Text(w, line, turn);
    } else if (n == "B" || n == "BARCODE" || n == "VB" || n == "VBARCODE") {
        Barcode(w, line, n[0] == 'V' ? 270 : 0);
    } else if (n == "PW" || n == "PAGE-WIDTH") {
        if (w.size() == 2 && Numbers(w, 1, 1, v, line)) {
            m_width = v[0];
            m_label.SetSize(m_width, m_height);
        }
    } else if (n == "LINE" || n == "L") {
        if (w.size() != 6)
            return Error("malformed line: " + line);
        if (!Numbers(w, 1, 5, v, line))
            return;
        const int x0 = v[0], y0 = v[1], x1 = v[2], y1 = v[3], t = std::max(v[4], 1);
        if (y0 == y1) {
            m_label.FillRect(std::min(x0, x1), y0, std::max(x0, x1), y0 + t);
        } else if (x0 == x1) {
            m_label.FillRect(x0, std::min(y0, y1), x0 + t, std::max(y0, y1));
        } else {
            const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
            for (int s = 0; s <= steps; ++s) {
                const int cx = x0 + (x1 - x0) * s / steps, cy = y0 + (y1 - y0) * s / steps;
                m_label.FillRect(cx - t / 2, cy - t / 2, cx - t / 2 + t, cy - t / 2 + t);
            }
        }
        m_drawn = true;
    } else if (n == "BOX") {
        if (w.size() != 6)
            return Error("malformed box: " + line);
        if (!Numbers(w, 1, 5, v, line))
            return;
        m_label.FrameRect(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]),
                          v[4], v[4]);
        m_drawn = true;
    } else if (n == "EG" || n == "EXPANDED-GRAPHICS") {
        Graphic(w, line);
    } else if (n == "BT" || n == "BARCODE-TEXT") {
        if (w.size() == 2 && w[1] == "OFF") {
            m_readable = false;
        } else if (w.size() == 4 && Numbers(w, 1, 3, v, line)) {
            m_readable = true;
            m_readableFont = v[0];
            m_readableOffset = v[2];
        } else {
            Error("malformed BT: " + line);
        }
    } else if (n == "SETMAG") {
        if (w.size() == 3 && Numbers(w, 1, 2, v, line)) {
            m_magnifyX = std::max(v[0], 1);
            m_magnifyY = std::max(v[1], 1);
        }
    } else if (n == "SETBOLD" || n == "UNDERLINE" || n == "GAP-SENSE" || n == "FORM" || n == "JOURNAL") {
        // Emphasis and media handling: nothing moves on the label.
    } else if (n == "PRINT") {
        m_inLabel = false;
        if (!m_drawn)
            return;
        m_page.TakeLabel(std::move(m_label));
    } else {
        Error("unknown command: " + line.substr(0, 60));
    }
}

RebuiltPage Reader::Read(const std::vector<uint8_t>& output) {
    m_output = &output;
    std::string line;
    while (Line(line))
        Run(line);
    if (m_inLabel)
        Error("label without PRINT");
    m_page.FitTo(m_width, m_height);
    return std::move(m_page);
}

}  // namespace

RebuiltPage RebuildCpcl(const std::vector<uint8_t>& output, int /*dpi*/) {
    Reader reader;
    return reader.Read(output);
}

}  // namespace testsupport
