// Filling a text's path with the coverage of its glyphs reused from earlier
// fills, dot for dot what one fill of the whole path gives.
//
// cairo fills a path by scan conversion: each pixel's coverage is summed from
// the path's edges row by row, and a pixel row is either worked out exactly
// (when no edge starts, ends or crosses another in it) or sampled on fifteen
// sub-rows, for all edges in the row at once. Parts of a path that share no
// pixel, and lie apart across the rows they share, add their coverages
// exactly as the one fill does, provided each part's rows are taken the way
// the whole path's fill takes them. So each part (a glyph, mostly: contours
// whose pixels touch stay together) keeps its coverage both ways, sampled and
// exact, and which of its rows cairo can work out exactly; the rows of the
// whole text are then exact only where every part in them allows it, as in
// the one fill. A part is the same wherever it lies a whole number of pixels
// away: its points as cairo holds them (1/256 of a pixel), taken from its
// pixel corner, are its key.
//
// A part not kept is filled once with the text's other such parts, beside a
// probe that tells how cairo took each row and with the rows the kept parts
// sample forced to be sampled; it is kept only when it comes again. Each
// print thread measures what its fills take, the plain fill's and the
// reuse's, and fills a text plainly where the reuse would cost more; where
// its texts rarely come again it leaves most of them to the plain fill
// without looking them up at all.
#pragma once

#include <cstddef>

#include "graphics/Canvas.h"
#include "graphics/PathData.h"

// Fills the path on the canvas with its source, as AddPath and cairo_fill
// would, reusing the parts' coverages where that pays. False, having drawn
// nothing, where the fill is not one it can reproduce (the matrix more than
// a translation, a clip other than one rectangle of whole pixels, a source
// that is not one opaque colour, a target that is not an ARGB32 or A8
// image, rectangles in the path, a path of level and upright edges only,
// which cairo fills by areas, a part reaching the clip's edge), and where
// the thread passes the text by: the caller then fills the path itself.
// Leaves the current path empty.
bool FillReusingCoverage(Canvas& canvas, const PathLib::PathData& path);

// The bytes the kept coverages may take, process-wide; 0 keeps none and
// turns the reuse off. And the bytes they take now.
void SetCoverageCacheLimit(size_t bytes);
size_t CoverageCacheBytes();

// How the calling thread's fills reuse coverages: not at all (every fill is
// left to the caller), where the thread finds it pays (the default), or on
// every fill it can reproduce.
enum class CoverageReuse { kOff, kAdaptive, kAlways };
void SetCoverageReuseOnThisThread(CoverageReuse mode);

// What the calling thread's fills have done so far: the texts it filled
// mostly from kept coverages, the parts it looked up, and of these the ones
// it drew afresh to keep them.
struct CoverageReuseCounts {
    size_t textsFromKept = 0;
    size_t partsLooked = 0;
    size_t partsKept = 0;
};
CoverageReuseCounts CoverageReuseCountsOnThisThread();
