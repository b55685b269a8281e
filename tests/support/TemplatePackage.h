// Template packages for element tests: a zip archive holding "kiv.json" with
// one paper and the given elements, elements drawn on a page, and element
// bitmaps turned into grey images a barcode reader can take.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "label/KElement.h"
#include "platform/Bitmap.h"
#include "support/ModuleRaster.h"

namespace testsupport {

// A package whose paper is widthMm x heightMm at dpi, with the elements
// given as the text of JSON objects separated by commas, and pictures stored
// as numbers 1, 2, ...
std::vector<uint8_t> MakeTemplatePackage(const std::string& elements, int dpi = 254, int widthMm = 100,
                                         int heightMm = 60, const std::vector<std::vector<uint8_t>>& pictures = {});

// Grey copy of a 32-bit bitmap (0 black, 255 white, alpha ignored) inside a
// white border of quiet pixels.
GreyImage BitmapToGrey(const platform::Bitmap& bitmap, int quiet);

// Where to put an element box of w x h dots, turned by orient (0, 90, 180 or
// 270) about its top-left corner, so that it lies on a page of its turned
// size with a margin of quiet dots all round.
struct Placement {
    int x = 0, y = 0, pageWidth = 0, pageHeight = 0;
};
Placement PlaceTurned(int w, int h, int orient, int quiet);
// The element members "x", "y", "width", "height" and "orient" (without
// braces) for such a box, in template units at 254 dpi.
std::string PlacedBoxMembers(const Placement& place, int w, int h, int orient);

// The element drawn on a new opaque white 32-bit page of width x height;
// status, when given, receives the canvas's cairo status after drawing.
std::unique_ptr<platform::Bitmap> DrawOnWhitePage(const vantik::KElement& element, int width, int height,
                                                  cairo_status_t* status = nullptr);

// Smallest rectangle holding every pixel darker than the threshold (right and
// bottom exclusive); any is false when there is none.
struct InkBox {
    bool any = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};
InkBox FindInk(const GreyImage& image, int threshold = 128);

}  // namespace testsupport
