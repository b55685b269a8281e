#include "graphics/FillExtents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

using Wide = __int128;

// A point of the flattened path in cairo's fixed point, 1/256 of a device
// pixel.
struct FixedPoint {
    int64_t x = 0;
    int64_t y = 0;
};

bool operator==(FixedPoint a, FixedPoint b) {
    return a.x == b.x && a.y == b.y;
}

bool ToFixed(const cairo_path_data_t& data, FixedPoint& out) {
    const double x = data.point.x * 256, y = data.point.y * 256;
    constexpr double kLimit = 2147483647.0;
    if (!(std::abs(x) <= kLimit) || !(std::abs(y) <= kLimit) || x != std::floor(x) || y != std::floor(y))
        return false;
    out = FixedPoint{static_cast<int64_t>(x), static_cast<int64_t>(y)};
    return true;
}

// Calls edge(from, to) for every edge of length that a fill makes of the
// flattened path, each contour closed back to its start. False when a point
// is not in cairo's fixed point.
template <class Edge>
bool ForEachEdge(const cairo_path_t& path, Edge&& edge) {
    FixedPoint start, current;
    bool open = false;
    auto lineTo = [&](FixedPoint p) {
        if (!(p == current))
            edge(current, p);
        current = p;
    };
    for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
        const cairo_path_data_t& head = path.data[i];
        if (head.header.length < 1)
            return false;
        FixedPoint p;
        switch (head.header.type) {
        case CAIRO_PATH_MOVE_TO:
            if (head.header.length < 2 || !ToFixed(path.data[i + 1], p))
                return false;
            if (open)
                lineTo(start);
            start = current = p;
            open = true;
            break;
        case CAIRO_PATH_LINE_TO:
            if (head.header.length < 2 || !ToFixed(path.data[i + 1], p))
                return false;
            if (!open) {
                start = current;
                open = true;
            }
            lineTo(p);
            break;
        case CAIRO_PATH_CLOSE_PATH:
            if (open)
                lineTo(start);
            open = false;
            break;
        default:  // a flattened path has no curves
            return false;
        }
    }
    if (open)
        lineTo(start);
    return true;
}

// An edge that touches one side of the points' box, seen from that side:
// across is where it touches, (dAcross, dIn) its run to its other end, inwards
// (dIn > 0), and dir +1 when the path runs it inwards. at and end are its ends
// on the device, at the one on the side.
struct SideEdge {
    int64_t across = 0;
    int64_t dAcross = 0;
    int64_t dIn = 0;
    int dir = 0;
    FixedPoint at, end;
};

bool Fills(int winding, bool evenOdd) {
    return evenOdd ? (winding & 1) != 0 : winding != 0;
}

// Where two edges lie along the side at depth (fixed-point units inwards):
// negative when a lies before b there, 0 level, positive after.
int CompareAt(const SideEdge& a, const SideEdge& b, int64_t depth) {
    const Wide left = (Wide{a.across} * a.dIn + Wide{a.dAcross} * depth) * b.dIn;
    const Wide right = (Wide{b.across} * b.dIn + Wide{b.dAcross} * depth) * a.dIn;
    return left < right ? -1 : left > right ? 1 : 0;
}

// Far enough from a point's row that cairo, rounding where two edges cross
// to its fixed point, cannot put the crossing on that row.
constexpr int64_t kHair = 2;

// Whether the filled inside lies against the top (or bottom) of the box,
// edges seen from it: two edges next to each other along it, apart just
// within it, with a winding between them that fills, and no edge touching
// it coming between them or crossing either before kHair rows inwards, where
// rounding could put the crossing on the side itself. Edges that do not
// touch it start a row or more inwards. False when the windings cancel, or
// edges cross too near.
bool FilledAlongRow(std::vector<SideEdge>& edges, bool evenOdd) {
    std::sort(edges.begin(), edges.end(), [](const SideEdge& a, const SideEdge& b) {
        if (a.across != b.across)
            return a.across < b.across;
        return Wide{a.dAcross} * b.dIn < Wide{b.dAcross} * a.dIn;
    });
    int winding = 0;
    int tries = 0;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        winding += edges[i].dir;
        if (!Fills(winding, evenOdd))
            continue;
        const SideEdge& left = edges[i];
        const SideEdge& right = edges[i + 1];
        if (CompareAt(left, right, kHair) >= 0)
            continue;  // level, or crossing before kHair
        // Each gap is checked against every edge; a few are enough to find one.
        if (++tries > 16)
            return false;
        bool clear = true;
        for (size_t j = 0; j < edges.size() && clear; ++j) {
            if (j < i)
                clear = CompareAt(edges[j], left, kHair) <= 0;
            else if (j > i + 1)
                clear = CompareAt(edges[j], right, kHair) >= 0;
        }
        if (clear)
            return true;
    }
    return false;
}

// Whether edge (c, d) meets edge e, other than at an end they share, within
// kHair rows of e's end on the side.
bool MeetsNearSide(const SideEdge& e, FixedPoint c, FixedPoint d) {
    const FixedPoint a = e.at, b = e.end;
    if (c == a || d == a || c == b || d == b)
        return false;
    const Wide rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
    const Wide qx = c.x - a.x, qy = c.y - a.y;
    Wide den = rx * sy - ry * sx;
    Wide t = qx * sy - qy * sx;  // along e, over den
    Wide u = qx * ry - qy * rx;  // along (c, d), over den
    if (den == 0) {
        if (u != 0)
            return false;  // parallel and apart
        // On one line: taken as meeting when their rows come near a's.
        const int64_t low = std::min(c.y, d.y), high = std::max(c.y, d.y);
        return high >= a.y - kHair && low <= a.y + kHair;
    }
    if (den < 0) {
        den = -den;
        t = -t;
        u = -u;
    }
    if (t < 0 || t > den || u < 0 || u > den)
        return false;
    const Wide rows = t * ry;
    return (rows < 0 ? -rows : rows) < Wide{kHair} * den;
}

// A stretch of a side the path runs along, rows from low to high.
struct SideRun {
    int64_t low = 0;
    int64_t high = 0;
    int dir = 0;  // +1 when the path runs it downwards
};

// Scans (ForEachEdge over the path) allowed to clear a side's witness.
constexpr int kMaxScans = 4;

// Whether the filled inside lies against the left (or right) side of the
// box. cairo works down the rows, so this is seen row by row, at the points
// on the side: just above or below such a point, the edges leaving it (in
// the order they leave the side) and the runs along the side past it give
// the winding inwards of each; one that fills there, with room before the
// next, is a witness. A run along the side is one as it stands; an edge is
// one when no edge crosses it within kHair rows of the point, where rounding
// could move the crossing onto the point's row (scan(e) tells). False when
// none is found.
template <class Scan>
bool FilledAtSidePoint(std::vector<SideEdge>& edges, const std::vector<SideRun>& runs, bool evenOdd, Scan&& scan) {
    std::sort(edges.begin(), edges.end(), [](const SideEdge& a, const SideEdge& b) { return a.across < b.across; });
    int scans = 0;
    std::vector<const SideEdge*> leaving;
    for (size_t first = 0; first < edges.size();) {
        const int64_t row = edges[first].across;
        size_t last = first;
        while (last < edges.size() && edges[last].across == row)
            ++last;
        for (const int below : {1, -1}) {
            // Edges leaving the point downwards (below) or upwards, inwards
            // first; level ones are not cairo's.
            leaving.clear();
            for (size_t k = first; k < last; ++k)
                if (edges[k].dAcross * below > 0)
                    leaving.push_back(&edges[k]);
            std::sort(leaving.begin(), leaving.end(), [below](const SideEdge* a, const SideEdge* b) {
                return Wide{a->dIn} * (b->dAcross * below) < Wide{b->dIn} * (a->dAcross * below);
            });
            int winding = 0;
            for (const SideRun& run : runs)
                if (below > 0 ? run.low <= row && row < run.high : run.low < row && row <= run.high)
                    winding += run.dir;
            if (Fills(winding, evenOdd))
                return true;  // a run along the side, the inside against it
            for (size_t k = 0; k < leaving.size(); ++k) {
                const SideEdge& e = *leaving[k];
                // Downwards in the path's own direction.
                winding += e.dir * e.dAcross > 0 ? 1 : -1;
                if (!Fills(winding, evenOdd))
                    continue;
                if (k + 1 < leaving.size() &&
                    Wide{e.dIn} * (leaving[k + 1]->dAcross * below) == Wide{leaving[k + 1]->dIn} * (e.dAcross * below))
                    continue;  // the next leaves along it: no room between
                if (++scans > kMaxScans)
                    return false;
                if (scan(e))
                    return true;
            }
        }
        first = last;
    }
    return false;
}

// The edges touching each side of the box (x1, y1)-(x2, y2) of their points,
// and the runs along its left and right side.
struct Sides {
    std::vector<SideEdge> top, bottom, left, right;
    std::vector<SideRun> leftRuns, rightRuns;
};

void AddToSides(FixedPoint a, FixedPoint b, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Sides& sides) {
    // aIn and bIn run inwards from the side, whose own value is side; aAcross
    // and bAcross run along it.
    auto add = [a, b](std::vector<SideEdge>& out, int64_t aIn, int64_t bIn, int64_t aAcross, int64_t bAcross,
                      int64_t side) {
        if (aIn == bIn || std::min(aIn, bIn) != side)
            return;
        const bool fromSide = aIn == side;
        const int64_t inAt = fromSide ? aIn : bIn, inEnd = fromSide ? bIn : aIn;
        const int64_t acrossAt = fromSide ? aAcross : bAcross, acrossEnd = fromSide ? bAcross : aAcross;
        out.push_back(SideEdge{acrossAt, acrossEnd - acrossAt, inEnd - inAt, fromSide ? 1 : -1, fromSide ? a : b,
                               fromSide ? b : a});
    };
    add(sides.top, a.y, b.y, a.x, b.x, y1);
    add(sides.bottom, -a.y, -b.y, a.x, b.x, -y2);
    add(sides.left, a.x, b.x, a.y, b.y, x1);
    add(sides.right, -a.x, -b.x, a.y, b.y, -x2);
    if (a.x == b.x && a.y != b.y && (a.x == x1 || a.x == x2)) {
        const SideRun run{std::min(a.y, b.y), std::max(a.y, b.y), b.y > a.y ? 1 : -1};
        (a.x == x1 ? sides.leftRuns : sides.rightRuns).push_back(run);
    }
}

// The device box of the fill, in fixed point, when the path's points settle
// it; false otherwise.
bool PointsSettleBox(cairo_t* cr, int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2) {
    // The path on the device, flattened as a fill flattens it.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    std::unique_ptr<cairo_path_t, decltype(&cairo_path_destroy)> path(cairo_copy_path_flat(cr), cairo_path_destroy);
    cairo_restore(cr);
    if (!path || path->status != CAIRO_STATUS_SUCCESS)
        return false;
    x1 = y1 = std::numeric_limits<int64_t>::max();
    x2 = y2 = std::numeric_limits<int64_t>::min();
    bool any = false;
    if (!ForEachEdge(*path, [&](FixedPoint a, FixedPoint b) {
            any = true;
            x1 = std::min({x1, a.x, b.x});
            y1 = std::min({y1, a.y, b.y});
            x2 = std::max({x2, a.x, b.x});
            y2 = std::max({y2, a.y, b.y});
        }) ||
        !any)
        return false;
    try {
        Sides sides;
        ForEachEdge(*path, [&](FixedPoint a, FixedPoint b) { AddToSides(a, b, x1, y1, x2, y2, sides); });
        const bool evenOdd = cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_EVEN_ODD;
        auto uncrossed = [&](const SideEdge& e) {
            bool crossed = false;
            ForEachEdge(*path, [&](FixedPoint a, FixedPoint b) {
                crossed = crossed || (a.y != b.y && MeetsNearSide(e, a, b));
            });
            return !crossed;
        };
        return FilledAlongRow(sides.top, evenOdd) && FilledAlongRow(sides.bottom, evenOdd) &&
               FilledAtSidePoint(sides.left, sides.leftRuns, evenOdd, uncrossed) &&
               FilledAtSidePoint(sides.right, sides.rightRuns, evenOdd, uncrossed);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

void FillExtents(cairo_t* cr, double* x1, double* y1, double* x2, double* y2) {
    int64_t left, top, right, bottom;
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || !PointsSettleBox(cr, left, top, right, bottom)) {
        cairo_fill_extents(cr, x1, y1, x2, y2);
        return;
    }
    // The device box into user space as cairo turns it: the box around its
    // corners.
    double xs[] = {left / 256.0, right / 256.0, left / 256.0, right / 256.0};
    double ys[] = {top / 256.0, top / 256.0, bottom / 256.0, bottom / 256.0};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        cairo_device_to_user(cr, &xs[i], &ys[i]);
        if (i == 0 || xs[i] < minX)
            minX = xs[i];
        if (i == 0 || xs[i] > maxX)
            maxX = xs[i];
        if (i == 0 || ys[i] < minY)
            minY = ys[i];
        if (i == 0 || ys[i] > maxY)
            maxY = ys[i];
    }
    if (x1)
        *x1 = minX;
    if (y1)
        *y1 = minY;
    if (x2)
        *x2 = maxX;
    if (y2)
        *y2 = maxY;
}
