#include "graphics/BarcodeEncoder.h"

namespace BarcodeLib {

void BarcodeEncoder::AddCheckCharacters(const std::string&, std::string& check)
{
    check.clear();
}

void Fail(const char* message)
{
    throw message;
}

int CheckDigitValue(unsigned char c)
{
    if (!IsDigit(c))
        Fail("Invalid number");
    return c - '0';
}

void AppendWidths(std::string& pattern, const char* widths)
{
    char module = '1';
    for (const char* w = widths; *w != '\0'; ++w) {
        pattern.append(static_cast<size_t>(*w - '0'), module);
        module = module == '1' ? '0' : '1';
    }
}

}  // namespace BarcodeLib
