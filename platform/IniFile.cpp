#include "platform/IniFile.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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

std::size_t FindBadUtf8(std::string_view text);

// What a write may put into a line: UTF-8 without line breaks or NUL, so
// that the file reads back as written.
bool WritableText(std::string_view s) {
    return !HasLineBreakOrNul(s) && FindBadUtf8(s) == std::string_view::npos;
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

// Number of the line (from 1) that holds the byte at offset.
std::size_t LineAt(std::string_view text, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Offset of the first byte that does not belong to well-formed UTF-8 (no
// overlong forms, surrogates or values past U+10FFFF), or npos.
std::size_t FindBadUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        if (size - i < length || p[i + 1] < low || p[i + 1] > high) return i;
        for (std::size_t k = 2; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return i;
        i += length;
    }
    return std::string_view::npos;
}

void AppendUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE to UTF-8; false, with the line of the first unit that is not
// UTF-16 (an unpaired surrogate, or an odd byte at the end), when it fails.
bool Utf16LeToUtf8(std::string_view bytes, std::string& out, std::size_t& badLine) {
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 2);
    const auto unit = [&](std::size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    const std::size_t units = bytes.size() / 2;
    std::size_t line = 1;
    for (std::size_t i = 0; i < units; ++i) {
        uint32_t cp = unit(2 * i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units && unit(2 * i + 2) >= 0xDC00 && unit(2 * i + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(2 * i + 2) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            badLine = line;
            return false;
        }
        if (cp == '\n') ++line;
        AppendUtf8(cp, out);
    }
    if (bytes.size() % 2 != 0) {
        badLine = line;
        return false;
    }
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
// would cut names and values short, other bytes would come out as
// replacement characters, and a rewrite would spoil the file.
int Refuse(IniFault why, IniFileCheck* check, std::size_t line = 0) {
    if (check) {
        check->fault = why;
        check->line = line;
    }
    errno = EILSEQ;
    return kIniUnreadable;
}

// Refuses what is not a regular file without opening it for reading: the
// open of a FIFO would wait for a writer, that of a device could act on it.
int RefuseKind(mode_t mode, IniFileCheck* check) {
    if (S_ISDIR(mode)) {
        errno = EISDIR;
        return kIniUnreadable;
    }
    if (check) {
        check->fault = IniFault::NotRegular;
        check->kind = static_cast<unsigned>(mode & S_IFMT);
    }
    errno = EINVAL;
    return kIniUnreadable;
}

// A link to nothing is refused, not taken for a missing file: the tool would
// put a new file in the link's place, and the service would say there is no
// file where the user sees one. ENOENT, with where the link points.
int RefuseDanglingLink(const std::string& path, IniFileCheck* check) {
    if (check) {
        check->fault = IniFault::DanglingLink;
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        check->target.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
        const size_t slash = path.rfind('/');
        if (!check->target.empty() && check->target.front() != '/' && slash != std::string::npos)
            check->target = path.substr(0, slash + 1) + check->target;
    }
    errno = ENOENT;
    return kIniUnreadable;
}

// The first CR that is not part of a CRLF (one ending the text is a line end
// all the same), or npos.
std::size_t FindLoneCr(std::string_view text) {
    for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1))
        if (at + 1 < text.size() && text[at + 1] != '\n') return at;
    return std::string_view::npos;
}

int Load(const std::string& path, IniText& text, IniFileCheck* check = nullptr) {
    if (check) {
        *check = IniFileCheck{};
        check->fault = IniFault::System;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        const int why = errno;
        struct stat link {};
        if ((why == ENOENT || why == ENOTDIR) && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return RefuseDanglingLink(path, check);
        errno = why;
        return why == ENOENT || why == ENOTDIR ? kIniNotFound : kIniUnreadable;
    }
    if (!S_ISREG(st.st_mode)) return RefuseKind(st.st_mode, check);
    // Should the path have been replaced since, the open still returns at once.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kIniNotFound : kIniUnreadable;
    std::string bytes;
    int rc = kIniUnreadable;
    if (fstat(fd, &st) == 0) {
        if (S_ISREG(st.st_mode))
            rc = ReadAll(fd, bytes);
        else
            rc = RefuseKind(st.st_mode, check);
    }
    const int why = errno;
    close(fd);
    if (rc != kIniOk) {
        if (check && why == EFBIG) check->fault = IniFault::TooLarge;
        errno = why;
        return rc;
    }
    text.exists = true;
    text.mode = st.st_mode & 07777;
    text.uid = st.st_uid;
    text.gid = st.st_gid;

    std::string decoded;
    std::string_view content = bytes;
    if (content.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) ||
        content.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) {
        return Refuse(IniFault::Utf32, check);
    } else if (content.size() >= 2 && content[0] == '\xFF' && content[1] == '\xFE') {
        std::size_t line = 0;
        if (!Utf16LeToUtf8(content.substr(2), decoded, line)) return Refuse(IniFault::BadUtf16, check, line);
        content = decoded;
        // In UTF-8 a NUL is refused as no text; here it would cut a value short.
        if (const std::size_t nul = content.find('\0'); nul != std::string_view::npos)
            return Refuse(IniFault::NulCharacter, check, LineAt(content, nul));
    } else if (content.size() >= 2 && content[0] == '\xFE' && content[1] == '\xFF') {
        return Refuse(IniFault::Utf16BigEndian, check);
    } else if (content.find('\0') != std::string_view::npos) {
        // ASCII in UTF-16 has every other byte 0.
        const bool utf16 = content.size() % 2 == 0 && (content[0] == '\0') != (content[1] == '\0');
        return Refuse(utf16 ? IniFault::Utf16WithoutBom : IniFault::NotText, check);
    } else {
        if (content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF") {
            text.utf8Bom = true;
            content.remove_prefix(3);
        }
        if (const std::size_t bad = FindBadUtf8(content); bad != std::string_view::npos)
            return Refuse(IniFault::BadUtf8, check, LineAt(content, bad));
    }

    if (const std::size_t cr = FindLoneCr(content); cr != std::string_view::npos)
        return Refuse(IniFault::LoneCr, check, LineAt(content, cr));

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

    // A file reached through a link is replaced where it lies, beside itself:
    // a rename over the link would cut it, and whoever reads through it would
    // no longer see what is written here.
    std::string target = path;
    if (text.exists) {
        char* real = realpath(path.c_str(), nullptr);
        if (!real) return kIniWriteFailed;
        target = real;
        free(real);
    }
    const FileOwner owner{text.uid, text.gid};
    if (!ReplaceFileAtomically(target, bytes, text.mode, text.exists ? &owner : nullptr))
        return kIniWriteFailed;
    return kIniOk;
}

bool ValidSectionName(std::string_view section) {
    return !section.empty() && Trim(section) == section && section.find(']') == std::string_view::npos &&
           WritableText(section);
}

bool ValidKeyName(std::string_view key) {
    return !key.empty() && Trim(key) == key && key.front() != ';' && key.front() != '[' &&
           key.find('=') == std::string_view::npos && WritableText(key);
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

// Load, with check (when given) saying why for kIniUnreadable and cleared
// otherwise; errno is Load's.
int LoadChecked(const std::string& path, IniText& text, IniFileCheck* check) {
    const int rc = Load(path, text, check);
    if (check) {
        if (rc == kIniUnreadable)
            check->error = errno;
        else
            *check = IniFileCheck{};
    }
    return rc;
}

// The value of key among lines [first + 1, end), a section's body.
int ReadKey(const std::vector<std::string>& lines, size_t first, size_t end, std::string_view key,
            std::string& value) {
    for (size_t i = first + 1; i < end; ++i) {
        std::string_view k, v;
        if (IsKeyLine(lines[i], k, v) && EqualNoCase(k, key)) {
            value = Unquote(v);
            return kIniOk;
        }
    }
    return kIniNotFound;
}

}  // namespace

int IniCheckFile(const std::string& path, IniFileCheck& check) {
    IniText text;
    return LoadChecked(path, text, &check);
}

int IniDocument::Load(const std::string& path, IniFileCheck* check) {
    *this = IniDocument();
    m_strPath = path;
    IniText text;
    const int rc = LoadChecked(path, text, check);
    if (rc != kIniOk) return rc;
    m_lines = std::move(text.lines);
    std::string_view name;
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (IsSectionLine(m_lines[i], name)) m_headers.push_back(i);
    // Every name is looked up once here and once for each read: a file may
    // hold as many sections as it has lines.
    m_sections.reserve(m_headers.size());
    m_nextSame.assign(m_headers.size(), std::string_view::npos);
    for (std::size_t place = 0; place < m_headers.size(); ++place) {
        IsSectionLine(m_lines[m_headers[place]], name);
        // Each name once, compared without regard to case.
        const auto [found, added] = m_sections.try_emplace(LowerAscii(name), Places{place, place});
        if (added) {
            if (!name.empty()) m_names.emplace_back(name);
        } else {
            m_nextSame[found->second.last] = place;
            found->second.last = place;
        }
    }
    return kIniOk;
}

bool IniDocument::FindSection(std::string_view section, std::size_t& first, std::size_t& end) const {
    const auto found = m_sections.find(LowerAscii(section));
    if (found == m_sections.end()) return false;
    const std::size_t place = found->second.first;
    first = m_headers[place];
    end = place + 1 < m_headers.size() ? m_headers[place + 1] : m_lines.size();
    return true;
}

std::vector<std::size_t> IniDocument::SectionLines(std::string_view section) const {
    std::vector<std::size_t> lines;
    const auto found = m_sections.find(LowerAscii(section));
    if (found == m_sections.end()) return lines;
    for (std::size_t place = found->second.first; place != std::string_view::npos; place = m_nextSame[place])
        lines.push_back(m_headers[place] + 1);
    return lines;
}

bool IniDocument::HasSection(std::string_view section) const {
    std::size_t first = 0, end = 0;
    return FindSection(section, first, end);
}

int IniDocument::ReadString(std::string_view section, std::string_view key, std::string& value) const {
    std::size_t first = 0, end = 0;
    if (!FindSection(section, first, end)) return kIniNotFound;
    return ReadKey(m_lines, first, end, key, value);
}

int IniDocument::ReadInt(std::string_view section, std::string_view key, int def) const {
    std::string value;
    if (ReadString(section, key, value) != kIniOk) return def;
    return ParseInt(value);
}

// The reads below read the file for one answer each: a scan costs less than
// the index a document builds.
int IniReadString(const std::string& path, std::string_view section, std::string_view key, std::string& value) {
    IniText text;
    const int rc = Load(path, text);
    if (rc != kIniOk) return rc;
    size_t first = 0, end = 0;
    if (!FindSection(text, section, first, end)) return kIniNotFound;
    return ReadKey(text.lines, first, end, key, value);
}

int IniReadInt(const std::string& path, std::string_view section, std::string_view key, int def) {
    std::string value;
    if (IniReadString(path, section, key, value) != kIniOk) return def;
    return ParseInt(value);
}

int IniIntValue(std::string_view value) { return ParseInt(value); }

bool IniIsWholeNumber(std::string_view value) {
    std::string_view digits = value;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const int64_t magnitude = [&] {
        int64_t n = 0;
        for (char c : digits) {
            n = n * 10 + (c - '0');
            if (n > int64_t{INT_MAX} + 1) return n;
        }
        return n;
    }();
    return magnitude <= (value.front() == '-' ? int64_t{INT_MAX} + 1 : int64_t{INT_MAX});
}

int IniReadSectionNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    IniDocument document;
    const int rc = document.Load(path);
    if (rc == kIniOk) names = document.SectionNames();
    return rc;
}

int IniWriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value) {
    if (!ValidSectionName(section) || !ValidKeyName(key)) return kIniBadName;
    if (!WritableText(value)) return kIniBadValue;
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
        if (!WritableText(value)) return kIniBadValue;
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
