// Lines, diamonds and texts as the printer languages print them at the
// paper's own resolution, rebuilt into dots by each language's reader
// (support/RebuiltPage.h) and compared with the bitmap page of the same
// label: a line on an edge of the label keeps the half the page shows, a
// diamond's picture holds all of its outline, a dashed line on a turned page
// keeps the page's dashes and a text's picture all of its glyphs. PPLA is
// read at 254 dpi only, where its positions in 0.1 mm are whole dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "label/BTLContext.h"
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
    bool anyDpi;  // whether it is read at 203, 300 and 600 dpi, not only at 254
};
const Language kLanguages[] = {
    {"ZPL", testsupport::RebuildZpl, true},   {"PPLB", testsupport::RebuildPplb, true},
    {"CPCL", testsupport::RebuildCpcl, true}, {"POSTEK", testsupport::RebuildPostek, true},
    {"TSPL", testsupport::RebuildTspl, true}, {"PPLA", testsupport::RebuildPpla, false},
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
                        const RebuiltPage page = testsupport::DrawnPage(*context);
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
                    const RebuiltPage page = testsupport::DrawnPage(*context);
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
                        const RebuiltPage page = testsupport::DrawnPage(*context);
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

// A text prints from its picture: every glyph's ink the page shows, the
// descenders below the font size and a first glyph that starts left of its
// place included, at every turn of the element and of the page.
TEST(PrintedGeometry, TextPrintsAllOfItsGlyphs) {
    // A 4.5 mm font in a 9 x 6 mm box, turned about its top-left corner,
    // which stays on the label at each turn.
    struct Turn {
        int orient, x, y;
    };
    const Turn turns[] = {{0, 300, 150}, {90, 900, 50}, {180, 1300, 800}, {270, 300, 950}};
    for (const Language& language : kLanguages)
        for (int dpi : Resolutions(language))
            for (int rotate : {0, 90})
                for (const Turn& turn : turns)
                    for (bool autoSize : {false, true}) {
                        SCOPED_TRACE(std::string(language.name) + " at " + std::to_string(dpi) + " dpi, turned " +
                                     std::to_string(rotate) + ", orient " + std::to_string(turn.orient) +
                                     (autoSize ? ", auto-sized" : ""));
                        const std::string text =
                            R"({"type": 7, "x": )" + std::to_string(turn.x) + R"(, "y": )" + std::to_string(turn.y) +
                            R"(, "width": 900, "height": 600, "fontSize": 450, "orient": )" +
                            std::to_string(turn.orient) + R"(, "autoSize": )" + (autoSize ? "true" : "false") +
                            R"(, "asimage": true, "text": "jgy"})";
                        auto context = Load(language.name, dpi, rotate, text);
                        const RebuiltPage page = testsupport::DrawnPage(*context);
                        const DotRect all{0, 0, page.width, page.height};
                        const DotRect shown = page.InkBox(all);
                        ASSERT_FALSE(shown.Empty());
                        const DotRect printed = Print(*context, language).InkBox(all);
                        EXPECT_TRUE(!printed.Empty() && Holds(printed, shown) && Holds(shown, printed))
                            << "prints " << Show(printed) << " where the page shows " << Show(shown);
                    }
}
