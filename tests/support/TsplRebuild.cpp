// TSPL read as its programming manual describes it: one command a line,
// ended by CR LF, its parameters after a space and separated by commas,
// strings in double quotes in which \["] stands for a double quote (other
// escapes of that form, \[R] and \[L], only on some firmware).
// Positions are dots from the top-left corner of the label, never negative;
// SIZE gives the label in millimetres, CLS clears the image buffer and
// PRINT prints it. BAR fills a rectangle, BOX draws an outline whose lines
// lie inside its corners, BITMAP writes raw rows in which a 0 bit is black,
// over what lies under them (mode 0), OR'ed (1) or exclusive-or'ed (2).
// TEXT, BARCODE, QRCODE, PDF417 and DMATRIX place a field by its top-left
// corner and turn it 0, 90, 180 or 270 degrees clockwise about that corner;
// a barcode's height is its bars', with the human-readable line below; a
// text's characters take the font's cells, grown by the multipliers. The
// millimetres of SIZE turn into dots at the printer's resolution. A
// barcode's narrow and wide elements are dots (a symbology of one width
// takes the narrow one for its module); 25C, 39C and MSIC add their check
// character, 39 takes full ASCII as it comes; EAN and UPC data get their
// check digit unless they bring it.
#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/RebuiltPage.h"

namespace testsupport {

namespace {

const SymbolCode kCodes[] = {
    {"128", BARCODE_CODE128, 0},     {"128M", BARCODE_CODE128, 0},    {"EAN128", BARCODE_GS1_128, 0},
    {"25", BARCODE_C25INTER, 0},     {"25C", BARCODE_C25INTER, 1},    {"39", BARCODE_EXCODE39, 0},
    {"39C", BARCODE_EXCODE39, 1},    {"39S", BARCODE_CODE39, 0},      {"93", BARCODE_CODE93, 0},
    {"EAN13", BARCODE_EANX, 0},      {"EAN8", BARCODE_EANX, 0},       {"CODA", BARCODE_CODABAR, 0},
    {"POST", BARCODE_POSTNET, 0},    {"UPCA", BARCODE_UPCA, 0},       {"UPCE", BARCODE_UPCE, 0},
    {"MSI", BARCODE_MSI_PLESSEY, 0}, {"MSIC", BARCODE_MSI_PLESSEY, 1}, {"PLESSEY", BARCODE_PLESSEY, 0},
    {"11", BARCODE_CODE11, 0},
};

// EAN and UPC types and the digits their data carry before the check digit.
size_t EanDigits(const std::string& type) {
    return type == "EAN13" ? 12 : type == "EAN8" ? 7 : type == "UPCA" ? 11 : type == "UPCE" ? 7 : 0;
}

// Built-in fonts in dots, a character's cell wide and high. TSS24.BF2 is
// the 24-dot Chinese font: a byte of the text takes a cell half as wide as
// the font is high, a double-byte character a square.
struct Font {
    int width = 0, height = 0;
};
Font FontSize(const std::string& font) {
    static const std::map<std::string, Font> kFonts = {
        {"1", {8, 12}},  {"2", {12, 20}}, {"3", {16, 24}}, {"4", {24, 32}},        {"5", {32, 48}},
        {"6", {14, 19}}, {"7", {21, 27}}, {"8", {14, 25}}, {"TSS24.BF2", {12, 24}},
    };
    const auto it = kFonts.find(font);
    return it == kFonts.end() ? Font{} : it->second;
}

class Reader {
public:
    explicit Reader(int dpi) : m_dpi(dpi) {}
    RebuiltPage Read(const std::vector<uint8_t>& output);

private:
    void Error(const std::string& text) { m_page.errors.push_back(text); }
    void Run(const std::string& name, const std::string& line);
    bool Params(const std::string& text, std::vector<std::string>& params, std::vector<bool>& quoted);
    bool Numbers(const std::vector<std::string>& p, size_t from, size_t count, std::vector<int>& v,
                 const std::string& line);
    bool Turn(const std::string& p, int& turn, const std::string& line);
    void Bitmap(const std::string& head);
    int Dots(double millimetres) const { return static_cast<int>(millimetres * m_dpi / 25.4 + 0.5); }

    int m_dpi;
    RebuiltPage m_page;
    const std::vector<uint8_t>* m_output = nullptr;
    size_t m_at = 0;
    int m_width = 0, m_height = 0;
    RebuiltPage m_buffer;
    bool m_drawn = false;
};

bool Reader::Params(const std::string& text, std::vector<std::string>& params, std::vector<bool>& quoted) {
    return SplitQuoted(text, params, quoted, [this](const std::string& t, size_t k, std::string& out) -> size_t {
        if (t.compare(k, 4, "\\[\"]") == 0) {
            out += '"';
            return 4;
        }
        // Firmware reads other escapes of this form (\[R] a CR, \[L] a LF) or not.
        if (t.compare(k, 2, "\\[") == 0)
            Error("a string holding \\[ other than \\[\"], which firmware may read as an escape: " + t.substr(0, 60));
        return 0;
    });
}

bool Reader::Numbers(const std::vector<std::string>& p, size_t from, size_t count, std::vector<int>& v,
                     const std::string& line) {
    if (!ReadInts(p, from, count, v)) {
        Error("malformed command: " + line.substr(0, 60));
        return false;
    }
    if (std::any_of(v.begin(), v.end(), [](int n) { return n < 0; })) {
        Error("negative position or size: " + line.substr(0, 60));
        return false;
    }
    return true;
}

bool Reader::Turn(const std::string& p, int& turn, const std::string& line) {
    if (p != "0" && p != "90" && p != "180" && p != "270") {
        Error("rotation other than 0, 90, 180 or 270: " + line.substr(0, 60));
        return false;
    }
    turn = std::atoi(p.c_str());
    return true;
}

void Reader::Run(const std::string& name, const std::string& line) {
    std::vector<std::string> p;
    std::vector<bool> quoted;
    if (!Params(line.size() > name.size() ? line.substr(name.size() + 1) : "", p, quoted))
        return Error("malformed string: " + line.substr(0, 60));
    std::vector<int> v;
    if (name == "SIZE") {
        // SIZE w mm,h mm
        if (p.size() != 2 || p[0].size() < 4 || p[1].size() < 4 || p[0].substr(p[0].size() - 3) != " mm" ||
            p[1].substr(p[1].size() - 3) != " mm")
            return Error("SIZE other than in millimetres: " + line);
        m_width = Dots(std::atof(p[0].c_str()));
        m_height = Dots(std::atof(p[1].c_str()));
        m_buffer.SetSize(m_width, m_height);
    } else if (name == "GAP" || name == "SPEED" || name == "DENSITY" || name == "DIRECTION" || name == "CODEPAGE") {
        // Media, speed, darkness and which way the label leaves: the label is the same.
    } else if (name == "CLS") {
        m_buffer = RebuiltPage();
        m_buffer.SetSize(m_width, m_height);
        m_drawn = false;
    } else if (name == "BAR") {
        if (p.size() != 4)
            return Error("malformed BAR: " + line);
        if (!Numbers(p, 0, 4, v, line))
            return;
        m_buffer.FillRect(v[0], v[1], v[0] + v[2], v[1] + v[3]);
        m_drawn = true;
    } else if (name == "BOX") {
        if (p.size() != 5 && p.size() != 6)
            return Error("malformed BOX: " + line);
        if (!Numbers(p, 0, p.size(), v, line))
            return;
        if (p.size() == 6 && v[5] != 0)
            Error("BOX with round corners, which the reader does not draw: " + line);
        m_buffer.FrameRect(v[0], v[1], v[2], v[3], v[4], v[4]);
        m_drawn = true;
    } else if (name == "REVERSE") {
        if (p.size() != 4)
            return Error("malformed REVERSE: " + line);
        if (!Numbers(p, 0, 4, v, line))
            return;
        m_buffer.paint = Paint::Xor;
        m_buffer.FillRect(v[0], v[1], v[0] + v[2], v[1] + v[3]);
        m_buffer.paint = Paint::Or;
        m_drawn = true;
    } else if (name == "TEXT") {
        // x, y, "font", rotation, x multiplier, y multiplier, [alignment,] "content"
        NativeField f;
        if ((p.size() != 7 && p.size() != 8) || !quoted[2] || !quoted.back())
            return Error("malformed TEXT: " + line.substr(0, 60));
        if (!Numbers(p, 0, 2, v, line) || !Turn(p[3], f.turn, line))
            return;
        std::vector<int> m;
        if (!Numbers(p, 4, 2, m, line))
            return;
        if (p.size() == 8 && p[6] != "0" && p[6] != "1")
            Error("TEXT aligned other than by its left edge: " + line.substr(0, 60));
        const Font font = FontSize(p[2]);
        if (font.height == 0)
            return Error("font " + p[2] + ", which the printer does not have: " + line.substr(0, 60));
        f.barcode = false;
        f.command = line.substr(0, line.rfind(',') + 1);
        f.data = p.back();
        if (std::string why; !GbkFontPrints(f.data, why))
            Error("TEXT with " + why + ": " + line.substr(0, 60));
        f.along = static_cast<int>(f.data.size()) * font.width * m[0];
        f.across = font.height * m[1];
        f.barsTo = f.across;
        f.startX = v[0];
        f.startY = v[1];
        m_buffer.fields.push_back(f);
        m_drawn = true;
    } else if (name == "BARCODE") {
        // x, y, "type", height, human readable, rotation, narrow, wide, [alignment,] "content"
        NativeField f;
        if ((p.size() != 9 && p.size() != 10) || !quoted[2] || !quoted.back())
            return Error("malformed BARCODE: " + line.substr(0, 60));
        if (!Numbers(p, 0, 2, v, line) || !Turn(p[5], f.turn, line))
            return;
        std::vector<int> b;
        if (!Numbers(p, 3, 2, b, line))
            return;
        std::vector<int> w;
        if (!Numbers(p, 6, 2, w, line))
            return;
        const SymbolCode* code = FindCode(kCodes, p[2]);
        if (!code)
            return Error("unknown barcode type " + p[2] + ": " + line.substr(0, 60));
        if (b[1] > 3)
            return Error("human-readable field other than 0 to 3: " + line.substr(0, 60));
        f.command = line.substr(0, line.rfind(',') + 1);
        f.data = p.back();
        f.symbology = code->zint;
        const size_t errorsBefore = m_page.errors.size();
        LinearSymbol symbol{code->zint, f.data, code->option2, w[0], w[1]};
        if (const size_t digits = EanDigits(p[2])) {
            f.data = EanNumber(f.data, digits, p[2] == "UPCE");
            if (f.data.empty())
                Error("EAN or UPC data of other digits than the symbology takes: " + line.substr(0, 60));
            symbol.data = f.data.substr(0, f.data.empty() ? 0 : f.data.size() - 1);
        }
        f.along = LinearDots(symbol);
        TakeWidths(f, symbol);
        if (f.along == 0 && m_page.errors.size() == errorsBefore)
            Error("barcode data the symbology does not take: " + line.substr(0, 60));
        f.barsTo = b[0];
        f.across = b[0] + (b[1] > 0 ? kInterpretationModules * w[0] : 0);
        f.startX = v[0];
        f.startY = v[1];
        m_buffer.fields.push_back(f);
        m_drawn = true;
    } else if (name == "QRCODE") {
        // x, y, level, cell width, mode, rotation, [model, mask,] "content"
        NativeField f;
        if ((p.size() != 7 && p.size() != 9) || !quoted.back())
            return Error("malformed QRCODE: " + line.substr(0, 60));
        std::vector<int> cell;
        if (!Numbers(p, 0, 2, v, line) || !Numbers(p, 3, 1, cell, line) || !Turn(p[5], f.turn, line))
            return;
        const size_t level = std::string("LMQH").find(p[2]);
        if (p[2].size() != 1 || level == std::string::npos || (p[4] != "A" && p[4] != "M"))
            return Error("QRCODE of an unknown level or mode: " + line.substr(0, 60));
        f.command = line.substr(0, line.rfind(',') + 1);
        // In the automatic mode bytes from 0x80 are Shift JIS, in the
        // manual one the data names its mode.
        std::string error;
        const int modules = p[4] == "M" ? ManualQr(p.back(), static_cast<int>(level) + 1, f.data, error)
                                        : AutomaticQr(p.back(), static_cast<int>(level) + 1, f.data);
        if (!error.empty())
            Error(error);
        f.symbology = BARCODE_QRCODE;
        f.along = modules * cell[0];
        f.across = f.along;
        f.barsTo = f.across;
        f.startX = v[0];
        f.startY = v[1];
        m_buffer.fields.push_back(f);
        m_drawn = true;
    } else if (name == "PDF417" || name == "DMATRIX") {
        // x, y, width, height, then options and "content": the symbol lies inside width x height.
        NativeField f;
        if (p.size() < 5 || !quoted.back())
            return Error("malformed " + name + ": " + line.substr(0, 60));
        if (!Numbers(p, 0, 4, v, line))
            return;
        if (name == "PDF417" && !Turn(p[4], f.turn, line))
            return;
        f.command = line.substr(0, line.rfind(',') + 1);
        f.data = p.back();
        f.symbology = name == "PDF417" ? BARCODE_PDF417 : BARCODE_DATAMATRIX;
        f.along = v[2];
        f.across = v[3];
        if (name == "PDF417") {
            // Options between the rotation and the content: E the error
            // correction level, W the module, H the row height, R and C the
            // most rows and columns. Given all, the data in C columns at level
            // E, as many rows as it takes and no more than R; otherwise the
            // printer fits a symbol of its choice into width x height.
            std::map<char, int> options;
            for (size_t k = 5; k + 1 < p.size(); ++k) {
                int value = 0;
                if (p[k].size() < 2 || !ReadInt(p[k].substr(1), value))
                    return Error("PDF417 option " + p[k] + ": " + line.substr(0, 60));
                options[p[k][0]] = value;
            }
            if (options.count('E') && options.count('W') && options.count('H') && options.count('R') &&
                options.count('C')) {
                const int level = options['E'], module = options['W'], rowHeight = options['H'];
                const int rows = options['R'], columns = options['C'];
                if (level < 0 || level > 8 || module < 2 || module > 9 || rowHeight < 4 || rowHeight > 99 ||
                    columns < 1 || columns > 30 || rows < 3 || rows > 90)
                    return Error("PDF417 options out of range: " + line.substr(0, 60));
                const int needed = Pdf417Rows(f.data, level, columns);
                if (needed == 0 || needed > rows)
                    Error("PDF417 data too large for its rows and columns: " + line.substr(0, 60));
                f.along = Pdf417Modules(columns) * module;
                f.across = needed * rowHeight;
            }
        }
        if (name == "DMATRIX" && p.size() >= 6 && p[4].size() > 1 && p[4][0] == 'x') {
            // A module size given: the symbol is its own size, or the rows and
            // columns given; data too large for them prints no symbol.
            int module = 0, rows = 0, columns = 0;
            if (ReadInt(p[4].substr(1), module) && module > 0) {
                const int modules = SymbolModules(BARCODE_DATAMATRIX, f.data);
                f.along = f.across = modules * module;
                if (p.size() >= 8 && ReadInt(p[5], rows) && ReadInt(p[6], columns) && (rows != 0 || columns != 0)) {
                    // The reference gives rows and columns of 10 to 144.
                    if (rows < 10 || columns < 10 || rows > 144 || columns > 144 || rows % 2 || columns % 2)
                        Error("DMATRIX of " + p[5] + " rows and " + p[6] + " columns: " + line.substr(0, 60));
                    else if (!DataMatrixHolds(f.data, rows, columns))
                        Error("DMATRIX data no symbol of its rows and columns holds: " + line.substr(0, 60));
                    f.along = columns * module;
                    f.across = rows * module;
                }
            }
        }
        f.barsTo = f.across;
        f.startX = v[0];
        f.startY = v[1];
        m_buffer.fields.push_back(f);
        m_drawn = true;
    } else if (name == "PRINT") {
        if (p.empty() || p.size() > 2)
            return Error("malformed PRINT: " + line);
        if (!Numbers(p, 0, p.size(), v, line))
            return;
        if (!m_drawn)
            return;
        m_drawn = false;
        m_page.TakeLabel(std::move(m_buffer));
    } else {
        Error("unknown command: " + line.substr(0, 60));
    }
}

void Reader::Bitmap(const std::string& head) {
    // BITMAP x,y,bytes a row,rows,mode, then the rows and CR LF.
    std::vector<std::string> p = SplitFields(head.substr(7), ',');
    std::vector<int> v;
    if (p.size() != 6 || !p[5].empty() || !Numbers(p, 0, 5, v, head) || v[2] < 1 || v[3] < 1 || v[4] > 2) {
        Error("malformed BITMAP: " + head.substr(0, 60));
        m_at = m_output->size();
        return;
    }
    const size_t n = static_cast<size_t>(v[2]) * static_cast<size_t>(v[3]);
    if (m_at + n + 2 > m_output->size() || (*m_output)[m_at + n] != '\r' || (*m_output)[m_at + n + 1] != '\n') {
        Error("BITMAP whose rows do not end with CR LF");
        m_at = m_output->size();
        return;
    }
    m_buffer.paint = v[4] == 0 ? Paint::Overwrite : v[4] == 1 ? Paint::Or : Paint::Xor;
    m_buffer.DrawRows(v[0], v[1], m_output->data() + m_at, v[2], v[3], 0);
    m_buffer.paint = Paint::Or;
    m_drawn = true;
    m_at += n + 2;
}

RebuiltPage Reader::Read(const std::vector<uint8_t>& output) {
    m_output = &output;
    const std::vector<uint8_t>& out = output;
    while (m_at < out.size()) {
        // BITMAP carries binary rows after its fifth comma.
        bool binary = false;
        const std::string line = NextLine(out, m_at, "BITMAP ", 5, &binary);
        if (binary) {
            Bitmap(line);
            continue;
        }
        if (line.empty())
            continue;
        if (line.find('\r') != std::string::npos)
            Error("a CR inside a line, which may end it: " + line.substr(0, 40));
        size_t letters = 0;
        while (letters < line.size() && std::isalnum(static_cast<unsigned char>(line[letters])))
            ++letters;
        if (letters < line.size() && line[letters] != ' ')
            Error("command not followed by a space: " + line.substr(0, 40));
        Run(line.substr(0, letters), line);
    }
    m_page.FitTo(m_width, m_height);
    if (m_drawn)
        Error("a label drawn but never printed");
    return std::move(m_page);
}

}  // namespace

RebuiltPage RebuildTspl(const std::vector<uint8_t>& output, int dpi) {
    Reader reader(dpi);
    return reader.Read(output);
}

}  // namespace testsupport
