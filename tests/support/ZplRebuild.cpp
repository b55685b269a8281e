// ZPL II read as the programming guide describes it: '^' format commands
// run in order inside ^XA..^XZ, '~' control commands (DLE stands for '~')
// run as they arrive, CR and LF are ignored everywhere, ^FO places the
// top-left corner of a field's area whatever its turn, ^FT the base of a
// barcode's bars at its left edge (the bottom-left corner of a graphic),
// neither at a negative position, ^FH makes "_hh" a byte of field data,
// ~DG stores a graphic under its name (replacing one of the same name) and
// ^XG recalls it. Fields print in their order, black over what is printed,
// but ^GB and ^GE in line colour W, which print white over it. ^BY sets the module (1 to 10 dots) and the wide-to-narrow
// ratio (2.0 to 3.0, 3.0 by default) that Code 39, Code 11, the two of five
// codes, Codabar, MSI and Plessey take; a check character is added where
// the command's parameter asks for it (^B3 and ^B2 none by default, ^BM
// one modulo 10, ^B1 two, ^BA its two always). ^BC in mode N starts in
// subset B unless a start code (>9 A, >: B, >; C) comes first; in subsets A
// and C the data are pairs of digits; '>' and a character invoke codes,
// the only way the guide writes '^', '>' and '~' in subset B. In ^BA data
// '&', ''', '(' and ')' are Code 93's shift characters; in ^B7 data "\&"
// is CR LF and "\\" a backslash; ^BX quality 200 data hold escape
// sequences after its escape character g. EAN-13, EAN-8, UPC-A and UPC-E
// take exactly 12, 7, 11 and 10 digits, truncated or padded with zeros on
// the left, and the printer adds the check digit.
#include <zint.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/RebuiltPage.h"
#include "support/ZplGraphic.h"

namespace testsupport {

namespace {

struct Command {
    bool control = false;
    std::string name;    // two letters, upper case
    std::string params;  // as written, CR and LF taken out
};

std::string Param(const std::vector<std::string>& params, size_t i) {
    return i < params.size() ? params[i] : std::string();
}

int Turn(char letter, int fallback) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'N':
        return 0;
    case 'R':
        return 90;
    case 'I':
        return 180;
    case 'B':
        return 270;
    default:
        return fallback;
    }
}

// A field between its position and ^FS.
struct Field {
    bool typeset = false;  // ^FT, else ^FO
    int x = 0, y = 0;
    bool hex = false;
    char hexIndicator = '_';
    std::string barcode;  // the barcode command's name
    std::vector<std::string> barcodeParams;
    std::string graphic;  // ^XG name
    std::string box, ellipse;
    bool hasData = false;
    std::string data;
};

// A recalled graphic, drawn when the format ends.
struct Recall {
    std::string name;
    int version = 0;
    int x = 0, y = 0;
    bool typeset = false;
    int magnifyX = 1, magnifyY = 1;
};

// A box, an ellipse or a recalled graphic of the format, in its order.
struct Drawn {
    enum Kind { kBox, kEllipse, kRecall } kind = kBox;
    std::vector<int> shape;  // a box's or an ellipse's x, y, w, h, t
    bool white = false;      // line colour W
    Recall recall;
};

struct Stored {
    ZplGraphic graphic;
    int version = 0;
};

// ^BC field data in mode N as the printer encodes it: text gets the
// characters the symbol holds, symbols the count of symbol characters
// between the start and the check character. False, with why, for data the
// subsets do not take. Subset B takes characters as they are; subsets A and
// C take pairs of digits, a pair in A standing for the character of that
// value; ">" and a character invoke codes, subsets and functions.
bool Code128Data(const std::string& data, std::string& text, int& symbols, std::string& why) {
    char subset = 'B';
    size_t k = 0;
    if (data.size() >= 2 && data[0] == '>' && (data[1] == '9' || data[1] == ':' || data[1] == ';')) {
        subset = data[1] == '9' ? 'A' : data[1] == ':' ? 'B' : 'C';
        k = 2;
    }
    text.clear();
    symbols = 0;
    bool ok = true;
    auto fail = [&](const std::string& w) {
        if (ok)
            why = w;
        ok = false;
    };
    auto digit = [&](size_t at) { return at < data.size() && std::isdigit(static_cast<unsigned char>(data[at])); };
    while (k < data.size()) {
        if (data[k] == '>' && k + 1 < data.size()) {
            const char c = data[k + 1];
            k += 2;
            ++symbols;
            if (c == '<' || c == '0')
                text += '>';
            else if (c == '=')
                text += '~';
            else if (c == '5')
                subset = 'C';
            else if (c == '6' && subset != 'B')
                subset = 'B';
            else if (c == '7' && subset != 'A')
                subset = 'A';
            else if (c < '1' || c > '8')
                fail("with the invocation code >" + std::string(1, c) + ", which has no meaning there");
            continue;
        }
        if (subset == 'B') {
            const unsigned char c = static_cast<unsigned char>(data[k++]);
            // Subset B holds 32 to 127, DEL its value 95.
            if (c < 32 || c > 127)
                fail("with a byte subset B does not hold: " + std::to_string(c));
            // The guide has them written as invocation codes only.
            else if (c == '^' || c == '~')
                fail("with " + std::string(1, static_cast<char>(c)) + " in subset B, not as its invocation code");
            text += static_cast<char>(c);
            ++symbols;
            continue;
        }
        // A pair of digits: a first character that is no digit is passed
        // over, a second one drops the pair, and so does a digit left alone
        // before a code or the end.
        if (!digit(k)) {
            fail("in subset " + std::string(1, subset) + " with a character other than a digit pair: " +
                 data.substr(k, 1));
            ++k;
            continue;
        }
        if (!digit(k + 1)) {
            fail("in subset " + std::string(1, subset) + " with a digit that has no pair: " + data.substr(k, 2));
            k += k + 1 < data.size() && data[k + 1] != '>' ? 2 : 1;
            continue;
        }
        const int value = (data[k] - '0') * 10 + (data[k + 1] - '0');
        if (subset == 'C')
            text += data.substr(k, 2);
        else if (value < 96)
            text += value < 64 ? static_cast<char>(value + 32) : static_cast<char>(value - 64);
        else if (value == 99 || value == 100)
            subset = value == 99 ? 'C' : 'B';
        k += 2;
        ++symbols;
    }
    return ok;
}

// One character of full ASCII that a Code 39 or Code 93 shift character
// ('$', '%', '/' or '+') and the character after it stand for; -1 for a
// pair that stands for none.
int FullAsciiPair(char shift, char c) {
    if (c < 'A' || c > 'Z')
        return -1;
    const int i = c - 'A';
    switch (shift) {
    case '$':
        return i + 1;
    case '%': {
        static const char kPercent[] = "\x1b\x1c\x1d\x1e\x1f;<=>?[\\]^_{|}~\x7f";
        if (i < 20)
            return static_cast<unsigned char>(kPercent[i]);
        return c == 'U' ? 0 : c == 'V' ? '@' : c == 'W' ? '`' : 0x7F;
    }
    case '/':
        if (i < 12)
            return "!\"#$%&'()*+,"[i];
        return c == 'O' ? '/' : c == 'Z' ? ':' : -1;
    case '+':
        return 'a' + i;
    default:
        return -1;
    }
}

// ^BA field data: the substitutes '&', ''', '(' and ')' stand for Code 93's
// shift characters ($), (%), (/) and (+), each with the character after it
// one character of full ASCII. False, with why, for a shift that stands for
// none.
bool Code93Data(const std::string& data, std::string& text, std::string& why) {
    static const std::string kSubstitutes = "&'()", kShifts = "$%/+";
    text.clear();
    for (size_t k = 0; k < data.size(); ++k) {
        const size_t s = kSubstitutes.find(data[k]);
        if (s == std::string::npos) {
            text += data[k];
            continue;
        }
        const int c = k + 1 < data.size() ? FullAsciiPair(kShifts[s], data[k + 1]) : -1;
        if (c < 0) {
            why = "with the shift " + data.substr(k, 2) + ", which stands for no character";
            return false;
        }
        text += static_cast<char>(c);
        ++k;
    }
    return true;
}

// ^BX quality 200 field data, its escape sequences taken out: the escape
// character and '@' to '_' a control character, 'd' and three digits a
// byte. The guides disagree on the escape character doubled (the character
// itself, or the control character of that shift), and FNC characters,
// code pages and the pad character are no data: false, with why, for those
// and for any other sequence.
bool DataMatrixData(const std::string& data, char escape, std::string& text, std::string& why) {
    auto digit = [&data](size_t at) { return at < data.size() && std::isdigit(static_cast<unsigned char>(data[at])); };
    text.clear();
    for (size_t k = 0; k < data.size(); ++k) {
        if (data[k] != escape) {
            text += data[k];
            continue;
        }
        const char c = k + 1 < data.size() ? data[k + 1] : 0;
        if (c >= '@' && c <= '_' && c != escape) {
            text += static_cast<char>(c - '@');
            ++k;
        } else if (c == 'd' && digit(k + 2) && digit(k + 3) && digit(k + 4) && std::stoi(data.substr(k + 2, 3)) < 256) {
            text += static_cast<char>(std::stoi(data.substr(k + 2, 3)));
            k += 4;
        } else {
            why = "with the escape sequence " + data.substr(k, 2) + ", which is no byte of data";
            return false;
        }
    }
    return true;
}

// ^B7 field data: "\&" is a carriage return and line feed, "\\" a
// backslash; the guides give a backslash before another character other
// meanings (a soft hyphen), so it is no data: false, with why, there.
bool Pdf417Data(const std::string& data, std::string& text, std::string& why) {
    text.clear();
    for (size_t k = 0; k < data.size(); ++k) {
        if (data[k] != '\\') {
            text += data[k];
            continue;
        }
        const char c = k + 1 < data.size() ? data[k + 1] : 0;
        if (c != '&' && c != '\\') {
            why = "with a backslash before " + data.substr(k + 1, 1) + ", which is no data";
            return false;
        }
        text += c == '&' ? "\r\n" : "\\";
        ++k;
    }
    return true;
}

class Reader {
public:
    RebuiltPage Read(const std::vector<uint8_t>& output);

private:
    std::vector<Command> Tokenize(const std::vector<uint8_t>& output);
    void Run(const Command& c);
    void EndField();
    void EndFormat();
    void Error(const std::string& text) { m_page.errors.push_back(text); }
    bool Numbers(const std::string& params, std::vector<int>& values, size_t count, const char* what);
    void AddBarcode();
    void DrawEllipse(int x, int y, int w, int h, int t, bool black);

    RebuiltPage m_page;
    char m_caret = '^', m_tilde = '~', m_delimiter = ',';
    bool m_inFormat = false;
    int m_homeX = 0, m_homeY = 0;
    int m_width = 0, m_length = 0;
    int m_defaultTurn = 0;
    int m_module = 2, m_barHeight = 10;  // ^BY
    double m_ratio = 3.0;
    Field m_field;
    bool m_fieldOpen = false;
    std::map<std::string, Stored> m_graphics;
    std::vector<Drawn> m_drawn;
    std::vector<NativeField> m_fields;
    int m_labels = 0;
};

std::vector<Command> Reader::Tokenize(const std::vector<uint8_t>& output) {
    std::vector<Command> commands;
    size_t i = 0;
    if (output.size() >= 3 && output[0] == 0xEF && output[1] == 0xBB && output[2] == 0xBF)
        i = 3;
    auto isPrefix = [&](uint8_t b) { return b == m_caret || b == m_tilde || b == 0x10 || b == 0x1E; };
    while (i < output.size()) {
        const uint8_t b = output[i];
        if (b == '\r' || b == '\n' || b == ' ') {
            ++i;
            continue;
        }
        if (!isPrefix(b)) {
            Error("text outside a command at byte " + std::to_string(i));
            while (i < output.size() && !isPrefix(output[i]))
                ++i;
            continue;
        }
        Command c;
        c.control = b == m_tilde || b == 0x10;
        ++i;
        while (i < output.size() && c.name.size() < 2) {
            if (output[i] != '\r' && output[i] != '\n')
                c.name += static_cast<char>(std::toupper(output[i]));
            ++i;
        }
        // The prefix and delimiter changes take the next character whatever it is.
        if (c.name == "CC" || c.name == "CT" || c.name == "CD") {
            if (i < output.size())
                c.params = std::string(1, static_cast<char>(output[i++]));
            const char value = c.params.empty() ? 0 : c.params[0];
            if (c.name == "CC")
                m_caret = value;
            else if (c.name == "CT")
                m_tilde = value;
            else
                m_delimiter = value;
            commands.push_back(c);
            continue;
        }
        while (i < output.size() && !isPrefix(output[i])) {
            if (output[i] != '\r' && output[i] != '\n')
                c.params += static_cast<char>(output[i]);
            ++i;
        }
        commands.push_back(c);
    }
    return commands;
}

bool Reader::Numbers(const std::string& params, std::vector<int>& values, size_t count, const char* what) {
    const std::vector<std::string> parts = SplitFields(params, m_delimiter);
    values.assign(count, 0);
    for (size_t k = 0; k < count; ++k) {
        const std::string p = Param(parts, k);
        if (!p.empty() && !ReadInt(p, values[k])) {
            Error(std::string(what) + " with a malformed number: " + params);
            return false;
        }
    }
    return true;
}

void Reader::Run(const Command& c) {
    const std::string& n = c.name;
    if (c.control) {
        if (n == "DG") {
            std::string text = "~DG" + c.params;
            if (text.compare(3, 2, "R:") != 0)
                text.insert(3, "R:");
            ZplGraphic g = DecodeZplGraphic(text);
            if (!g.ok || g.end != text.size()) {
                Error("malformed ~DG: " + c.params.substr(0, 40));
                return;
            }
            Stored& stored = m_graphics[g.name];
            stored.graphic = std::move(g);
            ++stored.version;
            return;
        }
        if (n == "CC" || n == "CT" || n == "CD" || n == "TA" || n == "JS" || n == "SD")
            return;
        Error("unknown control command ~" + n);
        return;
    }
    if (n == "XA") {
        if (m_inFormat)
            Error("^XA inside a format");
        m_inFormat = true;
        m_drawn.clear();
        m_fields.clear();
        m_defaultTurn = 0;
        m_module = 2;
        m_ratio = 3.0;
        m_barHeight = 10;
        return;
    }
    if (!m_inFormat) {
        Error("^" + n + " outside a format");
        return;
    }
    std::vector<int> v;
    if (n == "XZ") {
        if (m_fieldOpen)
            Error("field without ^FS at ^XZ");
        EndFormat();
        m_inFormat = false;
    } else if (n == "LH") {
        if (Numbers(c.params, v, 2, "^LH"))
            m_homeX = v[0], m_homeY = v[1];
    } else if (n == "PW") {
        if (Numbers(c.params, v, 1, "^PW"))
            m_width = v[0];
    } else if (n == "LL") {
        if (Numbers(c.params, v, 1, "^LL"))
            m_length = v[0];
    } else if (n == "LS" || n == "LT") {
        if (Numbers(c.params, v, 1, "^LS") && v[0] != 0)
            Error("^" + n + " moves the label");
    } else if (n == "PO") {
        if (!c.params.empty() && c.params != "N")
            Error("^PO" + c.params + " turns the whole label");
    } else if (n == "LR") {
        if (!c.params.empty() && c.params != "N")
            Error("^LR" + c.params + " reverses the label");
    } else if (n == "FW") {
        m_defaultTurn = Turn(c.params.empty() ? 'N' : c.params[0], 0);
    } else if (n == "BY") {
        const std::vector<std::string> parts = SplitFields(c.params, m_delimiter);
        int value = 0;
        if (ReadInt(Param(parts, 0), value)) {
            if (value < 1 || value > 10)
                Error("^BY module of " + Param(parts, 0) + " dots, outside 1 to 10");
            m_module = value;
        }
        if (const std::string given = Param(parts, 1); !given.empty()) {
            char* end = nullptr;
            const double ratio = std::strtod(given.c_str(), &end);
            if (*end != 0 || ratio < 2.0 || ratio > 3.0)
                Error("^BY ratio " + given + ", outside 2.0 to 3.0");
            else
                m_ratio = ratio;
        }
        if (ReadInt(Param(parts, 2), value))
            m_barHeight = value;
    } else if (n == "FO" || n == "FT") {
        if (m_fieldOpen)
            Error("^" + n + " inside a field");
        m_field = Field();
        m_fieldOpen = true;
        m_field.typeset = n == "FT";
        if (Numbers(c.params, v, 2, n == "FT" ? "^FT" : "^FO")) {
            // Field positions run from 0 up.
            if (v[0] < 0 || v[1] < 0)
                Error("^" + n + " at a negative position: " + c.params);
            m_field.x = v[0] + m_homeX, m_field.y = v[1] + m_homeY;
        }
    } else if (n == "FH") {
        m_field.hex = true;
        m_field.hexIndicator = c.params.empty() ? '_' : c.params[0];
    } else if (n == "FD") {
        m_field.hasData = true;
        m_field.data = c.params;
    } else if (n == "FS") {
        EndField();
    } else if (n == "GB") {
        m_field.box = c.params;
    } else if (n == "GE") {
        m_field.ellipse = c.params;
    } else if (n == "XG") {
        m_field.graphic = c.params;
    } else if (n[0] == 'B' && n != "BY") {
        m_field.barcode = n;
        m_field.barcodeParams = SplitFields(c.params, m_delimiter);
    } else if (n == "CC" || n == "CT" || n == "CD" || n == "MM" || n == "MN" || n == "MT" || n == "PM" ||
               n == "JM" || n == "PR" || n == "JU" || n == "CI" || n == "MD" || n == "PQ") {
        // Media, speed and copies: nothing on the page.
    } else {
        Error("unknown format command ^" + n);
    }
}

void Reader::EndField() {
    if (!m_fieldOpen) {
        Error("^FS without a field");
        return;
    }
    m_fieldOpen = false;
    if (m_field.hex) {
        std::string decoded;
        const std::string& d = m_field.data;
        for (size_t k = 0; k < d.size(); ++k) {
            if (d[k] != m_field.hexIndicator) {
                decoded += d[k];
            } else if (k + 2 < d.size() && std::isxdigit(static_cast<unsigned char>(d[k + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(d[k + 2]))) {
                decoded += static_cast<char>(std::strtol(d.substr(k + 1, 2).c_str(), nullptr, 16));
                k += 2;
            } else {
                Error("^FH data with its indicator before no two hexadecimal digits: " + d.substr(k, 3));
                decoded += d[k];
            }
        }
        m_field.data = decoded;
    }
    std::vector<int> v;
    // A box's or an ellipse's width, height and thickness, and its line colour.
    auto shape = [&](const std::string& params, Drawn::Kind kind, const char* what) {
        if (!Numbers(params, v, 3, what))
            return;
        const std::string colour = Param(SplitFields(params, m_delimiter), 3);
        if (colour != "" && colour != "B" && colour != "W")
            Error(std::string(what) + " in a line colour other than B or W: " + colour);
        const int t = v[2] > 0 ? v[2] : 1;
        const int w = std::max(v[0], t), h = std::max(v[1], t);
        Drawn d;
        d.kind = kind;
        d.shape = {m_field.x, m_field.typeset ? m_field.y - h : m_field.y, w, h, t};
        d.white = colour == "W";
        m_drawn.push_back(d);
    };
    if (!m_field.box.empty()) {
        shape(m_field.box, Drawn::kBox, "^GB");
    } else if (!m_field.ellipse.empty()) {
        shape(m_field.ellipse, Drawn::kEllipse, "^GE");
    } else if (!m_field.graphic.empty()) {
        const std::vector<std::string> parts = SplitFields(m_field.graphic, m_delimiter);
        Recall r;
        r.name = Param(parts, 0);
        if (r.name.size() > 2 && r.name[1] == ':')
            r.name = r.name.substr(2);
        if (r.name.find('.') == std::string::npos)
            r.name += ".GRF";
        ReadInt(Param(parts, 1), r.magnifyX);
        ReadInt(Param(parts, 2), r.magnifyY);
        r.x = m_field.x, r.y = m_field.y, r.typeset = m_field.typeset;
        const auto it = m_graphics.find(r.name);
        if (it == m_graphics.end()) {
            Error("^XG of " + r.name + ", which was never downloaded");
            return;
        }
        r.version = it->second.version;
        Drawn d;
        d.kind = Drawn::kRecall;
        d.recall = r;
        m_drawn.push_back(d);
    } else if (!m_field.barcode.empty()) {
        AddBarcode();
    } else if (m_field.hasData) {
        Error("text field without a font: " + m_field.data);
    }
}

void Reader::AddBarcode() {
    const std::string& n = m_field.barcode;
    const std::vector<std::string>& p = m_field.barcodeParams;
    NativeField f;
    f.command = "^" + n;
    f.data = m_field.data;
    f.turn = Turn(Param(p, 0).empty() ? 'N' : Param(p, 0)[0], m_defaultTurn);
    // Where the height, the interpretation line and its place above sit in
    // each command's parameters; symbology for Zint.
    struct Layout {
        const char* name;
        int height, line, above;  // parameter indexes
        int zint;
    };
    static const Layout kLinear[] = {
        {"B1", 2, 3, 4, BARCODE_CODE11},    {"B2", 1, 2, 3, BARCODE_C25INTER}, {"B3", 2, 3, 4, BARCODE_CODE39},
        {"B8", 1, 2, 3, BARCODE_EANX},      {"B9", 1, 2, 3, BARCODE_UPCE},     {"BA", 1, 2, 3, BARCODE_CODE93},
        {"BC", 1, 2, 3, BARCODE_CODE128},   {"BE", 1, 2, 3, BARCODE_EANX},     {"BJ", 1, 2, 3, BARCODE_C25IND},
        {"BK", 2, 3, 4, BARCODE_CODABAR},   {"BM", 2, 3, 4, BARCODE_MSI_PLESSEY}, {"BP", 2, 3, 4, BARCODE_PLESSEY},
        {"BU", 1, 2, 3, BARCODE_UPCA},
    };
    for (const Layout& l : kLinear) {
        if (n != l.name)
            continue;
        int h = m_barHeight;
        if (!Param(p, static_cast<size_t>(l.height)).empty() && !ReadInt(Param(p, static_cast<size_t>(l.height)), h))
            Error(f.command + " with a malformed height");
        const bool line = Param(p, static_cast<size_t>(l.line)) != "N";
        const bool above = Param(p, static_cast<size_t>(l.above)) == "Y";
        const size_t errorsBefore = m_page.errors.size();
        LinearSymbol symbol;
        symbol.zint = l.zint;
        symbol.data = f.data;
        symbol.narrow = m_module;
        symbol.wide = static_cast<int>(std::lround(m_module * m_ratio));
        int along = -1;  // the length where the reader counts it itself
        if (n == "BC") {
            if (Param(p, 4) == "Y")
                Error(f.command + " asks the printer for a UCC check digit: " + Param(p, 4));
            const std::string mode = Param(p, 5).empty() ? "N" : Param(p, 5);
            if (mode == "N") {
                int symbols = 0;
                std::string why;
                if (!Code128Data(symbol.data, f.data, symbols, why))
                    Error(f.command + " " + why);
                along = Code128Modules(symbols) * m_module;
            } else if (mode != "A") {
                Error(f.command + " in mode " + mode + ", which the reader does not lay out");
            }
        } else if (n == "BA") {
            std::string text, why;
            if (!Code93Data(f.data, text, why))
                Error(f.command + " " + why);
            symbol.data = f.data = text;
        } else if (n == "B1") {
            symbol.option2 = Param(p, 1) == "Y" ? 1 : 0;  // one check digit, else two
        } else if (n == "B2") {
            symbol.option2 = Param(p, 4) == "Y" ? 1 : 0;
        } else if (n == "B3") {
            symbol.option2 = Param(p, 1) == "Y" ? 1 : 0;
        } else if (n == "BK") {
            // Start and stop characters, A by default.
            const std::string start = Param(p, 5).empty() ? "A" : Param(p, 5).substr(0, 1);
            const std::string stop = Param(p, 6).empty() ? "A" : Param(p, 6).substr(0, 1);
            symbol.data = start + symbol.data + stop;
            f.data = symbol.data;
        } else if (n == "BM") {
            // A none, B one modulo 10 (the default), C two, D modulo 10 and 11.
            const std::string check = Param(p, 1).empty() ? "B" : Param(p, 1);
            symbol.option2 = check == "A" ? 0 : check == "C" ? 2 : check == "D" ? 4 : 1;
        } else if (n == "BE" || n == "B8" || n == "BU" || n == "B9") {
            const size_t digits = n == "BE" ? 12 : n == "B8" ? 7 : n == "BU" ? 11 : 10;
            std::string number = symbol.data;
            if (!AllDigits(number))
                Error(f.command + " with data other than digits: " + number);
            if (number.size() > digits)
                number.erase(0, number.size() - digits);
            number.insert(0, digits - number.size(), '0');
            if (n == "B9") {
                // Manufacturer and product of number system 0, printed in their zero-suppressed form.
                const std::string e = UpcAToUpcE("0" + number);
                if (e.empty())
                    Error(f.command + " with a number that has no UPC-E form: " + number);
                symbol.data = e;
                f.data = e.empty() ? number : e + EanCheckDigit("0" + number);
            } else {
                symbol.data = number;
                f.data = number + EanCheckDigit(number);
            }
        }
        f.symbology = l.zint;
        f.along = along >= 0 ? along : LinearDots(symbol);
        TakeWidths(f, symbol);
        if (f.along == 0 && m_page.errors.size() == errorsBefore)
            Error(f.command + " with data the symbology does not take: " + symbol.data);
        const int room = line ? kInterpretationModules * m_module : 0;
        f.across = h + room;
        f.barsFrom = above ? room : 0;
        f.barsTo = f.barsFrom + h;
        // ^FT sits at the base of the bars, at their left edge.
        if (m_field.typeset) {
            StartFromPoint(f, 0, f.barsTo, m_field.x, m_field.y);
        } else {
            // ^FO holds the top-left corner of the field's area on the page.
            if (f.along == 0 && (f.turn == 180 || f.turn == 270))
                Error(f.command + " turned at ^FO, but its length is unknown");
            f.startX = m_field.x + (f.turn == 90 ? f.across : f.turn == 180 ? f.along : 0);
            f.startY = m_field.y + (f.turn == 180 ? f.across : f.turn == 270 ? f.along : 0);
        }
        m_fields.push_back(f);
        return;
    }
    // Two-dimensional symbols print upright only; all square but a PDF417.
    int size = 0, high = -1;
    if (n == "BQ") {
        f.symbology = BARCODE_QRCODE;
        int magnification = 1;
        if (!ReadInt(Param(p, 2), magnification) || magnification < 1 || magnification > 10)
            Error("^BQ magnification " + Param(p, 2) + ", outside 1 to 10");
        if (!Param(p, 1).empty() && Param(p, 1) != "2")
            Error("^BQ model " + Param(p, 1) + ", where the symbol is model 2");
        // "<level><input>," ahead of the data: in the automatic input bytes
        // from 0x80 are Shift JIS, in the manual one the data names its mode.
        const size_t comma = f.data.find(',');
        int level = 2;
        if (comma == 2 && (f.data[1] == 'A' || f.data[1] == 'M')) {
            const char l = f.data[0];
            level = l == 'L' ? 1 : l == 'M' ? 2 : l == 'Q' ? 3 : l == 'H' ? 4 : 2;
            const bool manual = f.data[1] == 'M';
            const std::string input = f.data.substr(comma + 1);
            std::string error;
            const int modules =
                manual ? ManualQr(input, level, f.data, error) : AutomaticQr(input, level, f.data);
            if (!error.empty())
                Error("^BQ " + error);
            size = modules * magnification;
        } else {
            Error("^BQ data without its level and input mode");
        }
    } else if (n == "BX") {
        f.symbology = BARCODE_DATAMATRIX;
        // Quality 200 data hold escape sequences: the escape character is g,
        // else the firmware's, which the guides give as '_' or '~'.
        if (Param(p, 2) != "200")
            Error("^BX of quality " + Param(p, 2) + ", where the symbol is ECC 200");
        const std::string escape = Param(p, 6);
        std::string text, why;
        if (escape.empty() && f.data.find_first_of("_~") != std::string::npos)
            Error("^BX data holding '_' or '~', with the escape character left to the firmware");
        else if (!escape.empty() && !DataMatrixData(f.data, escape[0], text, why))
            Error("^BX " + why);
        else if (!escape.empty())
            f.data = text;
        int module = 1;
        ReadInt(Param(p, 1), module);
        // The printer's own columns and rows, or those the command forces;
        // data too large for them prints no symbol. The symbol is square.
        int modules = SquareDataMatrixModules(f.data);
        int columns = 0, rows = 0;
        ReadInt(Param(p, 3), columns);
        ReadInt(Param(p, 4), rows);
        if (columns != 0 || rows != 0) {
            if (columns != rows || columns < 10 || columns > 144 || columns % 2 != 0)
                Error("^BX of " + Param(p, 3) + " columns and " + Param(p, 4) + " rows, no square symbol");
            else if (modules > columns)
                Error("^BX data too large for " + Param(p, 3) + " columns");
            modules = columns;
        }
        size = modules * module;
    } else if (n == "B7") {
        // ^B7o,h,s,c,r,t: the row height (^BY's bar height when none),
        // security level 0 to 8, data columns 1 to 30, rows 3 to 90, the
        // truncation. Columns or rows not given are the printer's choice,
        // its size unknown; data too large for those given prints no symbol.
        f.symbology = BARCODE_PDF417;
        std::string text, why;
        if (!Pdf417Data(f.data, text, why))
            Error("^B7 " + why);
        f.data = text;
        int rowHeight = m_barHeight, level = 0, columns = 0, rows = 0;
        ReadInt(Param(p, 1), rowHeight);
        ReadInt(Param(p, 2), level);
        ReadInt(Param(p, 3), columns);
        ReadInt(Param(p, 4), rows);
        if (!Param(p, 5).empty() && Param(p, 5) != "N")
            Error("^B7 truncated, which the element does not draw");
        if (level < 0 || level > 8 || columns < 0 || columns > 30 || rows < 0 || (rows != 0 && rows < 3) ||
            rows > 90)
            Error("^B7 of security level " + Param(p, 2) + ", " + Param(p, 3) + " columns and " + Param(p, 4) +
                  " rows");
        else if (columns != 0 && rows != 0) {
            const int needed = Pdf417Rows(f.data, level, columns);
            if (needed == 0 || needed > rows)
                Error("^B7 data too large for " + Param(p, 3) + " columns and " + Param(p, 4) + " rows");
        }
        if (columns != 0 && rows != 0) {
            size = Pdf417Modules(columns) * m_module;
            high = rows * rowHeight;
        }
    } else {
        Error("unknown barcode command ^" + n);
        return;
    }
    if (f.turn != 0)
        Error(f.command + " turned, which the symbol does not take");
    if (high < 0)
        high = size;
    f.along = size;
    f.across = high;
    f.barsFrom = 0;
    f.barsTo = high;
    f.startX = m_field.x;
    f.startY = m_field.typeset ? m_field.y - high : m_field.y;
    m_fields.push_back(f);
}

void Reader::DrawEllipse(int x, int y, int w, int h, int t, bool black) {
    const double a = w / 2.0, b = h / 2.0, ai = a - t, bi = b - t;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const double dx = i + 0.5 - a, dy = j + 0.5 - b;
            const bool outer = (dx * dx) / (a * a) + (dy * dy) / (b * b) <= 1.0;
            const bool inner = ai > 0 && bi > 0 && (dx * dx) / (ai * ai) + (dy * dy) / (bi * bi) < 1.0;
            if (outer && !inner)
                m_page.PaintDot(x + i, y + j, black);
        }
}

void Reader::EndFormat() {
    if (m_drawn.empty() && m_fields.empty())
        return;  // a format of settings prints no label
    if (++m_labels > 1) {
        Error("more than one label format");
        return;
    }
    m_page.SetSize(m_width, m_length);
    for (const Drawn& d : m_drawn) {
        // White prints over what lies under it, black adds to it.
        m_page.paint = d.white ? Paint::Overwrite : Paint::Or;
        const std::vector<int>& b = d.shape;
        if (d.kind == Drawn::kBox) {
            m_page.FrameRect(b[0], b[1], b[0] + b[2], b[1] + b[3], b[4], b[4], !d.white);
        } else if (d.kind == Drawn::kEllipse) {
            DrawEllipse(b[0], b[1], b[2], b[3], b[4], !d.white);
        } else {
            const Recall& r = d.recall;
            const Stored& stored = m_graphics[r.name];
            // A control command runs as it arrives: a graphic downloaded again
            // under the same name may replace the one an earlier ^XG meant
            // before the format prints.
            if (stored.version != r.version) {
                Error("^XG of " + r.name + " is replaced by a later ~DG of the same name in the format");
                continue;
            }
            const ZplGraphic& g = stored.graphic;
            const int width = static_cast<int>(g.rowBytes * 8), height = static_cast<int>(g.total / g.rowBytes);
            const int top = r.typeset ? r.y - height * r.magnifyY : r.y;
            m_page.DrawBits(r.x, top, width, height, r.magnifyX, r.magnifyY,
                            [&g](int i, int j) { return ZplGraphicDot(g, i, j); });
        }
    }
    m_page.paint = Paint::Or;
    for (const NativeField& f : m_fields)
        m_page.fields.push_back(f);
}

RebuiltPage Reader::Read(const std::vector<uint8_t>& output) {
    for (const Command& c : Tokenize(output))
        Run(c);
    if (m_inFormat)
        Error("format without ^XZ");
    if (m_labels == 0)
        m_page.SetSize(m_width, m_length);
    return std::move(m_page);
}

}  // namespace

RebuiltPage RebuildZpl(const std::vector<uint8_t>& output, int /*dpi*/) {
    Reader reader;
    return reader.Read(output);
}

}  // namespace testsupport
