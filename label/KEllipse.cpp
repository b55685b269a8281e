#include "label/KEllipse.h"

#include "graphics/Canvas.h"

namespace vantik {

std::unique_ptr<KEllipse> KEllipse::Create(const KPaperProps& paper, const KShapeProps& props) {
    return Fits(paper, props) ? std::make_unique<KEllipse>(paper, props) : nullptr;
}

void KEllipse::Draw(Canvas& canvas) const {
    cairo_t* cr = canvas.Context();
    if (cr == nullptr || m_nWidthDots <= 0 || m_nHeightDots <= 0)
        return;
    const double w = m_nWidthDots;
    const double h = m_nHeightDots;
    cairo_save(cr);
    TurnToBox(cr);
    cairo_save(cr);
    cairo_new_path(cr);
    // The stroke is made under this scale too, so the outline is thinner
    // along the flatter sides.
    cairo_scale(cr, 1.0, h / w);
    cairo_arc(cr, w * 0.5 - 0.5, (h * 0.5) / (h / w) - 0.5, w * 0.5, 0, 6.28318530718);
    FillAndStroke(canvas);
    cairo_restore(cr);
    cairo_restore(cr);
}

std::unique_ptr<KDiamond> KDiamond::Create(const KPaperProps& paper, const KShapeProps& props) {
    return Fits(paper, props) ? std::make_unique<KDiamond>(paper, props) : nullptr;
}

void KDiamond::Draw(Canvas& canvas) const {
    cairo_t* cr = canvas.Context();
    if (cr == nullptr || m_nWidthDots <= 0 || m_nHeightDots <= 0)
        return;
    const double w = m_nWidthDots;
    const double h = m_nHeightDots;
    cairo_save(cr);
    TurnToBox(cr);
    cairo_new_path(cr);
    // Left open: the top vertex ends in two butt caps, as the outline always had.
    cairo_move_to(cr, w * 0.5 - 0.5, -0.5);
    cairo_line_to(cr, w - 0.5, h * 0.5 - 0.5);
    cairo_line_to(cr, w * 0.5 - 0.5, h - 0.5);
    cairo_line_to(cr, -0.5, h * 0.5 - 0.5);
    cairo_line_to(cr, w * 0.5 - 0.5, -0.5);
    FillAndStroke(canvas);
    cairo_restore(cr);
}

}  // namespace vantik
