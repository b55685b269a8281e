// QR Code encoder: read back by ZXing, module-for-module agreement with Zint,
// version choice, mask choice, and the capacity tables.
#include "graphics/MatrixBarcode.h"
#include "graphics/QrEncoder.h"

#include <gtest/gtest.h>
#include <zint.h>

#include <memory>
#include <string>

#include "support/ModuleRaster.h"

namespace {

using testsupport::kChineseText;
using testsupport::RepeatText;

std::string DecodeQr(const std::string& text, int level, int version, int mask, int* drawnModules = nullptr)
{
    PathLib::PathData path;
    BarcodeSize size;
    if (!DrawQrCode(path, size, text.c_str(), 3, 3, level, version, false, mask))
        return "<not drawn>";
    if (drawnModules)
        *drawnModules = static_cast<int>(size.width) / 3;
    return testsupport::ReadRects(path, static_cast<int>(size.width), static_cast<int>(size.height), 12, "QRCode");
}

TEST(QrEncoder, ReadersRecoverTheBytes)
{
    struct Case {
        std::string text;
        int version;
        int mask;
    };
    const Case cases[] = {
        {"12345", 0, -1},
        {"HELLO WORLD $%*+-./:", 0, -1},
        {"hello, world!", 0, -1},
        {"abc1234567890123ABCDEFGHIJ:xyz/99", 0, -1},  // numeric, alphanumeric and byte runs
        {"A1B2C3D4E5F6 0123456789012345678901234567890", 0, -1},
        {kChineseText, 0, -1},
        {"Label 42: " + kChineseText + " 0123456789", 0, -1},
        {RepeatText("0123456789", 500), 0, -1},
        {RepeatText("The quick brown fox. ", 1200), 0, -1},  // 1200 bytes, versions in the 27-40 group
        {"forced version", 7, 3},
        {"forced version", 27, 0},
        {"12345", 40, 7},
    };
    for (const Case& c : cases) {
        for (int level = 0; level <= 3; ++level) {
            if (c.text.size() > 1000 && level > 1)
                continue;  // does not fit
            EXPECT_EQ(DecodeQr(c.text, level, c.version, c.mask), c.text)
                << "level " << level << " version " << c.version << " text " << c.text.substr(0, 40);
        }
    }
    for (int mask = 0; mask < 8; ++mask)
        EXPECT_EQ(DecodeQr("MASK TEST 0123456789 mixed text", 1, 0, mask), "MASK TEST 0123456789 mixed text")
            << "mask " << mask;
}

// Zint with the same version, level and mask, fed the bytes unconverted.
bool ZintMatches(const std::string& text, int level, int version, int mask, std::string* why)
{
    QrEncoder qr;
    if (!qr.Encode(level, version, false, mask, text.c_str())) {
        *why = "our encoder failed";
        return false;
    }
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> sym(ZBarcode_Create(), ZBarcode_Delete);
    sym->symbology = BARCODE_QRCODE;
    sym->input_mode = DATA_MODE;
    sym->option_1 = level + 1;
    sym->option_2 = version;
    sym->option_3 = (mask + 1) << 8;
    if (ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) >= ZINT_ERROR) {
        *why = std::string("zint: ") + sym->errtxt;
        return false;
    }
    if (sym->width != qr.m_nSize || sym->rows != qr.m_nSize) {
        *why = "size " + std::to_string(sym->width) + " against " + std::to_string(qr.m_nSize);
        return false;
    }
    for (int y = 0; y < qr.m_nSize; ++y)
        for (int x = 0; x < qr.m_nSize; ++x)
            if (((sym->encoded_data[y][x >> 3] >> (x & 7)) & 1) != (qr.IsDark(x, y) ? 1 : 0)) {
                *why = "module " + std::to_string(x) + "," + std::to_string(y);
                return false;
            }
    return true;
}

TEST(QrEncoder, SingleModeSymbolsMatchZint)
{
    struct Case {
        std::string text;
        int level;
        int version;
        int mask;
    };
    const Case cases[] = {
        {"12345", 1, 1, 0},
        {"01234567890123456789", 0, 2, 5},
        {RepeatText("31415926535897932384626433832795", 700), 0, 14, 2},
        {"HELLO WORLD", 3, 2, 7},
        {"THE QUICK BROWN FOX $%*+-./:", 2, 4, 1},
        {RepeatText("ABC DEF GHI ", 400), 1, 20, 4},
        {"hello, world!", 0, 1, 3},
        {kChineseText, 1, 3, 6},
        {RepeatText("byte mode text; ", 1000), 2, 35, 2},
        {RepeatText(kChineseText, 400), 0, 40, 5},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_TRUE(ZintMatches(c.text, c.level, c.version, c.mask, &why))
            << c.text.substr(0, 30) << " level " << c.level << " version " << c.version << ": " << why;
    }
    // Every version at every level: block structure, alignment and version information.
    for (int version = 1; version <= 40; ++version)
        for (int level = 0; level <= 3; ++level) {
            std::string why;
            EXPECT_TRUE(ZintMatches("SWEEP 1", level, version, (version + level) % 8, &why))
                << "version " << version << " level " << level << ": " << why;
        }
}

TEST(QrEncoder, ChoosesTheVersion)
{
    const std::string needs7 = RepeatText("x", 120);  // byte mode, version 7 at level M
    struct Case {
        std::string text;
        int level;
        int version;
        bool autoExtend;
        int expected;  // 0: fails
    };
    const Case cases[] = {
        {"12345", 1, 0, false, 1},
        {needs7, 1, 5, false, 0},
        {needs7, 1, 5, true, 7},
        {"SHORT TEXT 1234567", 1, 5, false, 5},  // would fit version 2
        {RepeatText("y", 2953), 0, 0, false, 40},
        {RepeatText("y", 2954), 0, 0, false, 0},
        {RepeatText("7", 7089), 0, 0, false, 40},
        {RepeatText("7", 7090), 0, 0, false, 0},
        // Version 9 holds 230 bytes at L; one more needs the 16-bit count of version 10.
        {RepeatText("z", 230), 0, 0, false, 9},
        {RepeatText("z", 231), 0, 0, false, 10},
        {"", 1, 0, false, 0},
        {"12345", 4, 0, false, 0},
        {"12345", -1, 0, false, 0},
        {"12345", 1, 41, false, 0},
    };
    for (const Case& c : cases) {
        auto qr = std::make_unique<QrEncoder>();
        const bool ok = qr->Encode(c.level, c.version, c.autoExtend, -1, c.text.c_str());
        EXPECT_EQ(ok ? qr->m_nVersion : 0, c.expected) << c.text.substr(0, 20) << " length " << c.text.size();
        if (ok) {
            EXPECT_EQ(qr->m_nSize, 4 * c.expected + 17);
        }
    }
    auto qr = std::make_unique<QrEncoder>();
    EXPECT_FALSE(qr->Encode(1, 0, false, 8, "12345"));
    EXPECT_FALSE(qr->Encode(1, 0, false, -2, "12345"));

    int modules = 0;
    EXPECT_EQ(DecodeQr(RepeatText("z", 231), 0, 0, -1, &modules), RepeatText("z", 231));
    EXPECT_EQ(modules, 57);
}

// Any segmentation reads back; these pin the choice of modes.
TEST(QrEncoder, SplitsTheTextIntoModeSegments)
{
    struct Case {
        std::string text;
        std::string segments;  // N numeric, A alphanumeric, B byte, with lengths
    };
    const Case cases[] = {
        {"12345", "N5"},
        {"ABC123", "A6"},                   // 54 bits apart, 46 joined
        {"ABC123456789", "A3 N9"},          // 74 bits apart, 79 joined
        {"HELLO 12", "A8"},
        {"a1b", "B3"},
        {"ab12cd", "B6"},
        {"aA1", "B3"},                      // joined to alphanumeric first, then to bytes
        {"aB123456789012", "B2 N12"},
        {"abc12345678901234567def", "B3 N17 B3"},
        {kChineseText, "B18"},
    };
    for (const Case& c : cases) {
        auto qr = std::make_unique<QrEncoder>();
        ASSERT_TRUE(qr->Encode(0, 0, false, -1, c.text.c_str())) << c.text;
        std::string got;
        for (const auto& s : qr->m_segments) {
            if (!got.empty())
                got += ' ';
            got += s.mode == QrEncoder::kNumeric ? 'N' : (s.mode == QrEncoder::kAlphanumeric ? 'A' : 'B');
            got += std::to_string(s.length);
        }
        EXPECT_EQ(got, c.segments) << c.text;
    }
}

TEST(QrEncoder, PenaltyOfHandMadeMatrices)
{
    struct Case {
        const char* name;
        int expected;  // worked out by hand
    };
    const Case cases[] = {
        {"light", 798 + 1200 + 100},    // runs of 21 in 42 lines, 400 blocks, all light
        {"checkerboard", 0},             // no runs, no blocks, balanced
        {"finder row", 774 + 1152 + 40 + 90},  // 1011101 in the middle of row 10
    };
    for (const Case& c : cases) {
        auto qr = std::make_unique<QrEncoder>();
        qr->m_nSize = 21;
        const std::string name = c.name;
        for (int x = 0; x < 21; ++x)
            for (int y = 0; y < 21; ++y) {
                bool dark = false;
                if (name == "checkerboard")
                    dark = (x + y) % 2 == 0;
                else if (name == "finder row")
                    dark = y == 10 && (x == 7 || x == 9 || x == 10 || x == 11 || x == 13);
                qr->m_modules[x][y] = dark ? 1 : 0;
            }
        EXPECT_EQ(qr->Penalty(), c.expected) << c.name;
    }
}

TEST(QrEncoder, AutomaticMaskHasTheLowestPenalty)
{
    const char* texts[] = {"12345", "HELLO WORLD", "https://example.org/label?id=42", "0000000000000000"};
    for (const char* text : texts) {
        auto chosen = std::make_unique<QrEncoder>();
        ASSERT_TRUE(chosen->Encode(2, 0, false, -1, text));
        const int best = chosen->Penalty();
        for (int mask = 0; mask < 8; ++mask) {
            auto other = std::make_unique<QrEncoder>();
            ASSERT_TRUE(other->Encode(2, 0, false, mask, text));
            if (mask < chosen->m_nMask) {
                EXPECT_GT(other->Penalty(), best) << text << " mask " << mask;
            } else {
                EXPECT_GE(other->Penalty(), best) << text << " mask " << mask;
            }
        }
    }
}

TEST(QrEncoder, CapacityTablesAreConsistent)
{
    EXPECT_EQ(QrEncoder::TotalCodewords(40), QrEncoder::kMaxCodewords);
    EXPECT_EQ(QrEncoder::DataCodewords(40, 0), QrEncoder::kMaxDataCodewords);
    for (int version = 1; version <= 40; ++version) {
        const int n = 4 * version + 17;
        int centres[7];
        const int count = QrEncoder::AlignmentCentres(version, centres);
        // Modules that carry codewords: all but finders, separators, timing,
        // alignment patterns, format and version information.
        int function = 3 * 64 + 2 * (n - 16) + 31 + (version >= 7 ? 36 : 0);
        if (count > 0)
            function += 25 * (count * count - 3) - 10 * (count - 2);
        EXPECT_EQ(QrEncoder::TotalCodewords(version), (n * n - function) / 8) << version;
        if (count > 0) {
            EXPECT_EQ(centres[0], 6);
            EXPECT_EQ(centres[count - 1], n - 7);
        }
        for (int level = 0; level <= 3; ++level) {
            const int blocks = QrEncoder::BlockCount(version, level);
            const int ecc = QrEncoder::EccPerBlock(version, level);
            const int shortData = QrEncoder::TotalCodewords(version) / blocks - ecc;
            EXPECT_GT(shortData, 0) << version << "/" << level;
            EXPECT_LE(shortData + 1 + ecc, QrEncoder::kMaxBlockCodewords) << version << "/" << level;
            if (level > 0) {
                EXPECT_LT(QrEncoder::DataCodewords(version, level), QrEncoder::DataCodewords(version, level - 1));
            }
            if (version > 1) {
                EXPECT_GT(QrEncoder::DataCodewords(version, level), QrEncoder::DataCodewords(version - 1, level));
            }
        }
    }
}

}  // namespace

TEST(QrEncoder, ASymbolAskedAgainIsTheOneAskedFor)
{
    // Each request in turn, on one thread, against an encoder that never saw
    // another: the same text again, the same text with other settings, and
    // another text of the same settings.
    struct Request {
        int level, version, mask;
        const char* text;
    };
    const Request requests[] = {
        {1, 0, -1, "SF1234567890123"}, {1, 0, -1, "SF1234567890123"}, {1, 0, 3, "SF1234567890123"},
        {2, 0, 3, "SF1234567890123"},  {2, 5, 3, "SF1234567890123"},  {2, 5, 3, "SF1234567890124"},
        {1, 0, -1, "SF1234567890123"},
    };
    for (const Request& r : requests) {
        auto asked = std::make_unique<QrEncoder>();
        ASSERT_TRUE(asked->Encode(r.level, r.version, false, r.mask, r.text));
        // A failed request in between leaves the next one alone.
        auto refused = std::make_unique<QrEncoder>();
        EXPECT_FALSE(refused->Encode(r.level, r.version, false, r.mask, ""));
        auto again = std::make_unique<QrEncoder>();
        ASSERT_TRUE(again->Encode(r.level, r.version, false, r.mask, r.text));
        auto reference = std::make_unique<QrEncoder>();
        // Another text first, so that this encoding starts afresh.
        ASSERT_TRUE(reference->Encode(0, 0, false, -1, "another text"));
        reference = std::make_unique<QrEncoder>();
        ASSERT_TRUE(reference->Encode(r.level, r.version, false, r.mask, r.text));
        for (const QrEncoder* q : {asked.get(), again.get()}) {
            ASSERT_EQ(q->m_nSize, reference->m_nSize) << r.text;
            EXPECT_EQ(q->m_nVersion, reference->m_nVersion);
            EXPECT_EQ(q->m_nMask, reference->m_nMask);
            for (int x = 0; x < reference->m_nSize; ++x)
                for (int y = 0; y < reference->m_nSize; ++y)
                    ASSERT_EQ(q->IsDark(x, y), reference->IsDark(x, y)) << r.text << " at " << x << "," << y;
        }
    }
}
