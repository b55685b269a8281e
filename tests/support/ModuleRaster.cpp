#include "support/ModuleRaster.h"

#include <algorithm>
#include <cmath>

#include "support/BarcodeReader.h"

namespace testsupport {

GreyImage RasterizeRects(const PathLib::PathData& path, int width, int height, int quiet, int scale)
{
    GreyImage img;
    img.width = (width + 2 * quiet) * scale;
    img.height = (height + 2 * quiet) * scale;
    img.pixels.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 255);
    for (const auto& node : path.m_nodes) {
        if (node->m_nType != PathLib::kRect)
            continue;
        const auto& r = static_cast<const PathLib::PathNodeRect&>(*node);
        const int x0 = std::max(0, static_cast<int>(std::lround((r.x + quiet) * scale)));
        const int y0 = std::max(0, static_cast<int>(std::lround((r.y + quiet) * scale)));
        const int x1 = std::min(img.width, static_cast<int>(std::lround((r.x + r.width + quiet) * scale)));
        const int y1 = std::min(img.height, static_cast<int>(std::lround((r.y + r.height + quiet) * scale)));
        for (int y = y0; y < y1; ++y)
            std::fill(img.pixels.begin() + y * img.width + x0, img.pixels.begin() + y * img.width + x1, 0);
    }
    return img;
}

std::string ReadRects(const PathLib::PathData& path, int width, int height, int quiet, const char* format, int scale)
{
    const GreyImage img = RasterizeRects(path, width, height, quiet, scale);
    BarcodeReadOptions options;
    options.format = format;
    const auto read = ReadBarcode(img.pixels.data(), img.width, img.height, img.width, PixelLayout::Lum, options);
    return read.valid ? read.bytes : "<not read>";
}

std::string RepeatText(const std::string& s, size_t n)
{
    std::string out;
    while (out.size() < n)
        out += s;
    out.resize(n);
    return out;
}

}  // namespace testsupport
