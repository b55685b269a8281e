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

// The diamond's outline in its w x h box, in the space the element draws it
// in: the midpoints of the box's edges from the top one round, back to it
// but left open, so that the top vertex ends in two butt caps.
void AddDiamondOutline(cairo_t* cr, double w, double h);

class KDiamond : public KShape {
public:
    KDiamond(const KPaperProps& paper, const KShapeProps& props) : KShape(kKindDiamond, paper, props) {}
    static std::unique_ptr<KDiamond> Create(const KPaperProps& paper, const KShapeProps& props);

protected:
    void AddOutline(cairo_t* cr, double w, double h) const override;
};

}  // namespace vantik
