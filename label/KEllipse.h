// Ellipse and diamond elements: the ellipse inscribed in a box, and the
// four-sided figure through the midpoints of the box's edges. Both share one
// property record, reader and field layout.
#pragma once

#include <json/value.h>

#include <memory>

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

// The fields and operations the two shapes share; only drawing differs.
class KShape : public KBoxedElement {
public:
    KShape(int kind, const KPaperProps& paper, const KShapeProps& props);
    // Whether every length fits the element's units.
    static bool Fits(const KPaperProps& paper, const KShapeProps& props);


    int m_nDesignThickness;
    int m_nOrient;
    int m_nThicknessDots;
    int m_nColor;
    int m_nFill;
    int m_nStyle;

protected:
    // Fills (when a fill is set) and strokes the current path.
    void FillAndStroke(Canvas& canvas) const;
};

class KEllipse : public KShape {
public:
    KEllipse(const KPaperProps& paper, const KShapeProps& props) : KShape(kKindEllipse, paper, props) {}
    static std::unique_ptr<KEllipse> Create(const KPaperProps& paper, const KShapeProps& props);
    void Draw(Canvas& canvas) const override;
};

class KDiamond : public KShape {
public:
    KDiamond(const KPaperProps& paper, const KShapeProps& props) : KShape(kKindDiamond, paper, props) {}
    static std::unique_ptr<KDiamond> Create(const KPaperProps& paper, const KShapeProps& props);
    void Draw(Canvas& canvas) const override;
};

}  // namespace vantik
