#include "graphics/Code11Msi.h"

namespace BarcodeLib {
namespace {

constexpr const char* kCode11Unsupported = "[Code11] The text contains not suported chars.";
constexpr const char kCode11StartStop[] = "1011001";
// '0'-'9' then '-', narrow element one module, wide two.
constexpr const char* kCode11[11] = {
    "101011", "1101011", "1001011", "1100101", "1011011", "1101101",
    "1001101", "1010011", "1101001", "110101", "101101",
};

constexpr const char* kPostnet[10] = {
    "11000", "00011", "00101", "00110", "01001", "01010", "01100", "10001", "10010", "10100",
};

int Code11Value(unsigned char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c == '-')
        return 10;
    Fail(kCode11Unsupported);
}

char Code11Char(int value) { return value == 10 ? '-' : static_cast<char>('0' + value); }

// Weighted sum modulo 11, weights 1..maxWeight from the right.
int Code11CheckValue(const std::string& text, int maxWeight)
{
    int sum = 0;
    int weight = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        sum = (sum + weight * Code11Value(static_cast<unsigned char>(*it))) % 11;
        weight = weight == maxWeight ? 1 : weight + 1;
    }
    return sum;
}

}  // namespace

void Code11Encoder::AddCheckCharacters(const std::string& text, std::string& check)
{
    check.clear();
    check += Code11Char(Code11CheckValue(text, 10));
    const std::string withC = text + check;
    if (withC.size() >= 10)
        check += Code11Char(Code11CheckValue(withC, 9));
}

void Code11Encoder::Encode(std::string& text, std::string& pattern, bool addCheck)
{
    if (text.empty())
        Fail("[Code11] Invalid text length 0.");
    if (addCheck)
        AppendCheckCharacters(text);
    pattern.clear();
    pattern += kCode11StartStop;
    pattern += '0';
    for (unsigned char c : text) {
        pattern += kCode11[Code11Value(c)];
        pattern += '0';
    }
    pattern += kCode11StartStop;
}

void MSIPlesseyEncoder::AddCheckCharacters(const std::string& text, std::string& check)
{
    // The odd positions from the right form a number that is doubled and its
    // digits summed. Doubling digit by digit gives the same digit sum (each
    // carry takes 9 from it), without a number that could overflow.
    int sum = 0;
    size_t position = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it, ++position) {
        const int digit = CheckDigitValue(static_cast<unsigned char>(*it));
        if (position % 2 == 1) {
            const int doubled = 2 * digit;
            sum += doubled / 10 + doubled % 10;
        } else {
            sum += digit;
        }
        sum %= 10;
    }
    check.assign(1, static_cast<char>('0' + (10 - sum) % 10));
}

void MSIPlesseyEncoder::Encode(std::string& text, std::string& pattern, bool addCheck)
{
    if (text.empty())
        Fail("[MSIPlessey] Invalid text length .");
    if (addCheck)
        AppendCheckCharacters(text);
    pattern.clear();
    pattern.reserve(12 * text.size() + 7);
    pattern += "110";
    for (unsigned char c : text) {
        if (!IsDigit(c))
            Fail("[MSIPlessey] Only numbers suported.");
        const int digit = c - '0';
        for (int bit = 3; bit >= 0; --bit)
            pattern += (digit >> bit) & 1 ? "110" : "100";
    }
    pattern += "1001";
}

void PostNetEncoder::AddCheckCharacters(const std::string& text, std::string& check)
{
    int sum = 0;
    for (unsigned char c : text)
        sum = (sum + CheckDigitValue(c)) % 10;
    check.assign(1, static_cast<char>('0' + (10 - sum) % 10));
}

void PostNetEncoder::Encode(std::string& text, std::string& pattern, bool addCheck)
{
    constexpr const char* kMessage = "[PostNet] O padrao suporta apenas numeros.";
    if (text.empty())
        Fail("[PostNet] Tamanho de texto invalido 0.");
    // Non-digits get the pattern builder's message, checked before the sum.
    for (unsigned char c : text)
        if (!IsDigit(c))
            Fail(kMessage);
    if (addCheck)
        AppendCheckCharacters(text);
    pattern.clear();
    pattern += '1';
    for (unsigned char c : text)
        pattern += kPostnet[c - '0'];
    pattern += '1';
}

}  // namespace BarcodeLib
