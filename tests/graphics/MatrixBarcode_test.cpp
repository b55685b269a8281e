// Two-dimensional barcode dispatch and the Data Matrix drawing: read back by
// ZXing, orientation, module sizes, failures, and drawing from many threads.
#include "graphics/MatrixBarcode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/ModuleRaster.h"

namespace {

// Allocations on this thread through operator new fail once this many have
// succeeded; -1 lets all through.
thread_local long t_allocationsLeft = -1;

}  // namespace

void* operator new(std::size_t size)
{
    if (t_allocationsLeft == 0)
        throw std::bad_alloc();
    if (t_allocationsLeft > 0)
        --t_allocationsLeft;
    if (void* p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using testsupport::kChineseText;
using testsupport::RepeatText;

std::string ReadBack(const PathLib::PathData& path, const BarcodeSize& size, const char* format, int scale)
{
    return testsupport::ReadRects(path, static_cast<int>(size.width), static_cast<int>(size.height), 4 * scale, format,
                                  1);
}

// One path node per module, for comparing drawings.
std::string Modules(const PathLib::PathData& path)
{
    std::string out;
    for (const auto& node : path.m_nodes) {
        const auto& r = static_cast<const PathLib::PathNodeRect&>(*node);
        out += std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) + ";";
    }
    return out;
}

TEST(MatrixBarcode, DispatchesByExactName)
{
    struct Case {
        const char* name;
        bool drawn;
        const char* format;
    };
    const Case cases[] = {
        {"QR Code", true, "QRCode"},
        {"PDF 417", true, "PDF417"},
        {"Data Matrix", true, "DataMatrix"},
        {"qr code", false, ""},
        {"QRCode", false, ""},
        {"PDF417", false, ""},
        {"Data Matrix ", false, ""},
        {"data matrix", false, ""},
        {"", false, ""},
    };
    const char* text = "Velmora 2D 0123456789";
    for (const Case& c : cases) {
        PathLib::PathData path;
        path.AddRect(100, 100, 1, 1);
        BarcodeSize size{-1, -2};
        const bool drawn = DrawMatrixBarcode(path, size, c.name, text, 2, 2, 1, 0, false, -1);
        EXPECT_EQ(drawn, c.drawn) << c.name;
        if (!drawn) {
            EXPECT_EQ(path.m_nodes.size(), 1u) << c.name;
            EXPECT_EQ(size.width, -1) << c.name;
            EXPECT_EQ(size.height, -2) << c.name;
            continue;
        }
        for (const auto& node : path.m_nodes) {
            ASSERT_EQ(node->m_nType, PathLib::kRect) << c.name;
            const auto& r = static_cast<const PathLib::PathNodeRect&>(*node);
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= size.width && r.y + r.height <= size.height)
                << c.name;  // the earlier node is gone and nothing lies outside the symbol
        }
        if (std::string(c.name) != "PDF 417") {  // rows of one module height are for a canvas, not a reader
            EXPECT_EQ(ReadBack(path, size, c.format, 2), text) << c.name;
        }
    }
    PathLib::PathData path;
    BarcodeSize size;
    EXPECT_FALSE(DrawMatrixBarcode(path, size, nullptr, "x", 1, 1, 1, 0, false, -1));
    EXPECT_FALSE(DrawMatrixBarcode(path, size, "QR Code", "", 1, 1, 1, 0, false, -1));
    EXPECT_FALSE(DrawMatrixBarcode(path, size, "Data Matrix", "", 1, 1, 1, 0, false, -1));
    EXPECT_FALSE(DrawMatrixBarcode(path, size, "PDF 417", "", 1, 1, 1, 0, false, -1));
    EXPECT_TRUE(path.Empty());
}

TEST(MatrixBarcode, SizeIsTheDrawnSymbols)
{
    struct Case {
        const char* type;
        std::string text;
        int mw, mh, level, version;
        bool autoExtend;
        int mask;
    };
    const std::string digits(700, '7');
    const Case cases[] = {
        {"QR Code", "12345", 3, 2, 1, 0, false, -1},
        {"QR Code", "HELLO WORLD 42", 1, 1, 3, 0, false, 4},
        {"QR Code", kChineseText, 2, 2, 0, 0, false, -1},
        {"QR Code", digits, 1, 1, 1, 0, false, -1},           // version chosen past the first group
        {"QR Code", "https://velmora.example/abc", 1, 1, 2, 1, false, -1},  // version too small
        {"QR Code", "https://velmora.example/abc", 1, 1, 2, 1, true, -1},   // raised to fit
        {"QR Code", "https://velmora.example/abc", 1, 1, 2, 9, false, -1},  // larger than needed
        {"QR Code", RepeatText("x", 3000), 1, 1, 3, 0, true, -1},            // too long for any version
        {"QR Code", "", 1, 1, 1, 0, false, -1},
        {"QR Code", "bad level", 1, 1, 4, 0, false, -1},
        {"QR Code", "bad mask", 1, 1, 1, 0, false, 8},
        {"Data Matrix", "Velmora 2D", 2, 2, 1, 0, false, -1},
        {"PDF 417", "Velmora 2D", 2, 3, 1, 0, false, -1},
        {"Aztec", "Velmora 2D", 1, 1, 1, 0, false, -1},
    };
    for (const Case& c : cases) {
        PathLib::PathData path;
        BarcodeSize drawn{-1, -1}, measured{-1, -1};
        const bool draws = DrawMatrixBarcode(path, drawn, c.type, c.text.c_str(), c.mw, c.mh, c.level, c.version,
                                             c.autoExtend, c.mask) &&
                           !path.Empty();
        EXPECT_EQ(MatrixBarcodeSize(measured, c.type, c.text.c_str(), c.mw, c.mh, c.level, c.version, c.autoExtend,
                                    c.mask),
                  draws)
            << c.type << " " << c.text.substr(0, 30);
        if (draws) {
            EXPECT_EQ(measured.width, drawn.width) << c.type << " " << c.text.substr(0, 30);
            EXPECT_EQ(measured.height, drawn.height) << c.type << " " << c.text.substr(0, 30);
        }
    }
}

TEST(MatrixBarcode, RunningOutOfMemoryFailsWithoutThrowing)
{
    // Every allocation in turn fails, until drawing or measuring succeeds.
    const char* const types[] = {"QR Code", "PDF 417", "Data Matrix"};
    for (const char* type : types)
        for (bool measure : {false, true}) {
            bool done = false;
            for (long n = 0; !done && n < 10000; ++n) {
                PathLib::PathData path;
                BarcodeSize size;
                bool threw = false;
                t_allocationsLeft = n;
                try {
                    done = measure ? MatrixBarcodeSize(size, type, "Velmora 2D 12345", 2, 2, 1, 0, false, -1)
                                   : DrawMatrixBarcode(path, size, type, "Velmora 2D 12345", 2, 2, 1, 0, false, -1);
                } catch (...) {
                    threw = true;
                }
                t_allocationsLeft = -1;
                ASSERT_FALSE(threw) << type << (measure ? " measured" : " drawn") << ", allocation " << n;
            }
            EXPECT_TRUE(done) << type;
        }
}

TEST(MatrixBarcode, QrSizeAndModuleSizes)
{
    struct Case {
        int mw, mh;
        double width, height;
    };
    const Case cases[] = {{3, 3, 63, 63}, {1, 1, 21, 21}, {0, -2, 21, 21}, {2, 5, 42, 105}};
    for (const Case& c : cases) {
        PathLib::PathData path;
        BarcodeSize size;
        ASSERT_TRUE(DrawMatrixBarcode(path, size, "QR Code", "12345", c.mw, c.mh, 1, 0, false, -1));
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        const auto& first = static_cast<const PathLib::PathNodeRect&>(*path.m_nodes.front());
        EXPECT_EQ(first.x, 0);  // finder pattern at the top left
        EXPECT_EQ(first.y, 0);
        EXPECT_EQ(first.width, c.width / 21);
        EXPECT_EQ(first.height, c.height / 21);
    }
}

TEST(MatrixBarcode, DataMatrixReadsBackInEverySize)
{
    const std::string texts[] = {
        "A",
        "abcdefghij",           // 32 x 8
        "Label 0042",           // 18 x 18 or a rectangle
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        "0123456789012345678901234567890123456789",
        kChineseText,
        "caf\xC3\xA9 cr\xC3\xA8me",
        RepeatText("Data Matrix text ", 600),
        RepeatText("31415926535897932384626433", 2608),  // 132 x 132, the largest size drawn
        RepeatText("abcdefghijklmnopqrstuvwxyz", 1300),
    };
    int rectangles = 0;
    for (const std::string& text : texts) {
        PathLib::PathData path;
        BarcodeSize size;
        ASSERT_TRUE(DrawDataMatrix(path, size, text.c_str(), 2, 2)) << text.substr(0, 20);
        rectangles += size.width != size.height;
        EXPECT_EQ(ReadBack(path, size, "DataMatrix", 2), text) << text.substr(0, 20) << " " << size.width << "x"
                                                              << size.height;
    }
    EXPECT_GE(rectangles, 2);
}

TEST(MatrixBarcode, DataMatrixFinderLiesLeftAndBottom)
{
    const char* texts[] = {"abcdefghij", "Bottom row"};
    for (const char* text : texts) {
        PathLib::PathData path;
        BarcodeSize size;
        ASSERT_TRUE(DrawDataMatrix(path, size, text, 0, -2));  // drawn as 1 x 1
        const int w = static_cast<int>(size.width);
        const int h = static_cast<int>(size.height);
        std::vector<uint8_t> dark(static_cast<size_t>(w * h), 0);
        for (const auto& node : path.m_nodes) {
            const auto& r = static_cast<const PathLib::PathNodeRect&>(*node);
            ASSERT_EQ(r.width, 1);
            ASSERT_EQ(r.height, 1);
            dark[static_cast<size_t>(r.y * w + r.x)] = 1;
        }
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(dark[static_cast<size_t>((h - 1) * w + x)], 1) << "bottom row " << x;
            EXPECT_EQ(dark[static_cast<size_t>(x)], x % 2 == 0) << "top row " << x;  // clock track
        }
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(dark[static_cast<size_t>(y * w)], 1) << "left column " << y;
    }
}

TEST(MatrixBarcode, DataMatrixTooLongFails)
{
    PathLib::PathData path;
    path.AddRect(5, 5, 1, 1);
    BarcodeSize size{3, 4};
    // 144 x 144 symbols of the library do not read back (other encoders' do): refused.
    const std::string texts[] = {RepeatText("31415926535897932384626433", 2609), RepeatText("x", 1400),
                                 RepeatText("7", 3116), RepeatText("7", 3117), RepeatText("7", 100000)};
    for (const std::string& text : texts) {
        EXPECT_FALSE(DrawDataMatrix(path, size, text.c_str(), 1, 1)) << text.size();
        EXPECT_EQ(path.m_nodes.size(), 1u);
        EXPECT_EQ(size.width, 3);
    }
}

TEST(MatrixBarcode, ThreadsDrawAtTheSameTime)
{
    const std::string texts[] = {"thread one", RepeatText("Data Matrix from many threads ", 300), kChineseText, "1234567890"};
    const char* names[] = {"Data Matrix", "QR Code", "PDF 417"};
    std::vector<std::string> expected;
    for (const char* name : names)
        for (const std::string& text : texts) {
            PathLib::PathData path;
            BarcodeSize size;
            ASSERT_TRUE(DrawMatrixBarcode(path, size, name, text.c_str(), 1, 1, 1, 0, false, -1));
            expected.push_back(Modules(path));
        }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                size_t k = 0;
                for (const char* name : names)
                    for (const std::string& text : texts) {
                        PathLib::PathData path;
                        BarcodeSize size;
                        if (!DrawMatrixBarcode(path, size, name, text.c_str(), 1, 1, 1, 0, false, -1) ||
                            Modules(path) != expected[k])
                            ++mismatches[static_cast<size_t>(t)];
                        ++k;
                    }
            }
        });
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

}  // namespace
