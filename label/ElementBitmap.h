// The black-on-white bitmaps that text and barcode elements hand to the
// printer-language encoders.
#pragma once

#include <memory>

#include "graphics/PathData.h"
#include "label/KElement.h"
#include "platform/Bitmap.h"

namespace vantik {

// Fills the path black on a new opaque white 32-bit ARGB bitmap of
// width x height pixels. One path unit is one pixel and whole path
// coordinates fall on pixel edges, so a module of one dot covers exactly one
// pixel and survives a one-bit threshold. Null when a side is not a whole
// number from 1 to the bitmap limit, or when the pixels or cairo fail.
// The bitmap's top-left corner lies at origin in the path's space.
std::unique_ptr<platform::Bitmap> RenderPathBitmap(const PathLib::PathData& path, double width, double height,
                                                   POINT origin = {});

// As RenderPathBitmap, with the path in color (0x00BBGGRR) over the
// rectangle filled with background, as a text with a background is drawn.
std::unique_ptr<platform::Bitmap> RenderPathBitmap(const PathLib::PathData& path, double width, double height,
                                                   int color, const RectD& rect, int background,
                                                   POINT origin = {});

// The whole dots that filling the path touches, a dot it only partly
// covers included; false when it touches none. Curves count where they run,
// not where their control points lie.
bool PathInkBox(const PathLib::PathData& path, RECT& box);

}  // namespace vantik
