#include "label/ElementBitmap.h"

#include <cairo.h>

#include <cmath>
#include <new>

#include "graphics/Canvas.h"
#include "label/KElement.h"

namespace vantik {

namespace {

bool WholeSide(double side) {
    return side >= 1 && side <= platform::kMaxBitmapSide && std::trunc(side) == side;
}

}  // namespace

namespace {

// The path filled in color over the background rectangle, when there is one.
std::unique_ptr<platform::Bitmap> Render(const PathLib::PathData& path, double width, double height, int color,
                                         const RectD* rect, int background) {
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
        if (rect) {
            cairo_rectangle(cr, rect->x, rect->y, rect->width, rect->height);
            SetSourceColor(canvas.GetCanvas(), background);
            cairo_fill(cr);
        }
        // Canvas::AddPath puts whole coordinates on pixel centres; move them
        // back onto pixel edges.
        cairo_translate(cr, 0.5, 0.5);
        cairo_new_path(cr);
        canvas.GetCanvas().AddPath(path);
        SetSourceColor(canvas.GetCanvas(), color);
        cairo_fill_preserve(cr);
        drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    if (!drawn)
        return nullptr;
    return bitmap;
}

}  // namespace

bool RenderPathCoverage(const PathLib::PathData& path, double width, double height, ElementCoverage& coverage) {
    if (!WholeSide(width) || !WholeSide(height))
        return false;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    if (stride <= 0 || int64_t{stride} * h > platform::kMaxBitmapBytes)
        return false;
    try {
        coverage.bytes.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    coverage.width = w;
    coverage.height = h;
    coverage.stride = stride;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(coverage.bytes.data(), CAIRO_FORMAT_A8, w, h, stride);
    bool drawn = false;
    {
        Canvas canvas(cairo_create(surface));
        cairo_t* cr = canvas.Context();
        // As Render draws it: whole coordinates back on pixel edges, opaque black.
        cairo_translate(cr, 0.5, 0.5);
        cairo_new_path(cr);
        canvas.AddPath(path);
        canvas.SetColor(0, 0, 0);
        cairo_fill(cr);
        drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return drawn;
}

std::unique_ptr<platform::Bitmap> RenderPathBitmap(const PathLib::PathData& path, double width, double height) {
    return Render(path, width, height, 0, nullptr, 0);
}

std::unique_ptr<platform::Bitmap> RenderPathBitmap(const PathLib::PathData& path, double width, double height,
                                                   int color, const RectD& rect, int background) {
    return Render(path, width, height, color, &rect, background);
}

}  // namespace vantik
