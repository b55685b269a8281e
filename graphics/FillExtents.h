// What cairo_fill_extents gives for a context's current path, worked out
// from the path's own points where they settle it. cairo tessellates the
// whole path for its answer, which for a long self-crossing path costs
// several times filling it; a fill inks nothing beyond the points' box, and
// reaches each side of it wherever the path's filled inside lies against it.
#pragma once

#include <cairo.h>

// The four values cairo_fill_extents gives (user space, the device box of
// the filled area in cairo's fixed point), and cairo's own answer where the
// points leave a side open: where the path's turns cancel at an extreme
// point, or two of its edges cross within a hair of it. Where the points
// settle a side, that side is where the filled inside reaches; cairo's
// tessellation falls short of it now and then, losing a sliver or a corner
// of a crossing polygon that a fill of the path inks.
void FillExtents(cairo_t* cr, double* x1, double* y1, double* x2, double* y2);
