// Fills the rectangle nodes of a path into a grey image (0 black, 255 white)
// with a quiet zone, so a reader can decode a drawn matrix symbol; and the
// texts the matrix symbol tests encode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/PathData.h"

namespace testsupport {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // rows top-down, one byte per pixel
};

// The path's rectangles (integer coordinates) are drawn at scale pixels per
// unit on a white image of width x height units, moved in by quiet units.
GreyImage RasterizeRects(const PathLib::PathData& path, int width, int height, int quiet, int scale = 1);

// What the reader decodes (format as it names it) from the path's rectangles
// rasterized so; "<not read>" when it decodes nothing.
std::string ReadRects(const PathLib::PathData& path, int width, int height, int quiet, const char* format,
                      int scale = 1);

// s repeated and cut to n bytes.
std::string RepeatText(const std::string& s, size_t n);

// Six Chinese characters in UTF-8, 18 bytes: 中文条码测试.
inline const std::string kChineseText = "\xE4\xB8\xAD\xE6\x96\x87\xE6\x9D\xA1\xE7\xA0\x81\xE6\xB5\x8B\xE8\xAF\x95";

}  // namespace testsupport
