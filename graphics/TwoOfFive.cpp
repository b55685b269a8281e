#include "graphics/TwoOfFive.h"

namespace BarcodeLib {
namespace {

// Five widths per digit, '1' wide.
constexpr const char* kTwoOfFive[10] = {
    "00110", "10001", "01001", "11000", "00101", "10100", "01100", "00011", "10010", "01010",
};

// Codabar characters by value, and their seven elements (four bars, three spaces).
constexpr const char kCodabarSet[] = "0123456789-$:/.+ACBD";
constexpr const char* kCodabar[20] = {
    "0000011", "0000110", "0001001", "1100000", "0010010", "1000010", "0100001",
    "0100100", "0110000", "1001000", "0001100", "0011000", "1000101", "1010001",
    "1010100", "0010101", "0011010", "0001011", "0101001", "0001110",
};

// Value of a data character (start/stop letters excluded); -1 when it has none.
int CodabarValue(unsigned char c)
{
    for (int i = 0; i < 16; ++i)
        if (kCodabarSet[i] == c)
            return i;
    return -1;
}

int CodabarLetterValue(char c)
{
    for (int i = 16; i < 20; ++i)
        if (kCodabarSet[i] == c)
            return i;
    return -1;
}

}  // namespace

void Standard2of5Encoder::AddCheckCharacters(const std::string& text, std::string& check)
{
    int sum = 0;
    int weight = 3;
    for (unsigned char c : text) {
        sum = (sum + weight * CheckDigitValue(c)) % 10;
        weight = weight == 3 ? 1 : 3;
    }
    check.assign(1, static_cast<char>('0' + (10 - sum) % 10));
}

void Standard2of5Encoder::Encode(std::string& text, std::string& pattern, bool addCheck)
{
    if (text.empty())
        Fail("[Standard2of5] Invalid text length 0.");
    if (addCheck)
        AppendCheckCharacters(text);
    pattern.clear();
    pattern.reserve(m_strStart.size() + 10 * text.size() + m_strStop.size());
    pattern += m_strStart;
    for (unsigned char c : text) {
        if (!IsDigit(c))
            Fail("[Standard2of5] Only numbers suported.");
        for (const char* w = kTwoOfFive[c - '0']; *w != '\0'; ++w) {
            pattern += *w;
            pattern += '0';
        }
    }
    pattern += m_strStop;
}

void Interleaved2of5Encoder::Encode(std::string& text, std::string& pattern, bool addCheck)
{
    if (text.empty())
        Fail("[Interleaved2of5] Invalid text length 0.");
    if (addCheck)
        AppendCheckCharacters(text);
    pattern.clear();
    pattern.reserve(m_strStart.size() + 5 * text.size() + m_strStop.size());
    pattern += m_strStart;
    for (size_t k = 0; k + 1 < text.size(); k += 2) {
        const unsigned char first = text[k];
        const unsigned char second = text[k + 1];
        if (!IsDigit(first) || !IsDigit(second))
            Fail("[Interleaved2of5] Only numbers suported.");
        for (int i = 0; i < 5; ++i) {
            pattern += kTwoOfFive[first - '0'][i];
            pattern += kTwoOfFive[second - '0'][i];
        }
    }
    pattern += m_strStop;
}

void CodabarEncoder::Encode(std::string& text, std::string& pattern, bool)
{
    pattern.clear();
    pattern.reserve(8 * (text.size() + 2));
    pattern += kCodabar[CodabarLetterValue(m_chStart)];
    for (unsigned char c : text) {
        const int value = CodabarValue(c);
        if (value < 0)
            Fail("[Codabar] The text contains not suported chars.");
        pattern += m_chGap;
        pattern += kCodabar[value];
    }
    pattern += m_chGap;
    pattern += kCodabar[CodabarLetterValue(m_chStop)];
}

}  // namespace BarcodeLib
