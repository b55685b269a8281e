#include "printout/SheetBounds.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "label/BTLContext.h"
#include "printout/PageTarget.h"
#include "support/ChildCost.h"
#include "support/ElementJson.h"
#include "support/EncodeLabel.h"
#include "support/LabelPackage.h"
#include "support/MemoryUse.h"

using namespace vantik;

namespace {

// A sheet of rows x columns labels at 254 dpi (one dot is 10 units).
std::string Kiv(const char* language, int rows, int columns, int width, int height, const std::string& elements) {
    return std::string(R"({"version": 1, "paper": {"dpi": 254, "language": ")") + language +
           R"(", "row": )" + std::to_string(rows) + R"(, "column": )" + std::to_string(columns) +
           R"(, "width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
           R"(, "elements": [)" + elements + "]}}";
}

std::string Records(int count, const std::string& record) {
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + record;
    return text + "]";
}

// Shapes that every language draws as graphics of the whole label.
const std::string kGraphics =
    R"({"type": 2, "x": 0, "y": 0, "width": 4000, "height": 2400, "thickness": 40, "style": 2},)"
    R"({"type": 4, "x": 0, "y": 0, "width": 4000, "height": 2400, "thickness": 40},)"
    R"({"type": 7, "x": 0, "y": 0, "width": 4000, "height": 2400, "fontSize": 2000, "text": "WW", "autoSize": false})";

// A text of a thousand copies of its record's value.
std::string ThousandfoldText() {
    std::string format;
    for (int i = 0; i < 1000; ++i)
        format += "{0}";
    return R"({"type": 7, "x": 0, "y": 0, "width": 900, "height": 900, "fontSize": 300, "text": "T", )"
           R"("autoSize": false, "dataSource": "t", "format": ")" +
           format + "\"}";
}

// A label 200 mm square of count white pictures, each over a filled box, all
// as large as the label: each picture turns all before it white, and what
// it covers is drawn again to find out, far more than the elements' dots.
std::string PicturesOverBoxes(int count) {
    std::string elements;
    for (int i = 0; i < count; ++i)
        elements += std::string(i ? "," : "") +
                    R"({"type": 3, "x": 0, "y": 0, "width": 20000, "height": 20000, "thickness": 10, "fill": 0},)"
                    R"({"type": 6, "x": 0, "y": 0, "width": 20000, "height": 20000, "src": 1})";
    return R"({"version": 1, "paper": {"dpi": 254, "language": "ZPL", "width": 20000, "height": 20000, "images": 1,)"
           R"( "elements": [)" + elements + "]}}";
}

}  // namespace

TEST(SheetBounds, EncodeRefusesWhatIsOverOnePage) {
    const std::string thousandBytes = R"({"t": ")" + std::string(1000, 'x') + "\"}";
    const struct {
        const char* what;
        std::string kiv;
        std::string data;
        size_t maxPageBytes;
        int code;
        const wchar_t* text;
    } cases[] = {
        {"10,000 cells of graphics", Kiv("ZPL", 100, 100, 4000, 2400, kGraphics), Records(10000, "{}"),
         32u << 20, -6, L"打印内容超出一页的上限"},
        {"100 cells of graphics", Kiv("ZPL", 100, 100, 4000, 2400, kGraphics), Records(100, "{}"), 32u << 20, 0,
         L""},
        // Encoding stops at the first cell past the page's bytes: cells of
        // raw-row graphics, about 24 KB each.
        {"100 cells of raw graphics", Kiv("TSPL", 10, 10, 4000, 2400, kGraphics), Records(100, "{}"), 1u << 20, -7,
         L"打印指令超出一页的上限"},
        {"3 cells of raw graphics", Kiv("TSPL", 10, 10, 4000, 2400, kGraphics), Records(3, "{}"), 1u << 20, 0, L""},
        // Pictures over other ink are drawn as the page draws them, the
        // label's dots again for each.
        {"30 pictures over boxes", PicturesOverBoxes(30), "", 32u << 20, -6, L"打印内容超出一页的上限"},
        {"a picture over a box", PicturesOverBoxes(1), "", 32u << 20, 0, L""},
        // A text over the layout's limit prints nothing, in the page as in
        // every language, however long its bound value.
        {"100 texts of a megabyte", Kiv("TSPL", 10, 10, 1000, 1000, ThousandfoldText()),
         Records(100, thousandBytes), 3u << 20, 0, L""},
    };
    EXPECT_EQ(BTLContext().m_nMaxPageBytes, 32u << 20);
    ASSERT_TRUE(testsupport::OpenEmbeddedFont());
    for (const auto& c : cases) {
        const std::vector<uint8_t> package =
            testsupport::LabelPackage(c.kiv, {{1, testsupport::MakePng(2, 2, 0xFFFFFF)}});
        const testsupport::ChildCost cost = testsupport::RunInChild(
            [&] {
                BTLContext context;
                context.m_nMaxPageBytes = c.maxPageBytes;
                if (context.Load(package.data(), package.size()) != 0 || context.m_elements.size() < 1)
                    return false;
                std::vector<uint8_t> out = {1, 2, 3};
                const int code = context.Encode(false, 1, c.data.c_str(), &out);
                const bool untouched = out == std::vector<uint8_t>{1, 2, 3};
                return code == c.code && context.m_nResult == c.code && context.m_strLastError == c.text &&
                       untouched == (c.code != 0) && out.size() <= c.maxPageBytes;
            },
            20);
        EXPECT_TRUE(cost.finished) << c.what << (cost.outOfTime ? ": out of time" : "");
        // The sanitizer keeps freed blocks a while, which counts here too.
        EXPECT_LT(cost.peakRiseBytes, 384 << 20) << c.what;
    }
}

// Where memory runs out for the page's drawing of what a picture covers, or
// for finding out what it whitens, the page is refused as memory ran out
// rather than printed without them or with the ink the picture covers.
TEST(SheetBounds, PictureCoverWithoutMemoryRefusesThePage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator reserves its address space up front: no limit on it holds";
#else
    // White pictures over a filled box of 600 x 300 mm, whose drawing takes
    // a bitmap of 72 MB; the process may take 32 MB more.
    const struct {
        const char* what;
        const char* picture;
    } cases[] = {
        {"a small picture", R"("x": 30000, "y": 15000, "width": 1000, "height": 1000)"},
        {"a picture as large as the box", R"("x": 0, "y": 0, "width": 60000, "height": 30000)"},
    };
    ASSERT_TRUE(testsupport::OpenEmbeddedFont());
    for (const auto& c : cases) {
        const std::string kiv =
            R"({"version": 1, "paper": {"dpi": 254, "language": "ZPL", "width": 60000, "height": 30000, "images": 1,)"
            R"( "elements": [{"type": 3, "x": 0, "y": 0, "width": 60000, "height": 30000, "thickness": 10,)"
            R"( "fill": 0}, {"type": 6, "src": 1, )" + std::string(c.picture) + "}]}}";
        const std::vector<uint8_t> package =
            testsupport::LabelPackage(kiv, {{1, testsupport::MakePng(2, 2, 0xFFFFFF)}});
        const testsupport::ChildCost cost = testsupport::RunInChild(
            [&] {
                BTLContext context;
                rlimit limit{};
                if (context.Load(package.data(), package.size()) != 0 || getrlimit(RLIMIT_AS, &limit) != 0)
                    return false;
                limit.rlim_cur = testsupport::StatusBytes("VmSize") + (32u << 20);
                if (setrlimit(RLIMIT_AS, &limit) != 0)
                    return false;
                std::vector<uint8_t> out = {1, 2, 3};
                const int code = context.Encode(false, 1, nullptr, &out);
                return code == -8 && context.m_nResult == -8 && context.m_strLastError == L"内存不足" &&
                       out == std::vector<uint8_t>{1, 2, 3};
            },
            20);
        EXPECT_TRUE(cost.finished) << c.what;
    }
#endif
}

// Only the cells that hold a record are drawn, and only they count.
TEST(SheetBounds, RenderPageRefusesCostlyCells) {
    // Cells of 1 mm, each with a hundred texts to lay out and draw.
    std::string texts;
    for (int i = 0; i < 100; ++i)
        texts += std::string(i ? "," : "") +
                 R"({"type": 7, "x": 0, "y": 0, "width": 100, "height": 100, "fontSize": 100, "text": "W", "autoSize": false})";
    const struct {
        const char* what;
        int rows;
        int records;
        int code;
    } cases[] = {
        {"100 x 100 cells, all filled", 100, 10000, -4},
        {"100 x 100 cells, two filled", 100, 2, 0},
        {"10 x 10 cells, all filled", 10, 100, 0},
    };
    ASSERT_TRUE(testsupport::OpenEmbeddedFont());
    for (const auto& c : cases) {
        const std::vector<uint8_t> package = testsupport::LabelPackage(Kiv("ZPL", c.rows, c.rows, 100, 100, texts));
        const std::string data = Records(c.records, "{}");
        const testsupport::ChildCost cost = testsupport::RunInChild(
            [&] {
                BTLContext context;
                if (context.Load(package.data(), package.size()) != 0 || context.m_elements.size() != 100)
                    return false;
                cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1000, 1000);
                CairoPageTarget target(surface, 1000, 1000, 254, 254);
                const int code = context.RenderPage(false, data.c_str(), target, false, false);
                cairo_surface_destroy(surface);
                return code == c.code &&
                       context.m_strLastError == (c.code ? L"打印内容超出一页的上限" : std::wstring());
            },
            20);
        EXPECT_TRUE(cost.finished) << c.what << (cost.outOfTime ? ": out of time" : "");
        // The sanitizer keeps freed blocks a while, which counts here too.
        EXPECT_LT(cost.peakRiseBytes, 384 << 20) << c.what;
    }
}

// A path that crosses its own track forty thousand times costs about what
// filling it costs in a printer language: its picture is measured from
// its points, not by tessellating it (ten times the fill).
TEST(SheetBounds, SelfCrossingPathCostsItsFill) {
    // 800 x 800 dots, at most 300 dots a step.
    const std::string path = testsupport::WanderingPathJson(0, 0, 8000, 8000, 40000, 800, 300, 9);
    const std::string kiv = Kiv("ZPL", 1, 1, 8000, 8000, path);
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv);
    const testsupport::ChildCost cost = testsupport::RunInChild(
        [&] {
            BTLContext context;
            if (context.Load(package.data(), package.size()) != 0 || context.m_elements.size() != 1)
                return false;
            std::vector<uint8_t> out;
            return context.Encode(false, 1, nullptr, &out) == 0 &&
                   std::string(out.begin(), out.end()).find("~DGR:") != std::string::npos;
        },
        5);
    EXPECT_TRUE(cost.finished) << (cost.outOfTime ? "out of time" : "");
}

// A table draws what its grid shows, not each cell's lines one by one: a
// hundred rows and columns whose cells span to the table's edge, dashed, are
// a hundred lines each way (one per cell's phase of dashes) where their
// cells' lines, five thousand dots long, would be millions of dashes.
TEST(SheetBounds, SpanningTableDrawsItsGrid) {
    std::string sizes, cells;
    for (int i = 0; i < 100; ++i)
        sizes += std::string(i ? ", " : "") + "100";
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c)
            cells += std::string(r + c ? ", " : "") + R"({"rowspan": )" + std::to_string(100 - r) +
                     R"(, "colspan": )" + std::to_string(100 - c) + R"(, "empty": false})";
    const std::string table =
        R"({"type": 5, "x": 0, "y": 0, "thickness": 20, "style": 2, "row": 100, "column": 100, "rows": [)" + sizes +
        R"(], "columns": [)" + sizes + R"(], "cells": [)" + cells + "]}";
    // 2000 x 2000 dots: the page, its copy for the printer and the printer's
    // own are 48 MB.
    const std::vector<uint8_t> package = testsupport::LabelPackage(Kiv("ZPL", 1, 1, 20000, 20000, table));
    const testsupport::ChildCost cost = testsupport::RunInChild(
        [&] {
            BTLContext context;
            if (context.Load(package.data(), package.size()) != 0 || context.m_elements.size() != 1)
                return false;
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2000, 2000);
            CairoPageTarget target(surface, 2000, 2000, 254, 254);
            const int code = context.RenderPage(false, nullptr, target, false, false);
            cairo_surface_destroy(surface);
            return code == 0;
        },
        20);
    EXPECT_TRUE(cost.finished) << (cost.outOfTime ? "out of time" : "");
    EXPECT_LT(cost.peakRiseBytes, 128 << 20);
}
