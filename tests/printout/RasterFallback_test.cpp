/*
 * Checks the raster fallback routines, which draw lines, boxes, ellipses and paths into bitmaps,
 * scale and turn bitmaps, pick an Otsu threshold and reduce bitmaps to one bit per pixel. Most
 * checks read pixels through three helpers: Grey builds an opaque ARGB bitmap of one grey, Dark
 * compares a pixel's GreyOf against 128, and DarkCount sums Dark over a bitmap. The last two tests
 * draw each shape and path element onto a white page through the element's own Draw. They then
 * require RasterizeElement's picture, placed at the element's corner plus the returned offset, to
 * match that page dot for dot.
 */
#include "printout/RasterFallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "graphics/Canvas.h"
#include "label/KBox.h"
#include "label/KEllipse.h"
#include "label/KPath.h"
#include "support/ElementJson.h"

using namespace vantik;
using platform::Bitmap;
using platform::PixelFormat;

namespace {

// Fill writes the grey into every byte, alpha included, so the loop then sets the fourth byte of
// each 4-byte pixel to 0xFF, which makes the bitmap opaque whatever the grey.
BitmapPtr Grey(int width, int height, uint8_t grey) {
    BitmapPtr b = Bitmap::Create(width, height, PixelFormat::Format32bppArgb);
    b->Fill(grey);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b->Row(y)[x * 4 + 3] = 0xFF;
    return b;
}

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. A failed read is reported with
// its coordinates and leaves argb at 0.
bool Dark(const Bitmap& b, int x, int y) {
    uint32_t argb = 0;
    EXPECT_TRUE(b.GetPixel(x, y, argb)) << x << "," << y;
    return GreyOf((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF) < 128;
}

int DarkCount(const Bitmap& b) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            n += Dark(b, x, y);
    return n;
}

}  // namespace

TEST(RasterFallback, RefusesWhatCannotBeDrawn) {
    const PointD two[] = {{0, 0}, {5, 5}};
    PathLib::PathData flat;
    flat.MoveTo(0, 5);
    flat.LineTo(10, 5);
    // Arguments are width, height, thickness, fill (0 filled, -1 outline), dash style, points and
    // count: one point, a null point array and a zero width each give nullptr.
    EXPECT_EQ(RasterizeLine(10, 10, 1, -1, 0, two, 1), nullptr);
    EXPECT_EQ(RasterizeLine(10, 10, 1, -1, 0, nullptr, 2), nullptr);
    EXPECT_EQ(RasterizeLine(0, 10, 1, -1, 0, two, 2), nullptr);
    EXPECT_EQ(RasterizeEllipse(10, 0, 1, 0, -1), nullptr);
    // Box arguments are width, height, corner radius, thickness, style and fill; a zero-size box
    // is refused.
    EXPECT_EQ(RasterizeBox(0, 0, 0, 1, 0, -1), nullptr);
    EXPECT_EQ(RasterizePath(10, 10, flat), nullptr);  // bounds of zero height
    // A target width of 0 refuses the scale, even for a valid source.
    EXPECT_EQ(DrawImageScaled(Grey(4, 4, 0), 0, 4), nullptr);
    EXPECT_EQ(RotateBitmap(nullptr, 90, nullptr), nullptr);
    EXPECT_EQ(ConvertTo1bpp(nullptr, true, 128), nullptr);
}

TEST(RasterFallback, BoxesFillAndStroke) {
    // A filled 20 x 10 box with square corners darkens every one of its 200 dots.
    BitmapPtr plain = RasterizeBox(20, 10, 0, 1, 0, 0);
    EXPECT_EQ(DarkCount(*plain), 200);

    // With a corner radius of 10, the outermost corner dots fall outside the rounding, while the
    // middle of the left edge stays on the straight side and is dark.
    BitmapPtr rounded = RasterizeBox(40, 40, 10, 1, 0, 0);
    EXPECT_FALSE(Dark(*rounded, 0, 0));
    EXPECT_FALSE(Dark(*rounded, 39, 39));
    EXPECT_TRUE(Dark(*rounded, 20, 20));
    EXPECT_TRUE(Dark(*rounded, 0, 20));

    // A 4-dot border is centred on the edge: 2 dots of it lie inside.
    BitmapPtr outline = RasterizeBox(30, 30, 0, 4, 0, -1);
    EXPECT_TRUE(Dark(*outline, 0, 15));
    EXPECT_TRUE(Dark(*outline, 1, 15));
    EXPECT_FALSE(Dark(*outline, 2, 15));
    // At the bottom edge the inner half covers rows 28 and 29, so row 27 is the first clear row.
    EXPECT_TRUE(Dark(*outline, 15, 29));
    EXPECT_FALSE(Dark(*outline, 15, 27));
}

TEST(RasterFallback, DiamondAndDashedLine) {
    const PointD diamond[] = {{0, 20}, {20, 0}, {40, 20}, {20, 40}, {0, 20}};
    // Fill 0 fills the closed diamond. (5,20) lies just inside its left vertex at (0,20), and
    // (2,2) lies beyond the top-left side.
    BitmapPtr solid = RasterizeLine(40, 40, 2, 0, 0, diamond, 5);
    EXPECT_TRUE(Dark(*solid, 20, 20));
    EXPECT_TRUE(Dark(*solid, 5, 20));
    EXPECT_FALSE(Dark(*solid, 2, 2));

    // Fill -1 strokes only, so the diamond's middle stays white.
    BitmapPtr outline = RasterizeLine(40, 40, 2, -1, 0, diamond, 5);
    EXPECT_FALSE(Dark(*outline, 20, 20));

    // Style 2 along the middle row of a 60 x 4 bitmap, 4 dots wide: 4 on, 4 off.
    const PointD row[] = {{0, 2}, {60, 2}};
    BitmapPtr dashed = RasterizeLine(60, 4, 4, -1, 2, row, 2);
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(Dark(*dashed, x, y), (x / 4) % 2 == 0) << x << "," << y;
}

TEST(RasterFallback, EllipseAndPath) {
    BitmapPtr ring = RasterizeEllipse(60, 30, 2, 0, -1);
    EXPECT_FALSE(Dark(*ring, 30, 15));
    // Either of the two leftmost dots may carry the 2-dot ring at the left end of the ellipse's
    // middle row.
    EXPECT_TRUE(Dark(*ring, 0, 15) || Dark(*ring, 1, 15));
    EXPECT_FALSE(Dark(*ring, 1, 1));
    BitmapPtr disc = RasterizeEllipse(60, 30, 2, 0, 0);
    EXPECT_TRUE(Dark(*disc, 30, 15));
    EXPECT_TRUE(Dark(*disc, 10, 15));

    // A triangle in its own unit space scales to the bitmap.
    PathLib::PathData triangle;
    triangle.MoveTo(0, 0);
    triangle.LineTo(2, 0);
    triangle.LineTo(0, 2);
    triangle.Close();
    // Stretched to 40 x 20, the long side becomes x / 40 + y / 20 = 1. (5,5) gives 0.375 and falls
    // inside; (35,15) gives 1.625 and falls outside.
    BitmapPtr filled = RasterizePath(40, 20, triangle);
    ASSERT_NE(filled, nullptr);
    EXPECT_TRUE(Dark(*filled, 5, 5));
    EXPECT_FALSE(Dark(*filled, 35, 15));
}

TEST(RasterFallback, ScaleKeepsOrStretches) {
    BitmapPtr same = Grey(8, 6, 0);
    Bitmap* raw = same.get();
    BitmapPtr kept = DrawImageScaled(std::move(same), 8, 6);
    // A bitmap already at the target size comes back as the same object, not a copy.
    EXPECT_EQ(kept.get(), raw);

    BitmapPtr wide = DrawImageScaled(Grey(4, 4, 0), 16, 8);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->Width(), 16);
    EXPECT_EQ(wide->Height(), 8);
    // A black 4 x 4 stretched to 16 x 8 stays black in all 16 * 8 = 128 dots.
    EXPECT_EQ(DarkCount(*wide), 128);
}

TEST(RasterFallback, RightAngleTurnsPermutePixels) {
    // Random bytes, alpha included, make each pixel distinct enough that a misplaced pixel shows
    // as a mismatch.
    std::mt19937 rng(7);
    BitmapPtr source = Bitmap::Create(13, 5, PixelFormat::Format32bppArgb);
    for (size_t i = 0; i < source->ByteCount(); ++i)
        source->Scan0()[i] = static_cast<uint8_t>(rng());
    const int w = source->Width(), h = source->Height();

    struct Case {
        int angle;
        int width, height;
        POINT shift;
    };
    const Case cases[] = {
        {0, w, h, {0, 0}}, {90, h, w, {-h, 0}}, {180, w, h, {-w, -h}}, {270, h, w, {0, -w}}, {-90, h, w, {0, -w}},
    };
    for (const Case& c : cases) {
        // The 99s show that RotateBitmap writes both fields.
        POINT shift{99, 99};
        BitmapPtr turned = RotateBitmap(source->Clone(), c.angle, &shift);
        ASSERT_NE(turned, nullptr);
        EXPECT_EQ(turned->Width(), c.width) << c.angle;
        EXPECT_EQ(turned->Height(), c.height) << c.angle;
        EXPECT_EQ(shift.x, c.shift.x) << c.angle;
        EXPECT_EQ(shift.y, c.shift.y) << c.angle;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Pixel centre turned about the origin, then moved by -shift.
                const int n = ((c.angle % 360) + 360) % 360;
                int dx = x, dy = y;
                // Turning the pixel's centre by 90 degrees maps pixel (x,y) to (-y-1, x). With h =
                // 5, pixel (0,0) goes to (-1,0), and subtracting the shift (-5,0) puts it at
                // column 4 of the 5-wide result.
                if (n == 90) dx = -y - 1, dy = x;
                if (n == 180) dx = -x - 1, dy = -y - 1;
                if (n == 270) dx = y, dy = -x - 1;
                uint32_t a = 0, b = 0;
                source->GetPixel(x, y, a);
                ASSERT_TRUE(turned->GetPixel(dx - c.shift.x, dy - c.shift.y, b));
                ASSERT_EQ(a, b) << c.angle << " at " << x << "," << y;
            }
        }
    }

    POINT shift;
    // A 100 x 40 bitmap turned 90 becomes 40 x 100, shifted left by its new width.
    BitmapPtr big = RotateBitmap(Grey(100, 40, 255), 90, &shift);
    EXPECT_EQ(big->Width(), 40);
    EXPECT_EQ(big->Height(), 100);
    EXPECT_EQ(shift.x, -40);
    EXPECT_EQ(shift.y, 0);
}

TEST(RasterFallback, OddAngleTurnKeepsTheShape) {
    POINT shift;
    BitmapPtr turned = RotateBitmap(Grey(40, 20, 0), 45, &shift);
    ASSERT_NE(turned, nullptr);
    // Corners (0,0), (28,28), (14,42), (-14,14).
    EXPECT_EQ(shift.x, -14);
    EXPECT_EQ(shift.y, 0);
    // The width runs from x = -14 to 28 and the height from 0 to 42, so both are 42.
    EXPECT_EQ(turned->Width(), 42);
    EXPECT_EQ(turned->Height(), 42);
    EXPECT_TRUE(Dark(*turned, 14, 21));
    EXPECT_FALSE(Dark(*turned, 1, 40));
    // The turned rectangle keeps the 40 x 20 = 800 dark dots of its area, within 60 dots.
    EXPECT_NEAR(DarkCount(*turned), 800, 60);
}

TEST(RasterFallback, OtsuThresholds) {
    struct Case {
        uint8_t grey;
        int expected;
    };
    // A bitmap of one grey gives these thresholds: 2 for greys 0 and 1, the grey itself for 50,
    // and 254 for 255.
    for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{50, 50}, Case{255, 254}})
        EXPECT_EQ(OtsuThreshold(*Grey(16, 16, c.grey)), c.expected) << int(c.grey);

    // 100 x 100, the top half black: the smoothing spreads the black peak.
    BitmapPtr half = Grey(100, 100, 255);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            half->Row(y)[x * 4] = half->Row(y)[x * 4 + 1] = half->Row(y)[x * 4 + 2] = 0;
    EXPECT_EQ(OtsuThreshold(*half), 14);
}

TEST(RasterFallback, OneBitPolarity) {
    // 10 dots wide: the stride is 4 bytes, so every row has padding.
    BitmapPtr zeros = ConvertTo1bpp(Grey(10, 3, 255), true, 128);
    BitmapPtr ones = ConvertTo1bpp(Grey(10, 3, 255), false, 128);
    ASSERT_NE(zeros, nullptr);
    ASSERT_NE(ones, nullptr);
    // A 1-bit result declares the indexed 1-bit format.
    EXPECT_EQ(zeros->Format(), PixelFormat::Format1bppIndexed);
    for (size_t i = 0; i < zeros->ByteCount(); ++i) {
        // The check runs over every byte, padding included, so padding takes the same value as the
        // pixels: 0 when dark sets bits and white pixels clear them, 0xFF in the other polarity.
        EXPECT_EQ(zeros->Scan0()[i], 0x00);
        EXPECT_EQ(ones->Scan0()[i], 0xFF);
    }

    BitmapPtr mixed = Grey(10, 1, 255);
    for (int x : {0, 9})
        mixed->Row(0)[x * 4] = mixed->Row(0)[x * 4 + 1] = mixed->Row(0)[x * 4 + 2] = 100;
    BitmapPtr set = ConvertTo1bpp(mixed->Clone(), true, 101);
    // Bits run from the most significant first: pixel 0 is bit 7 of byte 0, giving 0x80, and pixel
    // 9 is bit 6 of byte 1, giving 0x40.
    EXPECT_EQ(set->Row(0)[0], 0x80);
    EXPECT_EQ(set->Row(0)[1], 0x40);
    BitmapPtr cleared = ConvertTo1bpp(mixed->Clone(), false, 101);
    // In the clearing polarity every other bit is set, the padding bits of byte 1 included, which
    // gives 0x7F and 0xBF.
    EXPECT_EQ(cleared->Row(0)[0], 0x7F);
    EXPECT_EQ(cleared->Row(0)[1], 0xBF);
    BitmapPtr notDark = ConvertTo1bpp(std::move(mixed), true, 100);  // strictly below
    // A grey equal to the threshold is not dark.
    EXPECT_EQ(notDark->Row(0)[0], 0x00);
}

TEST(RasterFallback, PageToMonochrome) {
    BitmapPtr page = Bitmap::Create(20, 4, PixelFormat::Format24bppRgb);
    // Fill 0xFF makes the whole 24-bit page white before the first 10 columns are set to grey 20.
    page->Fill(0xFF);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            page->Row(y)[x * 3] = page->Row(y)[x * 3 + 1] = page->Row(y)[x * 3 + 2] = 20;
    BitmapPtr mono = ToMonochrome(std::move(page));
    ASSERT_NE(mono, nullptr);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(mono->Row(y)[0], 0x00);
        // Dark pixels come out as 0 bits and white ones as 1. Byte 1 holds dark pixels 8 and 9 and
        // white pixels 10 to 15, which gives 0x3F; byte 2 holds white pixels 16 to 19 and padding,
        // which gives 0xFF.
        EXPECT_EQ(mono->Row(y)[1], 0x3F);
        EXPECT_EQ(mono->Row(y)[2], 0xFF);
    }
}

// Each pixel's bit against the grey of its own colour: white stretches with
// any alpha, neutral and coloured pixels, widths off the byte grid, both
// formats and polarities, and the Otsu conversion equal to its two steps.
TEST(RasterFallback, OneBitMatchesEveryPixelsGrey) {
    std::mt19937 random(7);
    for (const PixelFormat format : {PixelFormat::Format32bppArgb, PixelFormat::Format24bppRgb}) {
        for (const int width : {1, 8, 13, 37, 64}) {
            const int step = format == PixelFormat::Format32bppArgb ? 4 : 3;
            BitmapPtr picture = Bitmap::Create(width, 9, format);
            picture->Fill(0xFF);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < width; ++x) {
                    uint8_t* p = picture->Row(y) + x * step;
                    // Three of the 16 kinds change the pixel: a neutral grey, a random colour, or
                    // white with one channel at 254. The other 13 stay white. Half of the alphas
                    // are 0xFF and the rest random.
                    const unsigned kind = random() % 16;
                    if (kind == 0) {
                        p[0] = p[1] = p[2] = static_cast<uint8_t>(random());
                    } else if (kind == 1) {
                        p[0] = static_cast<uint8_t>(random());
                        p[1] = static_cast<uint8_t>(random());
                        p[2] = static_cast<uint8_t>(random());
                    } else if (kind == 2) {
                        p[y % 3] = 254;  // white but for one channel
                    }
                    if (step == 4)
                        p[3] = static_cast<uint8_t>(random() % 2 ? 0xFF : random());
                }
            for (const bool setBitsOnDark : {true, false})
                for (const int threshold : {1, 100, 255, 256}) {
                    BitmapPtr mono = ConvertTo1bpp(picture->Clone(), setBitsOnDark, threshold);
                    ASSERT_NE(mono, nullptr);
                    for (int y = 0; y < 9; ++y)
                        for (int x = 0; x < width; ++x) {
                            const uint8_t* p = picture->Row(y) + x * step;
                            // The expected bit comes from the pixel's own colour, whatever its
                            // alpha. The bytes are blue, green and red in that order, which is why
                            // they are passed to GreyOf reversed.
                            const bool dark = GreyOf(p[2], p[1], p[0]) < threshold;
                            // Pixel x is held in byte x / 8 at bit 7 - x % 8. For example, x = 13
                            // reads byte 1 at bit 2.
                            const bool bit = (mono->Row(y)[x / 8] >> (7 - x % 8)) & 1;
                            ASSERT_EQ(bit, dark == setBitsOnDark) << width << " " << x << "," << y;
                        }
                }
            const int threshold = OtsuThreshold(*picture);
            for (const bool setBitsOnDark : {true, false}) {
                BitmapPtr twoSteps = ConvertTo1bpp(picture->Clone(), setBitsOnDark, threshold);
                BitmapPtr oneStep = ConvertTo1bppAtOtsu(picture->Clone(), setBitsOnDark);
                ASSERT_NE(oneStep, nullptr);
                // ConvertTo1bppAtOtsu must give the same bytes as OtsuThreshold followed by
                // ConvertTo1bpp.
                EXPECT_TRUE(std::equal(twoSteps->Scan0(), twoSteps->Scan0() + twoSteps->ByteCount(),
                                       oneStep->Scan0(), oneStep->Scan0() + oneStep->ByteCount()));
            }
        }
    }
    EXPECT_EQ(ConvertTo1bppAtOtsu(nullptr, true), nullptr);
}

// A box's, an ellipse's and a diamond's picture is the element's own
// drawing, dot for dot, turned as it turns, with all of its outline: the
// outer half of the stroke, the mitre of the diamond's side vertices and the
// butt ends of its top one reach past the box, filled or not, dashed or not,
// with round corners or none.
TEST(RasterFallback, ShapeIsTheElementsDrawing) {
    struct Case {
        int type, width, height, thickness, fill, style, corner, orient;
    };
    const Case cases[] = {
        {kTypeDiamond, 100, 60, 3, -1, 0, 0, 0},  {kTypeDiamond, 160, 40, 12, -1, 0, 0, 0},
        {kTypeDiamond, 40, 160, 9, 0, 0, 0, 0},   {kTypeDiamond, 100, 60, 6, -1, 2, 0, 0},
        {kTypeDiamond, 61, 31, 5, 0, 3, 0, 0},    {kTypeDiamond, 30, 20, 0, 0, 0, 0, 0},
        {kTypeDiamond, 100, 60, 3, -1, 0, 0, 90}, {kTypeDiamond, 61, 31, 5, 0, 3, 0, 180},
        {kTypeBox, 100, 60, 3, 0, 0, 0, 0},       {kTypeBox, 100, 60, 4, -1, 1, 0, 0},
        {kTypeBox, 90, 50, 5, -1, 0, 12, 0},      {kTypeBox, 90, 50, 2, 0, 4, 8, 0},
        {kTypeBox, 7, 5, 9, -1, 0, 0, 0},         {kTypeBox, 100, 60, 3, -1, 0, 0, 180},
        {kTypeBox, 100, 60, 3, -1, 0, 0, 90},     {kTypeBox, 90, 50, 5, 0, 2, 12, 270},
        {kTypeBox, 80, 40, 3, -1, 0, 0, 30},      {kTypeEllipse, 100, 60, 3, -1, 0, 0, 0},
        {kTypeEllipse, 60, 100, 4, 0, 0, 0, 0},   {kTypeEllipse, 110, 70, 3, -1, 2, 0, 0},
        {kTypeEllipse, 51, 51, 9, -1, 0, 0, 0},   {kTypeEllipse, 160, 70, 6, -1, 0, 0, 90},
        {kTypeEllipse, 100, 60, 3, 0, 0, 0, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.width) + " x " +
                     std::to_string(c.height) + ", thickness " + std::to_string(c.thickness) + ", fill " +
                     std::to_string(c.fill) + ", style " + std::to_string(c.style) + ", corner " +
                     std::to_string(c.corner) + ", orient " + std::to_string(c.orient));
        // The element's corner in the middle of a page that holds it at any turn.
        const int side = 2 * (c.width + c.height + c.thickness) + 40, at = side / 2;
        // At 254 dpi a dot is 10 template units.
        KPaperProps paper;
        paper.dpi = 254;
        KBoxProps props;
        props.type = c.type;
        // The element's corner lies at dot (at, at).
        props.x = props.y = at * 10;
        props.width = c.width * 10;
        props.height = c.height * 10;
        props.thickness = c.thickness * 10;
        props.fill = c.fill;
        props.style = c.style;
        props.corner = c.corner * 10;
        props.orient = c.orient;
        std::unique_ptr<KShape> shape;
        if (c.type == kTypeBox)
            shape = std::make_unique<KBox>(paper, props);
        else if (c.type == kTypeEllipse)
            shape = std::make_unique<KEllipse>(paper, props);
        else
            shape = std::make_unique<KDiamond>(paper, props);
        // The page starts white in every byte.
        BitmapPtr page = Bitmap::Create(side, side, PixelFormat::Format32bppArgb, 0xFF);
        ASSERT_TRUE(page);
        {
            // The canvas lives only for the draw; the page is read after the canvas is gone.
            BitmapCanvas canvas(*page);
            ASSERT_TRUE(canvas.Ok());
            shape->Draw(canvas.GetCanvas());
        }
        POINT corner;
        // corner receives where the picture's top-left dot lies relative to the element's corner.
        BitmapPtr picture = RasterizeElement(*shape, corner);
        ASSERT_TRUE(picture);
        int differ = 0, dark = 0;
        for (int y = 0; y < page->Height(); ++y)
            for (int x = 0; x < page->Width(); ++x) {
                // Page dot (x,y) corresponds to picture dot (x - at - corner.x, y - at -
                // corner.y); dots outside the picture count as white.
                const int px = x - at - corner.x, py = y - at - corner.y;
                const bool inside = px >= 0 && py >= 0 && px < picture->Width() && py < picture->Height();
                dark += Dark(*page, x, y);
                differ += Dark(*page, x, y) != (inside && Dark(*picture, px, py));
            }
        // Requiring some ink keeps an empty page and an empty picture from passing as equal.
        EXPECT_GT(dark, 0);
        EXPECT_EQ(differ, 0);
    }
}

// A path's picture is the element's own drawing, dot for dot, however often
// the path crosses itself: the dots of a track that winds across its box
// thousands of times, and of a crossing polygon whose filled inside reaches a
// point beyond where cairo's own fill extents end.
TEST(RasterFallback, PathIsTheElementsDrawing) {
    // Corners of the crossing polygon, in 1/256 dot.
    const int corners[][2] = {
        {12135, 21570}, {19522, -3625}, {9673, 29969},  {14922, -2219}, {12459, 6180},  {19522, -3625},
        {5397, 15984},  {23472, 25750}, {10322, -812},  {14922, -2219}, {23472, 25750}, {21659, 3367},
        {25935, 17351}, {12135, 21570}, {5722, 594},    {25935, 17351}, {19522, -3625}, {16735, 20164},
        {25935, 17351}, {10322, -812},  {12135, 21570}, {18872, 27156}, {10322, -812},  {14597, 13172},
        {28072, 24343}, {3259, 8992},   {7859, 7586},   {5722, 594},    {12459, 6180},  {21335, 18757}};
    std::string polygon = R"({"type": 11, "x": 0, "y": 0, "width": 1400, "height": 1400,)"
                          R"( "data": {"width": 140.0, "height": 140.0, "points": [)";
    for (const auto& c : corners)
        polygon += std::string(&c == corners ? "" : ", ") + R"({"type": )" + (&c == corners ? "0" : "1") +
                   R"(, "x": )" + std::to_string(c[0] / 256.0 + 20) + R"(, "y": )" + std::to_string(c[1] / 256.0 + 20) +
                   "}";
    // The point of type 4 closes the polygon.
    polygon += R"(, {"type": 4}]}})";
    const std::string track = testsupport::WanderingPathJson(0, 0, 2000, 1500, 3000, 400, 60, 3);
    const struct {
        const char* what;
        std::string json;
        int orient;
    } cases[] = {
        {"the crossing polygon", polygon, 0},
        {"the crossing polygon, turned a quarter", polygon, 90},
        {"a track of 3,000 points", track, 0},
        {"a track of 3,000 points turned 30 degrees", track, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value element = testsupport::ParseJson(c.json);
        // Each case sets its own turn on the parsed element before its properties are read.
        element["orient"] = c.orient;
        KPathProps props;
        ASSERT_TRUE(ReadPathProps(element, props));
        // At 254 dpi a dot is 10 template units; the corner in the middle of
        // a page that holds the path at any turn.
        const int side = 2 * (props.width + props.height) / 10 + 40, at = side / 2;
        props.x = props.y = at * 10;
        KPath path(testsupport::PaperAt(254), props);
        BitmapPtr page = Bitmap::Create(side, side, PixelFormat::Format32bppArgb, 0xFF);
        ASSERT_TRUE(page);
        {
            BitmapCanvas canvas(*page);
            ASSERT_TRUE(canvas.Ok());
            path.Draw(canvas.GetCanvas());
        }
        POINT corner;
        BitmapPtr picture = RasterizeElement(path, corner);
        ASSERT_TRUE(picture);
        int differ = 0, dark = 0;
        for (int y = 0; y < page->Height(); ++y)
            for (int x = 0; x < page->Width(); ++x) {
                const int px = x - at - corner.x, py = y - at - corner.y;
                const bool inside = px >= 0 && py >= 0 && px < picture->Width() && py < picture->Height();
                dark += Dark(*page, x, y);
                differ += Dark(*page, x, y) != (inside && Dark(*picture, px, py));
            }
        EXPECT_GT(dark, 0);
        // As for the shapes, every page dot must match the placed picture, with dots outside the
        // picture taken as white.
        EXPECT_EQ(differ, 0);
    }
}
