// The outlined shapes (ellipse, diamond and box): a box with a line
// thickness, colour, fill and dash style, turned about its top-left corner.
// They share one property record, reader and field layout.
#pragma once

#include <cairo.h>
#include <json/value.h>

#include "label/KElement.h"
#include "label/KPaper.h"

namespace vantik {

struct KShapeProps {
    explicit KShapeProps(int templateType) : type(templateType) {}
    int type;
    bool noprint = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int orient = 0;
    int thickness = 0;
    int color = 0;
    int fill = -1;
    int style = 0;
};

bool ReadShapeProps(const Json::Value& element, KShapeProps& props);

// The fields and operations the outlined shapes share; only the outline differs.
class KShape : public KBoxedElement {
public:
    KShape(int kind, const KPaperProps& paper, const KShapeProps& props);
    // Whether every length fits the element's units.
    static bool Fits(const KPaperProps& paper, const KShapeProps& props);

    // The outline filled (when a fill is set) and stroked in the box, turned
    // about its top-left corner; nothing for an empty box.
    void Draw(Canvas& canvas) const override;
    int Orient() const override { return m_nOrient; }
    // Adds the outline Draw fills and strokes, in the space it turns (see
    // AddOutline); the ellipse's scales that space, as its stroke must be.
    void TraceOutline(cairo_t* cr) const { AddOutline(cr, m_nWidthDots, m_nHeightDots); }

    int m_nDesignThickness;
    int m_nOrient;
    int m_nThicknessDots;
    int m_nColor;
    int m_nFill;
    int m_nStyle;

protected:
    // Adds the outline of a w x h box to the path, in the box's turned space
    // (whole dots on pixel centres: corners at -0.5 and w - 0.5).
    virtual void AddOutline(cairo_t* cr, double w, double h) const = 0;
};

}  // namespace vantik
