#include "label/ElementBitmap.h"

#include <cairo.h>

#include <algorithm>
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

// The path filled in color over the background rectangle, when there is
// one, with the bitmap's corner at origin.
std::unique_ptr<platform::Bitmap> Render(const PathLib::PathData& path, double width, double height, int color,
                                         const RectD* rect, int background, POINT origin) {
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
        cairo_translate(cr, -static_cast<double>(origin.x), -static_cast<double>(origin.y));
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

bool RenderPathCoverage(const PathLib::PathData& path, double width, double height, ElementCoverage& coverage,
                        POINT origin) {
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
        cairo_translate(cr, 0.5 - origin.x, 0.5 - origin.y);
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

std::unique_ptr<platform::Bitmap> RenderPathBitmap(const PathLib::PathData& path, double width, double height,
                                                   POINT origin) {
    return Render(path, width, height, 0, nullptr, 0, origin);
}

std::unique_ptr<platform::Bitmap> RenderPathBitmap(const PathLib::PathData& path, double width, double height,
                                                   int color, const RectD& rect, int background, POINT origin) {
    return Render(path, width, height, color, &rect, background, origin);
}

bool PathInkBox(const PathLib::PathData& path, RECT& box) {
    // Only the path's geometry is asked for: a surface of one pixel serves.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    {
        Canvas canvas(cr);  // takes the context over
        // As Render draws it: whole path coordinates on pixel edges.
        cairo_translate(cr, 0.5, 0.5);
        canvas.AddPath(path);
        cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            x2 = x1;
        cairo_user_to_device(cr, &x1, &y1);
        cairo_user_to_device(cr, &x2, &y2);
    }
    cairo_surface_destroy(surface);
    if (!(x2 > x1 && y2 > y1))
        return false;
    // Dots beyond the int range hold nothing that a bitmap could.
    const double limit = platform::kMaxBitmapSide * 4.0;
    auto dot = [&](double v) { return static_cast<int>(std::clamp(v, -limit, limit)); };
    box = RECT{dot(std::floor(x1)), dot(std::floor(y1)), dot(std::ceil(x2)), dot(std::ceil(y2))};
    return true;
}

}  // namespace vantik
