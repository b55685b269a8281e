#include "label/DashStyle.h"

namespace vantik {

bool IsDashStyle(int style) {
    return style >= 1 && style <= 4;
}

std::vector<double> DashPattern(int style, double t) {
    switch (style) {
    case 1:
        return {6 * t, 2 * t, 2 * t, 2 * t, 2 * t};
    case 2:
        return {t, t};
    case 3:
        return {3 * t, 2 * t, t, 2 * t};
    case 4:
        return {3 * t, t, t, t, t, t};
    default:
        return {};
    }
}

bool SetDashStyle(cairo_t* cr, int style, int thicknessDots) {
    if (!IsDashStyle(style))
        return true;
    if (thicknessDots <= 0)
        return false;
    std::vector<double> pattern = DashPattern(style, thicknessDots);
    cairo_set_dash(cr, pattern.data(), static_cast<int>(pattern.size()), 0);
    return true;
}

}  // namespace vantik
