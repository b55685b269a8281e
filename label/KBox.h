// Box element: a rectangle, optionally with rounded corners and filled,
// rotated about its top-left corner.
#pragma once

#include <cairo.h>
#include <json/value.h>

#include <memory>

#include "label/KElement.h"
#include "label/KPaper.h"

namespace vantik {

struct KBoxProps {
    int type = kTypeBox;
    bool noprint = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int thickness = 0;
    int corner = 0;
    int color = 0;
    int fill = -1;
    int style = 0;
    int orient = 0;
};

bool ReadBoxProps(const Json::Value& element, KBoxProps& props);

// Appends the rounded outline of a w x h box with corner radius r: four edges
// as separate two-point sub-paths, then one open sub-path round the four
// corner arcs. Coordinates carry the half-dot shift.
void AddRoundedOutline(cairo_t* cr, double w, double h, double r);

class KBox : public KBoxedElement {
public:
    KBox(const KPaperProps& paper, const KBoxProps& props);
    // Null when a length does not fit the element's units.
    static std::unique_ptr<KBox> Create(const KPaperProps& paper, const KBoxProps& props);

    void Draw(Canvas& canvas) const override;

    int m_nDesignThickness, m_nDesignCorner;
    int m_nOrient;
    int m_nThicknessDots, m_nCornerDots;
    int m_nColor;
    int m_nFill;
    int m_nStyle;
};

}  // namespace vantik
