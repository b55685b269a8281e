#include "printout/RasterFallback.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/Canvas.h"
#include "graphics/FillExtents.h"
#include "label/DashStyle.h"
#include "label/KPath.h"
#include "label/KShape.h"

namespace vantik {

using platform::Bitmap;
using platform::PixelFormat;

namespace {

constexpr double kPi = 3.14159265359;

// A new 32-bit bitmap of opaque white.
BitmapPtr WhiteBitmap(int width, int height) {
    return Bitmap::Create(width, height, PixelFormat::Format32bppArgb, 0xFF);
}

// A white bitmap of width x height that draw(BitmapCanvas&) has drawn on;
// null when the bitmap or its canvas cannot be made or draw returns false.
// The canvas is gone before the bitmap is handed on.
template <class Draw>
BitmapPtr DrawOnWhite(int width, int height, Draw draw) {
    BitmapPtr bitmap = WhiteBitmap(width, height);
    if (!bitmap)
        return nullptr;
    {
        BitmapCanvas canvas(*bitmap);
        if (!canvas.Ok() || !draw(canvas))
            return nullptr;
    }
    return bitmap;
}

// Strokes the current path black with the line width and dash style, or
// fills it when fill >= 0.
void PaintShape(cairo_t* cr, int lineWidth, int dashStyle, int fill) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (fill >= 0) {
        cairo_fill(cr);
        return;
    }
    if (!SetDashStyle(cr, dashStyle, lineWidth)) {
        cairo_new_path(cr);
        return;
    }
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

// Grey of pixel (x, y) of a bitmap of any format; the previous value when
// the pixel cannot be read.
inline uint32_t ReadArgb(const Bitmap& bitmap, int x, int y, uint32_t previous) {
    uint32_t argb = previous;
    bitmap.GetPixel(x, y, argb);
    return argb;
}

inline int GreyOfArgb(uint32_t argb) {
    return GreyOf((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// GreyOf(v, v, v) for every v.
constexpr auto kGreyOfNeutral = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[static_cast<size_t>(v)] = static_cast<uint8_t>(GreyOf(v, v, v));
    return table;
}();

// The greys of eight 32-bit pixels that are all neutral (blue, green and red
// alike, the grey being that value), as text and shapes drawn in black are;
// false, with nothing written, when one is not.
inline bool NeutralGreys(const uint8_t* pixels, uint8_t* out) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16));
    // Each pixel's blue against its green and its red.
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i blueA = _mm_and_si128(a, _mm_set1_epi32(0xFF));
    const __m128i blueB = _mm_and_si128(b, _mm_set1_epi32(0xFF));
    const __m128i spreadA = _mm_mullo_epi16(blueA, _mm_set1_epi32(0x0101));  // blue in the two low bytes
    const __m128i spreadB = _mm_mullo_epi16(blueB, _mm_set1_epi32(0x0101));
    const __m128i wantA = _mm_or_si128(spreadA, _mm_slli_epi32(blueA, 16));
    const __m128i wantB = _mm_or_si128(spreadB, _mm_slli_epi32(blueB, 16));
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(a, rgb), wantA),
                                       _mm_cmpeq_epi32(_mm_and_si128(b, rgb), wantB));
    if (_mm_movemask_epi8(same) != 0xFFFF)
        return false;
    const __m128i words = _mm_packs_epi32(blueA, blueB);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    return true;
#else
    for (int i = 0; i < 8; ++i) {
        const uint8_t* p = pixels + 4 * i;
        if (p[0] != p[1] || p[0] != p[2])
            return false;
    }
    for (int i = 0; i < 8; ++i)
        out[i] = pixels[4 * i];
    return true;
#endif
}

// Grey values of one row, whatever the bitmap's format, into out (width
// bytes).
void RowGreys(const Bitmap& bitmap, int y, uint8_t* out, uint32_t& previous) {
    const int width = bitmap.Width();
    if (bitmap.Format() == PixelFormat::Format32bppArgb || bitmap.Format() == PixelFormat::Format24bppRgb) {
        const int step = bitmap.Format() == PixelFormat::Format32bppArgb ? 4 : 3;
        const uint8_t* p = bitmap.Row(y);
        // Rendered text and shapes are almost all neutral pixels: look those up.
        auto greys = [&](int from, int to) {
            for (int x = from; x < to; ++x, p += step) {
                const uint8_t b = p[0];
                out[x] = b == p[1] && b == p[2] ? kGreyOfNeutral[b] : static_cast<uint8_t>(GreyOf(p[2], p[1], b));
            }
        };
        int x = 0;
        if (step == 4) {
            // Most of a label is white: eight white pixels, whatever their
            // alpha, are told at once.
            constexpr uint64_t kAlpha = 0xFF000000FF000000ull;
            for (; x + 8 <= width; x += 8) {
                uint64_t w[4];
                std::memcpy(w, p, sizeof w);
                if (((w[0] & w[1] & w[2] & w[3]) | kAlpha) == ~uint64_t{0}) {
                    std::memset(out + x, 255, 8);
                    p += 32;
                } else if (!NeutralGreys(p, out + x)) {
                    greys(x, x + 8);
                } else {
                    p += 32;
                }
            }
        }
        greys(x, width);
        return;
    }
    for (int x = 0; x < width; ++x) {
        previous = ReadArgb(bitmap, x, y, previous);
        out[x] = static_cast<uint8_t>(GreyOfArgb(previous));
    }
}

// Otsu's threshold of a grey histogram, smoothed in place first.
int ThresholdOfHistogram(int64_t (&bins)[256]) {
    // In place, so the two bins below v already hold smoothed values; the
    // ends repeat the end bin.
    auto smooth = [&bins](int v, int64_t sum) { bins[v] = static_cast<int64_t>(static_cast<float>(sum) / 5.0 + 0.5); };
    smooth(0, 3 * bins[0] + bins[1] + bins[2]);
    smooth(1, 2 * bins[0] + bins[1] + bins[2] + bins[3]);
    for (int v = 2; v < 254; ++v)
        smooth(v, bins[v - 2] + bins[v - 1] + bins[v] + bins[v + 1] + bins[v + 2]);
    smooth(254, bins[252] + bins[253] + bins[254] + 2 * bins[255]);
    smooth(255, bins[253] + bins[254] + 3 * bins[255]);
    int64_t total = 0;
    double sumAll = 0;
    for (int i = 0; i < 256; ++i) {
        total += bins[i];
        sumAll += static_cast<double>(i) * static_cast<double>(bins[i]);
    }
    int threshold = 1;
    int64_t weightBack = 0;
    double sumBack = 0;
    double best = -1.0;
    for (int t = 0; t < 256; ++t) {
        // An empty bin changes neither weight nor sum: its split is the one
        // before it, which cannot beat itself.
        if (bins[t] == 0)
            continue;
        weightBack += bins[t];
        if (weightBack == total)
            break;
        const double weightFore = static_cast<double>(total - weightBack);
        sumBack += static_cast<double>(t) * static_cast<double>(bins[t]);
        const double meanBack = sumBack / static_cast<double>(weightBack);
        const double meanFore = (sumAll - sumBack) / weightFore;
        const double between = weightFore * static_cast<double>(weightBack) * (meanBack - meanFore) * (meanBack - meanFore);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

// Each byte with its bits in the other order.
constexpr auto kReversedBits = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int k = 0; k < 8; ++k)
            if (v & (1 << k))
                r |= 0x80 >> k;
        table[static_cast<size_t>(v)] = static_cast<uint8_t>(r);
    }
    return table;
}();

// One row of greys packed to bits: each byte is the background with its dark
// pixels' bits flipped, so padding bits keep the background.
void PackRow(const uint8_t* greys, int width, int threshold, uint8_t background, uint8_t* row) {
    int x0 = 0;
#if defined(__SSE2__)
    // Sixteen greys at a time against the threshold (1..255 as the callers
    // give it); the compare's bits come first pixel lowest and are turned
    // round into the row's order, first pixel highest.
    if (threshold >= 1 && threshold <= 255) {
        const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold - 1));
        for (; x0 + 16 <= width; x0 += 16) {
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(greys + x0));
            // g < threshold exactly when min(g, threshold - 1) is g.
            const unsigned dark = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(g, limit), g)));
            row[x0 / 8] = static_cast<uint8_t>(background ^ kReversedBits[dark & 0xFF]);
            row[x0 / 8 + 1] = static_cast<uint8_t>(background ^ kReversedBits[dark >> 8]);
        }
    }
#endif
    for (; x0 + 8 <= width; x0 += 8) {
        uint64_t eight;
        std::memcpy(&eight, greys + x0, sizeof eight);
        if (eight == ~uint64_t{0} && threshold <= 255) {
            row[x0 / 8] = background;
            continue;
        }
        unsigned dark = 0;
        for (int i = 0; i < 8; ++i)
            dark |= static_cast<unsigned>(greys[x0 + i] < threshold) << (7 - i);
        row[x0 / 8] = static_cast<uint8_t>(background ^ dark);
    }
    if (x0 < width) {
        unsigned dark = 0;
        for (int i = 0; x0 + i < width; ++i)
            dark |= static_cast<unsigned>(greys[x0 + i] < threshold) << (7 - i);
        row[x0 / 8] = static_cast<uint8_t>(background ^ dark);
    }
}

// Adds a row's greys to a histogram. White, by far the commonest, is
// counted apart so that its bin is not written back pixel after pixel.
void CountGreys(const uint8_t* greys, int width, int64_t (&bins)[256]) {
    int64_t white = 0;
    auto count = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            if (greys[x] == 255)
                ++white;
            else
                ++bins[greys[x]];
        }
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, greys + x, sizeof eight);
        if (eight == ~uint64_t{0})
            white += 8;
        else
            count(x, x + 8);
    }
    count(x, width);
    bins[255] += white;
}

// RowGreys and CountGreys in one pass over a 32-bit row: white stretches of
// eight pixels, most of a page, are neither read twice nor counted one by one.
void RowGreysCounted(const Bitmap& bitmap, int y, uint8_t* out, uint32_t& previous, int64_t (&bins)[256]) {
    const int width = bitmap.Width();
    if (bitmap.Format() != PixelFormat::Format32bppArgb) {
        RowGreys(bitmap, y, out, previous);
        CountGreys(out, width, bins);
        return;
    }
    const uint8_t* p = bitmap.Row(y);
    constexpr uint64_t kAlpha = 0xFF000000FF000000ull;
    int64_t white = 0;
    int x = 0;
    for (; x + 8 <= width; x += 8, p += 32) {
        uint64_t w[4];
        std::memcpy(w, p, sizeof w);
        if (((w[0] & w[1] & w[2] & w[3]) | kAlpha) == ~uint64_t{0}) {
            std::memset(out + x, 255, 8);
            white += 8;
            continue;
        }
        // GreyOf(v, v, v) is v: neutral pixels need no weighing.
        if (!NeutralGreys(p, out + x))
            for (int i = 0; i < 8; ++i)
                out[x + i] = static_cast<uint8_t>(GreyOf(p[4 * i + 2], p[4 * i + 1], p[4 * i]));
        for (int i = 0; i < 8; ++i)
            ++bins[out[x + i]];
    }
    for (; x < width; ++x, p += 4) {
        out[x] = static_cast<uint8_t>(GreyOf(p[2], p[1], p[0]));
        ++bins[out[x]];
    }
    bins[255] += white;
}

// An empty 1-bit bitmap of the bitmap's size on the background of the
// polarity.
BitmapPtr MonoLike(const Bitmap& bitmap, bool setBitsOnDark) {
    return Bitmap::Create(bitmap.Width(), bitmap.Height(), PixelFormat::Format1bppIndexed,
                          setBitsOnDark ? 0x00 : 0xFF);
}

// A cairo surface over a bitmap's pixels, premultiplied as cairo wants them.
// Opaque 32-bit pixels are used in place; anything else is converted into a
// buffer owned here.
class SourceSurface {
public:
    explicit SourceSurface(Bitmap& bitmap) {
        const int width = bitmap.Width();
        const int height = bitmap.Height();
        uint8_t* data = nullptr;
        int stride = width * 4;
        if (bitmap.Format() == PixelFormat::Format32bppArgb && IsOpaque(bitmap)) {
            data = bitmap.Scan0();
            stride = bitmap.Stride();
        } else {
            try {
                m_buffer.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
            } catch (const std::bad_alloc&) {
                return;
            }
            uint32_t previous = 0xFF000000u;
            for (int y = 0; y < height; ++y) {
                uint8_t* out = m_buffer.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
                for (int x = 0; x < width; ++x, out += 4) {
                    previous = ReadArgb(bitmap, x, y, previous);
                    const uint32_t a = previous >> 24;
                    out[0] = static_cast<uint8_t>(((previous & 0xFF) * a + 127) / 255);
                    out[1] = static_cast<uint8_t>((((previous >> 8) & 0xFF) * a + 127) / 255);
                    out[2] = static_cast<uint8_t>((((previous >> 16) & 0xFF) * a + 127) / 255);
                    out[3] = static_cast<uint8_t>(a);
                }
            }
            data = m_buffer.data();
        }
        m_pSurface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride);
        if (cairo_surface_status(m_pSurface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(m_pSurface);
            m_pSurface = nullptr;
        }
    }
    ~SourceSurface() {
        if (m_pSurface)
            cairo_surface_destroy(m_pSurface);
    }
    SourceSurface(const SourceSurface&) = delete;
    SourceSurface& operator=(const SourceSurface&) = delete;

    cairo_surface_t* Get() const { return m_pSurface; }

private:
    static bool IsOpaque(const Bitmap& bitmap) {
        for (int y = 0; y < bitmap.Height(); ++y) {
            const uint8_t* p = bitmap.Row(y);
            for (int x = 0; x < bitmap.Width(); ++x)
                if (p[x * 4 + 3] != 0xFF)
                    return false;
        }
        return true;
    }

    std::vector<uint8_t> m_buffer;
    cairo_surface_t* m_pSurface = nullptr;
};

// Paints source onto a white bitmap under the context's current transform.
bool PaintBitmap(cairo_t* cr, Bitmap& source) {
    SourceSurface surface(source);
    if (!surface.Get())
        return false;
    cairo_set_source_surface(cr, surface.Get(), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, source.Width(), source.Height());
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);  // drops the pattern's hold on the surface
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

// Turns by a multiple of 90 degrees move every pixel to its place exactly.
BitmapPtr RotateRightAngle(const Bitmap& in, int quarter) {
    const int w = in.Width();
    const int h = in.Height();
    const bool swap = quarter % 2 == 1;
    BitmapPtr out = Bitmap::Create(swap ? h : w, swap ? w : h, PixelFormat::Format32bppArgb);
    if (!out)
        return nullptr;
    uint32_t previous = 0xFF000000u;
    const bool direct = in.Format() == PixelFormat::Format32bppArgb;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int dx = x, dy = y;
            if (quarter == 1) {
                dx = h - 1 - y;
                dy = x;
            } else if (quarter == 2) {
                dx = w - 1 - x;
                dy = h - 1 - y;
            } else if (quarter == 3) {
                dx = y;
                dy = w - 1 - x;
            }
            uint8_t* d = out->Row(dy) + static_cast<size_t>(dx) * 4;
            if (direct) {
                const uint8_t* s = in.Row(y) + static_cast<size_t>(x) * 4;
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = s[3];
            } else {
                previous = ReadArgb(in, x, y, previous);
                d[0] = static_cast<uint8_t>(previous);
                d[1] = static_cast<uint8_t>(previous >> 8);
                d[2] = static_cast<uint8_t>(previous >> 16);
                d[3] = static_cast<uint8_t>(previous >> 24);
            }
        }
    }
    return out;
}

// Integer point transform: the real result rounded to the nearest integer.
inline int RoundToInt(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

}  // namespace

BitmapPtr RasterizeLine(int width, int height, int lineWidth, int fill, int dashStyle, const PointD* points,
                        int pointCount) {
    if (!points || pointCount < 2 || width < 1 || height < 1)
        return nullptr;
    return DrawOnWhite(width, height, [&](BitmapCanvas& canvas) {
        cairo_t* cr = canvas.Context();
        cairo_new_path(cr);
        cairo_move_to(cr, points[0].x, points[0].y);
        for (int i = 1; i < pointCount; ++i)
            cairo_line_to(cr, points[i].x, points[i].y);
        PaintShape(cr, lineWidth, dashStyle, fill);
        return true;
    });
}

namespace {

// The element's frame as the page sets it up: its origin at the middle of
// the dot up and left of the element's corner dot, turned by the element's
// orient about that point.
void EnterElementFrame(cairo_t* cr, double x, double y, int orient) {
    cairo_translate(cr, x - 0.5, y - 0.5);
    if (orient != 0)
        cairo_rotate(cr, orient / 180.0 * kPi);
}

// Grows (x1, y1)-(x2, y2) by what the context's current fill or stroke
// covers, in its device space.
void AddExtents(cairo_t* cr, void (*extents)(cairo_t*, double*, double*, double*, double*), double& x1, double& y1,
                double& x2, double& y2) {
    double l = 0, t = 0, r = 0, b = 0;
    extents(cr, &l, &t, &r, &b);
    if (!(r > l && b > t))
        return;
    double xs[] = {l, r, r, l}, ys[] = {t, t, b, b};
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        x1 = std::min(x1, xs[i]);
        y1 = std::min(y1, ys[i]);
        x2 = std::max(x2, xs[i]);
        y2 = std::max(y2, ys[i]);
    }
}

// What trace(cr, canvas) fills, or strokes at lineWidth when above 0, in
// the element's frame turned by orient: its device extents from the
// element's corner.
template <class Trace>
void ElementExtents(int orient, bool fill, int lineWidth, Trace trace, double& x1, double& y1, double& x2,
                    double& y2) {
    x1 = y1 = INFINITY;
    x2 = y2 = -INFINITY;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    Canvas canvas(cairo_create(scratch));  // takes the context over
    cairo_surface_destroy(scratch);
    cairo_t* cr = canvas.Context();
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return;
    EnterElementFrame(cr, 0, 0, orient);
    trace(cr, canvas);
    if (fill)
        AddExtents(cr, FillExtents, x1, y1, x2, y2);
    if (lineWidth > 0) {
        cairo_set_line_width(cr, lineWidth);
        AddExtents(cr, cairo_stroke_extents, x1, y1, x2, y2);
    }
}

// The dots that device extents (x1, y1)-(x2, y2) from the element's corner
// touch, in a white bitmap on which draw(cr, canvas) draws with cr in the
// element's frame turned by orient; corner receives the bitmap's corner
// from the element's.
template <class Draw>
BitmapPtr DrawInElementFrame(double x1, double y1, double x2, double y2, int orient, POINT& corner, Draw draw) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) || !(x2 > x1) ||
        !(y2 > y1))
        return nullptr;
    // A turn's rounding puts whole extents a hair past the dot edge, well
    // within the rasteriser's own precision: no dot is inked there.
    const double hair = 1.0 / 1024;
    const double left = std::floor(x1 + hair), top = std::floor(y1 + hair);
    const double w = std::ceil(x2 - hair) - left, h = std::ceil(y2 - hair) - top;
    if (w < 1 || h < 1 || w > platform::kMaxBitmapSide || h > platform::kMaxBitmapSide || std::abs(left) > kMaxUnits ||
        std::abs(top) > kMaxUnits)
        return nullptr;
    corner = POINT{static_cast<int>(left), static_cast<int>(top)};
    return DrawOnWhite(static_cast<int>(w), static_cast<int>(h), [&](BitmapCanvas& canvas) {
        EnterElementFrame(canvas.Context(), -left, -top, orient);
        return draw(canvas.Context(), canvas.GetCanvas());
    });
}

// The shape's outline filled (with a fill) and stroked black, as the shape
// draws itself in its own colours; the mitred joins and butt ends of the
// stroke reach past the box, the dashes only leave some of it out.
BitmapPtr RasterizeShapeElement(const KShape& shape, POINT& corner) {
    if (shape.m_nWidthDots < 1 || shape.m_nHeightDots < 1)
        return nullptr;
    auto trace = [&](cairo_t* cr, Canvas&) { shape.TraceOutline(cr); };
    double x1, y1, x2, y2;
    ElementExtents(shape.m_nOrient, shape.m_nFill >= 0, shape.m_nThicknessDots, trace, x1, y1, x2, y2);
    return DrawInElementFrame(x1, y1, x2, y2, shape.m_nOrient, corner, [&](cairo_t* cr, Canvas& canvas) {
        cairo_new_path(cr);
        trace(cr, canvas);
        cairo_set_source_rgb(cr, 0, 0, 0);
        if (shape.m_nFill >= 0)
            cairo_fill_preserve(cr);
        cairo_set_line_width(cr, shape.m_nThicknessDots);
        if (SetDashStyle(cr, shape.m_nStyle, shape.m_nThicknessDots))
            cairo_stroke_preserve(cr);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    });
}

// The path filled black, its data space scaled into the box.
BitmapPtr RasterizePathElement(const KPath& path, POINT& corner) {
    const double sx = path.m_nWidthDots / path.m_dDataWidth, sy = path.m_nHeightDots / path.m_dDataHeight;
    if (!(path.m_dDataWidth > 0) || !(path.m_dDataHeight > 0) || path.m_path.Empty() || !std::isfinite(sx) ||
        !std::isfinite(sy) || !std::isnormal(sx * sy))
        return nullptr;
    auto trace = [&](cairo_t* cr, Canvas& canvas) {
        cairo_scale(cr, sx, sy);
        canvas.AddPath(path.m_path);
    };
    double x1, y1, x2, y2;
    ElementExtents(path.m_nOrient, true, 0, trace, x1, y1, x2, y2);
    return DrawInElementFrame(x1, y1, x2, y2, path.m_nOrient, corner, [&](cairo_t* cr, Canvas& canvas) {
        cairo_new_path(cr);
        trace(cr, canvas);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_fill(cr);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    });
}

}  // namespace

BitmapPtr RasterizeElement(const KElement& element, POINT& corner) {
    if (const auto* shape = dynamic_cast<const KShape*>(&element))
        return RasterizeShapeElement(*shape, corner);
    if (const auto* path = dynamic_cast<const KPath*>(&element))
        return RasterizePathElement(*path, corner);
    return nullptr;
}

BitmapPtr RasterizePath(int width, int height, const PathLib::PathData& path) {
    RectD bounds;
    if (width < 1 || height < 1 || !path.GetBounds(bounds) || !(bounds.width > 0) || !(bounds.height > 0))
        return nullptr;
    const double sx = width / bounds.width;
    const double sy = height / bounds.height;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isnormal(sx * sy))
        return nullptr;
    return DrawOnWhite(width, height, [&](BitmapCanvas& surface) {
        Canvas& canvas = surface.GetCanvas();
        canvas.Scale(sx, sy);
        cairo_new_path(canvas.Context());
        canvas.AddPath(path);
        canvas.SetColor(0, 0, 0);
        cairo_fill_preserve(canvas.Context());
        return true;
    });
}

BitmapPtr RasterizeEllipse(int width, int height, int lineWidth, int dashStyle, int fill) {
    if (width < 1 || height < 1)
        return nullptr;
    return DrawOnWhite(width, height, [&](BitmapCanvas& canvas) {
        cairo_t* cr = canvas.Context();
        const double ratio = static_cast<double>(height) / width;
        const float halfWidth = static_cast<float>(width) * 0.5f;
        const float halfHeight = static_cast<float>(height) * 0.5f;
        cairo_new_path(cr);
        cairo_scale(cr, 1.0, ratio);
        cairo_arc(cr, halfWidth, halfHeight / ratio, halfWidth, 0, 6.28318530718);
        PaintShape(cr, lineWidth, dashStyle, fill);
        return true;
    });
}

BitmapPtr RasterizeBox(int width, int height, int cornerRadius, int lineWidth, int dashStyle, int fill) {
    if (width < 1 || height < 1)
        return nullptr;
    return DrawOnWhite(width, height, [&](BitmapCanvas& canvas) {
        cairo_t* cr = canvas.Context();
        const double w = width;
        const double h = height;
        const double r = cornerRadius;
        cairo_new_path(cr);
        if (cornerRadius < 1) {
            cairo_rectangle(cr, 0, 0, w, h);
        } else {
            cairo_move_to(cr, r, 0);
            cairo_line_to(cr, w - r, 0);
            cairo_move_to(cr, w, r);
            cairo_line_to(cr, w, h - r);
            cairo_move_to(cr, w - r, h);
            cairo_line_to(cr, r, h);
            cairo_move_to(cr, 0, h - r);
            cairo_line_to(cr, 0, r);
            cairo_arc(cr, r, r, r, kPi, 4.712388980385);
            cairo_arc(cr, w - r, r, r, 4.712388980385, 6.28318530718);
            cairo_arc(cr, w - r, h - r, r, 0, 1.570796326795);
            cairo_arc(cr, r, h - r, r, 1.570796326795, kPi);
        }
        PaintShape(cr, lineWidth, dashStyle, fill);
        return true;
    });
}

BitmapPtr DrawImageScaled(BitmapPtr bitmap, int width, int height) {
    if (!bitmap || width < 1 || height < 1)
        return nullptr;
    if (bitmap->Width() == width && bitmap->Height() == height)
        return bitmap;
    return DrawOnWhite(width, height, [&](BitmapCanvas& canvas) {
        cairo_t* cr = canvas.Context();
        cairo_scale(cr, static_cast<double>(width) / bitmap->Width(),
                    static_cast<double>(height) / bitmap->Height());
        return PaintBitmap(cr, *bitmap);
    });
}

BitmapPtr RotateBitmap(BitmapPtr bitmap, int angle, POINT* shift) {
    if (!bitmap)
        return nullptr;
    const int w = bitmap->Width();
    const int h = bitmap->Height();
    const double radians = angle * (kPi / 180.0);
    const float cosA = static_cast<float>(std::cos(radians));
    const float sinA = static_cast<float>(std::sin(radians));
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    const int corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (const auto& c : corners) {
        const int x = RoundToInt(c[0] * static_cast<double>(cosA) - c[1] * static_cast<double>(sinA));
        const int y = RoundToInt(c[0] * static_cast<double>(sinA) + c[1] * static_cast<double>(cosA));
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    if (shift) {
        shift->x = minX;
        shift->y = minY;
    }
    const int normal = ((angle % 360) + 360) % 360;
    if (normal % 90 == 0)
        return RotateRightAngle(*bitmap, normal / 90);
    return DrawOnWhite(maxX - minX, maxY - minY, [&](BitmapCanvas& canvas) {
        cairo_t* cr = canvas.Context();
        cairo_translate(cr, -minX, -minY);
        cairo_rotate(cr, radians);
        return PaintBitmap(cr, *bitmap);
    });
}

BitmapPtr CropBitmap(BitmapPtr bitmap, int x, int y, int width, int height) {
    if (!bitmap || bitmap->Format() != PixelFormat::Format32bppArgb || x < 0 || y < 0 || width < 1 || height < 1 ||
        width > bitmap->Width() - x || height > bitmap->Height() - y)
        return nullptr;
    if (width == bitmap->Width() && height == bitmap->Height())
        return bitmap;
    return Bitmap::CreateFromData(width, height, PixelFormat::Format32bppArgb, bitmap->Stride(),
                                  bitmap->Row(y) + static_cast<size_t>(x) * 4);
}

int OtsuThreshold(const Bitmap& bitmap) {
    int64_t bins[256] = {};
    std::vector<uint8_t> greys(static_cast<size_t>(bitmap.Width()));
    uint32_t previous = 0xFF000000u;
    for (int y = 0; y < bitmap.Height(); ++y) {
        RowGreys(bitmap, y, greys.data(), previous);
        CountGreys(greys.data(), bitmap.Width(), bins);
    }
    return ThresholdOfHistogram(bins);
}

BitmapPtr ConvertTo1bpp(BitmapPtr bitmap, bool setBitsOnDark, int threshold) {
    if (!bitmap)
        return nullptr;
    BitmapPtr out = MonoLike(*bitmap, setBitsOnDark);
    if (!out)
        return nullptr;
    std::vector<uint8_t> greys(static_cast<size_t>(bitmap->Width()));
    uint32_t previous = 0xFF000000u;
    const uint8_t background = setBitsOnDark ? 0x00 : 0xFF;
    for (int y = 0; y < out->Height(); ++y) {
        RowGreys(*bitmap, y, greys.data(), previous);
        PackRow(greys.data(), out->Width(), threshold, background, out->Row(y));
    }
    return out;
}

BitmapPtr ConvertTo1bppAtOtsu(BitmapPtr bitmap, bool setBitsOnDark) {
    if (!bitmap)
        return nullptr;
    const int width = bitmap->Width();
    const int height = bitmap->Height();
    // The greys are worked out once for both the histogram and the bits (each
    // written before it is read); without room for them, each pass reads its
    // own rows.
    std::unique_ptr<uint8_t[]> greys(new (std::nothrow) uint8_t[static_cast<size_t>(width) *
                                                                 static_cast<size_t>(height)]);
    if (!greys) {
        const int threshold = OtsuThreshold(*bitmap);
        return ConvertTo1bpp(std::move(bitmap), setBitsOnDark, threshold);
    }
    BitmapPtr out = MonoLike(*bitmap, setBitsOnDark);
    if (!out)
        return nullptr;
    int64_t bins[256] = {};
    uint32_t previous = 0xFF000000u;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = greys.get() + static_cast<size_t>(y) * static_cast<size_t>(width);
        RowGreysCounted(*bitmap, y, row, previous, bins);
    }
    bitmap.reset();
    const int threshold = ThresholdOfHistogram(bins);
    const uint8_t background = setBitsOnDark ? 0x00 : 0xFF;
    for (int y = 0; y < height; ++y)
        PackRow(greys.get() + static_cast<size_t>(y) * static_cast<size_t>(width), width, threshold, background,
                out->Row(y));
    return out;
}

namespace {

// Set bits of each byte.
constexpr auto kBitCount = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            table[static_cast<size_t>(v)] = static_cast<uint8_t>(table[static_cast<size_t>(v)] + ((v >> k) & 1));
    return table;
}();

}  // namespace

int CoverageOtsuThreshold(const uint8_t* coverage, int width, int height, int stride,
                          std::vector<CoverageRowInk>& rows) {
    rows.assign(static_cast<size_t>(height), CoverageRowInk{});
    // The pixels of each coverage. Only those between clear and covered are
    // counted one by one; the clear ones, most of a text's box, are what is
    // left over.
    int64_t counts[256] = {};
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = coverage + static_cast<size_t>(y) * static_cast<size_t>(stride);
        int first = -1, end = 0;
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(-1);
        // Sixteen pixels from at.
        auto count = [&](int at, __m128i a) {
            const unsigned clear = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)));
            if (clear == 0xFFFF)
                return;
            if (first < 0)
                first = at;
            end = at + 16;
            const unsigned whole = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, full)));
            counts[255] += kBitCount[whole & 0xFF] + kBitCount[whole >> 8];
            const uint8_t* block = in + at;
            for (unsigned partial = ~(clear | whole) & 0xFFFF; partial != 0; partial &= partial - 1)
                ++counts[block[__builtin_ctz(partial)]];
        };
        // Thirty-two clear pixels are passed over at once.
        for (; x + 32 <= width; x += 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 16));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(a, b), zero)) == 0xFFFF)
                continue;
            count(x, a);
            count(x + 16, b);
        }
        if (x + 16 <= width) {
            count(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
            x += 16;
        }
#endif
        for (int i = x; i < width; ++i) {
            if (in[i] == 0)
                continue;
            if (first < 0)
                first = x;
            end = width;
            ++counts[in[i]];
        }
        if (first >= 0)
            rows[static_cast<size_t>(y)] = CoverageRowInk{first, end};
    }
    // The greys' histogram, grey being 255 - coverage.
    int64_t bins[256];
    int64_t inked = 0;
    for (int v = 0; v < 255; ++v) {
        bins[v] = counts[255 - v];
        inked += bins[v];
    }
    bins[255] = int64_t{width} * height - inked;
    return ThresholdOfHistogram(bins);
}

void PackCoverageRow(const uint8_t* coverage, int begin, int end, int threshold, uint8_t background, uint8_t* row) {
    // Dark where grey < threshold, that is coverage > 255 - threshold.
    int x0 = begin;
#if defined(__SSE2__)
    if (threshold >= 1 && threshold <= 255) {
        const __m128i least = _mm_set1_epi8(static_cast<char>(256 - threshold));
        for (; x0 + 16 <= end; x0 += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + x0));
            // a >= 256 - threshold exactly when max(a, 256 - threshold) is a.
            const unsigned dark = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(a, least), a)));
            row[x0 / 8] = static_cast<uint8_t>(background ^ kReversedBits[dark & 0xFF]);
            row[x0 / 8 + 1] = static_cast<uint8_t>(background ^ kReversedBits[dark >> 8]);
        }
    }
#endif
    for (; x0 < end; x0 += 8) {
        unsigned dark = 0;
        for (int i = 0; i < 8 && x0 + i < end; ++i)
            dark |= static_cast<unsigned>(255 - coverage[x0 + i] < threshold) << (7 - i);
        row[x0 / 8] = static_cast<uint8_t>(background ^ dark);
    }
}

BitmapPtr ToMonochrome(BitmapPtr page) {
    if (!page)
        return nullptr;
    return ConvertTo1bppAtOtsu(std::move(page), false);
}

}  // namespace vantik
