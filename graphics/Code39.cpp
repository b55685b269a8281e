#include "graphics/Code39.h"

#include <cstring>

namespace BarcodeLib {
namespace {

constexpr const char* kUnsupported = "[Code39] The text contains unsuported chars.";
constexpr const char kStartStop[] = "010010100";

// Characters in value order, and their nine elements (five bars, four spaces).
constexpr const char kCharset[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
constexpr const char* kPatterns[43] = {
    "000110100", "100100001", "001100001", "101100000", "000110001", "100110000", "001110000",
    "000100101", "100100100", "001100100", "100001001", "001001001", "101001000", "000011001",
    "100011000", "001011000", "000001101", "100001100", "001001100", "000011100", "100000011",
    "001000011", "101000010", "000010011", "100010010", "001010010", "000000111", "100000110",
    "001000110", "000010110", "110000001", "011000001", "111000000", "010010001", "110010000",
    "011010000", "010000101", "110000100", "011000100", "010101000", "010100010", "010001010",
    "000101010",
};

int Value(unsigned char c)
{
    if (c == '\0')
        return -1;
    const char* found = std::strchr(kCharset, c);
    return found ? static_cast<int>(found - kCharset) : -1;
}

}  // namespace

void Code39Encoder::AddCheckCharacters(const std::string& text, std::string& check)
{
    check.clear();
    int sum = 0;
    for (unsigned char c : text) {
        const int value = Value(c);
        if (value < 0)
            Fail(kUnsupported);
        sum = (sum + value) % 43;
    }
    check += kCharset[sum];
}

void Code39Encoder::Encode(std::string& text, std::string& pattern, bool addCheck)
{
    if (text.empty())
        Fail("[Code39] Invalid text length 0.");
    if (addCheck)
        AppendCheckCharacters(text);
    pattern.clear();
    pattern += kStartStop;
    for (unsigned char c : text) {
        const int value = Value(c);
        if (value < 0)
            Fail(kUnsupported);
        pattern += '0';
        pattern += kPatterns[value];
    }
    pattern += '0';
    pattern += kStartStop;
}

void Code39ExtEncoder::Encode(std::string& text, std::string& pattern, bool addCheck)
{
    std::string mapped;
    mapped.reserve(text.size() * 2);
    for (unsigned char c : text) {
        const char* sequence = FullAsciiSequence(c);
        if (sequence == nullptr)
            Fail(kUnsupported);
        mapped += sequence;
    }
    Code39Encoder::Encode(mapped, pattern, addCheck);
}

}  // namespace BarcodeLib
