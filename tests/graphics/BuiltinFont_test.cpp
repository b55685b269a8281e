#include "graphics/BuiltinFont.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/Canvas.h"

using namespace PathLib;

namespace {

// Font-wide limits of every outline.
constexpr double kMinX = -100.59375, kMaxX = 1004.890625;
constexpr double kMinY = 147.453125, kMaxY = 1254.390625;

struct Pt {
    double x, y;
};

// One contour as its on-curve points (start first, closing point dropped).
using Contour = std::vector<Pt>;

// Splits a glyph path into contours, checking the contour form on the way:
// close, move-to, then lines and quadratic curves ending on the start point.
std::vector<Contour> Contours(const PathData& path, const std::string& what) {
    std::vector<Contour> contours;
    const auto& n = path.m_nodes;
    size_t i = 0;
    while (i < n.size()) {
        EXPECT_EQ(n[i]->m_nType, kClose) << what << " node " << i;
        EXPECT_LT(i + 1, n.size()) << what;
        if (i + 1 >= n.size() || n[i + 1]->m_nType != kMoveTo) {
            ADD_FAILURE() << what << ": contour without move-to at node " << i + 1;
            return contours;
        }
        auto* m = static_cast<const PathNodeMoveTo*>(n[i + 1].get());
        Contour c{{m->x, m->y}};
        Pt last = c[0];
        i += 2;
        for (; i < n.size() && n[i]->m_nType != kClose; ++i) {
            if (n[i]->m_nType == kLineTo) {
                auto* l = static_cast<const PathNodeLineTo*>(n[i].get());
                last = {l->x, l->y};
            } else if (n[i]->m_nType == kConicTo) {
                auto* q = static_cast<const PathNodeConicTo*>(n[i].get());
                last = {q->x, q->y};
                EXPECT_EQ(q->cx * 64, std::floor(q->cx * 64)) << what;
                EXPECT_EQ(q->cy * 64, std::floor(q->cy * 64)) << what;
            } else {
                ADD_FAILURE() << what << ": node type " << n[i]->m_nType;
                continue;
            }
            c.push_back(last);
        }
        EXPECT_EQ(last.x, c[0].x) << what << ": contour not closed";
        EXPECT_EQ(last.y, c[0].y) << what << ": contour not closed";
        c.pop_back();
        EXPECT_GE(c.size(), 2u) << what;
        for (const Pt& p : c) {
            EXPECT_EQ(p.x * 64, std::floor(p.x * 64)) << what << " x " << p.x;
            EXPECT_EQ(p.y * 64, std::floor(p.y * 64)) << what << " y " << p.y;
        }
        contours.push_back(std::move(c));
    }
    return contours;
}

double SignedArea(const Contour& c) {
    double a = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const Pt& p = c[i];
        const Pt& q = c[(i + 1) % c.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a / 2;
}

Pt Centroid(const Contour& c) {
    double a = 0, cx = 0, cy = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const Pt& p = c[i];
        const Pt& q = c[(i + 1) % c.size()];
        const double k = p.x * q.y - q.x * p.y;
        a += k;
        cx += (p.x + q.x) * k;
        cy += (p.y + q.y) * k;
    }
    return {cx / (3 * a), cy / (3 * a)};
}

PathData Glyph(uint32_t code, double* advance = nullptr) {
    PathData path;
    double adv = -1;
    EXPECT_TRUE(GetBuiltinGlyph(code, adv, path)) << code;
    if (advance)
        *advance = adv;
    return path;
}

// A flat list of a path's numbers, node type first, for exact comparisons.
std::vector<double> Flatten(const PathData& path, size_t from = 0) {
    std::vector<double> out;
    for (size_t i = from; i < path.m_nodes.size(); ++i) {
        const PathNode* n = path.m_nodes[i].get();
        out.push_back(n->m_nType);
        if (n->m_nType == kMoveTo) {
            auto* m = static_cast<const PathNodeMoveTo*>(n);
            out.insert(out.end(), {m->x, m->y});
        } else if (n->m_nType == kLineTo) {
            auto* l = static_cast<const PathNodeLineTo*>(n);
            out.insert(out.end(), {l->x, l->y});
        } else if (n->m_nType == kConicTo) {
            auto* q = static_cast<const PathNodeConicTo*>(n);
            out.insert(out.end(), {q->cx, q->cy, q->x, q->y});
        }
    }
    return out;
}

// Rasterises a path filled with the non-zero rule into an A8 surface; the
// path is drawn at `scale` with font point (0, 0) at pixel (ox, oy).
class Raster {
public:
    Raster(int width, int height) : m_surface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height)) {}
    ~Raster() { cairo_surface_destroy(m_surface); }

    void Fill(const PathData& path, double scale, double ox, double oy) {
        Canvas canvas(cairo_create(m_surface));
        cairo_t* cr = canvas.Context();
        cairo_translate(cr, ox, oy);
        cairo_scale(cr, scale, scale);
        cairo_new_path(cr);
        canvas.AddPath(path);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
        cairo_surface_flush(m_surface);
    }
    int Ink(int x, int y) const {
        return cairo_image_surface_get_data(m_surface)[y * cairo_image_surface_get_stride(m_surface) + x];
    }
    int Width() const { return cairo_image_surface_get_width(m_surface); }
    int Height() const { return cairo_image_surface_get_height(m_surface); }

private:
    cairo_surface_t* m_surface;
};

}  // namespace

TEST(BuiltinGlyph, LookupCoversExactlyThePrintableRange) {
    struct Case {
        uint32_t code;
        bool ok;
        double advance;
        bool hasOutline;
    } cases[] = {
        {65, true, 704, true},   {32, true, 296, false},  {127, true, 296, false}, {126, true, 742, true},
        {33, true, 313, true},   {31, false, 0, false},   {128, false, 0, false},  {0, false, 0, false},
        {0x4E2D, false, 0, false}, {0xFFFFFFFF, false, 0, false},
    };
    for (const Case& c : cases) {
        PathData path;
        path.MoveTo(1, 1);  // cleared by every lookup
        double advance = -1;
        EXPECT_EQ(GetBuiltinGlyph(c.code, advance, path), c.ok) << c.code;
        EXPECT_EQ(advance, c.advance) << c.code;
        EXPECT_EQ(!path.Empty(), c.hasOutline) << c.code;
    }
    for (uint32_t d = '0'; d <= '9'; ++d) {
        double advance = 0;
        Glyph(d, &advance);
        EXPECT_EQ(advance, 586) << "digits are monospaced";
    }
}

TEST(BuiltinGlyph, FixedOutlinesAreKeptExactly) {
    const std::vector<double> hyphen = {
        kClose, kMoveTo, 363.765625, 737.296875, kLineTo, 76.171875, 737.296875, kLineTo, 76.171875, 663.578125,
        kLineTo, 363.765625, 663.578125, kLineTo, 363.765625, 737.296875};
    const std::vector<double> one = {
        kClose,  kMoveTo, 525.875,  1000,       kLineTo, 92.28125,  1000,       kLineTo, 92.28125,  917.484375,
        kLineTo, 261.71875, 917.484375, kLineTo, 261.71875, 343.265625, kLineTo, 87.890625, 393.546875,
        kLineTo, 87.890625, 305.65625,  kLineTo, 356.9375,  227.53125,  kLineTo, 356.9375,  917.484375,
        kLineTo, 525.875,  917.484375, kLineTo, 525.875,  1000};
    const std::vector<double> stop = {
        kClose,  kMoveTo, 58.109375, 949.703125,
        kConicTo, 58.109375, 923.34375, 76.171875, 905.28125,
        kConicTo, 94.234375, 887.203125, 121.09375, 887.203125,
        kConicTo, 148.4375, 887.203125, 166.5, 905.515625,
        kConicTo, 184.578125, 923.828125, 184.578125, 949.703125,
        kConicTo, 184.578125, 975.09375, 166.5, 993.40625,
        kConicTo, 148.4375, 1011.71875, 120.609375, 1011.71875,
        kConicTo, 93.75, 1011.71875, 75.921875, 993.40625,
        kConicTo, 58.109375, 975.09375, 58.109375, 949.703125};
    EXPECT_EQ(Flatten(Glyph('-')), hyphen);
    EXPECT_EQ(Flatten(Glyph('1')), one);
    EXPECT_EQ(Flatten(Glyph('.')), stop);
    // The colon ends with the full stop as its lower dot.
    PathData colon = Glyph(':');
    ASSERT_GT(colon.m_nodes.size(), 10u);
    EXPECT_EQ(Flatten(colon, colon.m_nodes.size() - 10), stop);
}

TEST(BuiltinGlyph, OutlinesFollowTheFontMetrics) {
    // Edges that fix the cap height, x-height, ascender and descender lines.
    struct Case {
        char ch;
        double top, bottom;
    } cases[] = {
        {'H', 243.65625, 1000}, {'E', 243.65625, 1000}, {'x', 459.953125, 1000},  {'z', 459.953125, 1000},
        {'d', 200.6875, -1},    {'|', 174.3125, 1254.390625}, {'p', -1, 1254.390625}, {'q', -1, 1254.390625},
    };
    for (const Case& c : cases) {
        RectD b;
        ASSERT_TRUE(Glyph(static_cast<uint8_t>(c.ch)).GetBounds(b)) << c.ch;
        if (c.top >= 0) {
            EXPECT_EQ(b.y, c.top) << c.ch;
        }
        if (c.bottom >= 0) {
            EXPECT_EQ(b.y + b.height, c.bottom) << c.ch;
        }
    }
}

// Every printable glyph: well-formed contours, ink inside the font's limits,
// and holes that non-zero filling leaves open.
TEST(BuiltinGlyph, EveryGlyphRendersWithOpenHoles) {
    const std::string withHoles = "0468ABDOPQRabdegopq9";
    constexpr double kScale = 0.25;
    constexpr double kOx = 40, kOy = 0;  // room for negative x
    for (uint32_t code = 33; code <= 126; ++code) {
        const std::string what = std::string("glyph '") + static_cast<char>(code) + "'";
        double advance = 0;
        PathData path = Glyph(code, &advance);
        std::vector<Contour> contours = Contours(path, what);
        ASSERT_FALSE(contours.empty()) << what;

        Raster raster(320, 340);
        raster.Fill(path, kScale, kOx, kOy);
        int inked = 0;
        for (int y = 0; y < raster.Height(); ++y) {
            for (int x = 0; x < raster.Width(); ++x) {
                if (raster.Ink(x, y) == 0)
                    continue;
                ++inked;
                const double fx = (x + 0.5 - kOx) / kScale, fy = (y + 0.5 - kOy) / kScale;
                EXPECT_TRUE(fx > kMinX - 8 && fx < kMaxX + 8 && fy > kMinY - 8 && fy < kMaxY + 8)
                    << what << " ink at font point " << fx << ", " << fy;
            }
        }
        EXPECT_GT(inked, 10) << what;
        for (const Contour& c : contours) {
            for (const Pt& p : c) {
                EXPECT_TRUE(p.x >= kMinX && p.x <= kMaxX && p.y >= kMinY && p.y <= kMaxY) << what;
                EXPECT_LE(p.x, advance + 100) << what;
            }
        }

        // Holes turn against the glyph's largest contour.
        const Contour* outer = &contours[0];
        for (const Contour& c : contours)
            if (std::fabs(SignedArea(c)) > std::fabs(SignedArea(*outer)))
                outer = &c;
        int holes = 0;
        for (const Contour& c : contours) {
            if ((SignedArea(c) > 0) == (SignedArea(*outer) > 0))
                continue;
            ++holes;
            const Pt centre = Centroid(c);
            const int px = static_cast<int>(centre.x * kScale + kOx), py = static_cast<int>(centre.y * kScale + kOy);
            // The probe must lie inside the hole contour for the check to mean anything.
            PathData hole;
            hole.MoveTo(c[0].x, c[0].y);
            for (size_t i = 1; i < c.size(); ++i)
                hole.LineTo(c[i].x, c[i].y);
            hole.Close();
            Raster probe(320, 340);
            probe.Fill(hole, kScale, kOx, kOy);
            ASSERT_EQ(probe.Ink(px, py), 255) << what << " probe outside its hole";
            EXPECT_EQ(raster.Ink(px, py), 0) << what << " hole filled at " << centre.x << ", " << centre.y;
        }
        if (withHoles.find(static_cast<char>(code)) != std::string::npos) {
            EXPECT_EQ(holes, (code == '8' || code == 'B') ? 2 : 1) << what;
        }
    }
}

TEST(BuiltinText, DrawScalesAndPlacesTheWholeText) {
    PathData path;
    ASSERT_TRUE(DrawBuiltinText("12", path, 10, 13.2, 5));
    // The digit one's left edge, and the digit two starting one advance later.
    RectD all, one;
    ASSERT_TRUE(path.GetBounds(all));
    PathData oneOnly = Glyph('1');
    oneOnly.Scale(0.01, 0.01);
    oneOnly.Translate(5, 10);
    ASSERT_TRUE(oneOnly.GetBounds(one));
    EXPECT_DOUBLE_EQ(all.x, one.x);
    EXPECT_DOUBLE_EQ(one.y + one.height, 20);  // baseline at y + height * 1000 / 1320
    PathData two = Glyph('2');
    RectD twoBounds;
    ASSERT_TRUE(two.GetBounds(twoBounds));
    EXPECT_NEAR(all.x + all.width, 5 + 5.86 + (twoBounds.x + twoBounds.width) * 0.01, 1e-9);
    EXPECT_NEAR(all.y + all.height, 20, 1e-9);

    // At height 1320 the glyphs are only moved.
    PathData unscaled;
    ASSERT_TRUE(DrawBuiltinText("1", unscaled, 7, 1320, 3));
    PathData expected = Glyph('1');
    expected.Translate(3, 7);
    EXPECT_EQ(Flatten(unscaled), Flatten(expected));
}

TEST(BuiltinText, RejectsWhatItCannotDraw) {
    struct Case {
        const char* text;
        bool ok;
        bool adds;
    } cases[] = {
        {nullptr, false, false}, {"", false, false}, {"A\xFF", false, false}, {"\xC3", false, false},
        {"\xE4\xB8\xAD\xC3\xA9", true, false},  // only characters without a glyph
        {" ", true, false},                     // a glyph without an outline
        {"A\xC3\xA9" "B", true, true},
    };
    for (const Case& c : cases) {
        for (int mode = 0; mode < 2; ++mode) {
            PathData path;
            path.MoveTo(2, 3);  // kept as it is
            const bool ok = mode == 0 ? DrawBuiltinText(c.text, path, 1, 13.2, 1)
                                      : DrawBuiltinTextInBox({1, 1, {0, 0, 50, 20}}, c.text, -1, path, 13.2);
            EXPECT_EQ(ok, c.ok) << (c.text ? c.text : "null") << " mode " << mode;
            EXPECT_EQ(path.m_nodes.size() > 1, c.adds) << (c.text ? c.text : "null") << " mode " << mode;
            ASSERT_FALSE(path.m_nodes.empty());
            auto* first = static_cast<const PathNodeMoveTo*>(path.m_nodes[0].get());
            EXPECT_EQ(first->x, 2);
            EXPECT_EQ(first->y, 3);
        }
    }
}

TEST(BuiltinText, BoxAlignments) {
    const double h = 13.2, s = 0.01;  // glyph scale h / 1320
    const double wA = 704 * s, wB = 627 * s;
    struct Case {
        int alignHor, alignVer;
        const char* text;
        int byteCount;
        double boxWidth;
        std::vector<double> glyphX;  // expected left origin of each glyph
        double dy;
    } cases[] = {
        {0, 0, "AB", -1, 40, {10, 10 + wA}, 0},
        {1, 1, "AB", 0, 40, {10 + (40 - wA - wB) / 2, 10 + (40 - wA - wB) / 2 + wA}, (30 - h) / 2},
        {2, 2, "AB", -1, 40, {50 - wA - wB, 50 - wB}, 30 - h},
        {7, 9, "AB", -1, 40, {10, 10 + wA}, 0},                 // unknown values act as left, top
        {0, 0, "ABA", 2, 40, {10, 10 + wA}, 0},                  // byte count cuts the text
        {3, 0, "A", -1, 40, {10 + (40 - wA) / 2}, 0},             // spread of one glyph centres it
        {3, 0, "AB", -1, wA + wB, {10, 10 + wA}, 0},              // exact fit: glyphs touch
        {3, 2, "AB", -1, 40, {10, 50 - wB}, 30 - h},               // last glyph ends at the right edge
        {3, 0, "A\xC3\xA9" "B", -1, 40, {10, 50 - wB}, 0},         // unsupported characters take no room
    };
    for (const Case& c : cases) {
        PathData path;
        BuiltinTextBox box{c.alignHor, c.alignVer, {10, 5, c.boxWidth, 30}};
        ASSERT_TRUE(DrawBuiltinTextInBox(box, c.text, c.byteCount, path, h));
        PathData expected;
        for (size_t i = 0; i < c.glyphX.size(); ++i) {
            PathData g = Glyph(static_cast<uint8_t>(i % 2 == 0 ? 'A' : 'B'));
            g.Scale(s, s);
            g.Translate(c.glyphX[i], 5 + c.dy);
            expected.Append(g);
        }
        std::vector<double> got = Flatten(path), want = Flatten(expected);
        ASSERT_EQ(got.size(), want.size()) << c.text << " align " << c.alignHor;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-9) << c.text << " align " << c.alignHor << " at " << i;
    }
}
