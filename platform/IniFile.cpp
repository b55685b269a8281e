#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The file as lines without their line ends, and what a rewrite keeps.
struct IniText {
    std::vector<std::string> lines;
    bool crlf = false;
    bool utf8Bom = false;
    bool exists = false;
    mode_t mode = 0600;
    uid_t uid = 0;
    gid_t gid = 0;
};

constexpr std::string_view kBlanks = " \t\v\f";

std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return true;
}

std::string LowerAscii(std::string_view s) {
    std::string lower(s);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool IsSectionLine(std::string_view line, std::string_view& name) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return false;
    t.remove_prefix(1);
    name = Trim(t.substr(0, t.find(']')));
    return true;
}

bool IsKeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return false;
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = t.substr(eq + 1);
    return !key.empty();
}

std::string_view Unquote(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Lines [first, end) of the first section of that name; first is its header.
bool FindSection(const IniText& text, std::string_view section, size_t& first, size_t& end) {
    size_t i = 0;
    for (; i < text.lines.size(); ++i) {
        std::string_view name;
        if (IsSectionLine(text.lines[i], name) && EqualNoCase(name, section)) break;
    }
    if (i == text.lines.size()) return false;
    first = i;
    for (++i; i < text.lines.size(); ++i) {
        std::string_view name;
        if (IsSectionLine(text.lines[i], name)) break;
    }
    end = i;
    return true;
}

bool Utf16LeToUtf8(const char* data, size_t size, std::string& out) {
    if (size % 2 != 0) return false;
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.assign(size * 2 + 4, '\0');  // at most 3 bytes per unit
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    char* dst = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inLeft != 0) return false;
    out.resize(out.size() - outLeft);
    return true;
}

int ReadAll(int fd, std::string& bytes) {
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kIniUnreadable;
        if (n == 0) return kIniOk;
        if (bytes.size() + static_cast<size_t>(n) > kIniMaxFileSize) {
            errno = EFBIG;
            return kIniUnreadable;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
}

// Refuses text in an encoding that is not read: taken as UTF-8 its NUL bytes
// would cut names and values short, and a rewrite would spoil the file.
int Refuse(IniFault why, IniFault* fault) {
    if (fault) *fault = why;
    errno = EILSEQ;
    return kIniUnreadable;
}

int Load(const std::string& path, IniText& text, IniFault* fault = nullptr) {
    if (fault) *fault = IniFault::System;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kIniNotFound : kIniUnreadable;
    struct stat st {};
    std::string bytes;
    int rc = kIniUnreadable;
    if (fstat(fd, &st) == 0) {
        if (S_ISREG(st.st_mode))
            rc = ReadAll(fd, bytes);
        else
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    const int why = errno;
    close(fd);
    if (rc != kIniOk) {
        if (fault && why == EFBIG) *fault = IniFault::TooLarge;
        errno = why;
        return rc;
    }
    text.exists = true;
    text.mode = st.st_mode & 07777;
    text.uid = st.st_uid;
    text.gid = st.st_gid;

    std::string decoded;
    std::string_view content = bytes;
    if (content.size() >= 2 && content[0] == '\xFF' && content[1] == '\xFE') {
        if (!Utf16LeToUtf8(content.data() + 2, content.size() - 2, decoded))
            return Refuse(IniFault::BadUtf16, fault);
        content = decoded;
    } else if (content.size() >= 2 && content[0] == '\xFE' && content[1] == '\xFF') {
        return Refuse(IniFault::Utf16BigEndian, fault);
    } else if (content.find('\0') != std::string_view::npos) {
        // ASCII in UTF-16 has every other byte 0.
        const bool utf16 = content.size() % 2 == 0 && (content[0] == '\0') != (content[1] == '\0');
        return Refuse(utf16 ? IniFault::Utf16WithoutBom : IniFault::NotText, fault);
    } else if (content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF") {
        text.utf8Bom = true;
        content.remove_prefix(3);
    }

    const size_t firstBreak = content.find('\n');
    text.crlf = firstBreak != std::string_view::npos && firstBreak > 0 && content[firstBreak - 1] == '\r';
    while (!content.empty()) {
        const size_t nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        text.lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        content.remove_prefix(nl + 1);
    }
    return kIniOk;
}

// Replaces the file in one rename, so that a reader or a crash sees either
// the old file or the new one, never a part.
int Save(const std::string& path, const IniText& text) {
    const char* eol = text.crlf ? "\r\n" : "\n";
    std::string bytes = text.utf8Bom ? "\xEF\xBB\xBF" : "";
    for (const std::string& line : text.lines) {
        bytes += line;
        bytes += eol;
        if (bytes.size() > kIniMaxFileSize) {
            errno = EFBIG;
            return kIniWriteFailed;
        }
    }

    const FileOwner owner{text.uid, text.gid};
    if (!ReplaceFileAtomically(path, bytes, text.mode, text.exists ? &owner : nullptr))
        return kIniWriteFailed;
    return kIniOk;
}

bool ValidSectionName(std::string_view section) {
    return !section.empty() && Trim(section) == section && section.find(']') == std::string_view::npos &&
           !HasLineBreakOrNul(section);
}

bool ValidKeyName(std::string_view key) {
    return !key.empty() && Trim(key) == key && key.front() != ';' && key.front() != '[' &&
           key.find('=') == std::string_view::npos && !HasLineBreakOrNul(key);
}

int ParseInt(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > int64_t{INT_MAX} + 1) n = int64_t{INT_MAX} + 1;  // clamped below
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    return static_cast<int>(n);
}

}  // namespace

int IniCheckFile(const std::string& path, IniFault& fault, int& error) {
    IniText text;
    const int rc = Load(path, text, &fault);
    error = rc == kIniUnreadable ? errno : 0;
    if (rc != kIniUnreadable) fault = IniFault::None;
    return rc;
}

int IniReadString(const std::string& path, std::string_view section, std::string_view key, std::string& value) {
    IniText text;
    const int rc = Load(path, text);
    if (rc != kIniOk) return rc;
    size_t first = 0, end = 0;
    if (!FindSection(text, section, first, end)) return kIniNotFound;
    for (size_t i = first + 1; i < end; ++i) {
        std::string_view k, v;
        if (IsKeyLine(text.lines[i], k, v) && EqualNoCase(k, key)) {
            value = Unquote(v);
            return kIniOk;
        }
    }
    return kIniNotFound;
}

int IniReadInt(const std::string& path, std::string_view section, std::string_view key, int def) {
    std::string value;
    if (IniReadString(path, section, key, value) != kIniOk) return def;
    return ParseInt(value);
}

int IniReadSectionNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    IniText text;
    const int rc = Load(path, text);
    if (rc != kIniOk) return rc;
    // Each name once, compared without regard to case; a set keeps a file
    // of many sections from costing the square of their number.
    std::unordered_set<std::string> seen;
    for (const std::string& line : text.lines) {
        std::string_view name;
        if (!IsSectionLine(line, name) || name.empty()) continue;
        if (seen.insert(LowerAscii(name)).second) names.emplace_back(name);
    }
    return kIniOk;
}

int IniWriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
    if (!ValidSectionName(section) || !ValidKeyName(key)) return kIniBadName;
    if (HasLineBreakOrNul(value)) return kIniBadValue;
    IniText text;
    const int rc = Load(path, text);
    if (rc != kIniOk && rc != kIniNotFound) return rc;

    size_t first = 0, end = 0;
    if (!FindSection(text, section, first, end)) {
        text.lines.push_back("[" + std::string(section) + "]");
        text.lines.push_back(std::string(key) + "=" + std::string(value));
        return Save(path, text);
    }
    size_t insertAt = first + 1;
    for (size_t i = first + 1; i < end; ++i) {
        std::string_view k, v;
        if (IsKeyLine(text.lines[i], k, v) && EqualNoCase(k, key)) {
            text.lines[i] = std::string(k) + "=" + std::string(value);
            return Save(path, text);
        }
        if (!Trim(text.lines[i]).empty()) insertAt = i + 1;
    }
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                      std::string(key) + "=" + std::string(value));
    return Save(path, text);
}

int IniWriteSection(const std::string& path, std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
    if (!ValidSectionName(section)) return kIniBadName;
    for (const auto& [key, value] : entries) {
        if (!ValidKeyName(key)) return kIniBadName;
        if (HasLineBreakOrNul(value)) return kIniBadValue;
    }
    IniText text;
    const int rc = Load(path, text);
    if (rc != kIniOk && rc != kIniNotFound) return rc;

    size_t first = 0, end = 0;
    if (!FindSection(text, section, first, end)) {
        first = text.lines.size();
        text.lines.push_back("[" + std::string(section) + "]");
        end = first + 1;
    }
    // Blank lines that close the section stay.
    size_t contentEnd = first + 1;
    for (size_t i = first + 1; i < end; ++i)
        if (!Trim(text.lines[i]).empty()) contentEnd = i + 1;
    std::vector<std::string> lines;
    for (const auto& [key, value] : entries) lines.push_back(key + "=" + value);
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(first + 1),
                     text.lines.begin() + static_cast<std::ptrdiff_t>(contentEnd));
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(first + 1), lines.begin(), lines.end());
    return Save(path, text);
}

int IniDeleteSection(const std::string& path, std::string_view section) {
    IniText text;
    const int rc = Load(path, text);
    if (rc != kIniOk) return rc;
    size_t first = 0, end = 0;
    if (!FindSection(text, section, first, end)) return kIniNotFound;
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(first),
                     text.lines.begin() + static_cast<std::ptrdiff_t>(end));
    return Save(path, text);
}

}  // namespace platform
