// INI files in the private-profile manner: one call per read or write, each
// on the file named by its path. Names and values are UTF-8.
//
// Reading: section and key names match without regard to (ASCII) case and
// the first match wins; a value is trimmed of surrounding blanks and loses
// one pair of matching quotes; lines starting with ';' are comments. Files in
// UTF-16LE with a byte-order mark and UTF-8 with or without one are read,
// with CRLF or LF line ends; any other text (UTF-16 big-endian or without a
// byte-order mark, UTF-32, a legacy code page such as GBK, NUL characters, CR
// alone as line end) is refused rather than read as something else, and so is
// a path that is not a regular file or a link to nothing.
//
// Writing: the file is rewritten in UTF-8, keeping its line ends and its mode
// (0600 for a new file, since it may hold secrets), through a temporary file
// beside it that replaces it in one rename; a file reached through a symbolic
// link is replaced where it lies, and the link stays. A failed write leaves
// the file as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

enum IniResult : int {
    kIniOk = 0,
    kIniNotFound = -1,    // no such file, section or key
    kIniUnreadable = -2,  // the file exists but cannot be read, decoded, or is too large
    kIniBadName = -3,     // empty name, or one that would not read back as written
    kIniBadValue = -4,    // value with CR, LF or NUL
    kIniWriteFailed = -5,
};
// After kIniUnreadable and kIniWriteFailed, errno tells why (EFBIG for a file
// over kIniMaxFileSize, EILSEQ for text in an encoding that is not read,
// EINVAL for a path that is not a regular file).

// Largest file read or written.
constexpr size_t kIniMaxFileSize = 4 * 1024 * 1024;

// What keeps a file that exists from being read.
enum class IniFault {
    None,
    System,           // the system refused (errno: not permitted, a folder, ...)
    TooLarge,         // over kIniMaxFileSize
    NotRegular,       // a FIFO, socket or device: never opened for reading
    Utf16BigEndian,   // UTF-16 with a big-endian byte order mark
    Utf16WithoutBom,  // NUL bytes beside text: UTF-16 without a byte order mark
    NotText,          // other NUL bytes
    BadUtf16,         // a little-endian byte order mark over bytes that are not UTF-16
    BadUtf8,          // bytes that are not UTF-8: another encoding, such as GBK
    Utf32,            // a UTF-32 byte order mark
    NulCharacter,     // U+0000 in UTF-16 text
    LoneCr,           // a CR not followed by LF: lines ended by CR alone, read as one line
    DanglingLink,     // a symbolic link whose target does not exist
};

// Why a file that exists cannot be read, and where.
struct IniFileCheck {
    IniFault fault = IniFault::None;
    int error = 0;         // errno of a System fault
    std::size_t line = 0;  // the line (from 1) of a BadUtf8, BadUtf16, NulCharacter or LoneCr fault
    unsigned kind = 0;     // the file type bits (S_IFMT) of a NotRegular fault
    std::string target;    // where a DanglingLink points (made absolute)
};

// Reads the file as every read below does: kIniOk, kIniNotFound, or
// kIniUnreadable with check saying why.
int IniCheckFile(const std::string& path, IniFileCheck& check);

// A file read once for many reads, with the same answers as the functions
// below give, each of which reads the file again.
class IniDocument {
public:
    // kIniOk, kIniNotFound (an empty document), or kIniUnreadable with check
    // (when given) saying why.
    int Load(const std::string& path, IniFileCheck* check = nullptr);

    bool HasSection(std::string_view section) const;
    int ReadString(std::string_view section, std::string_view key, std::string& value) const;
    int ReadInt(std::string_view section, std::string_view key, int def) const;
    // Names of all sections in file order, each once.
    const std::vector<std::string>& SectionNames() const { return m_names; }
    // The lines (from 1) of every header of the section, in file order; a
    // name may stand more than once, and only the first section is read.
    std::vector<std::size_t> SectionLines(std::string_view section) const;
    // The file it was loaded from.
    const std::string& Path() const { return m_strPath; }

private:
    // Lines [first, end) of the first section of that name; first is its header.
    bool FindSection(std::string_view section, std::size_t& first, std::size_t& end) const;

    std::string m_strPath;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_names;
    // The sections of one name, as places in m_headers.
    struct Places {
        std::size_t first;  // the one every read finds
        std::size_t last;
    };
    // Lower-case name -> its sections.
    std::unordered_map<std::string, Places> m_sections;
    // Header lines in file order; a section ends where the next one begins.
    std::vector<std::size_t> m_headers;
    // For each header, the place in m_headers of the next section of the
    // same name, or none (npos).
    std::vector<std::size_t> m_nextSame;
};

// The key's value; value is set only on kIniOk.
int IniReadString(const std::string& path, std::string_view section, std::string_view key, std::string& value);

// The key's value as an integer: optional blanks and sign, then decimal
// digits up to the first other character (clamped to the int range); a
// value without digits gives 0, a missing key or file gives def.
int IniReadInt(const std::string& path, std::string_view section, std::string_view key, int def);

// The integer the integer reads take a value as read for.
int IniIntValue(std::string_view value);

// Whether a value as read is a whole number in the int range: an optional
// sign and decimal digits, nothing else. The integer reads above take other
// values too, as far as they go ("9e9" as 9, "abc" as 0).
bool IniIsWholeNumber(std::string_view value);

// Names of all sections in file order, each once (names is emptied first).
// A missing file gives kIniNotFound and no names.
int IniReadSectionNames(const std::string& path, std::vector<std::string>& names);

// Sets the key: replaced in place when present, else added at the end of its
// section, the section added at the end of the file when missing, the file
// created when missing.
int IniWriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view value);

// Replaces all lines of the section with these keys and values in order,
// the section added at the end of the file when missing.
int IniWriteSection(const std::string& path, std::string_view section,
                    const std::vector<std::pair<std::string, std::string>>& entries);

// Removes the first section of that name with all its lines.
int IniDeleteSection(const std::string& path, std::string_view section);

}  // namespace platform
