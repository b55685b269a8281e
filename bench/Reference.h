// The lowest reasonable cost of printing a label, as the label benchmarks
// measure ours against: cairo alone filling what the label shows on the
// cheapest surface that gives the same dots, and the reduction to one bit per
// pixel at the threshold ours uses. Black shapes and texts are filled on A8
// surfaces, where a pixel's coverage is its darkness; only a picture, whose
// greys an A8 surface cannot hold, is drawn on a 24-bit one. Everything else
// (layout, symbols, binding) is done beforehand. Each benchmark program
// checks before it times anything that the reference's dots are ours.
#pragma once

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace bench {

// A path as cairo holds it, built once and appended as often as needed.
using CairoPath = std::shared_ptr<cairo_path_t>;

// Records what draw puts on a context and keeps it as a cairo path.
inline CairoPath CapturePath(const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    CairoPath path(cairo_copy_path(cr), cairo_path_destroy);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return path;
}

// Grey of a colour, as the printer graphics weigh it.
constexpr int Grey(int red, int green, int blue) {
    return (299 * red + 587 * green + 114 * blue + 500) / 1000;
}

// Otsu's threshold of a grey histogram smoothed over five bins, the method
// the printer graphics reduce texts, pictures and pages with; 1..255.
inline int OtsuThreshold(const int64_t (&counts)[256]) {
    int64_t bins[256];
    std::copy(std::begin(counts), std::end(counts), bins);
    for (int v = 0; v < 256; ++v) {
        int64_t sum = 0;
        for (int k = v - 2; k <= v + 2; ++k)
            sum += bins[std::clamp(k, 0, 255)];
        bins[v] = static_cast<int64_t>(static_cast<float>(sum) / 5.0 + 0.5);
    }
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
        weightBack += bins[t];
        if (weightBack == 0)
            continue;
        if (weightBack == total)
            break;
        const double weightFore = static_cast<double>(total - weightBack);
        sumBack += static_cast<double>(t) * static_cast<double>(bins[t]);
        const double meanBack = sumBack / static_cast<double>(weightBack);
        const double meanFore = (sumAll - sumBack) / weightFore;
        const double between =
            weightFore * static_cast<double>(weightBack) * (meanBack - meanFore) * (meanBack - meanFore);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

// Histogram of the greys of an A8 coverage picture: grey is 255 - coverage.
// Clear stretches of sixteen, most of a picture, count as white at once.
inline void CountCoverage(const uint8_t* pixels, int width, int height, int stride, int64_t (&bins)[256]) {
    std::fill(std::begin(bins), std::end(bins), 0);
    int64_t white = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            uint64_t two[2];
            std::memcpy(two, p + x, sizeof two);
            if ((two[0] | two[1]) == 0) {
                white += 16;
                continue;
            }
            for (int k = 0; k < 16; ++k)
                ++bins[255 - p[x + k]];
        }
        for (; x < width; ++x)
            ++bins[255 - p[x]];
    }
    bins[255] += white;
}

// Each byte with its bits in the other order.
inline const std::array<uint8_t, 256>& ReversedBits() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k)
                if (v & (1 << k))
                    t[static_cast<size_t>(v)] |= static_cast<uint8_t>(0x80 >> k);
        return t;
    }();
    return table;
}

// One bit per pixel of an A8 coverage picture: a pixel is dark when its grey
// lies below threshold (1..255). setBitsOnDark: dark is 1 on 0 (ZPL's
// graphics); otherwise dark is 0 on 1, padding bits included (a page). Rows
// of whole 32-bit words, as one-bit bitmaps and ZPL's graphics keep them.
// Sixteen pixels are compared at a time.
inline void PackCoverage(const uint8_t* pixels, int width, int height, int stride, int threshold,
                         bool setBitsOnDark, std::vector<uint8_t>& bits) {
    const int rowBytes = (width + 31) / 32 * 4;
    const uint8_t background = setBitsOnDark ? 0x00 : 0xFF;
    bits.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), background);
    const std::array<uint8_t, 256>& reversed = ReversedBits();
    // grey < threshold, with grey = 255 - coverage: coverage >= 256 - threshold.
    const __m128i least = _mm_set1_epi8(static_cast<char>(256 - threshold));
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* out = bits.data() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        int x0 = 0;
        for (; x0 + 16 <= width; x0 += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x0));
            const unsigned dark = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(a, least), a)));
            out[x0 / 8] = static_cast<uint8_t>(background ^ reversed[dark & 0xFF]);
            out[x0 / 8 + 1] = static_cast<uint8_t>(background ^ reversed[dark >> 8]);
        }
        for (; x0 < width; x0 += 8) {
            unsigned dark = 0;
            for (int x = x0; x < x0 + 8 && x < width; ++x)
                dark |= static_cast<unsigned>(p[x] >= 256 - threshold) << (7 - (x - x0));
            out[x0 / 8] = static_cast<uint8_t>(background ^ dark);
        }
    }
}

// Greys of a 24-bit picture (cairo's RGB24 pixels), into an A8-like
// coverage copy (255 - grey) so that the same histogram and pack serve.
inline void CoverageOfRgb(const uint8_t* pixels, int width, int height, int stride, std::vector<uint8_t>& out) {
    out.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* p = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride));
        uint8_t* o = out.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            const uint32_t c = p[x];
            o[x] = static_cast<uint8_t>(255 - Grey((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
        }
    }
}

// One thing drawn on a surface of its own size and reduced to one bit per
// pixel, dark bits set, as a ZPL graphic holds it.
struct RasterItem {
    int width = 0;
    int height = 0;
    // Reduced at its own Otsu threshold (texts and pictures) or at half grey
    // (shapes).
    bool otsu = false;
    // Draws greys (a picture): on a white 24-bit surface. Otherwise draw
    // fills with an opaque source on a clear A8 surface.
    bool picture = false;
    std::function<void(cairo_t*)> draw;
};

// Scratch memory of the reference, kept between runs as a fast reference would.
struct RasterScratch {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> coverage;
    std::vector<uint8_t> bits;
};

// The item's dots in scratch.bits.
inline void Rasterise(const RasterItem& item, RasterScratch& scratch) {
    const cairo_format_t format = item.picture ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_A8;
    const int stride = cairo_format_stride_for_width(format, item.width);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(item.height);
    if (scratch.pixels.size() < bytes)
        scratch.pixels.resize(bytes);
    std::memset(scratch.pixels.data(), item.picture ? 0xFF : 0x00, bytes);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(scratch.pixels.data(), format, item.width, item.height, stride);
    cairo_t* cr = cairo_create(surface);
    item.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    const uint8_t* coverage = scratch.pixels.data();
    int coverageStride = stride;
    if (item.picture) {
        CoverageOfRgb(scratch.pixels.data(), item.width, item.height, stride, scratch.coverage);
        coverage = scratch.coverage.data();
        coverageStride = item.width;
    }
    int threshold = 128;
    if (item.otsu) {
        int64_t bins[256];
        CountCoverage(coverage, item.width, item.height, coverageStride, bins);
        threshold = OtsuThreshold(bins);
    }
    PackCoverage(coverage, item.width, item.height, coverageStride, threshold, true, scratch.bits);
    benchmark::DoNotOptimize(scratch.bits.data());
}

}  // namespace bench
