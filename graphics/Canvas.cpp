#include "graphics/Canvas.h"

#include "platform/Bitmap.h"

bool Canvas::SetColor(uint8_t red, uint8_t green, uint8_t blue) {
    if (m_pContext)
        cairo_set_source_rgb(m_pContext, red / 255.0, green / 255.0, blue / 255.0);
    return true;
}

bool Canvas::Scale(double sx, double sy) {
    if (m_pContext)
        cairo_scale(m_pContext, sx, sy);
    return true;
}

bool Canvas::Rotate(double angle) {
    if (m_pContext)
        cairo_rotate(m_pContext, angle / 180.0 * 3.14159265359);
    return true;
}

bool Canvas::Translate(double x, double y) {
    if (m_pContext)
        cairo_translate(m_pContext, x - 0.5, y - 0.5);
    return true;
}

bool Canvas::DrawImage(cairo_surface_t* image, int width, int height) {
    if (!m_pContext || !image || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE)
        return true;
    const int imageWidth = cairo_image_surface_get_width(image);
    const int imageHeight = cairo_image_surface_get_height(image);
    cairo_save(m_pContext);
    if (width != imageWidth || height != imageHeight) {
        // A zero size would make the matrix singular and the context unusable.
        if (imageWidth > 0 && imageHeight > 0 && width > 0 && height > 0)
            cairo_scale(m_pContext, static_cast<double>(width) / imageWidth, static_cast<double>(height) / imageHeight);
        else {
            cairo_restore(m_pContext);
            return true;
        }
    }
    cairo_set_source_surface(m_pContext, image, 0, 0);
    cairo_paint(m_pContext);
    cairo_restore(m_pContext);
    return true;
}

bool Canvas::AddPath(const PathLib::PathData& path) { return AddPath(path.m_nodes); }

bool Canvas::AddPath(std::span<const std::unique_ptr<PathLib::PathNode>> nodes) {
    using namespace PathLib;
    cairo_t* cr = m_pContext;
    if (!cr)
        return true;
    for (const auto& node : nodes) {
        switch (node->m_nType) {
        case kMoveTo: {
            const auto& n = static_cast<const PathNodeMoveTo&>(*node);
            cairo_move_to(cr, n.x - 0.5, n.y - 0.5);
            break;
        }
        case kLineTo: {
            const auto& n = static_cast<const PathNodeLineTo&>(*node);
            cairo_line_to(cr, n.x - 0.5, n.y - 0.5);
            break;
        }
        case kConicTo: {
            const auto& n = static_cast<const PathNodeConicTo&>(*node);
            const double cx = n.cx - 0.5, cy = n.cy - 0.5;
            const double ex = n.x - 0.5, ey = n.y - 0.5;
            double x0 = 0, y0 = 0;
            if (cairo_has_current_point(cr))
                cairo_get_current_point(cr, &x0, &y0);
            cairo_curve_to(cr, x0 + (cx - x0) * 2.0 / 3.0, y0 + (cy - y0) * 2.0 / 3.0,
                           ex + (cx - ex) * 2.0 / 3.0, ey + (cy - ey) * 2.0 / 3.0, ex, ey);
            break;
        }
        case kCubicTo: {
            const auto& n = static_cast<const PathNodeCubicTo&>(*node);
            cairo_curve_to(cr, n.cx1 - 0.5, n.cy1 - 0.5, n.cx2 - 0.5, n.cy2 - 0.5, n.x - 0.5, n.y - 0.5);
            break;
        }
        case kClose:
            cairo_close_path(cr);
            break;
        case kRect: {
            const auto& n = static_cast<const PathNodeRect&>(*node);
            cairo_rectangle(cr, n.x - 0.5, n.y - 0.5, n.width, n.height);
            break;
        }
        default:
            break;
        }
    }
    return true;
}

void Canvas::Destroy() {
    if (!m_pContext)
        return;
    cairo_destroy(m_pContext);
    m_pContext = nullptr;
}

BitmapCanvas::BitmapCanvas(platform::Bitmap& bitmap) : BitmapCanvas(bitmap, 0, 0, bitmap.Width(), bitmap.Height()) {}

BitmapCanvas::BitmapCanvas(platform::Bitmap& bitmap, int x, int y, int width, int height) {
    if (bitmap.Format() != platform::PixelFormat::Format32bppArgb || x < 0 || y < 0 || width < 1 || height < 1 ||
        width > bitmap.Width() - x || height > bitmap.Height() - y)
        return;
    m_pSurface = cairo_image_surface_create_for_data(bitmap.Row(y) + static_cast<size_t>(x) * 4, CAIRO_FORMAT_ARGB32,
                                                     width, height, bitmap.Stride());
    if (cairo_surface_status(m_pSurface) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_t* context = cairo_create(m_pSurface);
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        return;
    }
    m_canvas.m_pContext = context;
}

BitmapCanvas::~BitmapCanvas() {
    m_canvas.Destroy();
    if (m_pSurface) {
        cairo_surface_flush(m_pSurface);
        cairo_surface_destroy(m_pSurface);
    }
}
