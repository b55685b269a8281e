// Lines and diamonds as the printer languages print them at the paper's own
// resolution, rebuilt into dots by each language's reader (support/
// RebuiltPage.h) and compared with the bitmap page of the same label: a line
// on an edge of the label keeps the half the page shows, a diamond's picture
// holds all of its outline, and a dashed line on a turned page keeps the
// page's dashes. PPLA and TSPL are read at 254 dpi only, where their readers
// measure millimetres in dots.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "label/BTLContext.h"
#include "printout/PageTarget.h"
#include "support/EncodeLabel.h"
#include "support/LabelPackage.h"
#include "support/RebuiltPage.h"

using namespace vantik;
using testsupport::DotRect;
using testsupport::RebuiltPage;

namespace {

struct Language {
    const char* name;
    testsupport::RebuildReader read;
    bool anyDpi;  // whether its reader follows the paper's resolution
};
const Language kLanguages[] = {
    {"ZPL", testsupport::RebuildZpl, true},   {"PPLB", testsupport::RebuildPplb, true},
    {"CPCL", testsupport::RebuildCpcl, true}, {"POSTEK", testsupport::RebuildPostek, true},
    {"TSPL", testsupport::RebuildTspl, false}, {"PPLA", testsupport::RebuildPpla, false},
};

// A 16 x 10 mm label; template units are 0.01 mm.
constexpr int kWidth = 1600, kHeight = 1000;

std::unique_ptr<BTLContext> Load(const char* language, int dpi, int rotate, const std::string& element) {
    EXPECT_TRUE(testsupport::OpenEmbeddedFont());
    const std::string kiv = R"({"version": 1, "paper": {"width": )" + std::to_string(kWidth) + R"(, "height": )" +
                            std::to_string(kHeight) + R"(, "dpi": )" + std::to_string(dpi) + R"(, "language": ")" +
                            language + R"(", "rotate": )" + std::to_string(rotate) + R"(, "elements": [)" + element +
                            "]}}";
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv);
    auto context = std::make_unique<BTLContext>();
    EXPECT_EQ(context->Load(package.data(), package.size()), 0) << kiv;
    return context;
}

// The bitmap page, turned as the printer prints it, its dark dots as ink.
RebuiltPage DrawPage(BTLContext& context) {
    const KPaper& paper = context.m_paper;
    const bool sideways = paper.m_nRotate == 90 || paper.m_nRotate == 270;
    const int width = static_cast<int>(sideways ? paper.SheetHeightDots() : paper.SheetWidthDots());
    const int height = static_cast<int>(sideways ? paper.SheetWidthDots() : paper.SheetHeightDots());
    RebuiltPage page;
    page.SetSize(width, height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    {
        CairoPageTarget target(surface, width, height, paper.m_nDpi, paper.m_nDpi);
        EXPECT_EQ(context.RenderPage(false, nullptr, target, false, false), 0);
    }
    cairo_surface_flush(surface);
    const uint8_t* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = pixels + static_cast<size_t>(y) * stride;  // B, G, R, unused
        for (int x = 0; x < width; ++x, p += 4)
            if ((p[0] * 114 + p[1] * 587 + p[2] * 299) / 1000 < 128)
                page.SetDot(x, y);
    }
    cairo_surface_destroy(surface);
    return page;
}

// What the language prints of the label, read back.
RebuiltPage Print(BTLContext& context, const Language& language) {
    std::vector<uint8_t> out;
    EXPECT_EQ(context.Encode(false, 1, nullptr, &out), 0);
    RebuiltPage printed = language.read(out, context.m_paper.m_nDpi);
    for (const std::string& error : printed.errors)
        ADD_FAILURE() << error;
    return printed;
}

std::string Show(const DotRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Whether outer holds inner, give or take a dot on each side.
bool Holds(const DotRect& outer, const DotRect& inner) {
    return outer.left <= inner.left + 1 && outer.top <= inner.top + 1 && outer.right >= inner.right - 1 &&
           outer.bottom >= inner.bottom - 1;
}

std::string Line(int x1, int y1, int x2, int y2, int thickness, int style) {
    return R"({"type": 1, "x1": )" + std::to_string(x1) + R"(, "y1": )" + std::to_string(y1) + R"(, "x2": )" +
           std::to_string(x2) + R"(, "y2": )" + std::to_string(y2) + R"(, "thickness": )" +
           std::to_string(thickness) + R"(, "style": )" + std::to_string(style) + "}";
}

// The dots a label of the language and resolution is read at.
std::vector<int> Resolutions(const Language& language) {
    return language.anyDpi ? std::vector<int>{203, 300, 600} : std::vector<int>{254};
}

}  // namespace

// The page cuts a line lying on an edge of the label to its inner half; the
// printer's bar t thick beside the line would fall off the label whole.
TEST(PrintedGeometry, LineOnTheLabelsEdgePrintsTheHalfThePageShows) {
    struct Edge {
        const char* name;
        int x1, y1, x2, y2;
    };
    const Edge edges[] = {
        {"top", 300, 0, 1300, 0},
        {"bottom", 300, kHeight, 1300, kHeight},
        {"left", 0, 200, 0, 800},
        {"right", kWidth, 200, kWidth, 800},
    };
    for (const Language& language : kLanguages)
        for (int dpi : Resolutions(language))
            for (int rotate : {0, 90, 180, 270})
                for (const Edge& edge : edges)
                    for (int style : {0, 2}) {
                        SCOPED_TRACE(std::string(language.name) + " at " + std::to_string(dpi) + " dpi, turned " +
                                     std::to_string(rotate) + ", " + edge.name + " edge, style " +
                                     std::to_string(style));
                        auto context = Load(language.name, dpi, rotate,
                                            Line(edge.x1, edge.y1, edge.x2, edge.y2, 60, style));
                        const RebuiltPage page = DrawPage(*context);
                        const DotRect all{0, 0, page.width, page.height};
                        const DotRect shown = page.InkBox(all);
                        ASSERT_FALSE(shown.Empty());
                        const DotRect printed = Print(*context, language).InkBox(all);
                        EXPECT_TRUE(!printed.Empty() && Holds(printed, shown))
                            << "prints " << Show(printed) << " where the page shows " << Show(shown);
                    }
}

// A diamond's outline reaches past its box: at the side vertices by the
// mitre of its joins, at the top one by the corners of its butt ends.
TEST(PrintedGeometry, DiamondPrintsAllOfItsOutline) {
    for (const Language& language : kLanguages)
        for (int dpi : Resolutions(language))
            for (int orient : {0, 90})
                for (int fill : {-1, 0}) {
                    SCOPED_TRACE(std::string(language.name) + " at " + std::to_string(dpi) + " dpi, orient " +
                                 std::to_string(orient) + ", fill " + std::to_string(fill));
                    // 10 x 4 mm, turned about its top-left corner.
                    const int x = orient == 90 ? 700 : 300;
                    const std::string diamond = R"({"type": 4, "x": )" + std::to_string(x) +
                                                R"(, "y": 300, "width": 1000, "height": 400, "thickness": 50, )"
                                                R"("orient": )" + std::to_string(orient) + R"(, "fill": )" +
                                                std::to_string(fill) + "}";
                    auto context = Load(language.name, dpi, 0, diamond);
                    const RebuiltPage page = DrawPage(*context);
                    const DotRect all{0, 0, page.width, page.height};
                    const DotRect shown = page.InkBox(all);
                    ASSERT_FALSE(shown.Empty());
                    const DotRect printed = Print(*context, language).InkBox(all);
                    EXPECT_TRUE(!printed.Empty() && Holds(printed, shown) && Holds(shown, printed))
                        << "prints " << Show(printed) << " where the page shows " << Show(shown);
                }
}

// A dashed line prints dashed, and its dashes begin where the page begins
// them, at the line's first point, however the page is turned.
TEST(PrintedGeometry, DashedLinePrintsThePagesDashes) {
    struct Run {
        const char* name;
        int x1, y1, x2, y2;
    };
    // Lengths that are no whole number of dash patterns.
    const Run runs[] = {
        {"across", 130, 500, 1470, 500},
        {"down", 800, 90, 800, 910},
    };
    for (const Language& language : kLanguages)
        for (int dpi : Resolutions(language))
            for (int rotate : {0, 90, 180, 270})
                for (const Run& run : runs)
                    for (int style : {1, 3}) {
                        SCOPED_TRACE(std::string(language.name) + " at " + std::to_string(dpi) + " dpi, turned " +
                                     std::to_string(rotate) + ", " + run.name + ", style " + std::to_string(style));
                        auto context =
                            Load(language.name, dpi, rotate, Line(run.x1, run.y1, run.x2, run.y2, 40, style));
                        const RebuiltPage page = DrawPage(*context);
                        const RebuiltPage printed = Print(*context, language);
                        const DotRect shown = page.InkBox(DotRect{0, 0, page.width, page.height});
                        ASSERT_FALSE(shown.Empty());
                        // Which dots along the line carry ink, on the page and printed.
                        const bool along = shown.right - shown.left >= shown.bottom - shown.top;
                        const int from = along ? shown.left : shown.top, to = along ? shown.right : shown.bottom;
                        int mismatches = 0, edges = 0;
                        bool before = false;
                        for (int k = from - 2; k < to + 2; ++k) {
                            const DotRect slice = along ? DotRect{k, shown.top - 2, k + 1, shown.bottom + 2}
                                                        : DotRect{shown.left - 2, k, shown.right + 2, k + 1};
                            const bool inked = page.InkCount(slice) > 0;
                            edges += inked != before;
                            before = inked;
                            mismatches += inked != (printed.InkCount(slice) > 0);
                        }
                        // A dot at each end of each dash.
                        EXPECT_LE(mismatches, edges) << "dashes differ at " << mismatches << " dots";
                    }
}
