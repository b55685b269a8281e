// Line element: a straight segment between two points.
#pragma once

#include <json/value.h>

#include <memory>

#include "label/KElement.h"
#include "label/KPaper.h"

namespace vantik {

struct KLineProps {
    int type = kTypeLine;
    bool noprint = false;
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    int thickness = 0;
    int color = 0;
    int style = 0;
};

bool ReadLineProps(const Json::Value& element, KLineProps& props);

class KLine : public KElement {
public:
    KLine(const KPaperProps& paper, const KLineProps& props);
    // Null when a length does not fit the element's units.
    static std::unique_ptr<KLine> Create(const KPaperProps& paper, const KLineProps& props);

    void GetBounds(RECT& rect) const override;
    void GetDesignBounds(RECT& rect) const override;
    void Offset(int dx, int dy) override;
    void Draw(Canvas& canvas) const override;

    int m_nDesignX1, m_nDesignY1, m_nDesignX2, m_nDesignY2, m_nDesignThickness;
    int m_nX1Dots, m_nY1Dots, m_nX2Dots, m_nY2Dots, m_nThicknessDots;
    int m_nColor;
    int m_nStyle;
};

}  // namespace vantik
