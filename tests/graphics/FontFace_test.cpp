#include "graphics/FontFace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "graphics/EmbeddedFont.h"

using PathLib::FontFace;
using PathLib::PathData;

namespace {

class FontFaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto font = PathLib::EmbeddedFontBytes();
        ASSERT_TRUE(m_face.InitFontFace(font.data(), font.size()));
    }

    RectD Bounds(uint32_t codePoint, bool bold, bool italic, double* advance = nullptr) {
        PathData path;
        RectD r;
        EXPECT_TRUE(m_face.LoadGlyphPath(codePoint, bold, italic, advance, path));
        EXPECT_TRUE(path.GetBounds(r));
        return r;
    }

    FontFace m_face;
};

}  // namespace

TEST(EmbeddedFont, IsATrueTypeFile) {
    const auto font = PathLib::EmbeddedFontBytes();
    ASSERT_GT(font.size(), 1000000u);
    const std::string magic(font.begin(), font.begin() + 4);
    EXPECT_TRUE(magic == std::string("\0\1\0\0", 4) || magic == "ttcf");  // font or font collection
}

TEST_F(FontFaceTest, MapsAsciiAndCommonChinese) {
    // Letters, digits, punctuation and the characters of common label texts.
    const uint32_t codePoints[] = {'A', 'g', '0', '9', '%', 0x4E2D, 0x6587, 0x6253, 0x5370, 0x6210, 0x529F,
                                   0x4EF7, 0x683C, 0x5143, 0x65E5, 0x671F, 0xFFE5};
    for (uint32_t cp : codePoints) {
        PathData path;
        double advance = 0;
        ASSERT_TRUE(m_face.LoadGlyphPath(cp, false, false, &advance, path)) << std::hex << cp;
        ASSERT_GE(path.m_nodes.size(), 3u) << std::hex << cp;
        EXPECT_EQ(path.m_nodes[0]->m_nType, PathLib::kClose);  // every contour: close, then move-to
        EXPECT_EQ(path.m_nodes[1]->m_nType, PathLib::kMoveTo);
        EXPECT_GT(advance, 0) << std::hex << cp;
        if (cp >= 0x4E00) {
            EXPECT_NEAR(advance, 1000, 50) << std::hex << cp;  // ideographs are one em wide
        }
    }
    double lineHeight = 0;
    ASSERT_TRUE(m_face.GetLineHeight(lineHeight));
    EXPECT_GT(lineHeight, 1000);
    EXPECT_LT(lineHeight, 1600);
}

TEST_F(FontFaceTest, UnmappedCodePointFailsWithEmptyPath) {
    for (uint32_t cp : {0x10FFFDu, 0x110000u, 0xFFFFFFFFu}) {
        PathData path;
        path.MoveTo(1, 1);
        double advance = -1;
        EXPECT_FALSE(m_face.LoadGlyphPath(cp, false, false, &advance, path));
        EXPECT_TRUE(path.Empty());
        EXPECT_EQ(advance, -1);
        EXPECT_EQ(m_face.GetError(), "FT_Get_Char_Index failed.");
    }
}

TEST_F(FontFaceTest, OutlinesSitOnTheBaselineAtY1000) {
    const RectD h = Bounds('H', false, false);
    EXPECT_NEAR(h.y + h.height, 1000, 2);  // baseline
    EXPECT_GT(h.y, 200);                   // cap height well below one em
    EXPECT_LT(h.y, 400);
    const RectD g = Bounds('g', false, false);
    EXPECT_GT(g.y + g.height, 1100);  // descender below the baseline
    const RectD ideograph = Bounds(0x4E2D, false, false);
    EXPECT_LT(ideograph.y, h.y);
}

TEST_F(FontFaceTest, BoldGrowsAdvanceAndItalicShearsRight) {
    double plain = 0, bold = 0, italic = 0, boldItalic = 0;
    const RectD r = Bounds('H', false, false, &plain);
    const RectD b = Bounds('H', true, false, &bold);
    const RectD i = Bounds('H', false, true, &italic);
    const RectD bi = Bounds('H', true, true, &boldItalic);

    EXPECT_NEAR(bold - plain, 31.25, 0.02);  // embolden strength 2000 / 64
    EXPECT_NEAR(b.width - r.width, 31.25, 0.02);
    EXPECT_EQ(italic, plain);
    EXPECT_EQ(boldItalic, bold);

    // x' = x + 0.5 * height above the baseline: the foot stays, the top leans right.
    EXPECT_NEAR(i.x, r.x, 0.5);
    EXPECT_NEAR(i.x + i.width, r.x + r.width + 0.5 * (1000 - r.y), 1.0);
    EXPECT_NEAR(i.y, r.y, 0.5);
    // Emboldened first, then sheared: the taller bold outline leans further.
    EXPECT_NEAR(bi.x + bi.width, b.x + b.width + 0.5 * (1000 - b.y), 1.0);
}

// Every node's type and coordinates, in order.
std::vector<double> Flatten(const PathData& path) {
    std::vector<double> out;
    for (const auto& node : path.m_nodes) {
        out.push_back(node->m_nType);
        if (auto* m = dynamic_cast<const PathLib::PathNodeMoveTo*>(node.get()))
            out.insert(out.end(), {m->x, m->y});
        else if (auto* l = dynamic_cast<const PathLib::PathNodeLineTo*>(node.get()))
            out.insert(out.end(), {l->x, l->y});
        else if (auto* q = dynamic_cast<const PathLib::PathNodeConicTo*>(node.get()))
            out.insert(out.end(), {q->cx, q->cy, q->x, q->y});
        else if (auto* c = dynamic_cast<const PathLib::PathNodeCubicTo*>(node.get()))
            out.insert(out.end(), {c->cx1, c->cy1, c->cx2, c->cy2, c->x, c->y});
    }
    return out;
}

TEST_F(FontFaceTest, RepeatedLoadsGiveTheFirstOutlineOfTheirOwnStyle) {
    for (uint32_t cp : {uint32_t{'g'}, uint32_t{0x6536}}) {
        std::vector<std::vector<double>> first;
        std::vector<double> advances;
        for (int style = 0; style < 4; ++style) {
            PathData path;
            double advance = 0;
            ASSERT_TRUE(m_face.LoadGlyphPath(cp, style & 1, style & 2, &advance, path));
            first.push_back(Flatten(path));
            advances.push_back(advance);
        }
        for (int style = 0; style < 4; ++style) {
            PathData path;
            path.AddRect(1, 2, 3, 4);  // replaced, not added to
            double advance = 0;
            ASSERT_TRUE(m_face.LoadGlyphPath(cp, style & 1, style & 2, &advance, path));
            EXPECT_EQ(Flatten(path), first[static_cast<size_t>(style)]) << cp << " style " << style;
            EXPECT_EQ(advance, advances[static_cast<size_t>(style)]);
            for (int other = 0; other < style; ++other)
                EXPECT_NE(first[static_cast<size_t>(other)], first[static_cast<size_t>(style)]);
        }
    }
}

TEST(FontFace, SharedOutlinesOutliveTheCacheThatHeldThem) {
    const auto font = PathLib::EmbeddedFontBytes();
    FontFace face;
    ASSERT_TRUE(face.InitFontFace(font.data(), font.size()));
    double advance = 0, copied = 0;
    const auto shared = face.GlyphOutline(0x4E2D, true, false, &advance);
    ASSERT_NE(shared, nullptr);
    PathData copy;
    ASSERT_TRUE(face.LoadGlyphPath(0x4E2D, true, false, &copied, copy));
    EXPECT_EQ(Flatten(copy), Flatten(*shared));
    EXPECT_EQ(copied, advance);
    EXPECT_EQ(face.GlyphOutline(0x4E2D, true, false, nullptr), shared);  // from the cache

    ASSERT_TRUE(face.InitFontFace(font.data(), font.size()));  // a new face starts a new cache
    EXPECT_EQ(Flatten(*shared), Flatten(copy));
    const auto again = face.GlyphOutline(0x4E2D, true, false, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, shared);
    EXPECT_EQ(Flatten(*again), Flatten(copy));

    EXPECT_EQ(face.GlyphOutline(0x10FFFD, false, false, &advance), nullptr);
    EXPECT_EQ(face.GetError(), "FT_Get_Char_Index failed.");
}

TEST(FontFace, ReopeningAtAnotherSizeDropsTheOldOutlines) {
    const auto font = PathLib::EmbeddedFontBytes();
    FontFace face;
    PathData path;
    RectD big, small;
    ASSERT_TRUE(face.InitFontFace(font.data(), font.size()));
    ASSERT_TRUE(face.LoadGlyphPath('H', false, false, nullptr, path));
    ASSERT_TRUE(path.GetBounds(big));
    face.m_nPixelSize = 500;
    ASSERT_TRUE(face.InitFontFace(font.data(), font.size()));
    ASSERT_TRUE(face.LoadGlyphPath('H', false, false, nullptr, path));
    ASSERT_TRUE(path.GetBounds(small));
    EXPECT_NEAR(small.height, big.height / 2, 2.0);
}

TEST(FontFace, FailsWithoutAFace) {
    FontFace face;
    double lineHeight = 7;
    PathData path;
    EXPECT_FALSE(face.GetLineHeight(lineHeight));
    EXPECT_EQ(face.GetError(), "m_pFace is NULL.");
    EXPECT_EQ(lineHeight, 7);
    EXPECT_FALSE(face.LoadGlyphPath('A', false, false, nullptr, path));
    EXPECT_EQ(face.GetError(), "m_pFace is NULL.");

    // Bytes that are not a font close the face that was open.
    const auto font = PathLib::EmbeddedFontBytes();
    ASSERT_TRUE(face.InitFontFace(font.data(), font.size()));
    ASSERT_TRUE(face.InitFontFace(font.data(), font.size()));  // reopening releases the first face
    const uint8_t junk[64] = {1, 2, 3};
    EXPECT_FALSE(face.InitFontFace(junk, sizeof(junk)));
    EXPECT_FALSE(face.InitFontFace(nullptr, 0));
    EXPECT_FALSE(face.LoadGlyphPath('A', false, false, nullptr, path));
    EXPECT_EQ(face.GetError(), "m_pFace is NULL.");
}

TEST(FontFace, ProcessWideFaceServesThreadsAtOnce) {
    const auto font = PathLib::EmbeddedFontBytes();
    ASSERT_TRUE(PathLib::InitFontFace(font.data(), font.size()));
    const uint32_t text[] = {0x6253, 0x5370, 'W', 'q', 0x6210, 0x529F};

    // Reference outlines, loaded one at a time.
    std::vector<size_t> nodes;
    std::vector<double> advances;
    for (uint32_t cp : text) {
        PathData path;
        double advance = 0;
        ASSERT_TRUE(PathLib::g_FontFace.LoadGlyphPath(cp, true, true, &advance, path));
        nodes.push_back(path.m_nodes.size());
        advances.push_back(advance);
    }
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 30; ++round) {
                for (size_t k = 0; k < std::size(text); ++k) {
                    PathData path;
                    double advance = 0;
                    const size_t at = (k + t) % std::size(text);
                    if (!PathLib::g_FontFace.LoadGlyphPath(text[at], true, true, &advance, path) ||
                        path.m_nodes.size() != nodes[at] || advance != advances[at])
                        ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

// More glyphs than the cache keeps, from several threads: the cache starts
// over while outlines it gave out are still in use, and they stay whole.
TEST(FontFace, OutlinesInUseSurviveTheCacheStartingOver) {
    const auto font = PathLib::EmbeddedFontBytes();
    FontFace face;
    ASSERT_TRUE(face.InitFontFace(font.data(), font.size()));
    std::vector<int> damaged(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::pair<std::shared_ptr<const PathData>, std::vector<double>>> held;
            const uint32_t first = 0x4E00 + 700 * static_cast<uint32_t>(t);
            for (uint32_t cp = first; cp < first + 700; ++cp)
                for (bool bold : {false, true})
                    if (auto outline = face.GlyphOutline(cp, bold, false, nullptr))
                        held.emplace_back(outline, Flatten(*outline));
            for (const auto& [outline, nodes] : held)
                damaged[t] += Flatten(*outline) != nodes;
            damaged[t] += held.size() < 1000;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int d : damaged)
        EXPECT_EQ(d, 0);
}
