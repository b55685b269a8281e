// In-memory bitmaps in the three pixel formats the label engine works with.
//
//   Format32bppArgb    4 bytes per pixel in memory order B, G, R, A; straight
//                      (not premultiplied) alpha; stride = width * 4, which is
//                      also what cairo expects for an ARGB32 surface.
//   Format24bppRgb     3 bytes per pixel B, G, R; stride rounded up to 4 bytes.
//   Format1bppIndexed  1 bit per pixel, most significant bit first; stride
//                      ((width + 31) / 32) * 4; palette index 0 black, 1 white.
//
// Rows are top-down. Pixels are plain memory: "locking" is taking Scan0() or
// Row(); there is nothing to unlock. A bitmap is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

enum class PixelFormat {
    Format32bppArgb,
    Format24bppRgb,
    Format1bppIndexed,
};

// Limits of every bitmap and decoded picture: larger sizes are refused, never allocated.
inline constexpr int kMaxBitmapSide = 32767;  // cairo's largest image surface
inline constexpr int64_t kMaxBitmapBytes = int64_t{256} << 20;

class Bitmap {
public:
    // New bitmap with every byte 0 (transparent black, or black for 1bpp).
    // Null when a side is below 1, above kMaxBitmapSide, the pixel bytes exceed
    // kMaxBitmapBytes, or memory runs out.
    static std::unique_ptr<Bitmap> Create(int width, int height, PixelFormat format);
    // As Create, with every byte set to fill (0xFF: opaque white).
    static std::unique_ptr<Bitmap> Create(int width, int height, PixelFormat format, uint8_t fill);
    // New bitmap holding a copy of caller-owned scan lines (srcStride bytes apart,
    // each at least as long as the bitmap's row). Null as for Create, or when
    // data is null or srcStride is too small.
    static std::unique_ptr<Bitmap> CreateFromData(int width, int height, PixelFormat format,
                                                  int64_t srcStride, const uint8_t* data);

    // Bytes per row for a format, or -1 when the width is out of range.
    static int64_t StrideFor(int width, PixelFormat format);
    // Whether a bitmap of this size and format may be allocated.
    static bool SizeAllowed(int width, int height, PixelFormat format);

    std::unique_ptr<Bitmap> Clone() const;

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int Stride() const { return m_nStride; }
    PixelFormat Format() const { return m_format; }
    size_t ByteCount() const { return m_pixels.size(); }

    uint8_t* Scan0() { return m_pixels.data(); }
    const uint8_t* Scan0() const { return m_pixels.data(); }
    // Row y (0 = top); y must be within the height.
    uint8_t* Row(int y) { return m_pixels.data() + static_cast<size_t>(y) * m_nStride; }
    const uint8_t* Row(int y) const { return m_pixels.data() + static_cast<size_t>(y) * m_nStride; }

    // Colour of a pixel as 0xAARRGGBB (24bpp and 1bpp pixels are opaque).
    // False, with argb untouched, when (x, y) lies outside the bitmap.
    bool GetPixel(int x, int y, uint32_t& argb) const;

    // Sets every byte of the pixel buffer, padding included (0xFF: opaque white).
    void Fill(uint8_t value);

private:
    Bitmap(int width, int height, int stride, PixelFormat format, std::vector<uint8_t>&& pixels);

    int m_nWidth;
    int m_nHeight;
    int m_nStride;
    PixelFormat m_format;
    std::vector<uint8_t> m_pixels;
};

}  // namespace platform
