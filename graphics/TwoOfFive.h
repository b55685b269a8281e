// Standard and Interleaved 2 of 5, and Codabar (element patterns).
#pragma once

#include "graphics/BarcodeEncoder.h"

namespace BarcodeLib {

class Standard2of5Encoder : public BarcodeEncoder {
public:
    Standard2of5Encoder() : Standard2of5Encoder("101000", "10001") {}
    // Modulo 10 digit, weights 3, 1, 3, ... from the left.
    void AddCheckCharacters(const std::string& text, std::string& check) override;
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;

protected:
    Standard2of5Encoder(const char* start, const char* stop) : m_strStart(start), m_strStop(stop) {}

    const std::string m_strStart;
    const std::string m_strStop;
};

class Interleaved2of5Encoder : public Standard2of5Encoder {
public:
    Interleaved2of5Encoder() : Standard2of5Encoder("0000", "100") {}
    // Encodes the text in digit pairs; a last unpaired character is left out.
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

class CodabarEncoder : public BarcodeEncoder {
public:
    CodabarEncoder() : m_chGap('0'), m_chStart('A'), m_chStop('B') {}
    // No check character; the text takes no start or stop letters.
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;

protected:
    const char m_chGap;
    const char m_chStart;
    const char m_chStop;
};

}  // namespace BarcodeLib
