// Code 93 and its full ASCII form (module patterns).
#pragma once

#include "graphics/BarcodeEncoder.h"

namespace BarcodeLib {

// The four shift characters as they are carried inside a text.
constexpr unsigned char kCode93ShiftDollar = 0xB9;   // ($)
constexpr unsigned char kCode93ShiftPercent = 0xB2;  // (%)
constexpr unsigned char kCode93ShiftSlash = 0xB3;    // (/)
constexpr unsigned char kCode93ShiftPlus = 0xA3;     // (+)

class Code93Encoder : public BarcodeEncoder {
public:
    // The C and K check characters.
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

class Code93ExtEncoder : public Code93Encoder {
public:
    // Maps every byte to its full ASCII sequence, then encodes as Code 93.
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

}  // namespace BarcodeLib
