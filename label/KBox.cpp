#include "label/KBox.h"

#include "label/JsonRead.h"

namespace vantik {

bool ReadBoxProps(const Json::Value& element, KBoxProps& props) {
    if (!ReadShapeProps(element, props))
        return false;
    ReadOptionalInt(element, "corner", 1, props.corner);
    return true;
}

void AddRoundedOutline(cairo_t* cr, double w, double h, double r) {
    cairo_move_to(cr, r - 0.5, -0.5);
    cairo_line_to(cr, w - r - 0.5, -0.5);
    cairo_move_to(cr, w - 0.5, r - 0.5);
    cairo_line_to(cr, w - 0.5, h - r - 0.5);
    cairo_move_to(cr, w - r - 0.5, h - 0.5);
    cairo_line_to(cr, r - 0.5, h - 0.5);
    cairo_move_to(cr, -0.5, h - r - 0.5);
    cairo_line_to(cr, -0.5, r - 0.5);
    cairo_arc(cr, r - 0.5, r - 0.5, r, 3.14159265359, 4.712388980385);
    cairo_arc(cr, w - r - 0.5, r - 0.5, r, 4.712388980385, 6.28318530718);
    cairo_arc(cr, w - r - 0.5, h - r - 0.5, r, 0, 1.570796326795);
    cairo_arc(cr, r - 0.5, h - r - 0.5, r, 1.570796326795, 3.14159265359);
}

KBox::KBox(const KPaperProps& paper, const KBoxProps& props)
    : KShape(kKindBox, paper, props),
      m_nDesignCorner(ToDesign(props.corner)),
      m_nCornerDots(ToDots(props.corner, paper.dpi)) {}

std::unique_ptr<KBox> KBox::Create(const KPaperProps& paper, const KBoxProps& props) {
    if (!LengthsFit(paper.dpi, {props.x, props.y, props.width, props.height, props.thickness, props.corner}))
        return nullptr;
    return std::make_unique<KBox>(paper, props);
}

void KBox::AddOutline(cairo_t* cr, double w, double h) const {
    if (m_nCornerDots > 0)
        AddRoundedOutline(cr, w, h, m_nCornerDots);
    else
        cairo_rectangle(cr, -0.5, -0.5, w, h);
}

}  // namespace vantik
