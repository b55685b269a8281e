#include "label/BarcodeElement.h"

#include <cairo.h>

#include <cmath>

#include "graphics/Canvas.h"
#include "label/ElementBitmap.h"

namespace vantik {

std::unique_ptr<platform::Bitmap> RenderSymbolInBox(PathLib::PathData& path, const BarcodeSize& size, int width,
                                                    int height) {
    const double symbolWidth = std::trunc(size.width);
    const double symbolHeight = std::trunc(size.height);
    if (width <= 0 || height <= 0 || symbolWidth < 1 || symbolHeight < 1)
        return nullptr;
    // The scale of the page's drawing. A printer prints whole dots: bars and
    // modules fitted to fractions of a dot would come out grey at their edges,
    // and the one-bit picture made of them would widen some bars into the
    // spaces beside them and close spaces one module wide. Their edges go to
    // the nearest dot instead, each computed once from the symbol's own
    // coordinate, so neighbours keep meeting and every bar and space of at
    // least a dot keeps at least one. The human-readable line keeps its scale.
    const double sx = width / symbolWidth, sy = height / symbolHeight;
    for (const std::unique_ptr<PathLib::PathNode>& node : path.m_nodes) {
        if (node->m_nType != PathLib::kRect) {
            node->Scale(sx, sy);
            continue;
        }
        auto& r = static_cast<PathLib::PathNodeRect&>(*node);
        const double left = std::round(r.x * sx), right = std::round((r.x + r.width) * sx);
        const double top = std::round(r.y * sy), bottom = std::round((r.y + r.height) * sy);
        r.x = left;
        r.y = top;
        r.width = right - left;
        r.height = bottom - top;
    }
    return RenderPathBitmap(path, width, height);
}

void DrawSymbolInBox(Canvas& canvas, const PathLib::PathData& path, const BarcodeSize& size, int x, int y, int width,
                     int height, int orient) {
    cairo_t* cr = canvas.Context();
    if (cr == nullptr || width <= 0 || height <= 0)
        return;
    // A symbol narrower than one dot has no scale that fits it to the box.
    const double symbolWidth = std::trunc(size.width);
    const double symbolHeight = std::trunc(size.height);
    if (symbolWidth < 1 || symbolHeight < 1)
        return;
    cairo_save(cr);
    canvas.Translate(x, y);
    if (orient != 0)
        canvas.Rotate(orient);
    cairo_new_path(cr);
    // In floating point: a box smaller than the symbol must not scale by 0.
    const double sx = width / symbolWidth;
    const double sy = height / symbolHeight;
    // Canvas::AddPath shifts by half a unit of the scaled space; keep that
    // shift at half a dot, so the symbol covers the box as a box element
    // does, and not half a module up and to the left.
    cairo_translate(cr, (sx - 1) * 0.5, (sy - 1) * 0.5);
    canvas.Scale(sx, sy);
    canvas.AddPath(path);
    canvas.SetColor(0, 0, 0);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
}

}  // namespace vantik
