#include "label/KShape.h"

#include "graphics/Canvas.h"
#include "label/DashStyle.h"
#include "label/JsonRead.h"

namespace vantik {

bool ReadShapeProps(const Json::Value& element, KShapeProps& props) {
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
    return true;
}

KShape::KShape(int kind, const KPaperProps& paper, const KShapeProps& props)
    : KBoxedElement(kind, !props.noprint, paper.dpi, props.x, props.y, props.width, props.height),
      m_nDesignThickness(ToDesign(props.thickness)),
      m_nOrient(props.orient % 360),
      m_nThicknessDots(ToDots(props.thickness, paper.dpi)),
      m_nColor(props.color),
      m_nFill(props.fill),
      m_nStyle(props.style) {}

bool KShape::Fits(const KPaperProps& paper, const KShapeProps& props) {
    return LengthsFit(paper.dpi, {props.x, props.y, props.width, props.height, props.thickness});
}

void KShape::Draw(Canvas& canvas) const {
    cairo_t* cr = canvas.Context();
    if (cr == nullptr || m_nWidthDots <= 0 || m_nHeightDots <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, m_nXDots - 0.5, m_nYDots - 0.5);
    if (m_nOrient != 0)
        cairo_rotate(cr, m_nOrient / 180.0 * 3.14159265359);
    cairo_new_path(cr);
    AddOutline(cr, m_nWidthDots, m_nHeightDots);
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
