#include "label/ElementBitmap.h"

#include <cairo.h>

#include <cmath>

#include "graphics/Canvas.h"

namespace vantik {

namespace {

bool WholeSide(double side) {
    return side >= 1 && side <= platform::kMaxBitmapSide && std::trunc(side) == side;
}

}  // namespace

std::unique_ptr<platform::Bitmap> RenderPathBitmap(const PathLib::PathData& path, double width, double height) {
    if (!WholeSide(width) || !WholeSide(height))
        return nullptr;
    auto bitmap = platform::Bitmap::Create(static_cast<int>(width), static_cast<int>(height),
                                           platform::PixelFormat::Format32bppArgb, 0xFF);
    if (!bitmap)
        return nullptr;
    bool drawn = false;
    {
        BitmapCanvas canvas(*bitmap);
        if (!canvas.Ok())
            return nullptr;
        cairo_t* cr = canvas.Context();
        // Canvas::AddPath puts whole coordinates on pixel centres; move them
        // back onto pixel edges.
        cairo_translate(cr, 0.5, 0.5);
        cairo_new_path(cr);
        canvas.GetCanvas().AddPath(path);
        canvas.GetCanvas().SetColor(0, 0, 0);
        cairo_fill_preserve(cr);
        drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    if (!drawn)
        return nullptr;
    return bitmap;
}

}  // namespace vantik
