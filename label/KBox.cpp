#include "label/KBox.h"

#include "graphics/Canvas.h"
#include "label/DashStyle.h"
#include "label/JsonRead.h"

namespace vantik {

bool ReadBoxProps(const Json::Value& element, KBoxProps& props) {
    if (!HasJsonKeys(element, {"x", "y", "width", "height", "thickness"}))
        return false;
    if (!ReadJsonInt(element, "x", props.x) || !ReadJsonInt(element, "y", props.y))
        return false;
    int width = 0;
    int height = 0;
    int thickness = 0;
    if (!ReadJsonInt(element, "width", width) || width < 0 || !ReadJsonInt(element, "height", height) ||
        height < 0 || !ReadJsonInt(element, "thickness", thickness) || thickness < 0)
        return false;
    props.width = width;
    props.height = height;
    props.thickness = thickness;
    ReadOptionalNoPrint(element, props.noprint);
    ReadOptionalOrient(element, props.orient);
    ReadOptionalInt(element, "fill", 0, props.fill);
    ReadOptionalInt(element, "color", 1, props.color);
    ReadOptionalInt(element, "style", 1, props.style);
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
    : KBoxedElement(kKindBox, !props.noprint, paper.dpi, props.x, props.y, props.width, props.height),
      m_nDesignThickness(ToDesign(props.thickness)),
      m_nDesignCorner(ToDesign(props.corner)),
      m_nOrient(props.orient % 360),
      m_nThicknessDots(ToDots(props.thickness, paper.dpi)),
      m_nCornerDots(ToDots(props.corner, paper.dpi)),
      m_nColor(props.color),
      m_nFill(props.fill),
      m_nStyle(props.style) {}

std::unique_ptr<KBox> KBox::Create(const KPaperProps& paper, const KBoxProps& props) {
    if (!LengthsFit(paper.dpi, {props.x, props.y, props.width, props.height, props.thickness, props.corner}))
        return nullptr;
    return std::make_unique<KBox>(paper, props);
}

void KBox::Draw(Canvas& canvas) const {
    cairo_t* cr = canvas.Context();
    const double w = m_nWidthDots;
    const double h = m_nHeightDots;
    const double r = m_nCornerDots;
    if (cr == nullptr || m_nWidthDots <= 0 || m_nHeightDots <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, m_nXDots - 0.5, m_nYDots - 0.5);
    if (m_nOrient != 0)
        cairo_rotate(cr, m_nOrient / 180.0 * 3.14159265359);
    cairo_new_path(cr);
    if (r > 0)
        AddRoundedOutline(cr, w, h, r);
    else
        cairo_rectangle(cr, -0.5, -0.5, w, h);
    if (m_nFill >= 0) {
        SetSourceColor(canvas, m_nFill);
        cairo_fill_preserve(cr);
    }
    SetSourceColor(canvas, m_nColor);
    cairo_set_line_width(cr, m_nThicknessDots);
    if (SetDashStyle(cr, m_nStyle, m_nThicknessDots))
        cairo_stroke_preserve(cr);
    cairo_restore(cr);
}

}  // namespace vantik
