#include "label/Encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<char> Bytes(std::initializer_list<int> values) {
    std::vector<char> v;
    for (int b : values) {
        v.push_back(static_cast<char>(b));
    }
    return v;
}

std::vector<uint8_t> Decode(const std::string& text) {
    std::vector<uint8_t> out{0xEE};  // must be emptied
    Base64Decode(text.data(), static_cast<std::ptrdiff_t>(text.size()), out);
    return out;
}

std::vector<uint8_t> U8(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST(Encoding, Utf8ToWide) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"abc", L"abc"},
        {"\xE4\xB8\xAD\xE6\x96\x87", L"\x4E2D\x6587"},
        {"\xF0\x9F\x98\x80", L"\x1F600"},                     // one wchar_t per code point
        {"a\xFF" "b", L"a\xFFFD" "b"},                         // stray byte
        {"\xE4\xB8", L"\xFFFD"},                               // truncated sequence
        {"\xE4\xB8" "A", L"\xFFFD" "A"},                       // the breaking byte starts anew
        {"\xC0\xAF", L"\xFFFD\xFFFD"},                         // overlong lead
        {"\xE0\x80\x80", L"\xFFFD\xFFFD\xFFFD"},               // overlong three-byte form
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},               // encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},     // above U+10FFFF
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},  // the object's length counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
    }
    EXPECT_EQ(Utf8ToWide("abc", -1), L"abc");  // terminator not converted
    EXPECT_EQ(Utf8ToWide(std::string()), L"");
    EXPECT_EQ(Utf8ToWide(nullptr, 5), L"");

    std::vector<wchar_t> out{L'x'};
    EXPECT_FALSE(Utf8ToWideChars("abc", 0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(Utf8ToWideChars(nullptr, -1, out));
    EXPECT_TRUE(Utf8ToWideChars("ab", -1, out));
    EXPECT_EQ(out, (std::vector<wchar_t>{L'a', L'b'}));
}

TEST(Encoding, WideToUtf8) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"abc", "abc"},
        {L"\x4E2D\x6587", "\xE4\xB8\xAD\xE6\x96\x87"},
        {L"\xE9\x7FF\x800\xFFFF", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {L"\x1F600", "\xF0\x9F\x98\x80"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},                // a pair is joined
        {L"a\xD800" "b", "a\xEF\xBF\xBD" "b"},                // lone high surrogate
        {L"\xDC00", "\xEF\xBF\xBD"},                          // lone low surrogate
        {L"\xD800", "\xEF\xBF\xBD"},                          // high surrogate at the end
        {std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
    EXPECT_EQ(WideToUtf8(L"xyz", -1), "xyz");
    EXPECT_EQ(WideToUtf8(nullptr, 3), "");
    std::vector<char> out{'x'};
    EXPECT_FALSE(WideToUtf8Bytes(L"", -1, out));
    EXPECT_TRUE(out.empty());
}

TEST(Encoding, WideToAnsiUsesCodePage936) {
    struct Case {
        std::wstring wide;
        std::vector<char> bytes;
    } cases[] = {
        {L"\x4E2D\x6587", Bytes({0xD6, 0xD0, 0xCE, 0xC4})},
        {L"A\x4E2D" "1", Bytes({'A', 0xD6, 0xD0, '1'})},
        {L"\x20AC", Bytes({0x80})},                               // euro sign
        {L"\x0E01" "a\x1F600", Bytes({'?', 'a', '?'})},           // not in the code page
        {L"\xD800" "b", Bytes({'?', 'b'})},                       // lone surrogate
    };
    for (const auto& c : cases) {
        std::vector<char> out;
        EXPECT_TRUE(WideToAnsi(c.wide.data(), static_cast<std::ptrdiff_t>(c.wide.size()), out));
        EXPECT_EQ(out, c.bytes);
    }
    std::vector<char> out{'x'};
    EXPECT_TRUE(WideToAnsi(L"\x4E2D\x6587", -1, out));
    EXPECT_EQ(out.size(), 4u);  // no terminator
    EXPECT_FALSE(WideToAnsi(L"abc", 0, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(WideToAnsi(nullptr, -1, out));
}

TEST(Encoding, AnsiToWide) {
    struct Case {
        std::vector<char> bytes;
        std::wstring wide;
    } cases[] = {
        {Bytes({0xD6, 0xD0, 0xCE, 0xC4}), L"\x4E2D\x6587"},
        {Bytes({'k', 0xD6, 0xD0}), L"k\x4E2D"},
        {Bytes({'a', 0xD6}), L"a\xFFFD"},  // lead byte cut off at the end
        {Bytes({0xFF, 'z'}), L"\xFFFD" "z"},
    };
    for (const auto& c : cases) {
        std::vector<wchar_t> out;
        EXPECT_TRUE(AnsiToWide(c.bytes.data(), static_cast<std::ptrdiff_t>(c.bytes.size()), out));
        EXPECT_EQ(std::wstring(out.begin(), out.end()), c.wide);
    }
}

TEST(Encoding, BytesToHex) {
    const uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
    EXPECT_EQ(BytesToHex(bytes, 4), "000FA0FF");
    EXPECT_EQ(BytesToHex(bytes, 0), "");
    EXPECT_EQ(BytesToHex(bytes, -5), "");
    EXPECT_EQ(BytesToHex(nullptr, 4), "");
}

TEST(Encoding, Base64DecodesWellFormedText) {
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"TWFu", U8("Man")},
        {"TWE=", U8("Ma")},
        {"TQ==", U8("M")},
        {"TWFu\r\nTWFu", U8("ManMan")},
        {"TWFu\nTQ==\n", U8("ManM")},
        {"", {}},
        {"+/8A", {0xFB, 0xFF, 0x00}},
        {"AAEC/w==", {0x00, 0x01, 0x02, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    }
    std::vector<uint8_t> out;
    Base64Decode("TWFu", -1, out);
    EXPECT_EQ(out, U8("Man"));
}

TEST(Encoding, Base64RejectsMalformedText) {
    const std::string rejected[] = {
        "TWF",        // short final group
        "TWFuT",      // group of one after whole groups
        "TWE",        // missing padding
        "TW-u",       // outside the alphabet
        "TWFu TWFu",  // space
        "TWF\xC3\xA9",
        "T===",       // too much padding
        "TQ=A",       // data after padding
        "TQ==TWFu",   // padding before the last group
        "TQ==\n=",
    };
    for (const auto& text : rejected) {
        EXPECT_TRUE(Decode(text).empty()) << text;
    }
    // The length is honoured: the group's tail beyond it is never read.
    std::vector<uint8_t> out;
    Base64Decode("TWFu", 3, out);
    EXPECT_TRUE(out.empty());
    Base64Decode(nullptr, 4, out);
    EXPECT_TRUE(out.empty());
}
