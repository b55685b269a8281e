// PPLB and the POSTEK language, two line languages of one family, read as
// their programming manuals describe them: one command a line, ended by LF
// (a CR before it is dropped), parameters after the command's letters split
// at commas, strings in double quotes in which a backslash makes the next
// character literal. Positions are dots from the top-left corner of the
// printed label (ZT), never negative, moved by the reference point R. N
// clears the image buffer, q sets its width and Q its length, and the print
// command (P, W in POSTEK) prints it. LO draws a black bar, LW a white and LE
// an exclusive-or one, LS a slanted line; X draws a box whose lines lie
// inside its corners. GW writes raw rows in which a 0 bit is black; GM
// stores a PCX image under a name, GG places it by its top-left corner and
// GK"name" or GK"*" deletes it. A text, barcode or 2D command turns its field
// by 0 to 3 quarters clockwise about the field's top-left corner; a barcode's
// height is its bars', and B prints the human-readable line below them.
// Lines that start with ESC, the maker's set-up escapes, and ZN are not in
// the manuals; they move nothing on the label and are passed by. A
// barcode's narrow and wide elements are dots (a symbology of one width
// takes the narrow one for its module); 1 chooses Code 128's subsets
// itself, 1A, 1B and 1C keep the one they name; EAN and UPC data get their
// check digit unless they bring it.
#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/PcxImage.h"
#include "support/RebuiltPage.h"

namespace testsupport {

namespace {

// The barcode selections of the B command.
const SymbolCode kPplbCodes[] = {
    {"3", BARCODE_CODE39, 0},     {"3C", BARCODE_CODE39, 1},   {"9", BARCODE_CODE93, 0},
    {"0", BARCODE_GS1_128, 0},    {"1", BARCODE_CODE128, 0},   {"1A", BARCODE_CODE128, 0},
    {"1B", BARCODE_CODE128, 0},   {"1C", BARCODE_CODE128, 0},  {"1E", BARCODE_GS1_128, 0},
    {"K", BARCODE_CODABAR, 0},    {"E30", BARCODE_EANX, 0},    {"E80", BARCODE_EANX, 0},
    {"2", BARCODE_C25INTER, 0},   {"2C", BARCODE_C25INTER, 1}, {"P", BARCODE_POSTNET, 0},
    {"L", BARCODE_PLESSEY, 0},    {"M", BARCODE_MSI_PLESSEY, 0}, {"UA0", BARCODE_UPCA, 0},
    {"UE0", BARCODE_UPCE, 0},
};
const SymbolCode kPostekCodes[] = {
    {"0", BARCODE_GS1_128, 0},    {"1", BARCODE_CODE128, 0},   {"1A", BARCODE_CODE128, 0},
    {"1B", BARCODE_CODE128, 0},   {"1C", BARCODE_CODE128, 0},  {"1E", BARCODE_GS1_128, 0},
    {"2", BARCODE_C25INTER, 0},   {"2C", BARCODE_C25INTER, 1}, {"2M", BARCODE_C25MATRIX, 0},
    {"3", BARCODE_CODE39, 0},     {"3C", BARCODE_CODE39, 1},   {"3E", BARCODE_EXCODE39, 0},
    {"3F", BARCODE_EXCODE39, 1},  {"9", BARCODE_CODE93, 0},    {"E30", BARCODE_EANX, 0},
    {"E80", BARCODE_EANX, 0},     {"K", BARCODE_CODABAR, 0},   {"P", BARCODE_POSTNET, 0},
    {"UA0", BARCODE_UPCA, 0},     {"UE0", BARCODE_UPCE, 0},
};

// Fonts 1 to 5 in dots high; POSTEK adds "a", a 24-dot Chinese font.
int FontHeight(const std::string& font, bool postek) {
    static const std::map<std::string, int> kHeights = {{"1", 12}, {"2", 16}, {"3", 20}, {"4", 24}, {"5", 48}};
    const auto it = kHeights.find(font);
    if (it != kHeights.end())
        return it->second;
    return postek && font == "a" ? 24 : 0;
}

// A character's cell in dots across: in "a" a byte of the text takes a cell
// half as wide as the font is high, a double-byte character a square; 0 for
// fonts 1 to 5, whose widths the reader does not take.
int FontCellWidth(const std::string& font) {
    return font == "a" ? 12 : 0;
}

struct Language {
    const char* name;
    char text;   // the text command
    char print;  // the print command
    const SymbolCode* codes;
    size_t codeCount;
    bool postek;
};

const Language kPplb = {"PPLB", 'A', 'P', kPplbCodes, std::size(kPplbCodes), false};
const Language kPostek = {"POSTEK", 'T', 'W', kPostekCodes, std::size(kPostekCodes), true};

class Reader {
public:
    explicit Reader(const Language& language) : m_language(language) {}
    RebuiltPage Read(const std::vector<uint8_t>& output);

private:
    void Error(const std::string& text) { m_page.errors.push_back(text); }
    void Run(const std::string& name, const std::string& line);
    // Parameters after the command's letters; strings lose their quotes and escapes.
    bool Params(const std::string& text, std::vector<std::string>& params, std::vector<bool>& quoted);
    bool Position(const std::string& x, const std::string& y, int& px, int& py, const std::string& line);
    bool Numbers(const std::vector<std::string>& p, size_t from, size_t count, std::vector<int>& v,
                 const std::string& line);
    bool Turn(const std::string& p, int& turn, const std::string& line);
    void Text(const std::vector<std::string>& p, const std::string& line);
    void Barcode(const std::vector<std::string>& p, const std::string& line);
    void Barcode2D(const std::vector<std::string>& p, const std::string& line);
    void StoreGraphic(const std::string& line);
    void DirectGraphic(const std::string& line);
    void Print();
    void Clear();

    const Language& m_language;
    RebuiltPage m_page;
    const std::vector<uint8_t>* m_output = nullptr;
    size_t m_at = 0;  // where the next line starts
    int m_width = 0, m_length = 0;
    int m_refX = 0, m_refY = 0;
    std::map<std::string, PcxImage> m_graphics;
    RebuiltPage m_buffer;  // the image buffer; its fields are the native ones
    bool m_drawn = false;
};

bool Reader::Params(const std::string& text, std::vector<std::string>& params, std::vector<bool>& quoted) {
    // A backslash makes the next character literal, in both languages; no
    // escape stands for a byte by its value.
    return SplitQuoted(text, params, quoted, [](const std::string& t, size_t k, std::string& out) -> size_t {
        if (t[k] != '\\' || k + 1 >= t.size())
            return 0;
        out += t[k + 1];
        return 2;
    });
}

bool Reader::Numbers(const std::vector<std::string>& p, size_t from, size_t count, std::vector<int>& v,
                     const std::string& line) {
    if (ReadInts(p, from, count, v))
        return true;
    Error("malformed command: " + line.substr(0, 60));
    return false;
}

bool Reader::Position(const std::string& x, const std::string& y, int& px, int& py, const std::string& line) {
    if (!ReadInt(x, px) || !ReadInt(y, py)) {
        Error("malformed position: " + line.substr(0, 60));
        return false;
    }
    if (px < 0 || py < 0) {
        Error("negative position: " + line.substr(0, 60));
        return false;
    }
    px += m_refX;
    py += m_refY;
    return true;
}

bool Reader::Turn(const std::string& p, int& turn, const std::string& line) {
    if (p.size() != 1 || p[0] < '0' || p[0] > '3') {
        Error("rotation other than 0 to 3: " + line.substr(0, 60));
        return false;
    }
    turn = (p[0] - '0') * 90;
    return true;
}

void Reader::Clear() {
    m_buffer = RebuiltPage();
    m_buffer.SetSize(m_width, m_length);
    m_drawn = false;
}

void Reader::Run(const std::string& name, const std::string& line) {
    std::vector<std::string> p;
    std::vector<bool> quoted;
    const std::string rest = line.substr(name.size());
    if (name == "GW") {
        DirectGraphic(line);
        return;
    }
    if (name == "GM") {
        StoreGraphic(line);
        return;
    }
    if (!Params(rest, p, quoted)) {
        Error("malformed string: " + line.substr(0, 60));
        return;
    }
    std::vector<int> v;
    if (name == "N") {
        if (!rest.empty())
            Error("N with parameters: " + line);
        Clear();
    } else if (name == "q") {
        if (Numbers(p, 0, 1, v, line))
            m_width = v[0];
        Clear();
    } else if (name == "Q") {
        if (Numbers(p, 0, 2, v, line))
            m_length = v[0];
        Clear();
    } else if (name == "R") {
        if (Numbers(p, 0, 2, v, line))
            m_refX = v[0], m_refY = v[1];
    } else if (name == "ZB") {
        Error("ZB prints the label upside down");
    } else if (name == "I" || name == "O" || name == "JF" || name == "JB" || name == "D" || name == "S" ||
               name == "ZT" || name == "ZN") {
        // Code page, options, feed, darkness and speed: nothing moves on the label.
    } else if (name == "LO" || name == "LW" || name == "LE") {
        int x = 0, y = 0;
        if (p.size() != 4)
            return Error("malformed " + name + ": " + line);
        if (!Position(p[0], p[1], x, y, line) || !Numbers(p, 2, 2, v, line))
            return;
        m_buffer.paint = name == "LE" ? Paint::Xor : Paint::Overwrite;
        if (name == "LW")
            m_buffer.DrawBits(x, y, v[0], v[1], 1, 1, [](int, int) { return false; });
        else
            m_buffer.FillRect(x, y, x + v[0], y + v[1]);
        m_buffer.paint = Paint::Or;
        m_drawn = true;
    } else if (name == "LS") {
        // A slanted line from (x, y) to (x2, y2), t dots thick.
        int x = 0, y = 0, x2 = 0, y2 = 0;
        if (p.size() != 5)
            return Error("malformed " + name + ": " + line);
        if (!Position(p[0], p[1], x, y, line) || !Position(p[3], p[4], x2, y2, line) || !Numbers(p, 2, 1, v, line))
            return;
        const int steps = std::max(std::abs(x2 - x), std::abs(y2 - y));
        for (int s = 0; s <= steps; ++s) {
            const int cx = steps ? x + (x2 - x) * s / steps : x, cy = steps ? y + (y2 - y) * s / steps : y;
            m_buffer.FillRect(cx, cy, cx + std::max(v[0], 1), cy + std::max(v[0], 1));
        }
        m_drawn = true;
    } else if (name == "X") {
        int x = 0, y = 0, x2 = 0, y2 = 0;
        if (p.size() != 5)
            return Error("malformed " + name + ": " + line);
        if (!Position(p[0], p[1], x, y, line) || !Position(p[3], p[4], x2, y2, line) || !Numbers(p, 2, 1, v, line))
            return;
        m_buffer.FrameRect(x, y, x2, y2, v[0], v[0]);
        m_drawn = true;
    } else if (name == "GG") {
        int x = 0, y = 0;
        if (p.size() != 3 || !quoted[2])
            return Error("malformed GG: " + line.substr(0, 60));
        if (!Position(p[0], p[1], x, y, line))
            return;
        const auto it = m_graphics.find(p[2]);
        if (it == m_graphics.end())
            return Error("GG of " + p[2] + ", which was never stored");
        const PcxImage& image = it->second;
        m_buffer.DrawBits(x, y, image.width, image.height, 1, 1,
                          [&image](int i, int j) { return PcxPaletteBlack(image, i, j); });
        m_drawn = true;
    } else if (name == "GK") {
        if (p.size() != 1 || !quoted[0])
            return Error("GK without a quoted name: " + line);
        if (p[0] == "*")
            m_graphics.clear();
        else
            m_graphics.erase(p[0]);
    } else if (name.size() == 1 && name[0] == m_language.text) {
        Text(p, line);
    } else if (name == "B") {
        Barcode(p, line);
    } else if (name == "b") {
        Barcode2D(p, line);
    } else if (name.size() == 1 && name[0] == m_language.print) {
        if (p.empty() || p.size() > 2)
            return Error("malformed print command: " + line);
        if (!Numbers(p, 0, p.size(), v, line))
            return;
        Print();
    } else {
        Error(std::string("unknown ") + m_language.name + " command: " + line.substr(0, 60));
    }
}

void Reader::Text(const std::vector<std::string>& p, const std::string& line) {
    // x, y, rotation, font, across and down multipliers, N or R, "data".
    NativeField f;
    int x = 0, y = 0;
    std::vector<int> m;
    if (p.size() != 8)
        return Error("malformed text: " + line.substr(0, 60));
    if (!Position(p[0], p[1], x, y, line) || !Turn(p[2], f.turn, line) || !Numbers(p, 4, 2, m, line))
        return;
    if (p[6] != "N" && p[6] != "R")
        return Error("text neither normal nor reversed: " + line.substr(0, 60));
    const int height = FontHeight(p[3], m_language.postek);
    if (height == 0)
        return Error("font " + p[3] + ", which the printer does not have: " + line.substr(0, 60));
    const int cell = FontCellWidth(p[3]);
    if (cell == 0)
        return Error("text in font " + p[3] + ", whose width the reader does not know: " + line.substr(0, 60));
    f.barcode = false;
    f.command = line.substr(0, line.find('"'));
    f.data = p[7];
    if (std::string why; !GbkFontPrints(f.data, why))
        Error("text with " + why + ": " + line.substr(0, 60));
    f.along = static_cast<int>(f.data.size()) * cell * m[0];
    f.across = height * m[1];
    f.barsTo = f.across;
    f.startX = x;
    f.startY = y;
    m_buffer.fields.push_back(f);
    m_drawn = true;
}

void Reader::Barcode(const std::vector<std::string>& p, const std::string& line) {
    // x, y, rotation, selection, narrow, wide, height, B or N, "data".
    NativeField f;
    int x = 0, y = 0;
    std::vector<int> v;
    if (p.size() != 9)
        return Error("malformed barcode: " + line.substr(0, 60));
    if (!Position(p[0], p[1], x, y, line) || !Turn(p[2], f.turn, line) || !Numbers(p, 4, 3, v, line))
        return;
    const SymbolCode* code = nullptr;
    for (size_t k = 0; k < m_language.codeCount; ++k)
        if (p[3] == m_language.codes[k].name)
            code = &m_language.codes[k];
    if (!code)
        return Error("unknown barcode selection " + p[3] + ": " + line.substr(0, 60));
    if (p[7] != "B" && p[7] != "N")
        return Error("barcode with neither B nor N: " + line.substr(0, 60));
    f.command = line.substr(0, line.find('"'));
    f.data = p[8];
    f.symbology = code->zint;
    const size_t errorsBefore = m_page.errors.size();
    LinearSymbol symbol{code->zint, f.data, code->option2, v[0], v[1]};
    const std::string& selection = p[3];
    const size_t digits = selection == "E30"   ? 12
                          : selection == "E80" ? 7
                          : selection == "UA0" ? 11
                          : selection == "UE0" ? 7
                                               : 0;
    int along = -1;
    if (digits) {
        f.data = EanNumber(f.data, digits, selection == "UE0");
        if (f.data.empty())
            Error("EAN or UPC data of other digits than the symbology takes: " + line.substr(0, 60));
        symbol.data = f.data.substr(0, f.data.empty() ? 0 : f.data.size() - 1);
    } else if (selection == "1A" || selection == "1B" || selection == "1C") {
        const int symbols = Code128FixedSubset(f.data, selection[1]);
        if (symbols < 0)
            Error("Code 128 data that subset " + selection.substr(1) + " does not hold: " + line.substr(0, 60));
        along = Code128Modules(std::max(symbols, 0)) * v[0];
    }
    f.along = along >= 0 ? along : LinearDots(symbol);
    TakeWidths(f, symbol);
    if (f.along == 0 && m_page.errors.size() == errorsBefore)
        Error("barcode data the symbology does not take: " + line.substr(0, 60));
    f.barsTo = v[2];
    f.across = v[2] + (p[7] == "B" ? kInterpretationModules * v[0] : 0);
    f.startX = x;
    f.startY = y;
    m_buffer.fields.push_back(f);
    m_drawn = true;
}

void Reader::Barcode2D(const std::vector<std::string>& p, const std::string& line) {
    NativeField f;
    int x = 0, y = 0;
    if (p.size() < 4)
        return Error("malformed 2D barcode: " + line.substr(0, 60));
    if (!Position(p[0], p[1], x, y, line))
        return;
    f.command = line.substr(0, line.find('"'));
    f.data = p.back();
    f.startX = x;
    f.startY = y;
    // Options are a letter and a value each; the rotation is o0 to o3.
    std::map<char, std::string> options;
    for (size_t k = 3; k + 1 < p.size(); ++k)
        if (!p[k].empty() && std::isalpha(static_cast<unsigned char>(p[k][0])))
            options[p[k][0]] = p[k].substr(1);
    if (options.count('o') && !Turn(options['o'], f.turn, line))
        return;
    int module = 0;
    if (p[2] == "QR" && m_language.postek) {
        // QR, the model and the mask, then o rotation, r module size, m, g, s.
        f.symbology = BARCODE_QRCODE;
        if (!ReadInt(options['r'], module) || module < 1)
            return Error("QR without its module size: " + line.substr(0, 60));
        f.along = SymbolModules(BARCODE_QRCODE, f.data, 2) * module;
        f.across = f.along;
    } else if (p[2] == "DX" && m_language.postek) {
        f.symbology = BARCODE_DATAMATRIX;
        if (!ReadInt(options['m'], module) || module < 1)
            return Error("Data Matrix without its module size: " + line.substr(0, 60));
        f.along = SymbolModules(BARCODE_DATAMATRIX, f.data) * module;
        f.across = f.along;
    } else if (p[2] == "P") {
        // s the security level, x the module, y the row height, r and l the
        // most rows and columns: the data in l columns at level s, as many
        // rows as it takes and no more than r. Rows or columns not given
        // (or 0) are the printer's choice: only the corner is known.
        f.symbology = BARCODE_PDF417;
        int level = 0, rowHeight = 0, rows = 0, columns = 0;
        if (ReadInt(options['r'], rows) && ReadInt(options['l'], columns) && rows != 0 && columns != 0) {
            if (!ReadInt(options['s'], level) || !ReadInt(options['x'], module) || !ReadInt(options['y'], rowHeight) ||
                level < 0 || level > 8 || columns < 1 || columns > 30 || rows < 3 || rows > 90 || module < 1 ||
                rowHeight < 1)
                return Error("PDF417 of an unknown level, module or size: " + line.substr(0, 60));
            const int needed = Pdf417Rows(f.data, level, columns);
            if (needed == 0 || needed > rows)
                Error("PDF417 data too large for its rows and columns: " + line.substr(0, 60));
            f.along = Pdf417Modules(columns) * module;
            f.across = needed * rowHeight;
        }
    } else {
        return Error("unknown 2D barcode " + p[2] + ": " + line.substr(0, 60));
    }
    f.barsTo = f.across;
    m_buffer.fields.push_back(f);
    m_drawn = true;
}

void Reader::StoreGraphic(const std::string& line) {
    // GM"name"size, LF, then size bytes of PCX.
    const size_t close = line.find('"', 3);
    int size = 0;
    if (line.size() < 4 || line[2] != '"' || close == std::string::npos || !ReadInt(line.substr(close + 1), size) ||
        size < 0) {
        Error("malformed GM: " + line.substr(0, 60));
        m_at = m_output->size();
        return;
    }
    const std::string name = line.substr(3, close - 3);
    if (m_at + static_cast<size_t>(size) > m_output->size()) {
        Error("GM " + name + " shorter than its size");
        m_at = m_output->size();
        return;
    }
    PcxImage image = DecodePcx(m_output->data(), m_at + static_cast<size_t>(size), m_at);
    m_at += static_cast<size_t>(size);
    if (!image.ok)
        return Error("GM " + name + " holds no PCX image of its size");
    if (PcxPaletteBlackBit(image) < 0)
        Error("PCX image " + name + " whose palette shows black and white alike");
    m_graphics[name] = std::move(image);
}

void Reader::DirectGraphic(const std::string& head) {
    // GWx,y,bytes a row,rows, then the rows; the line ends after them.
    std::vector<std::string> p = SplitFields(head.substr(2), ',');
    std::vector<int> v;
    int x = 0, y = 0;
    if (p.size() != 5 || !p[4].empty() || !Position(p[0], p[1], x, y, head) || !Numbers(p, 2, 2, v, head) ||
        v[0] < 1 || v[1] < 1) {
        Error("malformed GW: " + head.substr(0, 60));
        m_at = m_output->size();
        return;
    }
    const size_t n = static_cast<size_t>(v[0]) * static_cast<size_t>(v[1]);
    if (m_at + n > m_output->size()) {
        Error("GW shorter than its rows");
        m_at = m_output->size();
        return;
    }
    m_buffer.DrawRows(x, y, m_output->data() + m_at, v[0], v[1], 0);
    m_drawn = true;
    m_at += n;
    if (m_at + 1 < m_output->size() && (*m_output)[m_at] == '\r' && (*m_output)[m_at + 1] == '\n')
        m_at += 2;
    else if (m_at < m_output->size() && (*m_output)[m_at] == '\n')
        m_at += 1;
}

void Reader::Print() {
    if (!m_drawn)
        return;
    m_drawn = false;
    m_page.TakeLabel(std::move(m_buffer));
}

RebuiltPage Reader::Read(const std::vector<uint8_t>& output) {
    m_output = &output;
    Clear();
    const std::vector<uint8_t>& out = output;
    while (m_at < out.size()) {
        // GW carries binary rows after its fourth comma.
        bool binary = false;
        const std::string line = NextLine(out, m_at, "GW", 4, &binary);
        if (binary) {
            DirectGraphic(line);
            continue;
        }
        if (line.empty())
            continue;
        if (line[0] == 0x1B) {
            // Printer set-up escapes of the maker: nothing on the label.
            continue;
        }
        size_t letters = 0;
        while (letters < line.size() && letters < 2 && std::isalpha(static_cast<unsigned char>(line[letters])))
            ++letters;
        std::string name = line.substr(0, letters);
        // One-letter commands take a letter parameter only where the manual says so.
        static const char* const kTwoLetter[] = {"GW", "GM", "GG", "GK", "GI", "LO", "LS", "LE", "LW", "ZT",
                                                 "ZB", "ZN", "JF", "JB", "FK", "FS", "FE", "FR", "EI", "EK"};
        bool two = false;
        for (const char* t : kTwoLetter)
            two = two || name == t;
        if (!two && !name.empty())
            name.resize(1);
        if (name.empty()) {
            Error("line without a command: " + line.substr(0, 40));
            continue;
        }
        Run(name, line);
    }
    m_page.FitTo(m_width, m_length);
    if (m_drawn)
        Error("a label drawn but never printed");
    return std::move(m_page);
}

}  // namespace

RebuiltPage RebuildPplb(const std::vector<uint8_t>& output, int /*dpi*/) {
    Reader reader(kPplb);
    return reader.Read(output);
}

RebuiltPage RebuildPostek(const std::vector<uint8_t>& output, int /*dpi*/) {
    Reader reader(kPostek);
    return reader.Read(output);
}

}  // namespace testsupport
