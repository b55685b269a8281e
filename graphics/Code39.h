// Code 39 and its full ASCII form (element patterns).
#pragma once

#include "graphics/BarcodeEncoder.h"

namespace BarcodeLib {

class Code39Encoder : public BarcodeEncoder {
public:
    // Modulo 43 check character.
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

class Code39ExtEncoder : public Code39Encoder {
public:
    // Maps every byte to its full ASCII sequence, then encodes as Code 39.
    // The caller's text is left as it was.
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

}  // namespace BarcodeLib
