#include "label/KElement.h"

#include <cmath>
#include <limits>

#include "graphics/Canvas.h"

namespace vantik {

int RoundHalfAway(double x) {
    double r = x > 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
    if (std::isnan(r))
        return 0;
    if (r >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

bool LengthsFit(int dpi, std::initializer_list<int> lengths) {
    for (int value : lengths)
        if (!UnitsFit(value / 10.0, value * (dpi / 2540.0)))
            return false;
    return true;
}

bool UnitsFit(double design, double dots) {
    const double limit = kMaxUnits;
    return std::fabs(design) <= limit && std::fabs(dots) <= limit;
}

void SetSourceColor(Canvas& canvas, int color) {
    canvas.SetColor(static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>((color >> 8) & 0xFF),
                    static_cast<uint8_t>((color >> 16) & 0xFF));
}

KBoxedElement::KBoxedElement(int kind, bool printable, int dpi, int x, int y, int width, int height)
    : KElement(kind, printable),
      m_nDesignX(ToDesign(x)),
      m_nDesignY(ToDesign(y)),
      m_nDesignWidth(ToDesign(width)),
      m_nDesignHeight(ToDesign(height)),
      m_nXDots(ToDots(x, dpi)),
      m_nYDots(ToDots(y, dpi)),
      m_nWidthDots(ToDots(width, dpi)),
      m_nHeightDots(ToDots(height, dpi)) {}

void KBoxedElement::GetBounds(RECT& rect) const {
    rect = RECT{m_nXDots, m_nYDots, m_nXDots + m_nWidthDots, m_nYDots + m_nHeightDots};
}

void KBoxedElement::GetDesignBounds(RECT& rect) const {
    rect = RECT{m_nDesignX, m_nDesignY, m_nDesignX + m_nDesignWidth, m_nDesignY + m_nDesignHeight};
}

void KBoxedElement::Offset(int dx, int dy) {
    m_nXDots += dx;
    m_nYDots += dy;
}

}  // namespace vantik
