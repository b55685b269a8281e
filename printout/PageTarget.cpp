#include "printout/PageTarget.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "printout/FaxGroup4.h"

namespace vantik {

namespace {

using platform::Bitmap;
using platform::PixelFormat;

constexpr double kPi = 3.14159265358979323846;

// A byte of a one-bit bitmap (most significant bit first, 0 black) as a byte
// of cairo's A1 pixels (least significant bit first here, 1 opaque).
constexpr auto kMaskByte = [] {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int mask = 0;
        for (int k = 0; k < 8; ++k)
            if (!(b & (0x80 >> k)))
                mask |= 1 << k;
        table[static_cast<size_t>(b)] = static_cast<uint8_t>(mask);
    }
    return table;
}();

// Gives the mask its Group 4 coding, which a PDF takes as it is instead of
// deflating the mask's bits; without it cairo compresses them itself. cairo
// keeps the data it is given until it lets it go.
void AttachFaxCoding(cairo_surface_t* mask) {
    const int width = cairo_image_surface_get_width(mask);
    const int height = cairo_image_surface_get_height(mask);
    auto* coded = new (std::nothrow) std::vector<uint8_t>;
    auto* params = new (std::nothrow) std::string;
    const auto dropCoded = [](void* data) { delete static_cast<std::vector<uint8_t>*>(data); };
    const auto dropParams = [](void* data) { delete static_cast<std::string*>(data); };
    bool ok = coded && params &&
              EncodeFaxGroup4(cairo_image_surface_get_data(mask),
                              static_cast<size_t>(cairo_image_surface_get_stride(mask)), width, height, false, *coded);
    if (ok) {
        try {
            *params = "Columns=" + std::to_string(width) + " Rows=" + std::to_string(height) + " K=-1 BlackIs1=true";
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        delete coded;
        delete params;
        return;
    }
    if (cairo_surface_set_mime_data(mask, CAIRO_MIME_TYPE_CCITT_FAX_PARAMS,
                                    reinterpret_cast<const unsigned char*>(params->data()), params->size(), dropParams,
                                    params) != CAIRO_STATUS_SUCCESS) {
        delete params;
        delete coded;
        return;
    }
    if (cairo_surface_set_mime_data(mask, CAIRO_MIME_TYPE_CCITT_FAX, coded->data(), coded->size(), dropCoded,
                                    coded) != CAIRO_STATUS_SUCCESS) {
        delete coded;
        cairo_surface_set_mime_data(mask, CAIRO_MIME_TYPE_CCITT_FAX_PARAMS, nullptr, 0, nullptr, nullptr);
    }
}

// Whether every pixel of a 32-bit row is opaque, as a drawn page's are.
bool OpaqueRow(const uint8_t* row, int width) {
    uint32_t alpha = 0xFFu;
    for (int x = 0; x < width; ++x)
        alpha &= row[4 * x + 3];
    return alpha == 0xFFu && std::endian::native == std::endian::little;
}

// Opaque copy of the bitmap as cairo's native 32-bit pixels; null on failure.
// Transparent 32-bit pixels lie on white, as on paper.
cairo_surface_t* OpaqueSurface(const Bitmap& bitmap) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = bitmap.Row(y);
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
        switch (bitmap.Format()) {
        case PixelFormat::Format24bppRgb:
            for (int x = 0; x < width; ++x, in += 3)
                out[x] = 0xFF000000u | uint32_t{in[2]} << 16 | uint32_t{in[1]} << 8 | in[0];
            break;
        case PixelFormat::Format1bppIndexed:
            for (int x = 0; x < width; x += 8) {
                const int n = std::min(8, width - x);
                const uint8_t bits = in[x / 8];
                if (bits == 0xFF && n == 8) {
                    std::fill_n(out + x, 8, 0xFFFFFFFFu);
                    continue;
                }
                for (int k = 0; k < n; ++k)
                    out[x + k] = (bits & (0x80 >> k)) ? 0xFFFFFFFFu : 0xFF000000u;
            }
            break;
        case PixelFormat::Format32bppArgb:
            if (OpaqueRow(in, width)) {
                // B, G, R, A bytes are cairo's 32-bit pixels here already.
                std::memcpy(out, in, static_cast<size_t>(width) * 4);
                break;
            }
            for (int x = 0; x < width; ++x, in += 4) {
                const uint32_t a = in[3];
                uint32_t b = in[0], g = in[1], r = in[2];
                if (a != 0xFF) {
                    b = (b * a + 255 * (255 - a) + 127) / 255;
                    g = (g * a + 255 * (255 - a) + 127) / 255;
                    r = (r * a + 255 * (255 - a) + 127) / 255;
                }
                out[x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
            break;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}  // namespace

// cairo lays A1 pixels out in 32-bit words of the machine's byte order: least
// significant bit first here.
cairo_surface_t* TurnedBlackMask(const Bitmap& bitmap, int quarterTurns) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const bool sideways = quarterTurns % 2 == 1;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_A1, sideways ? height : width, sideways ? width : height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || std::endian::native != std::endian::little) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
    const int bytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = bitmap.Row(y);
        if (quarterTurns == 0) {
            uint8_t* out = data + static_cast<size_t>(y) * stride;
            for (int x = 0; x < bytes; ++x)
                out[x] = kMaskByte[in[x]];
            // Padding dots past the width stay clear.
            if (width % 8 != 0)
                out[bytes - 1] &= static_cast<uint8_t>((1u << (width % 8)) - 1);
            continue;
        }
        // Turned: each black dot moves on its own; white, most of a page, is passed by the byte.
        for (int x0 = 0; x0 < bytes; ++x0) {
            if (in[x0] == 0xFF)
                continue;
            for (int x = x0 * 8; x < std::min(x0 * 8 + 8, width); ++x) {
                if (in[x0] & (0x80 >> (x % 8)))
                    continue;
                int dx = x, dy = y;
                if (quarterTurns == 1) {
                    dx = height - 1 - y;
                    dy = x;
                } else if (quarterTurns == 2) {
                    dx = width - 1 - x;
                    dy = height - 1 - y;
                } else {
                    dx = y;
                    dy = width - 1 - x;
                }
                data[static_cast<size_t>(dy) * stride + static_cast<size_t>(dx / 8)] |=
                    static_cast<uint8_t>(1u << (dx % 8));
            }
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

CairoPageTarget::CairoPageTarget(cairo_surface_t* surface, int printableWidth, int printableHeight,
                                 int resolutionX, int resolutionY)
    : m_pSurface(surface),
      m_nWidth(printableWidth),
      m_nHeight(printableHeight),
      m_nResolutionX(resolutionX),
      m_nResolutionY(resolutionY) {}

bool CairoPageTarget::DrawBitmap(const Bitmap& bitmap, int quarterTurns, const PageRect& dest) {
    if (!m_pSurface || cairo_surface_status(m_pSurface) != CAIRO_STATUS_SUCCESS)
        return false;
    const int turns = ((quarterTurns % 4) + 4) % 4;
    const bool sideways = turns % 2 == 1;
    const double sx = (sideways ? dest.height : dest.width) / bitmap.Width();
    const double sy = (sideways ? dest.width : dest.height) / bitmap.Height();
    // A zero or non-finite scale would put the context into an error state.
    if (!(std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0 && std::isfinite(dest.x) &&
          std::isfinite(dest.y)))
        return false;

    double unitX = 1.0, unitY = 1.0;
    if (cairo_surface_get_type(m_pSurface) != CAIRO_SURFACE_TYPE_IMAGE) {
        unitX = m_nResolutionX > 0 ? 72.0 / m_nResolutionX : 1.0;
        unitY = m_nResolutionY > 0 ? 72.0 / m_nResolutionY : 1.0;
    }

    // Dot for dot every device pixel takes one page pixel and nothing past the
    // edge is sampled; padding there would only cost a vector surface a
    // padded copy of the picture. Scaled, edge pixels keep their colour
    // instead of fading into nothing.
    const bool dotForDot = sx == 1 && sy == 1 && dest.x == std::floor(dest.x) && dest.y == std::floor(dest.y);
    // A black-and-white page printed dot for dot goes into a document as a
    // one-bit stencil on white, already turned: no colour copy of the page for
    // cairo to sort out and compress, and a PDF reader puts an unturned
    // stencil's dots exactly where the page has them. An image surface takes
    // the page's pixels as they are; a scaled page keeps the picture form,
    // whose scaling readers smooth.
    if (dotForDot && bitmap.Format() == PixelFormat::Format1bppIndexed &&
        cairo_surface_get_type(m_pSurface) != CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_t* mask = TurnedBlackMask(bitmap, turns);
        if (!mask)
            return false;
        AttachFaxCoding(mask);
        cairo_t* cr = cairo_create(m_pSurface);
        cairo_scale(cr, unitX, unitY);
        cairo_translate(cr, dest.x, dest.y);
        // The mask marks only the black dots: the white ones are the rectangle beneath.
        cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(mask), cairo_image_surface_get_height(mask));
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_mask_surface(cr, mask, 0, 0);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_destroy(mask);
        return ok;
    }

    cairo_surface_t* image = OpaqueSurface(bitmap);
    if (!image)
        return false;
    cairo_t* cr = cairo_create(m_pSurface);
    cairo_scale(cr, unitX, unitY);
    // Turned about the middle of dest, so any quarter turn fills the same rectangle.
    cairo_translate(cr, dest.x + dest.width / 2, dest.y + dest.height / 2);
    cairo_rotate(cr, turns * (kPi / 2));
    cairo_scale(cr, sx, sy);
    cairo_translate(cr, -bitmap.Width() / 2.0, -bitmap.Height() / 2.0);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(pattern, dotForDot ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, bitmap.Width(), bitmap.Height());
    cairo_fill(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    return ok;
}

}  // namespace vantik
