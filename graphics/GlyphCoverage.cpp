#include "graphics/GlyphCoverage.h"

#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "graphics/CoverageStore.h"

namespace {

// Parts wider or higher than this many pixels are filled as they are.
constexpr int kMaxPartSide = 512;
// Parts drawn afresh in one scratch fill at most, and its rows at most.
constexpr size_t kPartsPerScratch = 128;
constexpr int kScratchRows = 1024;
// Contours whose columns overlap at once, at most; a text with more (a
// tall column of small glyphs) is filled as it is.
constexpr size_t kMaxOpenContours = 512;
// The scratch surface of the parts of one text filled once, at most; a text
// that needs more is filled as it is.
constexpr size_t kMaxOnceBytes = size_t{1} << 20;

struct Target {
    uint8_t* data = nullptr;
    int stride = 0;
    bool alphaOnly = false;  // A8, else ARGB32
    uint32_t pixel = 0;      // the colour as the target holds it
    int limitX0 = 0, limitY0 = 0, limitX1 = 0, limitY1 = 0;  // where the fill may draw, device pixels
};

// A channel of the source as cairo holds it, where it is a whole 255th.
bool Channel(double value, uint32_t& out) {
    const double scaled = std::round(value * 255.0);
    if (!(scaled >= 0 && scaled <= 255) || scaled / 255.0 != value)
        return false;
    out = static_cast<uint32_t>(scaled);
    return true;
}

bool TargetOf(cairo_t* cr, Target& target) {
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_get_fill_rule(cr) != CAIRO_FILL_RULE_WINDING ||
        cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT || cairo_get_tolerance(cr) != 0.1)
        return false;
    cairo_surface_t* surface = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return false;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_A8)
        return false;
    cairo_pattern_t* source = cairo_get_source(cr);
    double red = 0, green = 0, blue = 0, alpha = 0;
    if (cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_SOLID ||
        cairo_pattern_get_rgba(source, &red, &green, &blue, &alpha) != CAIRO_STATUS_SUCCESS || alpha != 1.0)
        return false;
    uint32_t r = 0, g = 0, b = 0;
    if (!Channel(red, r) || !Channel(green, g) || !Channel(blue, b))
        return false;
    target.alphaOnly = format == CAIRO_FORMAT_A8;
    target.pixel = target.alphaOnly ? 0xFF : (0xFF000000u | r << 16 | g << 8 | b);
    // The clip as device pixels: one rectangle, within the surface.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool ok = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1;
    if (ok) {
        const cairo_rectangle_t& rect = list->rectangles[0];
        const double x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
        ok = x0 == std::floor(x0) && y0 == std::floor(y0) && x1 == std::floor(x1) && y1 == std::floor(y1) &&
             x0 >= 0 && y0 >= 0 && x1 <= cairo_image_surface_get_width(surface) &&
             y1 <= cairo_image_surface_get_height(surface) && x1 > x0 && y1 > y0;
        if (ok) {
            target.limitX0 = static_cast<int>(x0);
            target.limitY0 = static_cast<int>(y0);
            target.limitX1 = static_cast<int>(x1);
            target.limitY1 = static_cast<int>(y1);
        }
    }
    cairo_rectangle_list_destroy(list);
    if (!ok)
        return false;
    cairo_surface_flush(surface);
    target.data = cairo_image_surface_get_data(surface);
    target.stride = cairo_image_surface_get_stride(surface);
    return target.data != nullptr;
}

// The floor of a fixed-point coordinate in whole pixels.
inline int PixelOf(int32_t fixed) {
    return static_cast<int>(fixed >> 8);  // arithmetic shift: a floor
}

struct Contour {
    size_t firstOp = 0, opCount = 0, firstPoint = 0, pointCount = 0;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// How a part of a text comes onto the target.
enum class Way : uint8_t {
    kFound,  // kept from an earlier fill
    kKeep,   // drawn afresh, kept for later fills
    kOnce,   // filled once with the text's other such parts, not kept
};

// A part: contours whose pixels may meet, in path order, and the box of its
// columns and of the rows its edges can lie in.
struct Part {
    std::span<const size_t> contours;  // in GroupParts' list of the parts' contours
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    uint64_t hash = 0;
    size_t ops = 0, points = 0;  // its contours' ops, and their points' coordinates
    Way way = Way::kOnce;
    const CoverageEntry* entry = nullptr;  // found or drawn afresh
    size_t fresh = 0;                      // kKeep: its entry's offset in the thread's fresh entries
    int column = 0;                        // kOnce: its first column in FillOnce's scratch
    Part* first = nullptr;                 // an earlier part of the text with the same outline
};

bool SplitContours(const FixedPath& path, std::vector<Contour>& contours) {
    contours.clear();
    size_t point = 0;
    for (size_t i = 0; i < path.ops.size(); ++i) {
        const uint8_t op = path.ops[i];
        if (op == FixedPath::kMove) {
            Contour c;
            c.firstOp = i;
            c.firstPoint = point;
            c.minX = c.maxX = path.points[point];
            c.minY = c.maxY = path.points[point + 1];
            contours.push_back(c);
        } else if (contours.empty()) {
            if (op != FixedPath::kClose)
                return false;  // a path that does not start with a move
            continue;  // closes nothing: cairo has no point yet
        }
        const size_t count = op == FixedPath::kCurve ? 3 : op == FixedPath::kClose ? 0 : 1;
        Contour& c = contours.back();
        for (size_t k = 0; k < count; ++k, point += 2) {
            c.minX = std::min(c.minX, path.points[point]);
            c.maxX = std::max(c.maxX, path.points[point]);
            c.minY = std::min(c.minY, path.points[point + 1]);
            c.maxY = std::max(c.maxY, path.points[point + 1]);
        }
        ++c.opCount;
        c.pointCount = point - c.firstPoint;
    }
    return !contours.empty();
}

// Whether every edge of the path, each contour's closing one included, is
// level or upright: cairo fills such a path by exact areas instead of scan
// conversion. A curve that does not move is a line to cairo.
bool FillIsRectilinear(const FixedPath& path) {
    int32_t x = 0, y = 0, startX = 0, startY = 0;
    bool drawn = false;  // an edge since the contour's move
    auto closes = [&] { return !drawn || x == startX || y == startY; };
    const int32_t* p = path.points.data();
    for (const uint8_t op : path.ops) {
        switch (op) {
        case FixedPath::kMove:
            if (!closes())
                return false;
            x = startX = p[0];
            y = startY = p[1];
            drawn = false;
            p += 2;
            break;
        case FixedPath::kLine:
            if (p[0] != x && p[1] != y)
                return false;
            x = p[0];
            y = p[1];
            drawn = true;
            p += 2;
            break;
        case FixedPath::kCurve:
            for (int k = 0; k < 6; k += 2)
                if (p[k] != x || p[k + 1] != y)
                    return false;
            drawn = true;
            p += 6;
            break;
        default:  // a close: its edge back to the move, then a new contour there
            if (!closes())
                return false;
            x = startX;
            y = startY;
            drawn = false;
            break;
        }
    }
    return closes();
}

// cairo's sub-row (fifteen to a pixel row) of a non-negative coordinate.
inline int32_t SubRow(int32_t y) {
    return static_cast<int32_t>((int64_t{15} * y + 128) >> 8);
}

// Columns of a contour's pixels and rows its edges lie in: the rows of the
// sub-rows from the top's to the one before the bottom's. (DrawParts checks
// that nothing is drawn outside.)
void ContourBox(const Contour& c, int& x0, int& x1, int& y0, int& y1) {
    x0 = PixelOf(c.minX);
    x1 = PixelOf(c.maxX) + 1;
    y0 = SubRow(c.minY) / 15;
    y1 = std::max(SubRow(c.maxY) - 1, SubRow(c.minY)) / 15 + 1;
}

int Root(std::vector<size_t>& parent, size_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return static_cast<int>(i);
}

// The lists GroupParts works in, kept between texts.
struct GroupScratch {
    std::vector<int> bx0, bx1, by0, by1, partOf;
    std::vector<size_t> order, parent, open, members;
};

// Contours whose boxes meet, directly or through others, make one part;
// each part's contours, in path order, are listed in scratch.members. False
// when too many contours overlap in columns to sweep them quickly.
bool GroupParts(const std::vector<Contour>& contours, std::vector<Part>& parts, GroupScratch& scratch) {
    const size_t n = contours.size();
    auto& [bx0, bx1, by0, by1, partOf, order, parent, open, members] = scratch;
    for (auto* list : {&bx0, &bx1, &by0, &by1})
        list->resize(n);
    for (size_t i = 0; i < n; ++i)
        ContourBox(contours[i], bx0[i], bx1[i], by0[i], by1[i]);
    order.resize(n);
    parent.resize(n);
    std::iota(order.begin(), order.end(), 0);
    std::iota(parent.begin(), parent.end(), 0);
    const std::vector<int>& left = bx0;  // a lambda cannot capture a structured binding in C++20
    std::sort(order.begin(), order.end(), [&left](size_t a, size_t b) { return left[a] < left[b]; });
    // A sweep across: the contours whose columns reach the next one's.
    open.clear();
    for (size_t i : order) {
        size_t kept = 0;
        for (size_t j : open) {
            if (bx1[j] <= bx0[i])
                continue;  // ends before this one starts, and before any later one
            open[kept++] = j;
            if (by0[j] < by1[i] && by0[i] < by1[j]) {
                const size_t a = static_cast<size_t>(Root(parent, i)), b = static_cast<size_t>(Root(parent, j));
                if (a != b)
                    parent[std::max(a, b)] = std::min(a, b);
            }
        }
        open.resize(kept);
        if (kept == kMaxOpenContours)
            return false;
        open.push_back(i);
    }
    // Each part's box and how many contours it has, then their places in
    // the list.
    parts.clear();
    partOf.assign(n, -1);
    std::vector<size_t>& counts = order;  // the sweep's order is done with
    counts.clear();
    for (size_t i = 0; i < n; ++i) {
        const size_t root = static_cast<size_t>(Root(parent, i));
        if (partOf[root] < 0) {
            partOf[root] = static_cast<int>(parts.size());
            parts.emplace_back();
            parts.back().x0 = bx0[i];
            parts.back().x1 = bx1[i];
            parts.back().y0 = by0[i];
            parts.back().y1 = by1[i];
            counts.push_back(0);
        }
        const size_t k = static_cast<size_t>(partOf[root]);
        partOf[i] = static_cast<int>(k);
        ++counts[k];
        Part& part = parts[k];
        part.x0 = std::min(part.x0, bx0[i]);
        part.x1 = std::max(part.x1, bx1[i]);
        part.y0 = std::min(part.y0, by0[i]);
        part.y1 = std::max(part.y1, by1[i]);
    }
    members.resize(n);
    size_t start = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        const size_t count = counts[k];
        counts[k] = start;  // where the part's next contour goes
        parts[k].contours = std::span<const size_t>(members.data() + start, count);
        start += count;
    }
    for (size_t i = 0; i < n; ++i)
        members[counts[static_cast<size_t>(partOf[i])]++] = i;
    return true;
}

uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xBF58476D1CE4E5B9ull;
}

// Three sums at once (ops, x, y), so that hashing a part waits on no
// single chain of products.
void HashKey(const FixedPath& path, const std::vector<Contour>& contours, Part& part) {
    const int32_t dx = part.x0 * 256, dy = part.y0 * 256;
    uint64_t ho = 0x84222325CBF29CE4ull, hx = 0x9E3779B97F4A7C15ull, hy = 0xC2B2AE3D27D4EB4Full;
    for (size_t c : part.contours) {
        const Contour& contour = contours[c];
        const uint8_t* ops = path.ops.data() + contour.firstOp;
        for (size_t i = 0; i < contour.opCount; ++i)
            ho = (ho ^ ops[i]) * 0x100000001B3ull;
        const int32_t* p = path.points.data() + contour.firstPoint;
        for (size_t i = 0; i < contour.pointCount; i += 2) {
            hx = (hx ^ static_cast<uint32_t>(p[i] - dx)) * 0xBF58476D1CE4E5B9ull;
            hy = (hy ^ static_cast<uint32_t>(p[i + 1] - dy)) * 0x94D049BB133111EBull;
        }
        ho = (ho ^ contour.opCount) * 0x100000001B3ull;
    }
    part.hash = Mix(Mix(ho, hx), hy);
    part.ops = 0;
    part.points = 0;
    for (size_t c : part.contours) {
        part.ops += contours[c].opCount;
        part.points += contours[c].pointCount;
    }
}

// A part's key: its ops and its points from its box's corner, in path
// order, the same wherever it lies a whole number of pixels away. The ops'
// count, the ops a byte each (four to a value, the last padded with
// zeros), then the points.
size_t OpWords(size_t ops) {
    return (ops + 3) / 4;
}

// Whether the points (x, y pairs) less (dx, dy) are the key's.
bool SamePoints(const int32_t* p, const int32_t* k, size_t count, int32_t dx, int32_t dy) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i d = _mm_set_epi32(dy, dx, dy, dx);
    __m128i differ = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), d);
        differ = _mm_or_si128(differ, _mm_xor_si128(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i))));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) != 0xFFFF)
        return false;
#endif
    for (; i < count; i += 2)
        if (p[i] - dx != k[i] || p[i + 1] - dy != k[i + 1])
            return false;
    return true;
}

bool KeyMatches(const CoverageEntry& entry, const FixedPath& path, const std::vector<Contour>& contours,
                const Part& part) {
    const int32_t dx = part.x0 * 256, dy = part.y0 * 256;
    const int32_t* k = entry.Key();
    if (entry.keyWords != 1 + OpWords(part.ops) + part.points || static_cast<size_t>(k[0]) != part.ops ||
        entry.width != part.x1 - part.x0 || entry.rows != part.y1 - part.y0)
        return false;
    const uint8_t* keyOps = reinterpret_cast<const uint8_t*>(k + 1);
    const int32_t* keyPoints = k + 1 + OpWords(part.ops);
    for (size_t c : part.contours) {
        const Contour& contour = contours[c];
        if (std::memcmp(path.ops.data() + contour.firstOp, keyOps, contour.opCount) != 0 ||
            !SamePoints(path.points.data() + contour.firstPoint, keyPoints, contour.pointCount, dx, dy))
            return false;
        keyOps += contour.opCount;
        keyPoints += contour.pointCount;
    }
    return true;
}

// What FindCoverage asks of an entry: that it is this part's.
struct PartOfPath {
    const FixedPath* path;
    const std::vector<Contour>* contours;
    const Part* part;

    static bool Matches(const void* context, const CoverageEntry& entry) {
        const auto* self = static_cast<const PartOfPath*>(context);
        return KeyMatches(entry, *self->path, *self->contours, *self->part);
    }
};

// Whether two parts of the path have the same outline, a whole number of
// pixels apart.
bool SameOutline(const FixedPath& path, const std::vector<Contour>& contours, const Part& a, const Part& b) {
    if (a.ops != b.ops || a.points != b.points || a.contours.size() != b.contours.size() ||
        a.x1 - a.x0 != b.x1 - b.x0 || a.y1 - a.y0 != b.y1 - b.y0)
        return false;
    const int32_t dx = (b.x0 - a.x0) * 256, dy = (b.y0 - a.y0) * 256;
    for (size_t k = 0; k < a.contours.size(); ++k) {
        const Contour& ca = contours[a.contours[k]];
        const Contour& cb = contours[b.contours[k]];
        if (ca.opCount != cb.opCount || ca.pointCount != cb.pointCount ||
            std::memcmp(path.ops.data() + ca.firstOp, path.ops.data() + cb.firstOp, ca.opCount) != 0)
            return false;
        const int32_t* pa = path.points.data() + ca.firstPoint;
        const int32_t* pb = path.points.data() + cb.firstPoint;
        for (size_t i = 0; i < ca.pointCount; i += 2)
            if (pb[i] - dx != pa[i] || pb[i + 1] - dy != pa[i + 1])
                return false;
    }
    return true;
}

// Writes the part's key (1 + OpWords(ops) + points values).
void MakeKey(const FixedPath& path, const std::vector<Contour>& contours, const Part& part, int32_t* key) {
    const int32_t dx = part.x0 * 256, dy = part.y0 * 256;
    key[0] = static_cast<int32_t>(part.ops);
    uint8_t* keyOps = reinterpret_cast<uint8_t*>(key + 1);
    std::memset(keyOps, 0, OpWords(part.ops) * sizeof(int32_t));
    int32_t* keyPoints = key + 1 + OpWords(part.ops);
    for (size_t c : part.contours) {
        const Contour& contour = contours[c];
        std::memcpy(keyOps, path.ops.data() + contour.firstOp, contour.opCount);
        keyOps += contour.opCount;
        const int32_t* p = path.points.data() + contour.firstPoint;
        for (size_t i = 0; i < contour.pointCount; i += 2, keyPoints += 2) {
            keyPoints[0] = p[i] - dx;
            keyPoints[1] = p[i + 1] - dy;
        }
    }
}

// Appends the part's contours to the context's path, its box's corner at
// pixel (x, y): whole pixels away, so that cairo holds the same points.
void AddPartPath(cairo_t* cr, const FixedPath& path, const std::vector<Contour>& contours, const Part& part, int x,
                 int y) {
    const double ox = x - part.x0, oy = y - part.y0;
    for (size_t c : part.contours) {
        const Contour& contour = contours[c];
        const uint8_t* op = path.ops.data() + contour.firstOp;
        const int32_t* p = path.points.data() + contour.firstPoint;
        auto at = [&](int i, double o) { return p[i] / 256.0 + o; };
        for (size_t i = 0; i < contour.opCount; ++i) {
            switch (op[i]) {
            case FixedPath::kMove:
                cairo_move_to(cr, at(0, ox), at(1, oy));
                p += 2;
                break;
            case FixedPath::kLine:
                cairo_line_to(cr, at(0, ox), at(1, oy));
                p += 2;
                break;
            case FixedPath::kCurve:
                cairo_curve_to(cr, at(0, ox), at(1, oy), at(2, ox), at(3, oy), at(4, ox), at(5, oy));
                p += 6;
                break;
            default:
                cairo_close_path(cr);
                break;
            }
        }
    }
}
bool FillAndEnd(cairo_t* cr, cairo_surface_t* surface) {
    cairo_fill(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return drawn;
}

// Two helpers drawn beside a part, in columns of their own: a probe, a band
// two pixels wide whose edges run one pixel across for every pixel down,
// from the row above the given ones to the row below, which no row in
// between asks to sample; and a forcer, whose edges start in every one of
// the rows and so have every row sampled. A row of the probe reads one way
// where cairo worked the row out exactly, another where it sampled it.
void AddProbe(cairo_t* cr, int x, int top, int rows) {
    const double h = rows + 2;
    cairo_move_to(cr, x, top - 1);
    cairo_line_to(cr, x + 2, top - 1);
    cairo_line_to(cr, x + 2 + h, top - 1 + h);
    cairo_line_to(cr, x + h, top - 1 + h);
    cairo_close_path(cr);
}

void AddForcer(cairo_t* cr, int x, int top, int rows) {
    cairo_move_to(cr, x, top - 0.5);
    for (int k = 0; k <= rows; ++k)
        cairo_line_to(cr, x + (k % 2) * 0.25, top + k + 0.5);
    cairo_line_to(cr, x + 2, top + rows + 0.5);
    cairo_line_to(cr, x + 2, top - 0.5);
    cairo_close_path(cr);
}

// A forcer whose edges start only in the rows not marked exact: those rows
// sampled, the others left to the rest of the path.
void AddRowForcer(cairo_t* cr, int x, int top, int rows, const uint8_t* exact) {
    cairo_move_to(cr, x, top - 0.5);
    int turns = 0;
    for (int k = 0; k < rows; ++k)
        if (!exact[k])
            cairo_line_to(cr, x + (++turns % 2) * 0.25, top + k + 0.5);
    cairo_line_to(cr, x, top + rows + 0.5);
    cairo_line_to(cr, x + 2, top + rows + 0.5);
    cairo_line_to(cr, x + 2, top - 0.5);
    cairo_close_path(cr);
}

constexpr int kProbeWindow = 5;  // pixels of a probe row compared, from the one left of it

// The probe's row as cairo works it out exactly and as it samples it: the
// same in every row, moved one pixel across a row.
struct ProbeRows {
    bool ok = false;
    uint8_t exact[kProbeWindow];
    uint8_t sampled[kProbeWindow];
};

const uint8_t* ProbeRow(const uint8_t* pixels, int stride, int x, int top, int row) {
    return pixels + static_cast<size_t>(top + row) * static_cast<size_t>(stride) + (x - 1 + row);
}

// Learnt once from cairo itself: a probe alone, and beside a forcer.
const ProbeRows& Probes() {
    static const ProbeRows probes = [] {
        ProbeRows p;
        constexpr int kRows = 8, kX = 2, kTop = 2, kWidth = 24, kHeight = 14;
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, kWidth);
        std::vector<uint8_t> alone(static_cast<size_t>(stride) * kHeight), forced(alone.size());
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<uint8_t>& pixels = pass == 0 ? alone : forced;
            cairo_surface_t* surface =
                cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_A8, kWidth, kHeight, stride);
            cairo_t* cr = cairo_create(surface);
            AddProbe(cr, kX, kTop, kRows);
            if (pass == 1)
                AddForcer(cr, kX + 16, kTop, kRows);
            if (!FillAndEnd(cr, surface))
                return p;
        }
        std::memcpy(p.exact, ProbeRow(alone.data(), stride, kX, kTop, 0), kProbeWindow);
        std::memcpy(p.sampled, ProbeRow(forced.data(), stride, kX, kTop, 0), kProbeWindow);
        bool same = true;
        for (int r = 0; r < kRows; ++r) {
            same = same && std::memcmp(ProbeRow(alone.data(), stride, kX, kTop, r), p.exact, kProbeWindow) == 0 &&
                   std::memcmp(ProbeRow(forced.data(), stride, kX, kTop, r), p.sampled, kProbeWindow) == 0;
        }
        p.ok = same && std::memcmp(p.exact, p.sampled, kProbeWindow) != 0;
        return p;
    }();
    return probes;
}

inline uint32_t Mul(uint32_t x, uint32_t a) {
    const uint32_t t = x * a + 0x7F;
    return (t + (t >> 8)) >> 8;
}

#if defined(__SSE2__)
// The same on eight 16-bit lanes.
inline __m128i Mul16(__m128i x, __m128i a) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(0x7F));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
#endif

// A row of coverage onto the target as cairo's fill of an opaque colour puts
// it: each byte of a pixel becomes colour * a + pixel * (255 - a), rounded
// and saturated as cairo does, which leaves it as it was where a is 0 and
// makes it the colour where a is 255.
void Composite(const Target& target, const uint8_t* coverage, int x, int y, int width) {
    uint8_t* row = target.data + static_cast<size_t>(y) * static_cast<size_t>(target.stride);
    if (target.alphaOnly) {
        uint8_t* d = row + x;
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(0xFF);
        for (; i + 8 <= width; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, coverage + i, 8);
            if (eight == 0)
                continue;
            const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage + i)), zero);
            const __m128i below = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)), zero);
            const __m128i out = _mm_add_epi16(Mul16(below, _mm_sub_epi16(full, a)), a);  // a * 255 / 255 is a
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(out, zero));
        }
#endif
        for (; i < width; ++i) {
            const uint32_t a = coverage[i];
            d[i] = static_cast<uint8_t>(Mul(d[i], 255 - a) + Mul(a, 0xFF));
        }
        return;
    }
    uint8_t* d = row + static_cast<size_t>(x) * 4;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(0xFF);
    const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(target.pixel)), zero);
    for (; i + 4 <= width; i += 4, d += 16) {
        uint32_t four;
        std::memcpy(&four, coverage + i, 4);
        if (four == 0)
            continue;
        // Each pixel's coverage across its four bytes, two pixels a register.
        const __m128i a8 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
        const __m128i a16 = _mm_unpacklo_epi16(a8, a8);  // a0 a0 a1 a1 a2 a2 a3 a3
        const __m128i aLo = _mm_unpacklo_epi32(a16, a16), aHi = _mm_unpackhi_epi32(a16, a16);
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i lo = _mm_add_epi16(Mul16(colour, aLo),
                                         Mul16(_mm_unpacklo_epi8(pixels, zero), _mm_sub_epi16(full, aLo)));
        const __m128i hi = _mm_add_epi16(Mul16(colour, aHi),
                                         Mul16(_mm_unpackhi_epi8(pixels, zero), _mm_sub_epi16(full, aHi)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < width; ++i, d += 4) {
        const uint32_t a = coverage[i];
        if (a == 0)
            continue;
        uint32_t dst;
        std::memcpy(&dst, d, 4);
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t v = Mul((target.pixel >> shift) & 0xFF, a) + Mul((dst >> shift) & 0xFF, 255 - a);
            out |= std::min<uint32_t>(v, 255) << shift;
        }
        std::memcpy(d, &out, 4);
    }
}

// Draws the parts afresh, each twice in bands of rows of its own: beside a
// probe, as it fills alone, and beside a forcer, every row sampled; their
// entries go to the end of fresh. False when cairo fails or a part does not
// behave as the fill is understood to.
bool DrawParts(const FixedPath& path, const std::vector<Contour>& contours, std::span<Part* const> parts,
               std::vector<uint8_t>& pixels, std::vector<uint64_t>& fresh) {
    const ProbeRows& probes = Probes();
    if (!probes.ok)
        return false;
    constexpr int kLeft = 2, kGap = 3;
    int width = 0, height = 0;
    std::vector<int> tops;
    for (const Part* part : parts) {
        const int rows = part->y1 - part->y0;
        const int partWidth = part->x1 - part->x0;
        width = std::max(width, kLeft + partWidth + kGap + rows + 2 + 2 + kGap);
        tops.push_back(height + 2);
        height += 2 * (rows + 4);
    }
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_A8, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& part = *parts[i];
        const int rows = part.y1 - part.y0;
        const int helper = kLeft + (part.x1 - part.x0) + kGap;
        AddPartPath(cr, path, contours, part, kLeft, tops[i]);
        AddProbe(cr, helper, tops[i], rows);
        const int forcedTop = tops[i] + rows + 4;
        AddPartPath(cr, path, contours, part, kLeft, forcedTop);
        AddForcer(cr, helper, forcedTop, rows);
    }
    if (!FillAndEnd(cr, surface))
        return false;
    // Nothing of a part may lie outside its box, in either band.
    auto outside = [&](int top, int rows, int partWidth, int helper) {
        for (int y = top - 1; y <= top + rows; ++y) {
            const uint8_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
            for (int x = 0; x < helper - 1; ++x)
                if (row[x] != 0 && (y < top || y >= top + rows || x < kLeft || x >= kLeft + partWidth))
                    return true;
        }
        return false;
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& part = *parts[i];
        const int rows = part.y1 - part.y0, partWidth = part.x1 - part.x0;
        const int helper = kLeft + partWidth + kGap;
        if (outside(tops[i], rows, partWidth, helper) || outside(tops[i] + rows + 4, rows, partWidth, helper))
            return false;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        Part& part = *parts[i];
        const int partWidth = part.x1 - part.x0, rows = part.y1 - part.y0;
        const size_t w = static_cast<size_t>(partWidth);
        const int helper = kLeft + partWidth + kGap;
        const int forcedTop = tops[i] + rows + 4;
        auto natural = [&](int r) { return pixels.data() + static_cast<size_t>(tops[i] + r) * stride + kLeft; };
        auto forced = [&](int r) { return pixels.data() + static_cast<size_t>(forcedTop + r) * stride + kLeft; };
        bool differs = false;
        for (int r = 0; r < rows; ++r)
            differs = differs || std::memcmp(natural(r), forced(r), w) != 0;
        const size_t keyWords = 1 + OpWords(part.ops) + part.points;
        const size_t bytes = CoverageEntry::BytesFor(keyWords, partWidth, rows, differs);
        const size_t at = fresh.size();
        fresh.resize(at + bytes / sizeof(uint64_t));
        auto* entry = reinterpret_cast<CoverageEntry*>(fresh.data() + at);
        entry->hash = part.hash;
        entry->bytes = static_cast<uint32_t>(bytes);
        entry->keyWords = static_cast<uint32_t>(keyWords);
        entry->width = static_cast<uint16_t>(partWidth);
        entry->rows = static_cast<uint16_t>(rows);
        entry->sampled = differs;
        MakeKey(path, contours, part, entry->Key());
        for (int r = 0; r < rows; ++r) {
            std::memcpy(entry->Natural() + static_cast<size_t>(r) * w, natural(r), w);
            if (differs)
                std::memcpy(entry->Sampled() + static_cast<size_t>(r) * w, forced(r), w);
            const uint8_t* probe = ProbeRow(pixels.data(), stride, helper, tops[i], r);
            const bool exact = std::memcmp(probe, probes.exact, kProbeWindow) == 0;
            if (!exact && std::memcmp(probe, probes.sampled, kProbeWindow) != 0)
                return false;  // the probe read neither way
            // A row cairo sampled is the same sampled again.
            if (!exact && std::memcmp(natural(r), forced(r), w) != 0)
                return false;
            entry->Exact()[r] = exact;
        }
        part.fresh = at;
    }
    return true;
}

// Draws the parts afresh in scratch fills of at most kPartsPerScratch parts
// and kScratchRows rows (a single taller part alone).
bool DrawFresh(const FixedPath& path, const std::vector<Contour>& contours, const std::vector<Part*>& parts,
               std::vector<uint8_t>& pixels, std::vector<uint64_t>& fresh) {
    size_t first = 0;
    int rows = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        rows += 2 * (parts[i]->y1 - parts[i]->y0 + 4);
        const bool last = i + 1 == parts.size();
        if (last || i + 1 - first == kPartsPerScratch ||
            rows + 2 * (parts[i + 1]->y1 - parts[i + 1]->y0 + 4) > kScratchRows) {
            if (!DrawParts(path, contours, std::span<Part* const>(parts.data() + first, i + 1 - first), pixels,
                           fresh))
                return false;
            first = i + 1;
            rows = 0;
        }
    }
    return true;
}

bool AllClear(const uint8_t* p, int n) {
    int i = 0;
    uint64_t any = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, p + i, 8);
        any |= eight;
    }
    for (; i < n; ++i)
        any |= p[i];
    return any == 0;
}

// Where FillOnce left the parts' coverage: row y of the text at row y + dy
// of the scratch, each part in columns of its own from its column.
struct OnceFill {
    int dy = 0;
    int stride = 0;
};

// Fills the parts together on a scratch surface as the whole path's fill
// gives them: beside a probe that tells how cairo took each row, and a
// forcer that has cairo sample the rows the text's other parts have it
// sample. The parts keep their rows and move across, whole pixels, to lie
// side by side. exact holds those rows (from the text's row top) and
// receives the rows as cairo took them. False, the target untouched, when
// cairo fails, the probe reads neither way or the parts draw outside their
// boxes.
bool FillOnce(const FixedPath& path, const std::vector<Contour>& contours, std::vector<Part*>& once, int top,
              std::vector<uint8_t>& exact, std::vector<int>& next, std::vector<uint8_t>& pixels, OnceFill& out) {
    const ProbeRows& probes = Probes();
    if (!probes.ok || once.empty())
        return false;
    int y0 = once.front()->y0, y1 = once.front()->y1;
    for (const Part* part : once) {
        y0 = std::min(y0, part->y0);
        y1 = std::max(y1, part->y1);
    }
    const int rows = y1 - y0;
    // Each part as far left as the parts before it in its rows leave room
    // for, a clear column after each.
    std::sort(once.begin(), once.end(), [](const Part* a, const Part* b) { return a->x0 < b->x0; });
    next.assign(static_cast<size_t>(rows), 1);
    int span = 1;
    for (Part* part : once) {
        const auto from = next.begin() + (part->y0 - y0), to = next.begin() + (part->y1 - y0);
        part->column = *std::max_element(from, to);
        std::fill(from, to, part->column + (part->x1 - part->x0) + 1);
        span = std::max(span, part->column + (part->x1 - part->x0) + 1);
    }
    constexpr int kTop = 2, kGap = 3;
    const int probeX = span + kGap;
    const int forcerX = probeX + rows + 4 + kGap;
    const int width = forcerX + 3, height = rows + 2 * kTop;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    if (stride <= 0 || static_cast<size_t>(stride) * static_cast<size_t>(height) > kMaxOnceBytes)
        return false;
    pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    out.dy = kTop - y0;
    out.stride = stride;
    uint8_t* rowsExact = exact.data() + (y0 - top);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_A8, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    for (const Part* part : once)
        AddPartPath(cr, path, contours, *part, part->column, part->y0 + out.dy);
    AddProbe(cr, probeX, kTop, rows);
    if (std::find(rowsExact, rowsExact + rows, 0) != rowsExact + rows)
        AddRowForcer(cr, forcerX, kTop, rows, rowsExact);
    if (!FillAndEnd(cr, surface))
        return false;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* probe = ProbeRow(pixels.data(), stride, probeX, kTop, r);
        const bool rowExact = std::memcmp(probe, probes.exact, kProbeWindow) == 0;
        if (!rowExact && std::memcmp(probe, probes.sampled, kProbeWindow) != 0)
            return false;  // the probe read neither way
        if (rowExact && !rowsExact[r])
            return false;  // the forcer did not force the row
        rowsExact[r] = rowExact;
    }
    // Nothing outside the parts' boxes, left of the probe.
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
        const int textRow = y - out.dy;
        int x = 0;
        for (const Part* part : once) {
            if (textRow < part->y0 || textRow >= part->y1)
                continue;
            if (!AllClear(row + x, part->column - x))
                return false;
            x = part->column + (part->x1 - part->x0);
        }
        if (!AllClear(row + x, probeX - x))
            return false;
    }
    return true;
}

// A path as cairo holds it, filled as AddPath and cairo_fill would fill it:
// device coordinates under no transform give cairo the same points.
void FillPlainly(cairo_t* cr, const FixedPath& path) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    const int32_t* p = path.points.data();
    auto at = [&](int i) { return p[i] / 256.0; };
    for (const uint8_t op : path.ops) {
        switch (op) {
        case FixedPath::kMove:
            cairo_move_to(cr, at(0), at(1));
            p += 2;
            break;
        case FixedPath::kLine:
            cairo_line_to(cr, at(0), at(1));
            p += 2;
            break;
        case FixedPath::kCurve:
            cairo_curve_to(cr, at(0), at(1), at(2), at(3), at(4), at(5));
            p += 6;
            break;
        default:
            cairo_close_path(cr);
            break;
        }
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

// The work of a fill, in units that each kind of work takes about alike
// per unit: cairo fills a part by its points and pixels; a coverage is put
// on the target by its pixels.
double FillUnits(const Part& part) {
    return 12.0 * static_cast<double>(part.points / 2) + (part.x1 - part.x0) * (part.y1 - part.y0);
}

double PutUnits(const Part& part) {
    return (part.x1 - part.x0) * (part.y1 - part.y0);
}

constexpr double kOnceUnits = 2000;  // setting up the scratch fill of a text's new parts

// What a thread learns of its fills, to weigh the reuse against the plain
// fill on the texts it is given: the time a unit of each kind of work takes
// on its targets, as measured; what looking texts up has saved lately; how
// much of its texts it finds kept; and how much of what it does not find
// it has sighted before. While its parts come again (most is found, or most
// of what is not was sighted before and the parts kept lately are found
// kPayback times as much), a part sighted before is drawn afresh and kept,
// and where most is found so is any new part; otherwise none is. Unless
// the looks pay or parts come again, the thread leaves all but one text in
// kLookEvery to the plain fill without a look (after its first kFirstLooks
// texts), so that what comes again is still found.
class Learner {
public:
    enum Work { kPlain, kOnce, kPut, kWorks };
    static constexpr int kLookEvery = 16;
    static constexpr int kFirstLooks = 32;    // a new thread looks at every text before it passes any
    static constexpr double kRate = 0.25;     // weight of the latest text
    static constexpr double kMargin = 0.85;   // reuse where it takes less than this share of the plain fill
    static constexpr double kPayback = 4;     // parts found per part kept, lately, for parts sighted before to be kept
    static constexpr double kMemory = 0.9;    // what earlier texts' finds and keeps weigh, a text later

    Learner() {
        // Seconds a unit, for a start; measured from the first texts on.
        const double start[kWorks] = {7.5e-9, 10e-9, 2e-9};
        for (int target = 0; target < 2; ++target)
            for (int work = 0; work < kWorks; ++work)
                m_rates[target][work] = m_last[target][work][0] = m_last[target][work][1] = start[work];
    }

    bool Pass() {
        if (m_nPass == 0)
            return false;
        --m_nPass;
        return true;
    }

    double Seconds(Work work, bool alphaOnly, double units) const { return m_rates[alphaOnly][work] * units; }

    // A work done: its units and the seconds it took. The thread may have
    // been held up meanwhile (the clock runs on): the rate follows the
    // middle one of the last three works of the kind, so that one held up
    // does not move it.
    void Took(Work work, bool alphaOnly, double units, double seconds) {
        if (units <= 0)
            return;
        double* last = m_last[alphaOnly][work];
        const double sample = seconds / units;
        const double middle = std::max(std::min(last[0], last[1]), std::min(std::max(last[0], last[1]), sample));
        last[0] = last[1];
        last[1] = sample;
        double& rate = m_rates[alphaOnly][work];
        rate += (middle - rate) * kRate;
    }

    // A text looked up: the share of its plain fill found kept and, where
    // something was not, the share of that sighted before.
    void Found(double found, double again) {
        m_dFound += (found - m_dFound) * kRate;
        if (again >= 0)
            m_dAgain += (again - m_dAgain) * kRate;
    }
    bool Recurs() const { return m_dFound >= 0.5 || (m_dAgain >= 0.5 && m_dFinds >= kPayback * m_dKeeps); }
    bool KeepsNewParts() const { return m_dFound >= 0.5; }

    // Whether to draw a part sighted before afresh and keep it.
    bool Keeps() const { return Recurs(); }

    // A text looked up and filled: the units of its parts found and kept,
    // whether it comes again (most of it found, or most of what was not
    // sighted before), what its plain fill would have taken and what the
    // look and the fill saved on it. A text that comes again has the
    // thread look at the next one.
    void Filled(double found, double kept, bool again, double plain, double saved) {
        m_dFinds = m_dFinds * kMemory + found;
        m_dKeeps = m_dKeeps * kMemory + kept;
        if (plain <= 0)
            return;
        m_dSaving += (saved / plain - m_dSaving) * kRate;
        if (m_nLooked < kFirstLooks)
            ++m_nLooked;
        m_nPass = m_dSaving > 0 || Recurs() || again || m_nLooked < kFirstLooks ? 0 : kLookEvery - 1;
    }

    bool Reuses(double reuse, double plain) const { return reuse < kMargin * plain; }

private:
    double m_rates[2][kWorks];    // by target: ARGB32, A8
    double m_last[2][kWorks][2];  // the last two works' seconds a unit
    double m_dSaving = 0;
    double m_dFound = 0;
    double m_dAgain = 1;                  // a new thread looks,
    double m_dFinds = 1e6, m_dKeeps = 0;  // and keeps what it sights again
    int m_nPass = 0;
    int m_nLooked = 0;
};

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The thread's working lists, kept between texts while they stay small.
struct Scratch {
    static constexpr size_t kKeptPoints = size_t{1} << 16;
    static constexpr size_t kKeptBytes = size_t{256} << 10;

    FixedPath path;
    std::vector<Contour> contours;
    std::vector<Part> parts;
    GroupScratch grouping;
    std::vector<uint8_t> rowsExact;
    std::vector<Part*> missing, fresh, once;
    std::vector<int> next;  // FillOnce's free columns
    std::vector<uint64_t> entries;  // the entries of parts drawn afresh
    std::vector<uint8_t> pixels;    // scratch surfaces

    size_t Bytes() const {
        auto bytes = [](const auto& list) { return list.capacity() * sizeof(list[0]); };
        const GroupScratch& g = grouping;
        return bytes(path.ops) + bytes(path.points) + bytes(contours) + bytes(parts) + bytes(g.bx0) + bytes(g.bx1) +
               bytes(g.by0) + bytes(g.by1) + bytes(g.partOf) + bytes(g.order) + bytes(g.parent) + bytes(g.open) +
               bytes(g.members) + bytes(rowsExact) + bytes(missing) + bytes(fresh) + bytes(once) + bytes(next) +
               bytes(entries) + bytes(pixels);
    }
};

struct ThreadReuse {
    CoverageReuse mode = CoverageReuse::kAdaptive;
    Learner learner;
    CoverageReuseCounts counts;
    Scratch scratch;
    size_t counted = 0;  // the scratch's bytes as the store counts them

    ~ThreadReuse() { CountCoverageWork(counted, 0); }
};

thread_local ThreadReuse t_reuse;

// Ends a text's use of the scratch: a large text's lists are given back,
// and the store counts what the thread keeps; all of it where the limit is
// too small for it.
class ScratchDone {
public:
    explicit ScratchDone(ThreadReuse& thread) : m_thread(thread) {}
    ~ScratchDone() {
        Scratch& scratch = m_thread.scratch;
        scratch.parts.clear();
        if (scratch.path.points.capacity() > Scratch::kKeptPoints || scratch.pixels.capacity() > Scratch::kKeptBytes ||
            scratch.entries.capacity() * sizeof(uint64_t) > Scratch::kKeptBytes)
            scratch = Scratch();
        if (!Count()) {
            scratch = Scratch();
            Count();
        }
    }
    ScratchDone(const ScratchDone&) = delete;
    ScratchDone& operator=(const ScratchDone&) = delete;

private:
    bool Count() {
        const size_t bytes = m_thread.scratch.Bytes();
        const bool within = CountCoverageWork(m_thread.counted, bytes);
        m_thread.counted = bytes;
        return within;
    }

    ThreadReuse& m_thread;
};

}  // namespace

bool FillReusingCoverage(Canvas& canvas, const PathLib::PathData& path) {
    cairo_t* cr = canvas.Context();
    ThreadReuse& self = t_reuse;
    if (self.mode == CoverageReuse::kOff || !cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || !CoverageKept())
        return false;
    const bool always = self.mode == CoverageReuse::kAlways;
    Learner& learner = self.learner;
    if (!always && learner.Pass())
        return false;
    bool reusing = true;
    try {
        double start = Now();
        Scratch& scratch = self.scratch;
        const ScratchDone done(self);
        CoverageHold hold;
        Target target;
        if (!TargetOf(cr, target) || !canvas.RecordPath(path, scratch.path) || FillIsRectilinear(scratch.path) ||
            !SplitContours(scratch.path, scratch.contours))
            return false;
        // Every point inside the clip: cairo cuts edges that cross it, and
        // curves past it become lines.
        const int32_t left = target.limitX0 * 256, top = target.limitY0 * 256;
        const int32_t right = target.limitX1 * 256, bottom = target.limitY1 * 256;
        for (const Contour& c : scratch.contours)
            if (c.minX < left || c.minY < top || c.maxX >= right || c.maxY >= bottom ||
                c.maxX - c.minX > kMaxPartSide * 256 || c.maxY - c.minY > kMaxPartSide * 256)
                return false;
        if (!GroupParts(scratch.contours, scratch.parts, scratch.grouping))
            return false;
        std::vector<Part>& parts = scratch.parts;
        for (Part& part : parts) {
            if (part.x1 - part.x0 > kMaxPartSide || part.y1 - part.y0 > kMaxPartSide)
                return false;
            HashKey(scratch.path, scratch.contours, part);
        }
        // The parts kept earlier.
        const bool alphaOnly = target.alphaOnly;
        double plainUnits = 0, missingUnits = 0, putUnits = 0, onceUnits = 0;
        std::vector<Part*>& missing = scratch.missing;
        missing.clear();
        for (Part& part : parts) {
            const PartOfPath match{&scratch.path, &scratch.contours, &part};
            part.entry = FindCoverage(part.hash, CoverageMatcher{&PartOfPath::Matches, &match}, hold);
            part.way = part.entry ? Way::kFound : Way::kOnce;
            plainUnits += FillUnits(part);
            putUnits += PutUnits(part);
            if (!part.entry) {
                missing.push_back(&part);
                missingUnits += FillUnits(part);
            }
        }
        // The others, each outline once: one sighted before, or twice in
        // this text, is worth keeping, and any new one where most is found;
        // the thread keeps them while its parts come again.
        std::sort(missing.begin(), missing.end(), [](const Part* a, const Part* b) {
            return a->hash != b->hash ? a->hash < b->hash : a < b;
        });
        std::vector<Part*>& fresh = scratch.fresh;
        fresh.clear();
        const double foundShare = plainUnits > 0 ? 1 - missingUnits / plainUnits : 1;
        double keepUnits = 0, againUnits = 0;
        for (size_t i = 0; i < missing.size(); ++i) {
            Part& part = *missing[i];
            for (size_t k = i; k-- > 0 && missing[k]->hash == part.hash;)
                if (!missing[k]->first && SameOutline(scratch.path, scratch.contours, *missing[k], part)) {
                    part.first = missing[k];
                    break;
                }
            if (part.first)
                continue;
            const bool repeated = i + 1 < missing.size() && missing[i + 1]->hash == part.hash;
            const bool again = SightedBefore(part.hash) || repeated;
            if (again)
                againUnits += FillUnits(part);
            const bool worth = again || (!always && learner.KeepsNewParts());
            if (worth && (always || learner.Keeps())) {
                part.way = Way::kKeep;
                fresh.push_back(&part);
                keepUnits += FillUnits(part);
            }
        }
        learner.Found(foundShare, missingUnits > 0 ? againUnits / missingUnits : -1);
        const bool comesAgain = foundShare >= 0.5 || (missingUnits > 0 && 2 * againUnits >= missingUnits);
        std::vector<Part*>& once = scratch.once;
        once.clear();
        for (Part* part : missing) {
            if (part->first)
                part->way = part->first->way;
            if (part->way == Way::kOnce) {
                once.push_back(part);
                onceUnits += FillUnits(*part);
            }
        }
        if (!once.empty())
            onceUnits += kOnceUnits;
        const double plain = learner.Seconds(Learner::kPlain, alphaOnly, plainUnits);
        reusing = always || learner.Reuses(learner.Seconds(Learner::kPut, alphaOnly, putUnits) +
                                               learner.Seconds(Learner::kOnce, alphaOnly, onceUnits),
                                           plain);
        self.counts.partsLooked += parts.size();
        self.counts.partsKept += fresh.size();
        const double looked = Now(), lookTime = looked - start;
        start = looked;
        if (!fresh.empty()) {
            scratch.entries.clear();
            if (!DrawFresh(scratch.path, scratch.contours, fresh, scratch.pixels, scratch.entries))
                return false;
            for (Part* part : fresh) {
                part->entry = reinterpret_cast<const CoverageEntry*>(scratch.entries.data() + part->fresh);
                KeepCoverage(*part->entry);
            }
            for (Part* part : missing)
                if (part->way == Way::kKeep && part->first)
                    part->entry = part->first->entry;
            start = Now();
        }
        if (!reusing) {
            FillPlainly(cr, scratch.path);
            const double filled = Now();
            learner.Took(Learner::kPlain, alphaOnly, plainUnits, filled - start);
            learner.Filled(plainUnits - missingUnits, keepUnits, comesAgain, plain, -lookTime);
            return true;
        }
        // A row is worked out exactly only where every part in it allows
        // it; the parts filled once tell theirs.
        int rowsTop = parts.front().y0, rowsBottom = parts.front().y1;
        for (const Part& part : parts) {
            rowsTop = std::min(rowsTop, part.y0);
            rowsBottom = std::max(rowsBottom, part.y1);
        }
        scratch.rowsExact.assign(static_cast<size_t>(rowsBottom - rowsTop), 1);
        for (const Part& part : parts)
            if (part.entry)
                for (int r = 0; r < part.entry->rows; ++r)
                    scratch.rowsExact[static_cast<size_t>(part.y0 + r - rowsTop)] &= part.entry->Exact()[r];
        OnceFill onceFill;
        if (!once.empty() && !FillOnce(scratch.path, scratch.contours, once, rowsTop, scratch.rowsExact, scratch.next,
                                       scratch.pixels, onceFill))
            return false;
        const double onceDone = Now();
        for (const Part* part : once)
            for (int y = part->y0; y < part->y1; ++y)
                Composite(target,
                          scratch.pixels.data() + static_cast<size_t>(y + onceFill.dy) * onceFill.stride + part->column,
                          part->x0, y, part->x1 - part->x0);
        for (const Part& part : parts) {
            if (!part.entry)
                continue;
            const int width = part.x1 - part.x0;
            const CoverageEntry& e = *part.entry;
            const size_t w = static_cast<size_t>(width);
            for (int r = 0; r < e.rows; ++r) {
                const bool exact = scratch.rowsExact[static_cast<size_t>(part.y0 + r - rowsTop)] != 0;
                const uint8_t* rows = exact || !e.Sampled() ? e.Natural() : e.Sampled();
                Composite(target, rows + static_cast<size_t>(r) * w, part.x0, part.y0 + r, width);
            }
        }
        const double put = Now();
        if (!once.empty())
            learner.Took(Learner::kOnce, alphaOnly, onceUnits, onceDone - start);
        learner.Took(Learner::kPut, alphaOnly, putUnits, put - onceDone);
        learner.Filled(plainUnits - missingUnits, keepUnits, comesAgain, plain, plain - (put - start) - lookTime);
        if (foundShare >= 0.5)
            ++self.counts.textsFromKept;
    } catch (...) {
        return false;  // out of memory before anything was drawn
    }
    if (reusing)
        cairo_surface_mark_dirty(cairo_get_target(cr));
    cairo_new_path(cr);
    return true;
}

void SetCoverageCacheLimit(size_t bytes) {
    ThreadReuse& self = t_reuse;
    self.scratch = Scratch();
    CountCoverageWork(self.counted, 0);
    self.counted = 0;
    SetCoverageStoreLimit(bytes);
}

void SetCoverageReuseOnThisThread(CoverageReuse mode) {
    t_reuse.mode = mode;
}

CoverageReuseCounts CoverageReuseCountsOnThisThread() {
    return t_reuse.counts;
}
