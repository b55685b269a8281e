// Linear barcode encoders: each turns a data text into a pattern text of
// '0' and '1' characters that the linear barcode layouts draw.
//
// Three pattern conventions, fixed per symbology:
//  - module pattern: one character per module, '1' bar, '0' space;
//  - element pattern: elements alternate bar, space, ... from a bar at
//    index 0, '1' wide, '0' narrow;
//  - Postnet pattern: one character per bar, '1' full, '0' half height.
//
// A bad text is reported by throwing a pointer to a constant message text;
// the drawing functions catch it and give up the symbol.
#pragma once

#include <string>

namespace BarcodeLib {

class BarcodeEncoder {
public:
    // Writes into check the check characters of text (only those).
    virtual void AddCheckCharacters(const std::string& text, std::string& check);
    // Validates text, appends the check characters to it when addCheck is
    // set, and writes the whole symbol into pattern.
    virtual void Encode(std::string& text, std::string& pattern, bool addCheck) = 0;

protected:
    // Encoders are short-lived stack objects, never deleted through the base.
    ~BarcodeEncoder() = default;
    // Appends to text the check characters AddCheckCharacters gives for it.
    void AppendCheckCharacters(std::string& text);
};

// Throws the message the encoders report a bad text with.
[[noreturn]] void Fail(const char* message);

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Value of a digit for a check digit computation; "Invalid number" otherwise.
int CheckDigitValue(unsigned char c);

// Appends a run-length pattern ("2122...", bar first) as modules.
void AppendWidths(std::string& pattern, const char* widths);

// Full ASCII sequence of a byte 1-127 as Code 39 and Code 93 share it: one
// character, or a shift letter ('$', '%', '/', '+') and a character. Null for
// 0 and for bytes of 128 or more, which have none.
const char* FullAsciiSequence(unsigned char c);

}  // namespace BarcodeLib
