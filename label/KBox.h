// Box element: a rectangle, optionally with rounded corners and filled,
// rotated about its top-left corner.
#pragma once

#include <cairo.h>
#include <json/value.h>

#include <memory>

#include "label/KShape.h"

namespace vantik {

struct KBoxProps : KShapeProps {
    KBoxProps() : KShapeProps(kTypeBox) {}
    int corner = 0;
};

bool ReadBoxProps(const Json::Value& element, KBoxProps& props);

// Appends the rounded outline of a w x h box with corner radius r: four edges
// as separate two-point sub-paths, then one open sub-path round the four
// corner arcs. Coordinates carry the half-dot shift.
void AddRoundedOutline(cairo_t* cr, double w, double h, double r);

class KBox : public KShape {
public:
    KBox(const KPaperProps& paper, const KBoxProps& props);
    // Null when a length does not fit the element's units.
    static std::unique_ptr<KBox> Create(const KPaperProps& paper, const KBoxProps& props);

    int m_nDesignCorner;
    int m_nCornerDots;

protected:
    void AddOutline(cairo_t* cr, double w, double h) const override;
};

}  // namespace vantik
