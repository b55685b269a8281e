#include "printout/PictureCover.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "graphics/Canvas.h"
#include "label/KBox.h"
#include "label/KImage.h"
#include "label/KLabel.h"
#include "label/KLine.h"
#include "label/KPath.h"
#include "label/KShape.h"
#include "label/KTable.h"
#include "platform/Bitmap.h"
#include "printout/BaseEncoder.h"
#include "printout/RasterFallback.h"
#include "printout/SheetBounds.h"

namespace vantik {

namespace {

using platform::Bitmap;
using platform::PixelFormat;

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

bool Meet(const RECT& a, const RECT& b) {
    return !IsEmpty(a) && !IsEmpty(b) && a.left < b.right && b.left < a.right && a.top < b.bottom &&
           b.top < a.bottom;
}

RECT Cut(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The smallest rectangle holding both; an empty one holds nothing.
RECT Join(const RECT& a, const RECT& b) {
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

int64_t Area(const RECT& r) {
    return IsEmpty(r) ? 0 : (int64_t{r.right} - r.left) * (int64_t{r.bottom} - r.top);
}

RECT Moved(const RECT& r, int64_t dx, int64_t dy) {
    return RECT{ClampToInt(r.left + dx), ClampToInt(r.top + dy), ClampToInt(r.right + dx), ClampToInt(r.bottom + dy)};
}

// The dots that (x0, y0)-(x1, y1) of the element's own frame may touch on
// the page: the frame starts half a dot up and left of its corner and turns
// by its orient about that point, as the page draws it; margin more on
// every side.
RECT InFrame(const KElement& element, double x0, double y0, double x1, double y1, int64_t margin) {
    RECT b;
    element.GetBounds(b);
    const double a = (element.Orient() % 360) / 180.0 * 3.14159265358979323846;
    const double c = std::cos(a), s = std::sin(a);
    const double px = b.left - 0.5, py = b.top - 0.5;
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const auto& p : corners) {
        const double x = px + p[0] * c - p[1] * s, y = py + p[0] * s + p[1] * c;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    // Held to the range of dots any label has.
    auto dots = [](double v) { return static_cast<int64_t>(std::clamp(v, -4.0 * kMaxUnits, 4.0 * kMaxUnits)); };
    return RECT{ClampToInt(dots(std::floor(left)) - margin), ClampToInt(dots(std::floor(top)) - margin),
                ClampToInt(dots(std::ceil(right)) + margin), ClampToInt(dots(std::ceil(bottom)) + margin)};
}

// The element's box in its own frame on the page (InFrame).
RECT TurnedBox(const KElement& element, int64_t margin) {
    RECT b;
    element.GetBounds(b);
    return InFrame(element, 0, 0, static_cast<double>(b.right) - b.left, static_cast<double>(b.bottom) - b.top,
                   margin);
}

// Rectangles that hold every dot the element's drawing may touch, at its
// template place: its box with its stroke, which a mitred join carries up to
// five times its width out; a plain outline's four sides apart, which leave
// what lies inside clear; the whole label for a text that runs past its box.
void InkRects(const KElement& element, const RECT& label, std::vector<RECT>& out) {
    out.clear();
    const int64_t hair = 2;  // the half dot the page shifts by, and its rounding
    if (auto* line = dynamic_cast<const KLine*>(&element)) {
        const int64_t reach = line->m_nThicknessDots / 2 + hair;
        out.push_back(RECT{ClampToInt(std::min(line->m_nX1Dots, line->m_nX2Dots) - reach),
                           ClampToInt(std::min(line->m_nY1Dots, line->m_nY2Dots) - reach),
                           ClampToInt(std::max(line->m_nX1Dots, line->m_nX2Dots) + reach),
                           ClampToInt(std::max(line->m_nY1Dots, line->m_nY2Dots) + reach)});
        return;
    }
    if (auto* table = dynamic_cast<const KTable*>(&element)) {
        RECT b;
        table->GetBounds(b);
        const int64_t reach = table->m_nThicknessDots / 2 + hair;
        out.push_back(RECT{ClampToInt(b.left - reach), ClampToInt(b.top - reach), ClampToInt(b.right + reach),
                           ClampToInt(b.bottom + reach)});
        return;
    }
    if (auto* text = dynamic_cast<const KLabel*>(&element); text && text->m_bAutoSize) {
        out.push_back(label);
        return;
    }
    if (auto* shape = dynamic_cast<const KShape*>(&element)) {
        const int64_t t = shape->m_nThicknessDots;
        const auto* box = dynamic_cast<const KBox*>(shape);
        if (box && box->m_nFill < 0 && box->m_nCornerDots < 1 && box->m_nOrient % 360 == 0) {
            const int64_t reach = t / 2 + hair;
            const int64_t left = int64_t{box->m_nXDots} - 1, top = int64_t{box->m_nYDots} - 1;
            const int64_t right = left + box->m_nWidthDots, bottom = top + box->m_nHeightDots;
            const RECT outer{ClampToInt(left - reach), ClampToInt(top - reach), ClampToInt(right + reach),
                             ClampToInt(bottom + reach)};
            const RECT inner{ClampToInt(left + reach), ClampToInt(top + reach), ClampToInt(right - reach),
                             ClampToInt(bottom - reach)};
            if (IsEmpty(inner)) {
                out.push_back(outer);
                return;
            }
            out.push_back(RECT{outer.left, outer.top, outer.right, inner.top});
            out.push_back(RECT{outer.left, inner.bottom, outer.right, outer.bottom});
            out.push_back(RECT{outer.left, inner.top, inner.left, inner.bottom});
            out.push_back(RECT{inner.right, inner.top, outer.right, inner.bottom});
            return;
        }
        out.push_back(TurnedBox(*shape, 5 * t + hair));
        return;
    }
    // A path's points may lie past its data box, which is scaled into its box.
    if (auto* path = dynamic_cast<const KPath*>(&element)) {
        RectD b;
        const double sx = path->m_nWidthDots / path->m_dDataWidth, sy = path->m_nHeightDots / path->m_dDataHeight;
        if (path->m_path.GetBounds(b) && std::isfinite(sx) && std::isfinite(sy)) {
            out.push_back(InFrame(*path, std::min(0.0, b.x * sx), std::min(0.0, b.y * sy),
                                  std::max(static_cast<double>(path->m_nWidthDots), (b.x + b.width) * sx),
                                  std::max(static_cast<double>(path->m_nHeightDots), (b.y + b.height) * sy), hair));
            return;
        }
    }
    out.push_back(TurnedBox(element, hair));
}

bool IsPicture(const KElement& element) {
    auto* image = dynamic_cast<const KImage*>(&element);
    return image && image->m_pImage;
}

// area in pieces row by row, each as large as a bitmap may be: one piece
// where area fits a bitmap.
std::vector<RECT> Pieces(const RECT& area) {
    std::vector<RECT> pieces;
    if (IsEmpty(area))
        return pieces;
    const int64_t w = std::min<int64_t>(int64_t{area.right} - area.left, platform::kMaxBitmapSide);
    const int64_t h = std::min<int64_t>(platform::kMaxBitmapSide, platform::kMaxBitmapBytes / 4 / w);
    for (int64_t top = area.top; top < area.bottom; top += h)
        for (int64_t left = area.left; left < area.right; left += w)
            pieces.push_back(RECT{static_cast<int>(left), static_cast<int>(top),
                                  static_cast<int>(std::min<int64_t>(left + w, area.right)),
                                  static_cast<int>(std::min<int64_t>(top + h, area.bottom))});
    return pieces;
}

// Draws the elements, in order, as the page draws them, over the part area
// of the label on a white bitmap of its size: the cell at (x, y).
bool DrawOver(Bitmap& bitmap, const RECT& area, std::vector<std::unique_ptr<KElement>>& elements,
              const std::vector<size_t>& which, int x, int y) {
    BitmapCanvas canvas(bitmap);
    if (!canvas.Ok())
        return false;
    cairo_translate(canvas.Context(), -static_cast<double>(area.left), -static_cast<double>(area.top));
    for (size_t j : which) {
        KElement& element = *elements[j];
        element.Offset(x, y);
        element.Draw(canvas.GetCanvas());
        element.Offset(-x, -y);
    }
    return cairo_status(canvas.Context()) == CAIRO_STATUS_SUCCESS;
}

// Whether a pixel of a drawing on white is dark, as a page's dot prints.
bool Dark(const uint8_t* bgra) {
    return GreyOf(bgra[2], bgra[1], bgra[0]) < 128;
}

// The dots the picture, drawn over what lies under it in area, turns from
// dark to light, one a dot of area; and the smallest rectangle holding
// them, empty for none. False where they cannot be drawn.
bool Whitens(std::vector<std::unique_ptr<KElement>>& elements, const std::vector<size_t>& under, size_t picture,
             const RECT& area, int x, int y, std::vector<uint8_t>& turned, RECT& whitened) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    std::unique_ptr<Bitmap> bitmap = Bitmap::Create(w, h, PixelFormat::Format32bppArgb, 0xFF);
    if (!bitmap || !DrawOver(*bitmap, area, elements, under, x, y))
        return false;
    turned.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            turned[static_cast<size_t>(j) * w + i] = Dark(bitmap->Row(j) + static_cast<size_t>(i) * 4);
    if (!DrawOver(*bitmap, area, elements, {picture}, x, y))
        return false;
    whitened = RECT{};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            uint8_t& dot = turned[static_cast<size_t>(j) * w + i];
            dot = dot && !Dark(bitmap->Row(j) + static_cast<size_t>(i) * 4);
            if (dot)
                whitened = Join(whitened, RECT{area.left + i, area.top + j, area.left + i + 1, area.top + j + 1});
        }
    return true;
}

// Whether the element drawn alone inks a dot of part (within area) that
// turned marks, one a dot of area.
bool InksTurned(std::vector<std::unique_ptr<KElement>>& elements, size_t element, const RECT& part, const RECT& area,
                const std::vector<uint8_t>& turned, int x, int y) {
    const int w = part.right - part.left, h = part.bottom - part.top;
    std::unique_ptr<Bitmap> bitmap = Bitmap::Create(w, h, PixelFormat::Format32bppArgb, 0xFF);
    if (!bitmap || !DrawOver(*bitmap, part, elements, {element}, x, y))
        return true;  // it may
    const int stride = area.right - area.left;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (Dark(bitmap->Row(j) + static_cast<size_t>(i) * 4) &&
                turned[static_cast<size_t>(part.top - area.top + j) * stride + (part.left - area.left + i)])
                return true;
    return false;
}

}  // namespace

bool PictureCover::MayCover(const std::vector<std::unique_ptr<KElement>>& elements) {
    bool before = false;
    for (const std::unique_ptr<KElement>& element : elements) {
        if (!element || !element->m_bPrintable)
            continue;
        if (before && dynamic_cast<const KImage*>(element.get()))
            return true;
        before = true;
    }
    return false;
}

bool PictureCover::Plan(std::vector<std::unique_ptr<KElement>>& elements, const std::vector<char>& prints, int x,
                        int y, const RECT& label, int64_t& dots, int64_t maxDots) {
    const size_t n = std::min(elements.size(), prints.size());
    m_taken.assign(n, 0);
    m_drawn.clear();
    auto printed = [&](size_t i) { return prints[i] && elements[i]; };
    // Nothing after the last picture the cell prints can be covered.
    size_t last = n;
    for (size_t i = n; i-- > 0;)
        if (printed(i) && IsPicture(*elements[i])) {
            last = i;
            break;
        }
    if (last == n)
        return true;
    // A picture of one cell over another by its offset: both are moved.
    const RECT cell = Moved(label, -int64_t{x}, -int64_t{y});
    std::vector<std::vector<RECT>> rects(last + 1);
    for (size_t i = 0; i <= last; ++i)
        if (printed(i)) {
            InkRects(*elements[i], cell, rects[i]);
            for (RECT& r : rects[i])
                r = Moved(r, x, y);
        }
    auto meets = [&rects](size_t j, const RECT& area) {
        return std::any_of(rects[j].begin(), rects[j].end(), [&area](const RECT& r) { return Meet(r, area); });
    };
    auto reach = [&rects](size_t j) {
        RECT all{};
        for (const RECT& r : rects[j])
            all = Join(all, r);
        return all;
    };
    // What drawing the elements over area costs: the dots of each within it.
    auto drawing = [&reach](const std::vector<size_t>& which, const RECT& area) {
        int64_t cost = Area(area);
        for (size_t j : which)
            cost += kElementWorkDots + Area(Cut(reach(j), area));
        return cost;
    };
    auto spend = [&](int64_t cost) {
        if (cost > maxDots - dots) {
            dots = maxDots + 1;
            m_taken.assign(n, 0);
            return false;
        }
        dots += cost;
        return true;
    };
    RECT area{};
    std::vector<uint8_t> turned;
    for (size_t i = 1; i <= last; ++i) {
        if (!printed(i) || !IsPicture(*elements[i]))
            continue;
        const RECT painted = Cut(Moved(TurnedBox(*elements[i], 1), x, y), label);
        if (IsEmpty(painted))
            continue;
        std::vector<size_t> under;
        for (size_t j = 0; j < i; ++j)
            if (printed(j) && meets(j, painted))
                under.push_back(j);
        if (under.empty())
            continue;
        if (!spend(drawing(under, painted) + drawing({i}, painted)))
            return false;
        // The elements whose own dots it turns light go out with it; where
        // that cannot be found out, every element under it.
        bool covers = false;
        auto take = [&](size_t j) {
            m_taken[j] = 1;
            area = Join(area, reach(j));
            covers = true;
        };
        for (const RECT& piece : Pieces(painted)) {
            RECT whitened;
            if (!Whitens(elements, under, i, piece, x, y, turned, whitened)) {
                std::for_each(under.begin(), under.end(), take);
                break;
            }
            for (size_t j : under) {
                const RECT part = Cut(reach(j), whitened);
                if (IsEmpty(part))
                    continue;
                if (!spend(drawing({j}, part)))
                    return false;
                if (InksTurned(elements, j, part, piece, turned, x, y))
                    take(j);
            }
        }
        if (covers) {
            m_taken[i] = 1;
            m_last = i;
            area = Join(area, painted);
        }
    }
    if (IsEmpty(area))
        return true;
    m_area = Cut(area, label);
    for (size_t j = 0; j <= m_last; ++j)
        if (Takes(j))
            m_drawn.push_back(j);
    return spend(drawing(m_drawn, m_area));
}

bool PictureCover::Write(size_t i, std::vector<std::unique_ptr<KElement>>& elements, int x, int y,
                         BaseEncoder& encoder) const {
    if (!Takes(i) || i != m_last)
        return true;
    for (const RECT& piece : Pieces(m_area)) {
        BitmapPtr bitmap = Bitmap::Create(piece.right - piece.left, piece.bottom - piece.top,
                                          PixelFormat::Format32bppArgb, 0xFF);
        if (!bitmap || !DrawOver(*bitmap, piece, elements, m_drawn, x, y))
            return false;
        // Each dot black or white as the page's prints, whatever threshold
        // the graphic is reduced at.
        for (int row = 0; row < bitmap->Height(); ++row) {
            uint8_t* p = bitmap->Row(row);
            for (int column = 0; column < bitmap->Width(); ++column, p += 4) {
                const uint8_t v = Dark(p) ? 0 : 0xFF;
                p[0] = p[1] = p[2] = v;
                p[3] = 0xFF;
            }
        }
        encoder.WriteComposedPicture(std::move(bitmap), POINT{piece.left, piece.top});
    }
    return true;
}

}  // namespace vantik
