// Linear barcode encoders: check characters, pattern sizes, rejected texts,
// and module-by-module agreement with Zint for the symbologies no reader here
// decodes.
#include "graphics/Code11Msi.h"
#include "graphics/Code128.h"
#include "graphics/Code39.h"
#include "graphics/Code93.h"
#include "graphics/EanUpc.h"
#include "graphics/TwoOfFive.h"

#include <gtest/gtest.h>
#include <zint.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using EncodeFn = std::function<void(std::string&, std::string&, bool)>;

template <class E>
EncodeFn Make()
{
    return [](std::string& text, std::string& pattern, bool addCheck) {
        E encoder;
        encoder.Encode(text, pattern, addCheck);
    };
}

EncodeFn EncoderFor(const std::string& name)
{
    if (name == "Code39") return Make<BarcodeLib::Code39Encoder>();
    if (name == "Code39Ext") return Make<BarcodeLib::Code39ExtEncoder>();
    if (name == "Code93") return Make<BarcodeLib::Code93Encoder>();
    if (name == "Code93Ext") return Make<BarcodeLib::Code93ExtEncoder>();
    if (name == "Code128") return Make<BarcodeLib::Code128Encoder>();
    if (name == "Code128A") return Make<BarcodeLib::Code128AEncoder>();
    if (name == "Code128B") return Make<BarcodeLib::Code128BEncoder>();
    if (name == "Code128C") return Make<BarcodeLib::Code128CEncoder>();
    if (name == "EAN8") return Make<BarcodeLib::EAN8Encoder>();
    if (name == "EAN13") return Make<BarcodeLib::EAN13Encoder>();
    if (name == "UPCA") return Make<BarcodeLib::UPCAEncoder>();
    if (name == "UPCE") return Make<BarcodeLib::UPCEEncoder>();
    if (name == "Std25") return Make<BarcodeLib::Standard2of5Encoder>();
    if (name == "I25") return Make<BarcodeLib::Interleaved2of5Encoder>();
    if (name == "Codabar") return Make<BarcodeLib::CodabarEncoder>();
    if (name == "Code11") return Make<BarcodeLib::Code11Encoder>();
    if (name == "MSI") return Make<BarcodeLib::MSIPlesseyEncoder>();
    if (name == "Postnet") return Make<BarcodeLib::PostNetEncoder>();
    return nullptr;
}

// Runs the encoder with check characters; returns the message it threw, or "".
std::string EncodeWith(const std::string& name, std::string& text, std::string& pattern)
{
    const EncodeFn encode = EncoderFor(name);
    if (!encode)
        return "no such encoder";
    try {
        encode(text, pattern, true);
    } catch (const char* message) {
        return message;
    }
    return "";
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

struct EncodeCase {
    const char* encoder;
    std::string input;
    std::string text;  // the text after Encode
    size_t length;     // pattern length
    std::string error; // expected message; empty for success
};

TEST(LinearEncoders, ChecksLengthsAndMessages)
{
    const std::string kC39 = "[Code39] The text contains unsuported chars.";
    const std::string kC93 = "[Code93] The text contains unsuported chars.";
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";
    const EncodeCase cases[] = {
        {"Code39", "CODE39", "CODE39W", 89, ""},
        {"Code39", "code39", "", 0, kC39},
        {"Code39", "", "", 0, "[Code39] Invalid text length 0."},
        {"Code39", "%", "%%", 39, ""},  // value 42 as check character
        {"Code39Ext", "code39", "code39", 9 + 11 * 10 + 10, ""},  // +C+O+D+E39 and check
        {"Code39Ext", chinese, "", 0, kC39},
        {"Code39Ext", Bytes({'A', 0xFF}), "", 0, kC39},
        {"Code39Ext", "", "", 0, "[Code39] Invalid text length 0."},
        {"Code93", "TEST93", "TEST93+6", 91, ""},
        {"Code93", "CJI", Bytes({'C', 'J', 'I', 0xB3, 0xB3}), 9 * 7 + 1, ""},  // checks 45, 45
        {"Code93", "DJG", Bytes({'D', 'J', 'G', 0xA3, 0xA3}), 9 * 7 + 1, ""},  // checks 46, 46
        {"Code93", "a", "", 0, kC93},
        {"Code93", "", "", 0, "[Code93] Invalid text length 0."},
        {"Code93", Bytes({0xB9, 'A'}), Bytes({0xB9, 'A', '2', 'A'}), 9 * 6 + 1, ""},
        {"Code93Ext", "a", "a", 9 * 6 + 1, ""},
        {"Code93Ext", chinese, "", 0, kC93},
        {"Code93Ext", Bytes({0x80}), "", 0, kC93},
        {"Code128", "123456", "123456", 11 * 5 + 13, ""},
        {"Code128", "A12B", "A12B", 11 * 7 + 13, ""},
        {"Code128", "1", "1", 11 * 3 + 13, ""},
        {"Code128", "", "", 0, "[Code128] Invalid text length 0."},
        {"Code128", chinese, "", 0, "[Code128] The text contains not suported chars."},
        {"Code128", "A\tB", "", 0, "[Code128] The text contains not suported chars."},
        {"Code128", Bytes({'1', '2', 0x80}), "", 0, "[Code128] The text contains not suported chars."},
        {"Code128A", "A\tB", "A\tB", 68, ""},
        {"Code128A", "a", "", 0, "[Code128A] The text contains not suported chars."},
        {"Code128A", chinese, "", 0, "[Code128A] The text contains not suported chars."},
        {"Code128A", "", "", 0, "[Code128A] Invalid text length."},
        {"Code128B", "ABC", "ABC", 68, ""},
        {"Code128B", Bytes({'a', 127}), Bytes({'a', 127}), 57, ""},
        {"Code128B", "A\tB", "", 0, "[Code128B] The text contains not suported chars."},
        {"Code128B", chinese, "", 0, "[Code128B] The text contains not suported chars."},
        {"Code128C", "123456", "123456", 68, ""},
        {"Code128C", "12345", "", 0, "[Code128C] Invalid text length."},
        {"Code128C", "12a4", "", 0, "[Code128C] The text contains not suported chars."},
        {"EAN8", "9638507", "96385074", 67, ""},
        {"EAN8", "96385074", "", 0, "[EAN8] Invalid text length not equal 7."},
        {"EAN8", "963850x", "", 0, "Invalid number"},
        {"EAN13", "590123412345", "5901234123457", 95, ""},
        {"EAN13", "5901234123457", "", 0, "[EAN13] Invalid text length ."},
        {"UPCA", "03600029145", "036000291452", 95, ""},
        {"UPCA", "036000291452", "036000291452", 95, ""},
        {"UPCA", "036000291459", "", 0, "[UPCA] Invalid check digit."},
        {"UPCA", "0360002914", "", 0, "[UPCA] Invalid text length."},
        {"UPCE", "0425261", "04252614", 51, ""},
        {"UPCE", "1425261", "14252611", 51, ""},
        {"UPCE", "042526x", "", 0, "[UPCE] Invalid char."},
        {"UPCE", "0A25261", "", 0, "Invalid number"},
        {"UPCE", "2425261", "", 0, "[UPCE] Invalid number system."},
        {"UPCE", "9425261", "", 0, "[UPCE] Invalid number system."},
        {"UPCE", "042526", "", 0, "[UPCE] Invalid text length ."},
        {"Std25", "123", "1236", 51, ""},
        {"Std25", "12a", "", 0, "Invalid number"},
        {"Std25", "", "", 0, "[Standard2of5] Invalid text length 0."},
        {"I25", "123", "1236", 4 + 20 + 3, ""},
        {"I25", "1234", "12342", 4 + 20 + 3, ""},  // the check digit stays unpaired
        {"I25", "", "", 0, "[Interleaved2of5] Invalid text length 0."},
        {"Codabar", "", "", 15, ""},
        {"Codabar", "31117013206375", "31117013206375", 127, ""},
        {"Codabar", "A123B", "", 0, "[Codabar] The text contains not suported chars."},
        {"Code11", "123-45", "123-455", 70, ""},
        {"Code11", "12345678", "12345678-", 0, ""},
        {"Code11", "123456789", "12345678903", 0, ""},
        {"Code11", "", "", 0, "[Code11] Invalid text length 0."},
        {"Code11", "12a", "", 0, "[Code11] The text contains not suported chars."},
        {"MSI", "1234567", "12345674", 3 + 8 * 12 + 4, ""},
        {"MSI", "", "", 0, "[MSIPlessey] Invalid text length ."},
        {"MSI", "12x4", "", 0, "Invalid number"},
        // 40 nines: the odd-position number is far beyond 64 bits.
        {"MSI", std::string(40, '9'), std::string(40, '9') + "0", 3 + 41 * 12 + 4, ""},
        {"MSI", std::string(21, '9'), std::string(21, '9') + "1", 3 + 22 * 12 + 4, ""},
        {"Postnet", "12345", "123455", 32, ""},
        {"Postnet", "55", "550", 17, ""},
        {"Postnet", "123-4", "", 0, "[PostNet] O padrao suporta apenas numeros."},
        {"Postnet", "", "", 0, "[PostNet] Tamanho de texto invalido 0."},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " \"" + c.input + "\"");
        std::string text = c.input;
        std::string pattern;
        EXPECT_EQ(EncodeWith(c.encoder, text, pattern), c.error);
        if (!c.error.empty())
            continue;
        EXPECT_EQ(text, c.text);
        if (c.length != 0) {
            EXPECT_EQ(pattern.size(), c.length);
        }
        EXPECT_EQ(pattern.find_first_not_of("01"), std::string::npos);
    }
}

// Exact patterns of the cases the symbologies' own examples fix.
TEST(LinearEncoders, KnownPatterns)
{
    struct Case {
        const char* encoder;
        const char* input;
        std::string pattern;
    } cases[] = {
        // Start B, A, B, C, check value 1, stop, termination.
        {"Code128B", "ABC",
         "11010010000" "10100011000" "10001011000" "10001000110" "11001101100" "1100011101011"},
        // Start C, 12, 34, 56, check value 44.
        {"Code128", "123456",
         "11010011100" "10110011100" "10001011000" "11100010110" "10001101110" "1100011101011"},
        // Start B, A, Code C, 12, Code B, B, check value 14.
        {"Code128", "A12B",
         "11010010000" "10100011000" "10111011110" "10110011100" "10111101110" "10001011000"
         "10011001110" "1100011101011"},
        // Leading 5 selects LGGLLG.
        {"EAN13", "590123412345",
         "101" "0001011" "0100111" "0110011" "0010011" "0111101" "0011101" "01010"
         "1100110" "1101100" "1000010" "1011100" "1001110" "1000100" "101"},
        {"Postnet", "12345", "1" "00011" "00101" "00110" "01001" "01010" "01010" "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " " + c.input);
        std::string text = c.input;
        std::string pattern;
        ASSERT_EQ(EncodeWith(c.encoder, text, pattern), "");
        EXPECT_EQ(pattern, c.pattern);
    }
}

// --- Zint reference -------------------------------------------------------

struct ZintDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// Zint's first row as '0'/'1' modules; empty when Zint refuses the data.
std::string ZintRow(int symbology, const std::string& data, int option2, int row = 0)
{
    std::unique_ptr<zint_symbol, ZintDeleter> symbol(ZBarcode_Create());
    symbol->symbology = symbology;
    symbol->option_2 = option2;
    const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int>(data.size()));
    if (rc >= ZINT_ERROR)
        return "";
    std::string modules;
    for (int x = 0; x < symbol->width; ++x)
        modules += (symbol->encoded_data[row][x >> 3] >> (x & 7)) & 1 ? '1' : '0';
    return modules;
}

// An element pattern as modules, narrow 1 and wide 3 (Zint's ratio).
std::string ElementsToModules(const std::string& elements)
{
    std::string modules;
    for (size_t i = 0; i < elements.size(); ++i)
        modules.append(elements[i] == '1' ? 3 : 1, i % 2 == 0 ? '1' : '0');
    return modules;
}

// Zint's Postnet as full ('1') and half ('0') bars.
std::string ZintPostnet(const std::string& data)
{
    const std::string top = ZintRow(BARCODE_POSTNET, data, 0, 0);
    const std::string all = ZintRow(BARCODE_POSTNET, data, 0, 1);
    std::string bars;
    for (size_t x = 0; x < all.size(); x += 2)
        bars += top[x];
    return bars;
}

TEST(LinearEncoders, MatchZintModuleByModule)
{
    struct Case {
        const char* encoder;
        const char* input;
    } cases[] = {
        {"Std25", "123"},       {"Std25", "1234567890"}, {"Std25", "0"},
        {"Code11", "123-45"},   {"Code11", "12345678"},  {"Code11", "123456789"},
        {"Code11", "0-0-0-0-0-0-0-0"},
        {"MSI", "1234567"},     {"MSI", "0"},            {"MSI", "99999999999999999999"},
        {"Postnet", "12345"},   {"Postnet", "555551237"}, {"Postnet", "12345678901"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " " + c.input);
        std::string text = c.input;
        std::string pattern;
        ASSERT_EQ(EncodeWith(c.encoder, text, pattern), "");
        const std::string name = c.encoder;
        // Zint is given our text with our check characters, check digits off.
        if (name == "Std25")
            EXPECT_EQ(ElementsToModules(pattern), ZintRow(BARCODE_C25IND, text, 0));
        else if (name == "Code11")
            EXPECT_EQ(pattern, ZintRow(BARCODE_CODE11, text, 2));
        else if (name == "MSI")
            EXPECT_EQ(pattern, ZintRow(BARCODE_MSI_PLESSEY, text, 0));
        else  // Zint adds the correction digit itself.
            EXPECT_EQ(pattern, ZintPostnet(c.input));
    }
}

}  // namespace
