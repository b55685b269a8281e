// Ellipse and diamond elements: the ellipse inscribed in a box, and the
// four-sided figure through the midpoints of the box's edges.
#pragma once

#include <memory>

#include "label/KShape.h"

namespace vantik {

class KEllipse : public KShape {
public:
    KEllipse(const KPaperProps& paper, const KShapeProps& props) : KShape(kKindEllipse, paper, props) {}
    static std::unique_ptr<KEllipse> Create(const KPaperProps& paper, const KShapeProps& props);

protected:
    void AddOutline(cairo_t* cr, double w, double h) const override;
};

class KDiamond : public KShape {
public:
    KDiamond(const KPaperProps& paper, const KShapeProps& props) : KShape(kKindDiamond, paper, props) {}
    static std::unique_ptr<KDiamond> Create(const KPaperProps& paper, const KShapeProps& props);

protected:
    void AddOutline(cairo_t* cr, double w, double h) const override;
};

}  // namespace vantik
