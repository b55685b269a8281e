#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

Bitmap::Bitmap(int width, int height, int stride, PixelFormat format, std::vector<uint8_t>&& pixels)
    : m_nWidth(width), m_nHeight(height), m_nStride(stride), m_format(format), m_pixels(std::move(pixels)) {}

int64_t Bitmap::StrideFor(int width, PixelFormat format) {
    if (width < 1 || width > kMaxBitmapSide)
        return -1;
    const int64_t w = width;
    switch (format) {
    case PixelFormat::Format32bppArgb:
        return w * 4;
    case PixelFormat::Format24bppRgb:
        return (w * 3 + 3) / 4 * 4;
    case PixelFormat::Format1bppIndexed:
        return (w + 31) / 32 * 4;
    }
    return -1;
}

bool Bitmap::SizeAllowed(int width, int height, PixelFormat format) {
    const int64_t stride = StrideFor(width, format);
    if (stride < 0 || height < 1 || height > kMaxBitmapSide)
        return false;
    return stride * height <= kMaxBitmapBytes;
}

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height, PixelFormat format) {
    return Create(width, height, format, 0);
}

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height, PixelFormat format, uint8_t fill) {
    if (!SizeAllowed(width, height, format))
        return nullptr;
    const int64_t stride = StrideFor(width, format);
    try {
        std::vector<uint8_t> pixels(static_cast<size_t>(stride * height), fill);
        return std::unique_ptr<Bitmap>(
            new Bitmap(width, height, static_cast<int>(stride), format, std::move(pixels)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<Bitmap> Bitmap::CreateFromData(int width, int height, PixelFormat format, int64_t srcStride,
                                               const uint8_t* data) {
    auto bitmap = Create(width, height, format);
    if (!bitmap || !data || srcStride < bitmap->m_nStride)
        return nullptr;
    for (int y = 0; y < height; ++y)
        std::memcpy(bitmap->Row(y), data + y * srcStride, static_cast<size_t>(bitmap->m_nStride));
    return bitmap;
}

std::unique_ptr<Bitmap> Bitmap::Clone() const {
    try {
        std::vector<uint8_t> pixels(m_pixels);
        return std::unique_ptr<Bitmap>(new Bitmap(m_nWidth, m_nHeight, m_nStride, m_format, std::move(pixels)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool Bitmap::GetPixel(int x, int y, uint32_t& argb) const {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return false;
    const uint8_t* row = Row(y);
    switch (m_format) {
    case PixelFormat::Format32bppArgb: {
        const uint8_t* p = row + static_cast<size_t>(x) * 4;
        argb = uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        return true;
    }
    case PixelFormat::Format24bppRgb: {
        const uint8_t* p = row + static_cast<size_t>(x) * 3;
        argb = 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        return true;
    }
    case PixelFormat::Format1bppIndexed: {
        const bool white = (row[x / 8] >> (7 - x % 8)) & 1;
        argb = white ? 0xFFFFFFFFu : 0xFF000000u;
        return true;
    }
    }
    return false;
}

void Bitmap::Fill(uint8_t value) { std::fill(m_pixels.begin(), m_pixels.end(), value); }

}  // namespace platform
