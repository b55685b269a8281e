// Code 11 and MSI Plessey (module patterns) and Postnet (full and half bars).
#pragma once

#include "graphics/BarcodeEncoder.h"

namespace BarcodeLib {

class Code11Encoder : public BarcodeEncoder {
public:
    // C, and K as well for texts of 10 characters or more with C.
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

class MSIPlesseyEncoder : public BarcodeEncoder {
public:
    // Modulo 10 digit, exact for any length.
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

class PostNetEncoder : public BarcodeEncoder {
public:
    // Correction digit.
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

}  // namespace BarcodeLib
