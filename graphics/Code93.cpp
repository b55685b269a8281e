#include "graphics/Code93.h"

namespace BarcodeLib {
namespace {

constexpr const char* kUnsupported = "[Code93] The text contains unsuported chars.";
constexpr const char kStartStop[] = "101011110";

// Characters in value order; the last four are the shift characters.
constexpr const unsigned char kCharset[47] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F',
    'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
    'W', 'X', 'Y', 'Z', '-', '.', ' ', '$', '/', '+', '%',
    kCode93ShiftDollar, kCode93ShiftPercent, kCode93ShiftSlash, kCode93ShiftPlus,
};

constexpr const char* kPatterns[47] = {
    "100010100", "101001000", "101000100", "101000010", "100101000", "100100100", "100100010",
    "101010000", "100010010", "100001010", "110101000", "110100100", "110100010", "110010100",
    "110010010", "110001010", "101101000", "101100100", "101100010", "100110100", "100011010",
    "101011000", "101001100", "101000110", "100101100", "100010110", "110110100", "110110010",
    "110101100", "110100110", "110010110", "110011010", "101101100", "101100110", "100110110",
    "100111010", "100101110", "111010100", "111010010", "111001010", "101101110", "101110110",
    "110101110", "100100110", "111011010", "111010110", "100110010",
};

int Value(unsigned char c)
{
    for (int i = 0; i < 47; ++i)
        if (kCharset[i] == c)
            return i;
    return -1;
}

// Weighted sum modulo 47, weights 1..maxWeight from the right.
int CheckValue(const std::string& text, int maxWeight)
{
    int sum = 0;
    int weight = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        const int value = Value(static_cast<unsigned char>(*it));
        if (value < 0)
            Fail(kUnsupported);
        sum = (sum + value * weight) % 47;
        weight = weight == maxWeight ? 1 : weight + 1;
    }
    return sum;
}

unsigned char ShiftByte(char shift)
{
    switch (shift) {
    case '$': return kCode93ShiftDollar;
    case '%': return kCode93ShiftPercent;
    case '/': return kCode93ShiftSlash;
    default: return kCode93ShiftPlus;
    }
}

}  // namespace

void Code93Encoder::AddCheckCharacters(const std::string& text, std::string& check)
{
    check.clear();
    const int c = CheckValue(text, 20);
    check += static_cast<char>(kCharset[c]);
    const int k = CheckValue(text + check, 15);
    check += static_cast<char>(kCharset[k]);
}

void Code93Encoder::Encode(std::string& text, std::string& pattern, bool addCheck)
{
    if (text.empty())
        Fail("[Code93] Invalid text length 0.");
    if (addCheck)
        AppendCheckCharacters(text);
    pattern.clear();
    pattern += kStartStop;
    for (unsigned char c : text) {
        const int value = Value(c);
        if (value < 0)
            Fail(kUnsupported);
        pattern += kPatterns[value];
    }
    pattern += kStartStop;
    pattern += '1';
}

void Code93ExtEncoder::Encode(std::string& text, std::string& pattern, bool addCheck)
{
    std::string mapped;
    mapped.reserve(text.size() * 2);
    for (unsigned char c : text) {
        const char* sequence = FullAsciiSequence(c);
        if (sequence == nullptr)
            Fail(kUnsupported);
        if (sequence[1] == '\0') {
            mapped += sequence[0];
        } else {
            mapped += static_cast<char>(ShiftByte(sequence[0]));
            mapped += sequence[1];
        }
    }
    Code93Encoder::Encode(mapped, pattern, addCheck);
}

}  // namespace BarcodeLib
