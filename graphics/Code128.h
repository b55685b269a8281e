// Code 128: automatic choice between sets B and C, and one class per fixed
// set (module patterns). The check symbol is always written, inside Encode;
// the caller's text is never extended.
#pragma once

#include "graphics/BarcodeEncoder.h"

#include <vector>

namespace BarcodeLib {

class Code128Encoder : public BarcodeEncoder {
public:
    Code128Encoder() : m_strTermination("11") {}
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;

protected:
    // Writes start, symbols, check symbol, stop and termination.
    void WriteSymbols(int start, const std::vector<int>& values, std::string& pattern) const;

    const std::string m_strTermination;
};

class Code128AEncoder : public Code128Encoder {
public:
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

class Code128BEncoder : public Code128Encoder {
public:
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

class Code128CEncoder : public Code128Encoder {
public:
    void Encode(std::string& text, std::string& pattern, bool addCheck) override;
};

}  // namespace BarcodeLib
