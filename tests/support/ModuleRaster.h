// Fills the rectangle nodes of a path into a grey image (0 black, 255 white)
// with a quiet zone, so a reader can decode a drawn matrix symbol.
#pragma once

#include <cstdint>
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

}  // namespace testsupport
