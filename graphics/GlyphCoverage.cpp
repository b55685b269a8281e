#include "graphics/GlyphCoverage.h"

#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr size_t kDefaultLimit = size_t{32} << 20;
// Parts wider or higher than this many pixels are filled as they are.
constexpr int kMaxPartSide = 512;
// Parts drawn afresh in one scratch fill at most, and its rows at most.
constexpr size_t kPartsPerScratch = 128;
constexpr int kScratchRows = 4096;
// Contours whose columns overlap at once, at most; a text with more (a
// tall column of small glyphs) is filled as it is.
constexpr size_t kMaxOpenContours = 512;
// The cache's slots an entry may take, counted with its bytes: the table is
// grown at half full.
constexpr size_t kSlotsPerEntry = 4;

// A part's coverage, kept, over the columns of its pixels and the rows its
// edges lie in: one block holding the key, each row's mode and the coverage
// both ways, so that finding and drawing a part touches little memory.
// Counted references: a text holds the entries it draws from while the
// cache may drop them.
class Entry {
public:
    // Null when the memory cannot be had.
    static Entry* Make(const std::vector<int32_t>& key, int width, int rows, bool sampled) {
        const size_t keyBytes = key.size() * sizeof(int32_t);
        const size_t area = static_cast<size_t>(width) * static_cast<size_t>(rows);
        const size_t bytes = sizeof(Entry) + keyBytes + static_cast<size_t>(rows) + area * (sampled ? 2 : 1);
        void* block = ::operator new(bytes, std::nothrow);
        if (!block)
            return nullptr;
        Entry* entry = ::new (block) Entry(key.size(), width, rows, sampled, bytes);
        std::memcpy(entry->Payload(), key.data(), keyBytes);
        return entry;
    }

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->~Entry();
            ::operator delete(this);
        }
    }

    const int32_t* Key() const { return reinterpret_cast<const int32_t*>(Payload()); }
    size_t KeyLength() const { return m_keyLength; }
    // Per row: 1 where the part alone is worked out exactly.
    uint8_t* Exact() { return Payload() + m_keyLength * sizeof(int32_t); }
    const uint8_t* Exact() const { return const_cast<Entry*>(this)->Exact(); }
    // rows x width: the part filled alone.
    uint8_t* Natural() { return Exact() + m_rows; }
    const uint8_t* Natural() const { return const_cast<Entry*>(this)->Natural(); }
    // The same with every row sampled; null where that is the natural one.
    uint8_t* Sampled() { return m_sampled ? Natural() + Area() : nullptr; }
    const uint8_t* Sampled() const { return const_cast<Entry*>(this)->Sampled(); }

    int Width() const { return m_width; }
    int Rows() const { return m_rows; }
    size_t Bytes() const { return m_bytes; }

    bool m_bUsed = true;  // since the cache's hand last passed, under its lock

private:
    Entry(size_t keyLength, int width, int rows, bool sampled, size_t bytes)
        : m_keyLength(static_cast<uint32_t>(keyLength)), m_width(width), m_rows(rows), m_sampled(sampled),
          m_bytes(bytes) {}
    uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Payload() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    size_t Area() const { return static_cast<size_t>(m_width) * static_cast<size_t>(m_rows); }

    std::atomic<int> m_refs{1};
    uint32_t m_keyLength;
    int m_width;
    int m_rows;
    bool m_sampled;
    size_t m_bytes;
};

static_assert(sizeof(Entry) % alignof(int32_t) == 0);

// A held reference to an entry.
class EntryRef {
public:
    EntryRef() = default;
    explicit EntryRef(Entry* entry) : m_entry(entry) {}  // takes a reference over
    EntryRef(const EntryRef& other) : m_entry(other.m_entry) {
        if (m_entry)
            m_entry->AddRef();
    }
    EntryRef& operator=(EntryRef other) {
        std::swap(m_entry, other.m_entry);
        return *this;
    }
    ~EntryRef() {
        if (m_entry)
            m_entry->Release();
    }
    Entry* get() const { return m_entry; }
    Entry* operator->() const { return m_entry; }
    Entry& operator*() const { return *m_entry; }
    explicit operator bool() const { return m_entry != nullptr; }

private:
    Entry* m_entry = nullptr;
};

// The kept coverages: an open table of slots by hash, the least used out
// first (a hand goes round the slots and drops what was not used since it
// last passed).
class Cache {
public:
    Cache() : m_slots(kFirstSlots) {}

    // The entry of the hash whose key matches says so, with a reference for
    // the caller; null when there is none.
    template <class Matches>
    EntryRef Find(uint64_t hash, Matches matches) {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask; m_slots[i].entry; i = (i + 1) & mask) {
            if (m_slots[i].hash == hash && matches(*m_slots[i].entry)) {
                Entry* entry = m_slots[i].entry;
                entry->m_bUsed = true;
                entry->AddRef();
                return EntryRef(entry);
            }
        }
        return EntryRef();
    }

    // Starts loading the hash's first slot, so that a run of lookups waits
    // on memory once rather than once a lookup.
    void PrefetchSlot(uint64_t hash) const { __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]); }

    // Starts loading the start of the entry of the hash, if any: its size and
    // key.
    void PrefetchEntry(uint64_t hash) const {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask; m_slots[i].entry; i = (i + 1) & mask) {
            if (m_slots[i].hash == hash) {
                const char* entry = reinterpret_cast<const char*>(m_slots[i].entry);
                __builtin_prefetch(entry);
                __builtin_prefetch(entry + 64);
                return;
            }
        }
    }

    // Keeps the entry (the cache takes a reference of its own), in place of
    // any of the same hash.
    void Insert(uint64_t hash, Entry* entry) {
        if (Charged(*entry) > m_limit)
            return;
        Remove(hash);
        if (2 * (m_count + 1) > m_slots.size() && !Grow())
            return;
        const size_t mask = m_slots.size() - 1;
        size_t i = hash & mask;
        while (m_slots[i].entry)
            i = (i + 1) & mask;
        entry->AddRef();
        entry->m_bUsed = true;
        m_slots[i] = Slot{hash, entry};
        ++m_count;
        m_bytes += Charged(*entry);
        Trim();
    }

    void SetLimit(size_t bytes) {
        m_limit = bytes;
        Trim();
        if (m_count == 0 && m_slots.size() > kFirstSlots) {
            try {
                std::vector<Slot>(kFirstSlots).swap(m_slots);
                m_hand = 0;
            } catch (const std::bad_alloc&) {
                // the larger table stays
            }
        }
    }

    size_t Limit() const { return m_limit; }
    size_t Bytes() const { return m_bytes; }
    std::mutex& Mutex() { return m_mutex; }

private:
    static constexpr size_t kFirstSlots = 1024;

    struct Slot {
        uint64_t hash = 0;
        Entry* entry = nullptr;
    };

    static size_t Charged(const Entry& entry) { return entry.Bytes() + kSlotsPerEntry * sizeof(Slot); }

    bool Grow() {
        std::vector<Slot> slots;
        try {
            slots.resize(2 * m_slots.size());
        } catch (const std::bad_alloc&) {
            return false;
        }
        const size_t mask = slots.size() - 1;
        for (const Slot& slot : m_slots) {
            if (!slot.entry)
                continue;
            size_t i = slot.hash & mask;
            while (slots[i].entry)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
        m_slots.swap(slots);
        m_hand = 0;
        return true;
    }

    void Remove(uint64_t hash) {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask; m_slots[i].entry; i = (i + 1) & mask)
            if (m_slots[i].hash == hash) {
                RemoveAt(i);
                return;
            }
    }

    // Empties slot i and moves later slots of the run back, so that every
    // entry stays reachable from its hash's slot.
    void RemoveAt(size_t i) {
        const size_t mask = m_slots.size() - 1;
        m_bytes -= Charged(*m_slots[i].entry);
        m_slots[i].entry->Release();
        m_slots[i] = Slot{};
        --m_count;
        for (size_t j = (i + 1) & mask; m_slots[j].entry; j = (j + 1) & mask) {
            const size_t home = m_slots[j].hash & mask;
            // Slot j's entry may move to i when its home is not within (i, j].
            const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (!between) {
                m_slots[i] = m_slots[j];
                m_slots[j] = Slot{};
                i = j;
            }
        }
    }

    void Trim() {
        while (m_bytes > m_limit && m_count > 0) {
            m_hand &= m_slots.size() - 1;
            Slot& slot = m_slots[m_hand];
            if (!slot.entry) {
                ++m_hand;
            } else if (slot.entry->m_bUsed) {
                slot.entry->m_bUsed = false;
                ++m_hand;
            } else {
                RemoveAt(m_hand);  // a later entry may move into the hand's slot: look again
            }
        }
    }

    std::mutex m_mutex;
    size_t m_limit = kDefaultLimit;
    size_t m_bytes = 0;
    size_t m_count = 0;
    size_t m_hand = 0;
    std::vector<Slot> m_slots;
};

thread_local CoverageReuse t_reuse = CoverageReuse::kAdaptive;

// Never destroyed: print threads may still fill while the process ends.
Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}

// What one fill on the context draws on, and with what.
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

// A part: contours whose pixels may meet, in path order, and the box of its
// columns and of the rows its edges can lie in.
struct Part {
    std::span<const size_t> contours;  // in GroupParts' list of the parts' contours
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::vector<int32_t> key;
    uint64_t hash = 0;
    EntryRef entry;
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

bool KeyMatches(const Entry& entry, const FixedPath& path, const std::vector<Contour>& contours,
                const Part& part) {
    const int32_t dx = part.x0 * 256, dy = part.y0 * 256;
    size_t ops = 0, points = 0;
    for (size_t c : part.contours) {
        ops += contours[c].opCount;
        points += contours[c].pointCount;
    }
    const int32_t* k = entry.Key();
    if (entry.KeyLength() != 1 + OpWords(ops) + points || static_cast<size_t>(k[0]) != ops)
        return false;
    const uint8_t* keyOps = reinterpret_cast<const uint8_t*>(k + 1);
    const int32_t* keyPoints = k + 1 + OpWords(ops);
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

void MakeKey(const FixedPath& path, const std::vector<Contour>& contours, Part& part) {
    const int32_t dx = part.x0 * 256, dy = part.y0 * 256;
    size_t ops = 0, points = 0;
    for (size_t c : part.contours) {
        ops += contours[c].opCount;
        points += contours[c].pointCount;
    }
    part.key.assign(1 + OpWords(ops) + points, 0);
    part.key[0] = static_cast<int32_t>(ops);
    uint8_t* keyOps = reinterpret_cast<uint8_t*>(part.key.data() + 1);
    int32_t* keyPoints = part.key.data() + 1 + OpWords(ops);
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

// Appends a part's path from its key, its box's corner at (x, y) pixels.
void AddKeyPath(cairo_t* cr, const std::vector<int32_t>& key, int x, int y) {
    const double ox = x, oy = y;
    const size_t ops = static_cast<size_t>(key[0]);
    const uint8_t* op = reinterpret_cast<const uint8_t*>(key.data() + 1);
    const int32_t* p = key.data() + 1 + OpWords(ops);
    auto at = [&](int i) { return p[i] / 256.0; };
    for (size_t i = 0; i < ops; ++i) {
        switch (op[i]) {
        case FixedPath::kMove:
            cairo_move_to(cr, at(0) + ox, at(1) + oy);
            p += 2;
            break;
        case FixedPath::kLine:
            cairo_line_to(cr, at(0) + ox, at(1) + oy);
            p += 2;
            break;
        case FixedPath::kCurve:
            cairo_curve_to(cr, at(0) + ox, at(1) + oy, at(2) + ox, at(3) + oy, at(4) + ox, at(5) + oy);
            p += 6;
            break;
        default:
            cairo_close_path(cr);
            break;
        }
    }
}

// Fills the context's path, then ends the context and its surface; whether
// cairo filled it.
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

// Draws the parts afresh, each twice in bands of rows of its own: beside a
// probe, as it fills alone, and beside a forcer, every row sampled. False
// when cairo fails or a part does not behave as the fill is understood to.
bool DrawParts(std::vector<Part*>& parts) {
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
    std::vector<uint8_t> pixels;
    try {
        pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_A8, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& part = *parts[i];
        const int rows = part.y1 - part.y0;
        const int helper = kLeft + (part.x1 - part.x0) + kGap;
        AddKeyPath(cr, part.key, kLeft, tops[i]);
        AddProbe(cr, helper, tops[i], rows);
        const int forcedTop = tops[i] + rows + 4;
        AddKeyPath(cr, part.key, kLeft, forcedTop);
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
        const int width = part.x1 - part.x0, rows = part.y1 - part.y0;
        const size_t w = static_cast<size_t>(width);
        const int helper = kLeft + width + kGap;
        const int forcedTop = tops[i] + rows + 4;
        auto natural = [&](int r) { return pixels.data() + static_cast<size_t>(tops[i] + r) * stride + kLeft; };
        auto forced = [&](int r) { return pixels.data() + static_cast<size_t>(forcedTop + r) * stride + kLeft; };
        bool differs = false;
        for (int r = 0; r < rows; ++r)
            differs = differs || std::memcmp(natural(r), forced(r), w) != 0;
        EntryRef entry(Entry::Make(part.key, width, rows, differs));
        if (!entry)
            return false;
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
        part.entry = entry;
    }
    return true;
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
        for (int i = 0; i < width; ++i) {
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

// The thread's working lists, kept between texts of up to kKeptPoints
// points.
struct Scratch {
    static constexpr size_t kKeptPoints = size_t{1} << 16;

    FixedPath path;
    std::vector<Contour> contours;
    std::vector<Part> parts;
    GroupScratch grouping;
    std::vector<uint8_t> rowsExact;
};

// Ends a text's use of the scratch: the parts' references go, so that the
// cache can free what it drops, and a large text's lists are given back.
class ScratchDone {
public:
    explicit ScratchDone(Scratch& scratch) : m_scratch(scratch) {}
    ~ScratchDone() {
        m_scratch.parts.clear();
        if (m_scratch.path.points.capacity() > Scratch::kKeptPoints)
            m_scratch = Scratch();
    }
    ScratchDone(const ScratchDone&) = delete;
    ScratchDone& operator=(const ScratchDone&) = delete;

private:
    Scratch& m_scratch;
};

// Draws the missing parts in scratch fills of at most kPartsPerScratch parts
// and kScratchRows rows (a single taller part alone).
bool DrawMissing(const std::vector<Part*>& missing) {
    std::vector<Part*> batch;
    int rows = 0;
    for (size_t i = 0; i < missing.size(); ++i) {
        batch.push_back(missing[i]);
        rows += 2 * (missing[i]->y1 - missing[i]->y0 + 4);
        const bool last = i + 1 == missing.size();
        if (last || batch.size() == kPartsPerScratch ||
            rows + 2 * (missing[i + 1]->y1 - missing[i + 1]->y0 + 4) > kScratchRows) {
            if (!DrawParts(batch))
                return false;
            batch.clear();
            rows = 0;
        }
    }
    return true;
}

}  // namespace

bool FillReusingCoverage(Canvas& canvas, const PathLib::PathData& path) {
    cairo_t* cr = canvas.Context();
    if (t_reuse == CoverageReuse::kOff || !cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return false;
    try {
        Cache& cache = TheCache();
        {
            std::lock_guard<std::mutex> lock(cache.Mutex());
            if (cache.Limit() == 0)
                return false;
        }
        thread_local Scratch scratch;
        const ScratchDone done(scratch);
        Target target;
        if (!TargetOf(cr, target) || !canvas.RecordPath(path, scratch.path) ||
            FillIsRectilinear(scratch.path) || !SplitContours(scratch.path, scratch.contours))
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
        std::vector<Part*> missing;
        for (Part& part : scratch.parts) {
            if (part.x1 - part.x0 > kMaxPartSide || part.y1 - part.y0 > kMaxPartSide)
                return false;
            HashKey(scratch.path, scratch.contours, part);
        }
        // Parts the cache lacks; one that repeats another in the text is drawn once.
        std::vector<std::pair<Part*, Part*>> repeats;
        {
            std::unordered_map<uint64_t, Part*> first;
            std::lock_guard<std::mutex> lock(cache.Mutex());
            for (const Part& part : scratch.parts)
                cache.PrefetchSlot(part.hash);
            for (const Part& part : scratch.parts)
                cache.PrefetchEntry(part.hash);
            for (Part& part : scratch.parts) {
                part.entry = cache.Find(part.hash, [&](const Entry& entry) {
                    return KeyMatches(entry, scratch.path, scratch.contours, part);
                });
                if (part.entry)
                    continue;
                MakeKey(scratch.path, scratch.contours, part);
                const auto [at, added] = first.emplace(part.hash, &part);
                if (added || at->second->key != part.key)
                    missing.push_back(&part);
                else
                    repeats.emplace_back(&part, at->second);
            }
        }
        if (!DrawMissing(missing))
            return false;
        for (auto [part, drawn] : repeats)
            part->entry = drawn->entry;
        if (!missing.empty()) {
            std::lock_guard<std::mutex> lock(cache.Mutex());
            for (Part* part : missing)
                cache.Insert(part->hash, part->entry.get());
        }
        // A row is worked out exactly only where every part in it allows it.
        int rowsTop = scratch.parts.front().y0, rowsBottom = scratch.parts.front().y1;
        for (const Part& part : scratch.parts) {
            rowsTop = std::min(rowsTop, part.y0);
            rowsBottom = std::max(rowsBottom, part.y1);
        }
        scratch.rowsExact.assign(static_cast<size_t>(rowsBottom - rowsTop), 1);
        for (const Part& part : scratch.parts)
            for (int r = 0; r < part.entry->Rows(); ++r)
                scratch.rowsExact[static_cast<size_t>(part.y0 + r - rowsTop)] &= part.entry->Exact()[r];
        for (const Part& part : scratch.parts) {
            const Entry& e = *part.entry;
            const size_t w = static_cast<size_t>(e.Width());
            for (int r = 0; r < e.Rows(); ++r) {
                const bool exact = scratch.rowsExact[static_cast<size_t>(part.y0 + r - rowsTop)] != 0;
                const uint8_t* rows = exact || !e.Sampled() ? e.Natural() : e.Sampled();
                Composite(target, rows + static_cast<size_t>(r) * w, part.x0, part.y0 + r, e.Width());
            }
        }
    } catch (...) {
        return false;  // out of memory before anything was drawn
    }
    cairo_surface_mark_dirty(cairo_get_target(cr));
    cairo_new_path(cr);
    return true;
}

void SetCoverageCacheLimit(size_t bytes) {
    try {
        Cache& cache = TheCache();
        std::lock_guard<std::mutex> lock(cache.Mutex());
        cache.SetLimit(bytes);
    } catch (...) {
        // no cache could be made: nothing is kept
    }
}

size_t CoverageCacheBytes() {
    try {
        Cache& cache = TheCache();
        std::lock_guard<std::mutex> lock(cache.Mutex());
        return cache.Bytes();
    } catch (...) {
        return 0;
    }
}

void SetCoverageReuseOnThisThread(CoverageReuse mode) {
    t_reuse = mode;
}
