#include "graphics/GlyphCoverage.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/PathText.h"
#include "support/ChildCost.h"
#include "support/EncodeLabel.h"
#include "support/MemoryUse.h"

using namespace PathLib;

namespace {

FontFace& Face() { return testsupport::EmbeddedTestFace(); }

// A text laid out in a box as the text elements lay it out, in dots.
struct TextCase {
    const char* name;
    const char* text;
    double fontSize;
    double boxWidth;  // 0: one line that sizes itself
    bool bold = false;
    bool italic = false;
    bool reused = true;  // false: the fill is left to cairo
};

const TextCase kTexts[] = {
    {"latin", "Organic Green Tea, 250 g", 22, 0},
    {"digits", "0123456789 -./:", 17, 0},
    {"chinese", "有机绿茶 配料：绿茶、茉莉花", 25, 0},
    {"small", "Lot 240013 Exp. 2027-01-01", 9, 0},
    {"large", "Wg", 61, 0},
    {"bold", "Bold Text 粗体", 24, 0, true},
    {"italic, glyphs overlapping", "Italic fjord ffi", 24, 0, false, true},
    {"bold italic", "AVAWAY Tyo", 30, 0, true, true},
    {"paragraph", "Steep 2 g of leaves in 150 ml of water at 75 °C for 2 minutes. 每次取茶叶2克，用150毫升热水冲泡。"
                  "Keep out of reach of children. gjpqy under Tfb above.",
     20, 300},
    {"tight lines", "gggg\nTTTT\nyyyy\nÅÉÎ", 14, 0},
    // Nothing but level and upright edges: cairo fills such a path by areas.
    {"rectilinear", "TEL", 23.3, 0, false, false, false},
    {"rectilinear chinese", "口田日", 23.3, 0, false, false, false},
    {"rectilinear but one", "TEL 日A", 23.3, 0},
};

std::unique_ptr<PathText> Layout(const TextCase& c) {
    if (c.boxWidth > 0 || std::strchr(c.text, '\n')) {
        auto layout = std::make_unique<PathTextMultiLine>(&Face());
        layout->SetParams(c.text, c.boxWidth == 0, c.bold, c.italic, false, false, c.fontSize, c.boxWidth, 400, 0, 0);
        return layout;
    }
    auto layout = std::make_unique<PathTextSingleLine>(&Face());
    layout->SetParams(c.text, true, false, c.bold, c.italic, false, false, c.fontSize, 0, 0, 0);
    return layout;
}

// Where the text is drawn: the surface, the text's colour, what lies under it.
struct Target {
    const char* name;
    cairo_format_t format;
    uint32_t under;   // the surface's pixels before (ARGB), or 0 for a clear A8
    double red, green, blue;
    bool clip = false;  // clipped to a box of whole pixels round the text
};

const Target kTargets[] = {
    {"coverage", CAIRO_FORMAT_A8, 0, 0, 0, 0},
    {"black on white", CAIRO_FORMAT_ARGB32, 0xFFFFFFFF, 0, 0, 0},
    {"red on blue, clipped", CAIRO_FORMAT_ARGB32, 0xFF1030C0, 200 / 255.0, 17 / 255.0, 3 / 255.0, true},
    {"white on black", CAIRO_FORMAT_ARGB32, 0xFF000000, 1, 1, 1},
};

constexpr int kWidth = 420, kHeight = 220;

struct Surface {
    std::vector<uint8_t> pixels;
    int stride = 0;
};

// The text drawn at (x, y), filled as one path, or through the reuse; the
// reuse's answer in reused.
Surface Draw(const Target& t, const PathData& path, double x, double y, bool reuse, bool* reused = nullptr,
             int width = kWidth, int height = kHeight) {
    Surface s;
    s.stride = cairo_format_stride_for_width(t.format, width);
    s.pixels.assign(static_cast<size_t>(s.stride) * static_cast<size_t>(height), 0);
    if (t.format == CAIRO_FORMAT_ARGB32)
        for (size_t i = 0; i < s.pixels.size(); i += 4)
            std::memcpy(&s.pixels[i], &t.under, 4);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(s.pixels.data(), t.format, width, height, s.stride);
    {
        Canvas canvas(cairo_create(surface));
        cairo_t* cr = canvas.Context();
        if (t.clip) {
            cairo_rectangle(cr, 5, 3, width - 20, height - 10);
            cairo_clip(cr);
        }
        cairo_translate(cr, x, y);
        cairo_new_path(cr);
        cairo_set_source_rgb(cr, t.red, t.green, t.blue);
        const bool done = reuse && FillReusingCoverage(canvas, path);
        if (reused)
            *reused = done;
        if (!done) {
            canvas.AddPath(path);
            cairo_fill(cr);
        }
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    }
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return s;
}

size_t Differences(const Surface& a, const Surface& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        n += a.pixels[i] != b.pixels[i];
    return n;
}

// Every fill the reuse can reproduce goes through it, whatever it saves.
class GlyphCoverage : public testing::Test {
protected:
    void SetUp() override {
        SetCoverageCacheLimit(size_t{32} << 20);
        SetCoverageReuseOnThisThread(CoverageReuse::kAlways);
    }
    void TearDown() override {
        SetCoverageCacheLimit(size_t{32} << 20);
        SetCoverageReuseOnThisThread(CoverageReuse::kAdaptive);
    }
};

// Every text on every target, at sub-pixel positions and again a whole
// number of pixels away, twice (its parts filled once, then drawn afresh
// and kept, then found kept), gives the one fill's bytes.
TEST_F(GlyphCoverage, FillsWhatOneFillOfThePathFills) {
    SetCoverageCacheLimit(0);
    SetCoverageCacheLimit(size_t{32} << 20);
    for (const TextCase& c : kTexts) {
        const std::unique_ptr<PathText> layout = Layout(c);
        for (const Target& t : kTargets) {
            for (int phase = 0; phase < 3; ++phase) {
                const double x = 7.5 + phase * 0.3719, y = 12.25 + phase * 0.5813;
                for (int move = 0; move < 3; ++move) {
                    SCOPED_TRACE(std::string(c.name) + ", " + t.name + ", phase " + std::to_string(phase) +
                                 (move ? ", moved" : ""));
                    const double dx = x + move * 37, dy = y + move * 11;
                    bool reused = false;
                    const Surface ours = Draw(t, layout->m_path, dx, dy, true, &reused);
                    EXPECT_EQ(reused, c.reused);
                    EXPECT_EQ(Differences(ours, Draw(t, layout->m_path, dx, dy, false)), 0u);
                }
            }
        }
    }
    EXPECT_GT(CoverageCacheBytes(), 0u);
}

// Each glyph alone, where shapes of level and upright edges only (T, L, 日)
// are as likely as curves, at two phases: reused or left to cairo, the
// pixels are those of one fill.
TEST_F(GlyphCoverage, EachGlyphAloneFillsWhatOneFillFills) {
    std::vector<std::string> glyphs;
    for (char ch = '!'; ch <= '~'; ++ch)
        glyphs.emplace_back(1, ch);
    const std::string chinese = "口日田目十工王三土干丁上下中正品回国囗一二冖凵匚彐亖有机绿茶配料";
    for (size_t i = 0; i < chinese.size(); i += 3)
        glyphs.push_back(chinese.substr(i, 3));
    for (const std::string& glyph : glyphs) {
        for (const double size : {13.0, 23.3}) {
            const std::unique_ptr<PathText> layout = Layout(TextCase{"glyph", glyph.c_str(), size, 0});
            for (int phase = 0; phase < 2; ++phase) {
                SCOPED_TRACE(glyph + " at " + std::to_string(size) + ", phase " + std::to_string(phase));
                const double x = 7.25 + phase * 0.4219, y = 12.5 + phase * 0.3313;
                EXPECT_EQ(Differences(Draw(kTargets[0], layout->m_path, x, y, true),
                                      Draw(kTargets[0], layout->m_path, x, y, false)),
                          0u);
            }
        }
    }
}

// A text of many large glyphs, sighted once, is drawn afresh in as many
// scratch fills as its height needs.
TEST_F(GlyphCoverage, DrawsManyTallGlyphsAfresh) {
    SetCoverageCacheLimit(0);
    SetCoverageCacheLimit(size_t{32} << 20);
    const TextCase c{"tall", "的一是不了人我在有他这为之大来以个中上们到说国和地也子时道出而要于就下得可你年生自会那后能对着事其里"
                             "所去行过家十用发天如然作方成者多都三小军二无同么经法当起与好看学进种将还分此心前面又定见只主没公从",
                     220, 2200};
    const std::unique_ptr<PathText> layout = Layout(c);
    constexpr int kTallWidth = 2240, kTallHeight = 4000;
    Draw(kTargets[0], layout->m_path, 10.3, 20.6, true, nullptr, kTallWidth, kTallHeight);
    bool reused = false;
    const Surface ours = Draw(kTargets[0], layout->m_path, 10.3, 20.6, true, &reused, kTallWidth, kTallHeight);
    EXPECT_TRUE(reused);
    EXPECT_EQ(Differences(ours, Draw(kTargets[0], layout->m_path, 10.3, 20.6, false, nullptr, kTallWidth, kTallHeight)),
              0u);
}

// A large text leaves nothing of its own behind once the kept coverages are
// dropped: neither references to them nor its working lists.
TEST_F(GlyphCoverage, LeavesNothingHeldAfterALargeText) {
    std::string text;
    while (text.size() < 6000)
        text += "的一是不了人我在有他这为之大来以个中上们到说国和地也子时道出而要于就下得可你年生自会那后能对";
    const TextCase c{"large", text.c_str(), 24, 1000};
    const std::unique_ptr<PathText> layout = Layout(c);
    auto drawAndDrop = [&] {
        SetCoverageCacheLimit(size_t{32} << 20);
        bool reused = false;
        Draw(kTargets[0], layout->m_path, 3.3, 5.7, true, &reused, 1020, 1100);
        SetCoverageCacheLimit(0);
        return reused;
    };
    // Once before, for what cairo and the reuse make once for a text this
    // large; a small text after it, so that only what this text left counts.
    drawAndDrop();
    SetCoverageCacheLimit(size_t{32} << 20);
    Draw(kTargets[0], Layout(kTexts[0])->m_path, 3.3, 5.7, true);
    const testsupport::MemoryUse use = testsupport::MeasureMemory(drawAndDrop);
    EXPECT_TRUE(use.m_bOk);
    EXPECT_LT(use.m_nHeld, 64u * 1024u);
}

// What the reuse cannot reproduce it leaves to the caller, untouched.
TEST_F(GlyphCoverage, LeavesToTheCallerWhatItCannotReproduce) {
    const std::unique_ptr<PathText> plain = Layout(kTexts[0]);
    // Underline and strikeout are rectangles across the glyphs.
    PathTextSingleLine underlined(&Face());
    underlined.SetParams("Underlined", true, false, false, false, true, false, 20, 0, 0, 0);
    auto untouched = [&](const PathData& path, auto prepare) {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kWidth);
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * kHeight, 0xAB);
        const std::vector<uint8_t> before = pixels;
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, kWidth, kHeight, stride);
        bool reused = true;
        {
            Canvas canvas(cairo_create(surface));
            cairo_set_source_rgb(canvas.Context(), 0, 0, 0);
            cairo_translate(canvas.Context(), 20.5, 30.5);
            prepare(canvas.Context());
            reused = FillReusingCoverage(canvas, path);
        }
        cairo_surface_destroy(surface);
        return !reused && pixels == before;
    };
    const PathData& path = plain->m_path;
    EXPECT_TRUE(untouched(path, [](cairo_t* cr) { cairo_rotate(cr, 0.1); })) << "turned";
    EXPECT_TRUE(untouched(path, [](cairo_t* cr) { cairo_scale(cr, 2, 2); })) << "scaled";
    EXPECT_TRUE(untouched(path, [](cairo_t* cr) {
        cairo_rectangle(cr, -0.25, -0.5, 300, 100);
        cairo_clip(cr);
    })) << "clip off whole pixels";
    EXPECT_TRUE(untouched(path, [](cairo_t* cr) {
        cairo_rectangle(cr, -0.5, -0.5, 40, 100);
        cairo_clip(cr);
    })) << "clip cutting the text";
    EXPECT_TRUE(untouched(path, [](cairo_t* cr) { cairo_set_source_rgba(cr, 0, 0, 0, 0.5); })) << "translucent";
    EXPECT_TRUE(untouched(path, [](cairo_t* cr) { cairo_set_source_rgb(cr, 0.3, 0.3, 0.3); })) << "off 255ths";
    EXPECT_TRUE(untouched(path, [](cairo_t* cr) { cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE); })) << "operator";
    EXPECT_TRUE(untouched(path, [](cairo_t* cr) { cairo_move_to(cr, 1, 1); })) << "a path begun";
    EXPECT_TRUE(untouched(path, [](cairo_t* cr) { cairo_push_group(cr); })) << "a group";
    EXPECT_TRUE(untouched(underlined.m_path, [](cairo_t*) {})) << "rectangles";
    SetCoverageCacheLimit(0);
    EXPECT_TRUE(untouched(path, [](cairo_t*) {})) << "reuse turned off";
}

// Eight threads filling texts at once with one cache, kept small so that
// each drops what the others use, with the reuse on every fill and left to
// each thread: each gets the one fill's bytes.
TEST_F(GlyphCoverage, EightThreadsFillWhatOneFillFills) {
    SetCoverageCacheLimit(1024 * 1024);
    auto work = [](int seed, CoverageReuse mode, size_t* wrong) {
        SetCoverageReuseOnThisThread(mode);
        for (int i = 0; i < 40; ++i) {
            const TextCase& c = kTexts[static_cast<size_t>(seed + i) % std::size(kTexts)];
            const std::unique_ptr<PathText> layout = Layout(c);
            const Target& t = kTargets[static_cast<size_t>(i) % std::size(kTargets)];
            const double x = 3.5 + (seed * 13 + i * 7) % 11 * 0.173, y = 9.5 + i % 5 * 0.21;
            *wrong += Differences(Draw(t, layout->m_path, x, y, true), Draw(t, layout->m_path, x, y, false));
        }
    };
    size_t wrong[8] = {};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back(work, k * 5, k % 2 ? CoverageReuse::kAdaptive : CoverageReuse::kAlways, &wrong[k]);
    for (std::thread& thread : threads)
        thread.join();
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(wrong[k], 0u) << "thread " << k;
    EXPECT_LE(CoverageCacheBytes(), 1024u * 1024u);
}

// A thread keeps next to nothing of texts that never come again (each at a
// sub-pixel place of its own), and fills a text that comes again and again
// from what it kept, soon, after such texts too; the dots are the one
// fill's either way.
TEST_F(GlyphCoverage, KeepsWhatComesAgainOnly) {
    const std::unique_ptr<PathText> layout = Layout(kTexts[8]);
    auto fill = [&](int count, auto place) {
        const CoverageReuseCounts before = CoverageReuseCountsOnThisThread();
        for (int i = 0; i < count; ++i) {
            const auto [x, y] = place(i);
            EXPECT_EQ(Differences(Draw(kTargets[1], layout->m_path, x, y, true),
                                  Draw(kTargets[1], layout->m_path, x, y, false)),
                      0u);
        }
        CoverageReuseCounts counts = CoverageReuseCountsOnThisThread();
        counts.textsFromKept -= before.textsFromKept;
        counts.partsLooked -= before.partsLooked;
        counts.partsKept -= before.partsKept;
        return counts;
    };
    const auto never = [](int i) { return std::pair(5 + i * 0.0173, 9 + i * 0.031); };
    const auto again = [](int i) { return std::pair(5.3 + i % 3 * 17, 9.7 + i % 2 * 5); };
    // Each on a thread of its own, which learns afresh.
    auto thread = [](auto work) {
        SetCoverageCacheLimit(0);
        SetCoverageCacheLimit(size_t{32} << 20);
        std::thread([&] {
            SetCoverageReuseOnThisThread(CoverageReuse::kAdaptive);
            work();
        }).join();
    };
    thread([&] {
        const CoverageReuseCounts counts = fill(96, never);
        EXPECT_EQ(counts.textsFromKept, 0u);
        EXPECT_LE(counts.partsKept * 20, counts.partsLooked);
    });
    // All of it found, the reuse takes a fraction of the plain fill, where
    // the code is optimised: an unoptimised build puts coverages on the
    // target more slowly than cairo fills, and its threads rightly fill
    // plainly.
#if defined(NDEBUG)
    constexpr size_t kAgain = 22;
#else
    constexpr size_t kAgain = 0;
#endif
    thread([&] {
        fill(8, again);
        EXPECT_GE(fill(24, again).textsFromKept, kAgain);
    });
    // A thread that passes texts by looks at one in sixteen: it sights the
    // text at one look, keeps its parts at the next and looks at every text
    // from then on.
    thread([&] {
        fill(96, never);
        fill(48, again);
        EXPECT_GE(fill(24, again).textsFromKept, kAgain);
    });
}

// Four threads keeping parts at new places all the time, so that the kept
// coverages turn over many times: the process's peak memory rises above the
// plain fill's by the limit, and an eighth of it for what the allocator and
// cairo hold besides, at most.
TEST_F(GlyphCoverage, HoldsNoMoreMemoryThanItsLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed resident";
#endif
    constexpr size_t kLimit = size_t{8} << 20;
    auto peak = [](CoverageReuse mode) {
        const testsupport::ChildCost cost = testsupport::RunInChild(
            [mode] {
                SetCoverageCacheLimit(kLimit);
                std::vector<std::thread> threads;
                for (int t = 0; t < 4; ++t)
                    threads.emplace_back([t, mode] {
                        SetCoverageReuseOnThisThread(mode);
                        for (int i = 0; i < 150; ++i) {
                            const std::unique_ptr<PathText> layout = Layout(kTexts[static_cast<size_t>(t + i) % 10]);
                            // Twice at each place: kept the second time.
                            const double x = 3 + (t * 150 + i) * 0.0039, y = 5 + i % 7 * 0.141;
                            Draw(kTargets[0], layout->m_path, x, y, true);
                            Draw(kTargets[0], layout->m_path, x, y, true);
                        }
                    });
                for (std::thread& thread : threads)
                    thread.join();
                return true;
            },
            120);
        EXPECT_TRUE(cost.finished);
        return cost.peakRiseBytes;
    };
    const int64_t plain = peak(CoverageReuse::kOff);
    EXPECT_LT(peak(CoverageReuse::kAlways) - plain, static_cast<int64_t>(kLimit + (kLimit >> 3)));
}

// The kept coverages never take more than the limit, however many distinct
// parts come; a lower limit drops what is over it at once.
TEST_F(GlyphCoverage, KeepsWithinItsLimit) {
    SetCoverageCacheLimit(128 * 1024);
    for (int i = 0; i < 60; ++i) {
        const std::unique_ptr<PathText> layout = Layout(kTexts[static_cast<size_t>(i) % std::size(kTexts)]);
        Draw(kTargets[0], layout->m_path, 5 + i * 0.0173, 9 + i * 0.031, true);
        EXPECT_LE(CoverageCacheBytes(), 128u * 1024u);
    }
    EXPECT_GT(CoverageCacheBytes(), 0u);
    SetCoverageCacheLimit(4096);
    EXPECT_LE(CoverageCacheBytes(), 4096u);
    SetCoverageCacheLimit(0);
    EXPECT_EQ(CoverageCacheBytes(), 0u);
}

}  // namespace
