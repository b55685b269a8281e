#include "label/KLine.h"

#include <algorithm>

#include "graphics/Canvas.h"
#include "label/DashStyle.h"
#include "label/JsonRead.h"

namespace vantik {

bool ReadLineProps(const Json::Value& element, KLineProps& props) {
    if (!HasJsonKeys(element, {"x1", "y1", "x2", "y2", "thickness"}))
        return false;
    if (!ReadJsonInt(element, "x1", props.x1) || !ReadJsonInt(element, "y1", props.y1) ||
        !ReadJsonInt(element, "x2", props.x2) || !ReadJsonInt(element, "y2", props.y2))
        return false;
    int thickness = 0;
    if (!ReadJsonInt(element, "thickness", thickness) || thickness < 0)
        return false;
    props.thickness = thickness;
    ReadOptionalNoPrint(element, props.noprint);
    ReadOptionalInt(element, "color", 1, props.color);
    ReadOptionalInt(element, "style", 1, props.style);
    return true;
}

KLine::KLine(const KPaperProps& paper, const KLineProps& props)
    : KElement(kKindLine, !props.noprint),
      m_nDesignX1(ToDesign(props.x1)),
      m_nDesignY1(ToDesign(props.y1)),
      m_nDesignX2(ToDesign(props.x2)),
      m_nDesignY2(ToDesign(props.y2)),
      m_nDesignThickness(ToDesign(props.thickness)),
      m_nX1Dots(ToDots(props.x1, paper.dpi)),
      m_nY1Dots(ToDots(props.y1, paper.dpi)),
      m_nX2Dots(ToDots(props.x2, paper.dpi)),
      m_nY2Dots(ToDots(props.y2, paper.dpi)),
      m_nThicknessDots(ToDots(props.thickness, paper.dpi)),
      m_nColor(props.color),
      m_nStyle(props.style) {}

std::unique_ptr<KLine> KLine::Create(const KPaperProps& paper, const KLineProps& props) {
    if (!LengthsFit(paper.dpi, {props.x1, props.y1, props.x2, props.y2, props.thickness}))
        return nullptr;
    return std::make_unique<KLine>(paper, props);
}

void KLine::GetBounds(RECT& rect) const {
    rect = RECT{std::min(m_nX1Dots, m_nX2Dots), std::min(m_nY1Dots, m_nY2Dots), std::max(m_nX1Dots, m_nX2Dots),
                std::max(m_nY1Dots, m_nY2Dots)};
}

void KLine::GetDesignBounds(RECT& rect) const {
    rect = RECT{std::min(m_nDesignX1, m_nDesignX2), std::min(m_nDesignY1, m_nDesignY2),
                std::max(m_nDesignX1, m_nDesignX2), std::max(m_nDesignY1, m_nDesignY2)};
}

void KLine::Offset(int dx, int dy) {
    m_nX1Dots += dx;
    m_nX2Dots += dx;
    m_nY1Dots += dy;
    m_nY2Dots += dy;
}

void KLine::Draw(Canvas& canvas) const {
    cairo_t* cr = canvas.Context();
    if (cr == nullptr)
        return;
    cairo_save(cr);
    cairo_new_path(cr);
    SetSourceColor(canvas, m_nColor);
    cairo_set_line_width(cr, m_nThicknessDots);
    if (SetDashStyle(cr, m_nStyle, m_nThicknessDots)) {
        cairo_move_to(cr, m_nX1Dots - 0.5, m_nY1Dots - 0.5);
        cairo_line_to(cr, m_nX2Dots - 0.5, m_nY2Dots - 0.5);
        cairo_stroke_preserve(cr);
    }
    cairo_restore(cr);
}

}  // namespace vantik
