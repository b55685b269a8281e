// Dash patterns of outlines, as multiples of the line thickness in dots:
//   1: 6t, 2t, 2t, 2t, 2t   (odd length: on and off swap on each repeat)
//   2: t, t
//   3: 3t, 2t, t, 2t
//   4: 3t, t, t, t, t, t
// Any other style is solid.
#pragma once

#include <cairo.h>

#include <vector>

namespace vantik {

bool IsDashStyle(int style);
// The pattern of a style for thickness t; empty for a solid style.
std::vector<double> DashPattern(int style, double thickness);

// Sets the style's pattern (offset 0) on the context, or nothing for a solid
// style. False, with nothing set, when the pattern would be all zero (a dashed
// style at thickness 0): cairo would put the context into an error state and
// draw nothing more, so the caller leaves out the stroke, which would have no
// width anyway.
bool SetDashStyle(cairo_t* cr, int style, int thicknessDots);

}  // namespace vantik
