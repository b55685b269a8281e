/*
 * Tests the platform IniFile functions on real files in a temporary folder: reading strings,
 * integers and section names, and writing, replacing and deleting keys and sections. Reads and
 * writes refuse what IniCheckFile reports, namely files that are not regular, dangling links,
 * files over kIniMaxFileSize and text that is neither UTF-8 nor UTF-16LE with a byte-order mark,
 * and give errno and an IniFileCheck with the reason. Writes keep the other lines, comments, line
 * endings, BOM, mode and owner. They check every name and value before touching the file, and put
 * a new file in place of the old one.
 */
#include "platform/IniFile.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Permission bits only; a failed stat leaves st zeroed and gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

const char kSample[] =
    "Orphan=before any section\n"
    "; comment=line\n"
    "[Server]\n"
    "ServiceName =  Shop 1  \n"
    "\tQuoted=  \"  padded  \"\n"
    "Single='x'\n"
    "Mismatch=\"abc'\n"
    "OnlyQuote=\"\n"
    "Empty=\n"
    "NoEquals\n"
    ";Account=hidden\n"
    "Account=first\n"
    "account=second\n"
    "[server]\n"
    "Password=unreachable\n"
    "[ COM1 ]\n"
    "Rate = 9600\n"
    "[LPT1\n"
    "Name=open bracket\n";

}  // namespace

TEST(IniFile, ReadsStrings) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    ASSERT_TRUE(WriteFileBytes(path, kSample));
    struct Case {
        const char* section;
        const char* key;
        int rc;
        const char* value;
    } cases[] = {
        {"Server", "ServiceName", kIniOk, "Shop 1"},
        {"SERVER", "servicename", kIniOk, "Shop 1"},
        {"Server", "Quoted", kIniOk, "  padded  "},
        {"Server", "Single", kIniOk, "x"},
        {"Server", "Mismatch", kIniOk, "\"abc'"},
        {"Server", "OnlyQuote", kIniOk, "\""},
        {"Server", "Empty", kIniOk, ""},
        {"Server", "NoEquals", kIniNotFound, ""},
        {"Server", "Account", kIniOk, "first"},
        {"Server", "Password", kIniNotFound, ""},  // only the first [Server] counts
        {"Server", "Orphan", kIniNotFound, ""},
        {"COM1", "Rate", kIniOk, "9600"},
        {"LPT1", "Name", kIniOk, "open bracket"},
        {"Missing", "Name", kIniNotFound, ""},
    };
    // A file read once answers as the reads that each read it again.
    IniDocument document;
    // Values are trimmed, then lose one pair of matching quotes of either kind, keeping what is
    // inside; mismatched or lone quotes stay. Names match without case, the first duplicate key
    // wins, lines before any header or without '=' are not keys, and a header without ']' still
    // names LPT1.
    ASSERT_EQ(document.Load(path), kIniOk);
    for (const Case& c : cases) {
        // Both outputs start as "untouched": a miss must leave the value alone, and the document
        // must agree with IniReadString on hits and misses.
        std::string value = "untouched", once = "untouched";
        EXPECT_EQ(IniReadString(path, c.section, c.key, value), c.rc) << c.section << "/" << c.key;
        EXPECT_EQ(value, c.rc == kIniOk ? c.value : "untouched") << c.section << "/" << c.key;
        EXPECT_EQ(document.ReadString(c.section, c.key, once), c.rc) << c.section << "/" << c.key;
        EXPECT_EQ(once, value) << c.section << "/" << c.key;
    }
    EXPECT_TRUE(document.HasSection("com1"));
    EXPECT_FALSE(document.HasSection("Missing"));
    EXPECT_EQ(document.SectionNames(), (std::vector<std::string>{"Server", "COM1", "LPT1"}));
    // Every header of a name, in file order.
    EXPECT_EQ(document.SectionLines("SERVER"), (std::vector<size_t>{3, 14}));
    EXPECT_EQ(document.SectionLines("lpt1"), (std::vector<size_t>{18}));
    EXPECT_TRUE(document.SectionLines("Missing").empty());
    ASSERT_TRUE(WriteFileBytes(dir.File("b.ini"), "[a]\n[B]\n[A]\nk=v\n[ a ]\n"));
    IniDocument three;
    ASSERT_EQ(three.Load(dir.File("b.ini")), kIniOk);
    EXPECT_EQ(three.SectionLines("a"), (std::vector<size_t>{1, 3, 5}));
    EXPECT_EQ(three.SectionLines("b"), (std::vector<size_t>{2}));
    std::string value;
    EXPECT_EQ(three.ReadString("A", "k", value), kIniNotFound);
    // A missing file is kIniNotFound, a folder kIniUnreadable.
    EXPECT_EQ(IniReadString(dir.File("none.ini"), "Server", "Account", value), kIniNotFound);
    EXPECT_EQ(IniReadString(dir.Path(), "Server", "Account", value), kIniUnreadable);

    // The preset "stale" shows the list is replaced, and a missing file leaves it empty.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(IniReadSectionNames(path, names), kIniOk);
    EXPECT_EQ(names, (std::vector<std::string>{"Server", "COM1", "LPT1"}));
    EXPECT_EQ(IniReadSectionNames(dir.File("none.ini"), names), kIniNotFound);
    EXPECT_TRUE(names.empty());
}

TEST(IniFile, ReadsIntegers) {
    struct Case {
        const char* stored;  // nullptr: key absent
        int expected;
    } cases[] = {
        {"12abc", 12},          {"", 0},
        {"abc", 0},             {"  -42  ", -42},
        {"+7", 7},              {"0x10", 0},
        {"\"15\"", 15},         {"- 3", 0},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
        {nullptr, 77},
    };
    TempDir dir;
    const std::string path = dir.File("n.ini");
    // Values read with clamping: leading digits after trimming and quote removal, a sign only when
    // it touches the digits, "0x10" stopping after its 0, INT_MAX or INT_MIN on overflow, and 0
    // for no digits; the default 77 comes back only when the key is absent.
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(path, c.stored ? std::string("[S]\nK=") + c.stored + "\n" : "[S]\n"));
        EXPECT_EQ(IniReadInt(path, "s", "k", 77), c.expected) << (c.stored ? c.stored : "(absent)");
    }
    EXPECT_EQ(IniReadInt(dir.File("none.ini"), "S", "K", -5), -5);
}

TEST(IniFile, ReadsUtf16LittleEndianWithBom) {
    TempDir dir;
    const std::string path = dir.File("w.ini");
    ASSERT_TRUE(WriteFileBytes(path, ReadFileText(testsupport::FixturePath("ini-utf16le.ini"))));
    std::vector<std::string> names;
    ASSERT_EQ(IniReadSectionNames(path, names), kIniOk);
    EXPECT_EQ(names, (std::vector<std::string>{"LPT1", "USB标签机"}));
    std::string value;
    EXPECT_EQ(IniReadString(path, "lpt1", "name", value), kIniOk);
    EXPECT_EQ(value, "前台 打印机");
    EXPECT_EQ(IniReadString(path, "LPT1", "Note", value), kIniOk);
    EXPECT_EQ(value, "𝄞");  // surrogate pair
    EXPECT_EQ(IniReadInt(path, "LPT1", "Enable", 0), 1);

    // Rewritten as UTF-8, CRLF kept, nothing lost.
    ASSERT_EQ(IniWriteString(path, "USB标签机", "Enable", "0"), kIniOk);
    EXPECT_EQ(ReadFileText(path),
              "; 由工具写入\r\n[LPT1]\r\nEnable=1\r\nName=  \"前台 打印机\"  \r\nNote=𝄞\r\n[USB标签机]\r\nType=USB\r\n"
              "Enable=0\r\n");
}

// Text in an encoding that is not read is refused rather than taken for
// UTF-8 (its NUL bytes would cut names short, other bytes would become
// replacement characters), with the reason and the line where one is found; a
// write leaves such a file as it was.
TEST(IniFile, RefusesOtherEncodingsAndSaysWhy) {
    const std::string text = "[S]\r\nK=1\r\n";
    // Widens ASCII to UTF-16 by pairing each byte with a zero, the zero first for big-endian, and
    // adds the matching BOM when asked.
    const auto utf16 = [&](const std::string& ascii, bool bigEndian, bool bom) {
        std::string bytes = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (char c : ascii) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        int rc;
        IniFault fault;
        int error;
        size_t line;
    } cases[] = {
        {"UTF-8", text, kIniOk, IniFault::None, 0, 0},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text, kIniOk, IniFault::None, 0, 0},
        {"UTF-8 of every length", "[S]\nK=1\nN=\xC2\xA9\xE6\xA0\x87\xF0\x9D\x84\x9E\n", kIniOk, IniFault::None, 0, 0},
        {"UTF-16LE with BOM", utf16(text, false, true), kIniOk, IniFault::None, 0, 0},
        {"UTF-16BE with BOM", utf16(text, true, true), kIniUnreadable, IniFault::Utf16BigEndian, EILSEQ, 0},
        {"UTF-16LE without BOM", utf16(text, false, false), kIniUnreadable, IniFault::Utf16WithoutBom, EILSEQ, 0},
        {"UTF-16BE without BOM", utf16(text, true, false), kIniUnreadable, IniFault::Utf16WithoutBom, EILSEQ, 0},
        {"NUL in UTF-8", std::string("[S]\nK=1\0\n", 9), kIniUnreadable, IniFault::NotText, EILSEQ, 0},
        {"NUL in UTF-16LE", utf16(std::string("[S]\r\nK=1\0\r\n", 11), false, true), kIniUnreadable,
         IniFault::NulCharacter, EILSEQ, 2},
        {"UTF-32LE", std::string("\xFF\xFE\0\0[\0\0\0", 8), kIniUnreadable, IniFault::Utf32, EILSEQ, 0},
        {"UTF-32BE", std::string("\0\0\xFE\xFF\0\0\0[", 8), kIniUnreadable, IniFault::Utf32, EILSEQ, 0},
        // Lines ended by CR alone would read as one line.
        {"CR line ends", "[S]\rK=1\r", kIniUnreadable, IniFault::LoneCr, EILSEQ, 1},
        {"CR inside a line", "[S]\nK=1\rX=2\n", kIniUnreadable, IniFault::LoneCr, EILSEQ, 2},
        {"CR line ends in UTF-16LE", utf16("[S]\rK=1\r", false, true), kIniUnreadable, IniFault::LoneCr, EILSEQ, 1},
        {"CR ending the last line", "[S]\r\nK=1\r", kIniOk, IniFault::None, 0, 0},
        {"odd UTF-16LE", std::string("\xFF\xFE[\0S", 5), kIniUnreadable, IniFault::BadUtf16, EILSEQ, 1},
        {"unpaired surrogate in UTF-16LE", utf16("[S]\r\nK=1\r\n", false, true) + std::string("\x00\xD8", 2),
         kIniUnreadable, IniFault::BadUtf16, EILSEQ, 3},
        // "前台打印" as a Chinese editor saves it ("ANSI").
        {"GBK", "[S]\r\nK=1\r\nN=\xC7\xB0\xCC\xA8\xB4\xF2\xD3\xA1\r\n", kIniUnreadable, IniFault::BadUtf8, EILSEQ, 3},
        {"GBK after a UTF-8 BOM", "\xEF\xBB\xBF[S]\nK=\xB4\xF2\n", kIniUnreadable, IniFault::BadUtf8, EILSEQ, 2},
        {"Latin-1", "[Caf\xE9]\nK=1\n", kIniUnreadable, IniFault::BadUtf8, EILSEQ, 1},
        {"cut short at the end", "[S]\nK=1\n\xE6\xA0", kIniUnreadable, IniFault::BadUtf8, EILSEQ, 3},
        {"overlong", "[S]\nK=\xC0\xAF\n", kIniUnreadable, IniFault::BadUtf8, EILSEQ, 2},
        {"surrogate in UTF-8", "[S]\nK=\xED\xA0\x80\n", kIniUnreadable, IniFault::BadUtf8, EILSEQ, 2},
        {"past U+10FFFF", "[S]\nK=\xF4\x90\x80\x80\n", kIniUnreadable, IniFault::BadUtf8, EILSEQ, 2},
        {"over the limit", text + std::string(kIniMaxFileSize, ';'), kIniUnreadable, IniFault::TooLarge, EFBIG, 0},
    };
    TempDir dir;
    const std::string path = dir.File("e.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        // Every field is preset to a value IniCheckFile must overwrite, so stale results cannot
        // pass as answers.
        IniFileCheck check{IniFault::System, -1, 99, 1, "stale"};
        EXPECT_EQ(IniCheckFile(path, check), c.rc);
        EXPECT_EQ(check.fault, c.fault);
        EXPECT_EQ(check.error, c.error);
        EXPECT_EQ(check.line, c.line);
        IniDocument document;
        IniFileCheck loaded;
        EXPECT_EQ(document.Load(path, &loaded), c.rc);
        EXPECT_EQ(loaded.fault, c.fault);
        EXPECT_EQ(loaded.line, c.line);
        std::string value;
        // Cleared so the check below sees the value IniReadString sets, EILSEQ or EFBIG.
        errno = 0;
        EXPECT_EQ(IniReadString(path, "S", "K", value), c.rc);
        if (c.rc == kIniOk) {
            EXPECT_EQ(value, "1");
        } else {
            EXPECT_EQ(errno, c.error);
            // A refused file is never rewritten: the write fails and the bytes stay as written.
            EXPECT_EQ(IniWriteString(path, "S", "K", "2"), kIniUnreadable);
            EXPECT_EQ(ReadFileText(path), c.bytes);
        }
    }
    // For a missing file the fault is None; for a folder it is System with EISDIR.
    IniFileCheck check{IniFault::System, -1, 0, 0, "stale"};
    EXPECT_EQ(IniCheckFile(dir.File("none.ini"), check), kIniNotFound);
    EXPECT_EQ(check.fault, IniFault::None);
    EXPECT_EQ(IniCheckFile(dir.Path(), check), kIniUnreadable);
    EXPECT_EQ(check.fault, IniFault::System);
    EXPECT_EQ(check.error, EISDIR);
}

// What is not a regular file is refused at once with its kind: opening a FIFO
// for reading would wait for a writer that never comes.
TEST(IniFile, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    const struct {
        std::string path;
        unsigned kind;
    } cases[] = {
        {dir.File("fifo.ini"), S_IFIFO},
        {"/dev/null", S_IFCHR},
    };
    // Each kind is refused for reads and writes alike, and the write must leave the FIFO in place,
    // as the stat below confirms.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        IniFileCheck check;
        EXPECT_EQ(IniCheckFile(c.path, check), kIniUnreadable);
        EXPECT_EQ(check.fault, IniFault::NotRegular);
        EXPECT_EQ(check.kind, c.kind);
        std::string value;
        EXPECT_EQ(IniReadString(c.path, "S", "K", value), kIniUnreadable);
        EXPECT_EQ(IniWriteString(c.path, "S", "K", "v"), kIniUnreadable);
    }
    struct stat st {};
    ASSERT_EQ(stat(dir.File("fifo.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A link to nothing is a link, not a missing file: neither read nor
    // replaced, and it says where it points.
    const std::string link = dir.File("link.ini");
    // Absolute and relative targets both resolve to dir/gone.ini, the relative one against the
    // link's folder, and that resolved path is what check.target reports.
    for (const std::string& target : {dir.File("gone.ini"), std::string("gone.ini")}) {
        SCOPED_TRACE(target);
        std::filesystem::remove(link);
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        IniFileCheck check;
        EXPECT_EQ(IniCheckFile(link, check), kIniUnreadable);
        EXPECT_EQ(check.fault, IniFault::DanglingLink);
        EXPECT_EQ(check.error, ENOENT);
        EXPECT_EQ(check.target, dir.File("gone.ini"));
        // The write leaves the link a link and creates nothing at its target.
        EXPECT_EQ(IniWriteString(link, "S", "K", "v"), kIniUnreadable);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_FALSE(std::filesystem::exists(dir.File("gone.ini")));
    }
}

TEST(IniFile, WritesAndDeletes) {
    enum Kind { kWrite, kSection, kDelete };
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file
        Kind kind;
        const char* section;
        const char* key;
        const char* value;
        int rc;
        const char* after;
    } cases[] = {
        {"creates the file", nullptr, kWrite, "S", "K", "v", kIniOk, "[S]\nK=v\n"},
        {"replaces in place, keeps CRLF", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", kWrite, "a", "X", "5", kIniOk,
         "[A]\r\nx=5\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key ends its section", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", kWrite, "A", "z", "3", kIniOk,
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new section ends the file", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", kWrite, "C", "k", "v w", kIniOk,
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n[C]\r\nk=v w\r\n"},
        {"last line without a break", "[A]\nx=1", kWrite, "A", "y", "2", kIniOk, "[A]\nx=1\ny=2\n"},
        {"first of two sections", "[A]\nx=1\n[a]\nx=2\n", kWrite, "A", "x", "9", kIniOk, "[A]\nx=9\n[a]\nx=2\n"},
        {"comments stay", "; head\n[A]\n;x=old\n  x = 1\n", kWrite, "A", "x", "", kIniOk, "; head\n[A]\n;x=old\nx=\n"},
        {"value written as is", "[A]\n", kWrite, "A", "k", " 'q' ", kIniOk, "[A]\nk= 'q' \n"},
        {"UTF-8 BOM kept", "\xEF\xBB\xBF[A]\nx=1\n", kWrite, "A", "x", "2", kIniOk, "\xEF\xBB\xBF[A]\nx=2\n"},
        {"section replaced whole", "[A]\nx=1\n;c\ny=2\n\n[B]\nz=3\n", kSection, "a", "", "", kIniOk,
         "[A]\na=1\nb=2\n\n[B]\nz=3\n"},
        {"section written into a new file", nullptr, kSection, "S", "", "", kIniOk, "[S]\na=1\nb=2\n"},
        {"deletes the whole section", "[A]\nx=1\n[usb1]\ny=2\n; note\n\n[C]\nz=3\n", kDelete, "USB1", "", "", kIniOk,
         "[A]\nx=1\n[C]\nz=3\n"},
        {"deletes the first of two", "[A]\nx=1\n[a]\nx=2\n", kDelete, "a", "", "", kIniOk, "[a]\nx=2\n"},
        {"delete of a missing section", "[A]\nx=1\n", kDelete, "B", "", "", kIniNotFound, "[A]\nx=1\n"},
        {"delete without a file", nullptr, kDelete, "A", "", "", kIniNotFound, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh folder per case, so the count below sees only this case's file.
        TempDir dir;
        const std::string path = dir.File("t.ini");
        if (c.before) {
            ASSERT_TRUE(WriteFileBytes(path, c.before));
        }
        // A new key goes after its section's last key, before any blank line; a new section goes
        // at the end with the file's line breaks; a rewritten key becomes key=value without its
        // old spacing; IniWriteSection keeps the header and trailing blank line and replaces
        // everything between, comments too; IniDeleteSection removes from the header up to the
        // next one.
        const int rc = c.kind == kWrite     ? IniWriteString(path, c.section, c.key, c.value)
                       : c.kind == kSection ? IniWriteSection(path, c.section, {{"a", "1"}, {"b", "2"}})
                                            : IniDeleteSection(path, c.section);
        EXPECT_EQ(rc, c.rc) << c.name;
        // Where no file existed and the call fails, none may be created.
        if (c.after) {
            EXPECT_EQ(ReadFileText(path), c.after) << c.name;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        }
        // Nothing left beside the file.
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
        // One entry when a file is expected, none otherwise: no temporary file is left beside it.
        EXPECT_EQ(entries, c.after ? 1u : 0u) << c.name;
    }
}

TEST(IniFile, RefusesWhatWouldCorruptTheFile) {
    const std::string kBefore = "[A]\nk=1\n";
    struct Case {
        std::string section, key, value;
        int rc;
    } cases[] = {
        {"A]", "k", "v", kIniBadName},
        {"", "k", "v", kIniBadName},
        {"A\n", "k", "v", kIniBadName},
        {" A", "k", "v", kIniBadName},
        {"A", "", "v", kIniBadName},
        {"A", "k=x", "v", kIniBadName},
        {"A", ";k", "v", kIniBadName},
        {"A", "[k", "v", kIniBadName},
        {"A", "k\r", "v", kIniBadName},
        {"A", "k", "a\nb", kIniBadValue},
        {"A", "k", "a\rb", kIniBadValue},
        {"A", "k", std::string("a\0b", 3), kIniBadValue},
        // What is not UTF-8 would make the whole file unreadable.
        {"A", "k", "Caf\xE9", kIniBadValue},
        {"Caf\xE9", "k", "v", kIniBadName},
        {"A", "\xB4\xF2", "v", kIniBadName},
    };
    TempDir dir;
    const std::string path = dir.File("r.ini");
    ASSERT_TRUE(WriteFileBytes(path, kBefore));
    // Each refusal returns before the file is touched: sections with ']', line breaks, leading
    // spaces or no name, keys with '=', a leading ';' or '[', or a CR, and values with CR, LF, NUL
    // or bytes that are not UTF-8.
    for (const Case& c : cases) {
        EXPECT_EQ(IniWriteString(path, c.section, c.key, c.value), c.rc) << c.section << "/" << c.key;
        EXPECT_EQ(ReadFileText(path), kBefore);
    }

    // IniWriteSection checks every pair first: one bad key or value refuses the whole section and
    // nothing is written.
    EXPECT_EQ(IniWriteSection(path, "A", {{"k", "1"}, {"=", "2"}}), kIniBadName);
    EXPECT_EQ(IniWriteSection(path, "A", {{"k", "1\n[B]"}}), kIniBadValue);
    EXPECT_EQ(ReadFileText(path), kBefore);

    // A file that cannot be decoded is never overwritten.
    const std::string odd("\xFF\xFE[\0A\0]", 7);
    ASSERT_TRUE(WriteFileBytes(path, odd));
    EXPECT_EQ(IniWriteString(path, "A", "k", "v"), kIniUnreadable);
    EXPECT_EQ(IniDeleteSection(path, "A"), kIniUnreadable);
    EXPECT_EQ(ReadFileText(path), odd);

    // Nor is one beyond the size limit, which is not read either.
    const std::string huge = "[A]\nk=" + std::string(kIniMaxFileSize, 'x') + "\n";
    ASSERT_TRUE(WriteFileBytes(path, huge));
    std::string value;
    EXPECT_EQ(IniReadString(path, "A", "k", value), kIniUnreadable);
    EXPECT_EQ(IniWriteString(path, "A", "k", "v"), kIniUnreadable);
    // The file keeps its size, so the refused write changed nothing.
    EXPECT_EQ(std::filesystem::file_size(path), huge.size());

    // A folder that does not exist gives kIniWriteFailed, not kIniNotFound.
    EXPECT_EQ(IniWriteString(dir.File("no/such/dir.ini"), "A", "k", "v"), kIniWriteFailed);
}

TEST(IniFile, KeepsModeAndReplacesAtomically) {
    TempDir dir;
    const std::string path = dir.File("m.ini");
    // umask 0 would let a new file take any mode; it still comes out 0600, and after a chmod to
    // 0640 a write and a delete both keep that mode.
    const mode_t oldMask = umask(0);
    ASSERT_EQ(IniWriteString(path, "Server", "Password", "secret"), kIniOk);
    umask(oldMask);
    EXPECT_EQ(ModeOf(path), 0600u);  // created private whatever the umask

    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(IniWriteString(path, "Server", "Account", "me"), kIniOk);
    EXPECT_EQ(ModeOf(path), 0640u);
    ASSERT_EQ(IniDeleteSection(path, "Server"), kIniOk);
    EXPECT_EQ(ModeOf(path), 0640u);
    if (geteuid() == 0) {  // only root can hand the file to another owner
        ASSERT_EQ(chown(path.c_str(), 4321, 4321), 0);
        ASSERT_EQ(IniWriteString(path, "A", "k", "v"), kIniOk);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4321u);
    }

    // A reader that opened the file before a write still sees the whole old file.
    ASSERT_EQ(IniWriteString(path, "A", "k", "old"), kIniOk);
    const std::string before = ReadFileText(path);
    // Opened on the old file before the write.
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(IniWriteString(path, "A", "k", "new"), kIniOk);
    std::string seen(before.size() + 16, '\0');
    const ssize_t n = read(fd, seen.data(), seen.size());
    close(fd);
    ASSERT_GE(n, 0);
    seen.resize(static_cast<size_t>(n));
    // The reader still gets the old bytes, so the write puts a new file at the path rather than
    // rewriting the bytes the old descriptor reads.
    EXPECT_EQ(seen, before);
    EXPECT_EQ(ReadFileText(path), "[A]\nk=new\n");
}

// A file reached through a link is written where it lies: the link stays, and
// what reads through it sees the write; the target keeps its mode, and its
// folder is left with nothing else in it.
TEST(IniFile, WritesThroughALinkToWhereTheFileLies) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("conf").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("app").c_str(), 0755), 0);
    const std::string target = dir.File("conf/real.ini");
    const std::string link = dir.File("app/Velmorad.ini");
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // made in order: link path, what it names
    } cases[] = {
        {"absolute", {{link, target}}},
        {"relative", {{link, "../conf/real.ini"}}},
        {"chain", {{dir.File("conf/middle.ini"), "real.ini"}, {link, dir.File("conf/middle.ini")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.File("conf"));
        std::filesystem::remove_all(dir.File("app"));
        ASSERT_TRUE(std::filesystem::create_directory(dir.File("conf")));
        ASSERT_TRUE(std::filesystem::create_directory(dir.File("app")));
        ASSERT_TRUE(WriteFileBytes(target, "[Server]\nAccount=a\n"));
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        for (const auto& [from, to] : c.links) ASSERT_EQ(symlink(to.c_str(), from.c_str()), 0);

        // Both writes reach real.ini through the link: relative targets resolve from the link's
        // folder and the chain is followed to its end.
        ASSERT_EQ(IniWriteString(link, "Server", "Account", "b"), kIniOk);
        ASSERT_EQ(IniWriteSection(link, "LPT1", {{"Enable", "1"}}), kIniOk);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(ReadFileText(target), "[Server]\nAccount=b\n[LPT1]\nEnable=1\n");
        EXPECT_EQ(ModeOf(target), 0640u);
        // app must hold only the link: nothing is created beside it.
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.File("app"))) ++entries;
        EXPECT_EQ(entries, 1u);
        // conf holds real.ini plus any middle link, so it counts c.links.size() entries: 1 for
        // absolute and relative, 2 for the chain.
        entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.File("conf"))) ++entries;
        EXPECT_EQ(entries, c.links.size());
    }
}
