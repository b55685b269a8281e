// EAN-8, EAN-13, UPC-A and UPC-E (module patterns of 67, 95, 95 and 51
// modules). After Encode the text carries its check digit, which is what
// the human-readable digits show.
#pragma once

#include "graphics/BarcodeEncoder.h"

namespace BarcodeLib {

class EANEncoder : public BarcodeEncoder {
protected:
    ~EANEncoder() = default;
};

// Standard check digit: weight 3 on the rightmost character, then 1, 3, ...
char EanCheckDigit(const std::string& digits);

// The L set: the R pattern with bars and spaces exchanged.
void AppendInvertedPattern(std::string& pattern, const char* rPattern);
// The G set: the R pattern back to front.
void AppendReversedPattern(std::string& pattern, const char* rPattern);

class EAN8Encoder : public EANEncoder {
public:
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

class EAN13Encoder : public EANEncoder {
public:
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

// Takes 11 digits (the check digit is added) or 12 (the last one must be
// the right check digit).
class UPCAEncoder : public EANEncoder {
public:
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

// Takes 7 digits: number system 0 or 1 and six digits.
class UPCEEncoder : public EANEncoder {
public:
    // Check digit of the UPC-A expansion.
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

}  // namespace BarcodeLib
