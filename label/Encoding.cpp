#include "label/Encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// The system ANSI code page of the service.
constexpr const char* kAnsiCodePage = "CP936";

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Resolves the common prologue of every conversion: null pointer or empty text
// gives false; a negative length measures up to the terminator.
template <typename Char, typename Measure>
bool ResolveLength(const Char* text, std::ptrdiff_t& length, Measure measure) {
    if (text == nullptr) {
        return false;
    }
    if (length < 0) {
        length = static_cast<std::ptrdiff_t>(measure(text));
    }
    return length > 0;
}

// Reads one code point of wide text at i and advances i; invalid values and
// unpaired surrogates give U+FFFD.
char32_t NextWideCodePoint(const wchar_t* text, std::size_t length, std::size_t& i) {
    uint32_t c = static_cast<uint32_t>(text[i++]);
    if (IsHighSurrogate(c)) {
        if (i < length && IsLowSurrogate(static_cast<uint32_t>(text[i]))) {
            uint32_t low = static_cast<uint32_t>(text[i++]);
            return static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        }
        return kReplacement;
    }
    if (IsLowSurrogate(c) || c > 0x10FFFF) {
        return kReplacement;
    }
    return static_cast<char32_t>(c);
}

void AppendUtf8(char32_t cp, std::vector<char>& out) {
    auto put = [&out](uint32_t b) { out.push_back(static_cast<char>(b)); };
    uint32_t c = static_cast<uint32_t>(cp);
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

// iconv descriptors are opened per call: a shared one would be state touched
// by several print threads at once.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (Valid()) {
            iconv_close(m_cd);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Converts with iconv, writing `substitute` for each input unit of `unit`
// bytes that the target cannot take. `out` must be large enough for the worst
// case; it is cut to what was written.
template <typename Out>
bool ConvertWithSubstitute(const char* to, const char* from, const char* in, std::size_t inBytes,
                           std::size_t unit, Out substitute, std::vector<Out>& out) {
    IconvHandle cd(to, from);
    if (!cd.Valid()) {
        out.clear();
        return false;
    }
    char* inPtr = const_cast<char*>(in);
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t outLeft = out.size() * sizeof(Out);
    while (inBytes > 0) {
        if (iconv(cd.Get(), &inPtr, &inBytes, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if ((errno != EILSEQ && errno != EINVAL) || outLeft < sizeof(Out)) {
            out.clear();
            return false;
        }
        std::memcpy(outPtr, &substitute, sizeof(Out));
        outPtr += sizeof(Out);
        outLeft -= sizeof(Out);
        std::size_t skip = inBytes < unit ? inBytes : unit;
        inPtr += skip;
        inBytes -= skip;
    }
    out.resize((reinterpret_cast<Out*>(outPtr)) - out.data());
    return true;
}

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

bool Utf8ToWideChars(const char* text, std::ptrdiff_t length, std::vector<wchar_t>& out) {
    out.clear();
    if (!ResolveLength(text, length, std::strlen)) {
        return false;
    }
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const std::size_t n = static_cast<std::size_t>(length);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i++];
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            continue;
        }
        int need = 0;
        uint32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) lo = 0xA0;  // overlong
            if (lead == 0xED) hi = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) lo = 0x90;  // overlong
            if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            continue;
        }
        // A broken sequence yields one U+FFFD; the byte that broke it starts
        // the next sequence.
        bool ok = true;
        for (int k = 0; k < need; ++k) {
            if (i >= n || s[i] < lo || s[i] > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i++] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        out.push_back(static_cast<wchar_t>(ok ? cp : static_cast<uint32_t>(kReplacement)));
    }
    return true;
}

std::wstring Utf8ToWide(const char* text, std::ptrdiff_t length) {
    std::vector<wchar_t> units;
    if (!Utf8ToWideChars(text, length, units)) {
        return {};
    }
    return std::wstring(units.begin(), units.end());
}

std::wstring Utf8ToWide(const std::string& text) {
    return Utf8ToWide(text.data(), static_cast<std::ptrdiff_t>(text.size()));
}

bool WideToUtf8Bytes(const wchar_t* text, std::ptrdiff_t length, std::vector<char>& out) {
    out.clear();
    if (!ResolveLength(text, length, std::wcslen)) {
        return false;
    }
    const std::size_t n = static_cast<std::size_t>(length);
    std::size_t i = 0;
    while (i < n) {
        AppendUtf8(NextWideCodePoint(text, n, i), out);
    }
    return true;
}

std::string WideToUtf8(const wchar_t* text, std::ptrdiff_t length) {
    std::vector<char> bytes;
    if (!WideToUtf8Bytes(text, length, bytes)) {
        return {};
    }
    return std::string(bytes.begin(), bytes.end());
}

std::string WideToUtf8(const std::wstring& text) {
    return WideToUtf8(text.data(), static_cast<std::ptrdiff_t>(text.size()));
}

bool WideToAnsi(const wchar_t* text, std::ptrdiff_t length, std::vector<char>& out) {
    out.clear();
    if (!ResolveLength(text, length, std::wcslen)) {
        return false;
    }
    // Clean code points first, so iconv sees no surrogates or out-of-range values.
    const std::size_t n = static_cast<std::size_t>(length);
    std::vector<wchar_t> cps;
    cps.reserve(n);
    for (std::size_t i = 0; i < n;) {
        cps.push_back(static_cast<wchar_t>(NextWideCodePoint(text, n, i)));
    }
    out.resize(cps.size() * 2);  // at most two bytes per character in this code page
    return ConvertWithSubstitute(kAnsiCodePage, "WCHAR_T", reinterpret_cast<const char*>(cps.data()),
                                 cps.size() * sizeof(wchar_t), sizeof(wchar_t), '?', out);
}

bool IsGbkText(const char* bytes, std::size_t length, bool (*pair)(unsigned char lead, unsigned char trail)) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
            continue;
        if (lead == 0x80 || lead == 0xFF || i + 1 == length)
            return false;
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF || (pair && !pair(lead, trail)))
            return false;
    }
    return true;
}

bool AnsiToWide(const char* text, std::ptrdiff_t length, std::vector<wchar_t>& out) {
    out.clear();
    if (!ResolveLength(text, length, std::strlen)) {
        return false;
    }
    out.resize(static_cast<std::size_t>(length));  // never more characters than bytes
    return ConvertWithSubstitute("WCHAR_T", kAnsiCodePage, text, static_cast<std::size_t>(length), 1,
                                 static_cast<wchar_t>(kReplacement), out);
}

std::size_t Utf16Length(const std::wstring& text) {
    std::size_t units = 0;
    for (wchar_t c : text) {
        units += Utf16Units(c);
    }
    return units;
}

std::string BytesToHex(const void* bytes, std::ptrdiff_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    if (bytes == nullptr || count < 1) {
        return hex;
    }
    hex.reserve(static_cast<std::size_t>(count) * 2);
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        hex.push_back(kDigits[p[i] >> 4]);
        hex.push_back(kDigits[p[i] & 0x0F]);
    }
    return hex;
}

void Base64Decode(const char* text, std::ptrdiff_t length, std::vector<uint8_t>& out) {
    out.clear();
    if (text == nullptr) {
        return;
    }
    if (length < 0) {
        length = static_cast<std::ptrdiff_t>(std::strlen(text));
    }
    out.reserve(static_cast<std::size_t>(length) / 4 * 3);
    uint32_t group = 0;  // 6 bits per character read so far
    int filled = 0;      // characters of the current group, padding included
    int padding = 0;
    bool ended = false;  // a padded group closes the text
    for (std::ptrdiff_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            continue;
        }
        if (ended) {
            out.clear();
            return;
        }
        if (c == '=') {
            if (filled < 2) {
                out.clear();
                return;
            }
            ++padding;
            if (++filled == 4) {
                group <<= 6 * padding;
                out.push_back(static_cast<uint8_t>(group >> 16));
                if (padding == 1) {
                    out.push_back(static_cast<uint8_t>(group >> 8));
                }
                ended = true;
            }
            continue;
        }
        const int value = Base64Value(c);
        if (value < 0 || padding > 0) {
            out.clear();
            return;
        }
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++filled == 4) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            filled = 0;
        }
    }
    if (filled != 0 && !ended) {
        out.clear();
    }
}
