#include "label/KEllipse.h"

namespace vantik {

std::unique_ptr<KEllipse> KEllipse::Create(const KPaperProps& paper, const KShapeProps& props) {
    return Fits(paper, props) ? std::make_unique<KEllipse>(paper, props) : nullptr;
}

void KEllipse::AddOutline(cairo_t* cr, double w, double h) const {
    // The stroke is made under this scale too, so the outline is thinner
    // along the flatter sides.
    cairo_scale(cr, 1.0, h / w);
    cairo_arc(cr, w * 0.5 - 0.5, (h * 0.5) / (h / w) - 0.5, w * 0.5, 0, 6.28318530718);
}

std::unique_ptr<KDiamond> KDiamond::Create(const KPaperProps& paper, const KShapeProps& props) {
    return Fits(paper, props) ? std::make_unique<KDiamond>(paper, props) : nullptr;
}

void AddDiamondOutline(cairo_t* cr, double w, double h) {
    // Left open: the top vertex ends in two butt caps, as the outline always had.
    cairo_move_to(cr, w * 0.5 - 0.5, -0.5);
    cairo_line_to(cr, w - 0.5, h * 0.5 - 0.5);
    cairo_line_to(cr, w * 0.5 - 0.5, h - 0.5);
    cairo_line_to(cr, -0.5, h * 0.5 - 0.5);
    cairo_line_to(cr, w * 0.5 - 0.5, -0.5);
}

void KDiamond::AddOutline(cairo_t* cr, double w, double h) const {
    AddDiamondOutline(cr, w, h);
}

}  // namespace vantik
