// Conversions between UTF-8, wide text and the ANSI code page, plus the byte
// encodings that payloads travel in (Base64 in, upper-case hex out).
//
// Wide text holds one wchar_t per code point (UTF-32). Lengths of wide input
// count wchar_t. A negative length means "up to the terminating NUL", which is
// never converted. None of these functions keeps state; all are safe to call
// from any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// UTF-8 to wide text; malformed sequences become U+FFFD (one per maximal
// ill-formed subsequence). Empty on null or empty input.
std::wstring Utf8ToWide(const std::string& text);
std::wstring Utf8ToWide(const char* text, std::ptrdiff_t length = -1);
// Same into a vector (emptied first, capacity kept); false on null or empty input.
bool Utf8ToWideChars(const char* text, std::ptrdiff_t length, std::vector<wchar_t>& out);

// Wide text to UTF-8; unpaired surrogates and values outside Unicode become
// U+FFFD. A surrogate pair held in two wchar_t is joined into one code point.
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text, std::ptrdiff_t length = -1);
bool WideToUtf8Bytes(const wchar_t* text, std::ptrdiff_t length, std::vector<char>& out);

// Wide text to the ANSI code page (936); '?' for what it cannot represent.
bool WideToAnsi(const wchar_t* text, std::ptrdiff_t length, std::vector<char>& out);
// Whether ANSI code page bytes are ASCII and GBK double-byte characters
// only, as a printer's GBK font holds them: the code page's single byte 0x80
// (the euro sign) is none. Each double-byte character must also pass pair,
// where one is given.
bool IsGbkText(const char* bytes, std::size_t length, bool (*pair)(unsigned char lead, unsigned char trail) = nullptr);
// ANSI code page bytes to wide text; undecodable bytes become U+FFFD.
bool AnsiToWide(const char* text, std::ptrdiff_t length, std::vector<wchar_t>& out);

// Length of wide text in UTF-16 units, as the platform counts characters: a
// code point above U+FFFF takes two.
std::size_t Utf16Length(const std::wstring& text);
// UTF-16 units of one code point.
inline std::size_t Utf16Units(wchar_t c) { return static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1; }

// Two upper-case hex digits per byte; empty for a null pointer or count < 1.
std::string BytesToHex(const void* bytes, std::ptrdiff_t count);

// Standard-alphabet Base64 with '=' padding; CR and LF are skipped. Input that
// is not whole groups of four, has characters outside the alphabet or padding
// anywhere but at the end leaves the output empty.
void Base64Decode(const char* text, std::ptrdiff_t length, std::vector<uint8_t>& out);
