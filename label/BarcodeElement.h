// What the linear and the two-dimensional barcode elements share: the keys
// both require, and the symbol stretched into the element box.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>
#include <utility>

#include "graphics/BarcodeSize.h"
#include "graphics/PathData.h"
#include "label/JsonRead.h"
#include "platform/Bitmap.h"

class Canvas;

namespace vantik {

// Reads the required "x", "y", "width", "height", "pixelWidth",
// "pixelHeight", "text" and "codeType" into props. False when one is missing,
// of another type, not above 0 or empty.
template <class Props>
bool ReadBarcodeKeys(Props& props, const Json::Value& element) {
    if (!HasJsonKeys(element, {"x", "y", "width", "height", "pixelWidth", "pixelHeight", "text", "codeType"}))
        return false;
    if (!ReadJsonInt(element, "x", props.x) || !ReadJsonInt(element, "y", props.y))
        return false;
    int width = 0, height = 0, pixelWidth = 0, pixelHeight = 0;
    if (!ReadJsonInt(element, "width", width) || width <= 0 || !ReadJsonInt(element, "height", height) ||
        height <= 0 || !ReadJsonInt(element, "pixelWidth", pixelWidth) || pixelWidth <= 0 ||
        !ReadJsonInt(element, "pixelHeight", pixelHeight) || pixelHeight <= 0)
        return false;
    std::string text, codeType;
    if (!ReadJsonString(element, "text", text) || text.empty() || !ReadJsonString(element, "codeType", codeType) ||
        codeType.empty())
        return false;
    props.width = width;
    props.height = height;
    props.pixelWidth = pixelWidth;
    props.pixelHeight = pixelHeight;
    props.text = std::move(text);
    props.codeType = std::move(codeType);
    return true;
}

// The symbol path (size in dots) stretched into a box of width x height dots
// as DrawSymbolInBox draws it, but with the edges of its bars and modules on
// whole dots, for a one-bit printer graphic; black on white and unrotated;
// null when the box is empty, the symbol narrower or lower than one dot, or
// the bitmap cannot be made. The path is scaled in place.
std::unique_ptr<platform::Bitmap> RenderSymbolInBox(PathLib::PathData& path, const BarcodeSize& size, int width,
                                                    int height);

// Fills the symbol path (size in dots) black, stretched into the box of
// width x height dots at (x, y) and rotated by orient degrees about that
// corner. Nothing is drawn when the box is empty or the symbol is narrower
// or lower than one dot.
void DrawSymbolInBox(Canvas& canvas, const PathLib::PathData& path, const BarcodeSize& size, int x, int y, int width,
                     int height, int orient);

}  // namespace vantik
