#include "label/KTable.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "graphics/Canvas.h"
#include "label/DashStyle.h"
#include "label/JsonRead.h"

namespace vantik {

namespace {

// Entries of an array member, or 0 for null; -1 for any other type.
int64_t ArrayCount(const Json::Value& value) {
    if (value.isNull())
        return 0;
    return value.isArray() ? static_cast<int64_t>(value.size()) : -1;
}

bool ReadLengths(const Json::Value& array, std::vector<int>& out) {
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        const Json::Value& entry = array[i];
        if (!IsJsonInt(entry) || entry.asInt() < 0)
            return false;
        out[i] = entry.asInt();
    }
    return true;
}

// Sum of the first n entries, for each n: prefix[n].
std::vector<int64_t> Prefix(const std::vector<int>& sizes) {
    std::vector<int64_t> prefix(sizes.size() + 1, 0);
    for (size_t i = 0; i < sizes.size(); ++i)
        prefix[i + 1] = prefix[i] + sizes[i];
    return prefix;
}

// A line of the grid along a row (at its y) or a column (at its x), from
// from to to, which lies at or after from.
struct GridLine {
    int64_t at;
    int64_t from;
    int64_t to;
};

// The length after which the style's dashes repeat, in dots; 1 for a solid
// style.
int64_t DashPeriod(int style, int thickness) {
    const std::vector<double> pattern = DashPattern(style, thickness);
    double sum = std::accumulate(pattern.begin(), pattern.end(), 0.0);
    // An odd count of lengths swaps on and off each time round.
    if (pattern.size() % 2 == 1)
        sum *= 2;
    return sum >= 1 ? static_cast<int64_t>(sum) : 1;
}

// Joins the lines that lie on one line and overlap or meet, and whose dashes
// fall in step (their starts a whole number of periods apart): each one's
// dashes are then the joined line's dashes over its own length. The order of
// the lines is lost; a stroke's union of them does not depend on it.
void JoinGridLines(std::vector<GridLine>& lines, int64_t period) {
    auto phase = [period](const GridLine& line) { return (line.from % period + period) % period; };
    std::sort(lines.begin(), lines.end(), [&](const GridLine& a, const GridLine& b) {
        if (a.at != b.at)
            return a.at < b.at;
        const int64_t pa = phase(a), pb = phase(b);
        if (pa != pb)
            return pa < pb;
        return a.from < b.from;
    });
    size_t kept = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (kept > 0) {
            GridLine& last = lines[kept - 1];
            if (last.at == lines[i].at && phase(last) == phase(lines[i]) && lines[i].from <= last.to) {
                last.to = std::max(last.to, lines[i].to);
                continue;
            }
        }
        lines[kept++] = lines[i];
    }
    lines.resize(kept);
}

}  // namespace

bool ReadTableCell(const Json::Value& cell, KTableCell& out) {
    if (!HasJsonKeys(cell, {"rowspan", "colspan", "empty"}))
        return false;
    int rowspan = 0;
    int colspan = 0;
    bool empty = false;
    if (!ReadJsonInt(cell, "rowspan", rowspan) || !ReadJsonInt(cell, "colspan", colspan) ||
        !ReadJsonBool(cell, "empty", empty))
        return false;
    if (rowspan < 1 || colspan < 1)
        return false;
    out = KTableCell{rowspan, colspan, empty};
    return true;
}

bool ReadTableProps(const Json::Value& element, KTableProps& props) {
    if (!HasJsonKeys(element, {"x", "y", "row", "column", "thickness", "rows", "columns", "cells"}))
        return false;
    if (!ReadJsonInt(element, "x", props.x) || !ReadJsonInt(element, "y", props.y))
        return false;
    int row = 0;
    int column = 0;
    int thickness = 0;
    if (!ReadJsonInt(element, "row", row) || row <= 0 || row > kMaxTableLines)
        return false;
    if (!ReadJsonInt(element, "column", column) || column <= 0 || column > kMaxTableLines)
        return false;
    if (!ReadJsonInt(element, "thickness", thickness) || thickness < 0)
        return false;
    props.row = row;
    props.column = column;
    props.thickness = thickness;

    const Json::Value& rows = *JsonMember(element, "rows");
    const Json::Value& columns = *JsonMember(element, "columns");
    const Json::Value& cells = *JsonMember(element, "cells");
    if (ArrayCount(rows) != row || ArrayCount(columns) != column ||
        ArrayCount(cells) != static_cast<int64_t>(row) * column)
        return false;
    props.rows.assign(static_cast<size_t>(row), 0);
    props.columns.assign(static_cast<size_t>(column), 0);
    props.cells.assign(static_cast<size_t>(row) * static_cast<size_t>(column), KTableCell());
    if (!ReadLengths(rows, props.rows) || !ReadLengths(columns, props.columns))
        return false;
    for (Json::ArrayIndex i = 0; i < cells.size(); ++i) {
        if (!ReadTableCell(cells[i], props.cells[i]))
            return false;
        // A span past the table's edge would cover rows or columns that do not exist.
        const int r = static_cast<int>(i / static_cast<Json::ArrayIndex>(column));
        const int c = static_cast<int>(i % static_cast<Json::ArrayIndex>(column));
        if (props.cells[i].rowspan > row - r || props.cells[i].colspan > column - c)
            return false;
    }

    ReadOptionalNoPrint(element, props.noprint);
    ReadOptionalInt(element, "color", 1, props.color);
    ReadOptionalInt(element, "fill", 0, props.fill);
    ReadOptionalInt(element, "style", 1, props.style);
    return true;
}

KTable::KTable(const KPaperProps& paper, const KTableProps& props)
    : KElement(kKindTable, !props.noprint),
      m_nDesignX(ToDesign(props.x)),
      m_nDesignY(ToDesign(props.y)),
      m_nDesignThickness(ToDesign(props.thickness)),
      m_nXDots(ToDots(props.x, paper.dpi)),
      m_nYDots(ToDots(props.y, paper.dpi)),
      m_nRows(static_cast<int>(props.rows.size())),
      m_nCols(static_cast<int>(props.columns.size())),
      m_nThicknessDots(ToDots(props.thickness, paper.dpi)),
      m_nColor(props.color),
      m_nFill(props.fill),
      m_nStyle(props.style),
      m_vecCells(props.cells) {
    for (int height : props.rows) {
        m_vecDesignRowHeights.push_back(ToDesign(height));
        m_vecRowHeightsDots.push_back(ToDots(height, paper.dpi));
    }
    for (int width : props.columns) {
        m_vecDesignColWidths.push_back(ToDesign(width));
        m_vecColWidthsDots.push_back(ToDots(width, paper.dpi));
    }
    // A record built by hand with too few cells gets plain ones.
    m_vecCells.resize(static_cast<size_t>(m_nRows) * static_cast<size_t>(m_nCols));
}

std::unique_ptr<KTable> KTable::Create(const KPaperProps& paper, const KTableProps& props) {
    if (!LengthsFit(paper.dpi, {props.x, props.y, props.thickness}))
        return nullptr;
    for (const std::vector<int>* sizes : {&props.rows, &props.columns}) {
        const int64_t total = std::accumulate(sizes->begin(), sizes->end(), int64_t{0});
        if (!UnitsFit(total / 10.0, total * (paper.dpi / 2540.0)))
            return nullptr;
    }
    return std::make_unique<KTable>(paper, props);
}

void KTable::GetBounds(RECT& rect) const {
    const int width = std::accumulate(m_vecColWidthsDots.begin(), m_vecColWidthsDots.end(), 0);
    const int height = std::accumulate(m_vecRowHeightsDots.begin(), m_vecRowHeightsDots.end(), 0);
    rect = RECT{m_nXDots, m_nYDots, m_nXDots + width, m_nYDots + height};
}

void KTable::GetDesignBounds(RECT& rect) const {
    const int width = std::accumulate(m_vecDesignColWidths.begin(), m_vecDesignColWidths.end(), 0);
    const int height = std::accumulate(m_vecDesignRowHeights.begin(), m_vecDesignRowHeights.end(), 0);
    rect = RECT{m_nDesignX, m_nDesignY, m_nDesignX + width, m_nDesignY + height};
}

void KTable::Offset(int dx, int dy) {
    m_nXDots += dx;
    m_nYDots += dy;
}

void KTable::Draw(Canvas& canvas) const {
    cairo_t* cr = canvas.Context();
    if (cr == nullptr)
        return;
    const std::vector<int64_t> top = Prefix(m_vecRowHeightsDots);
    const std::vector<int64_t> left = Prefix(m_vecColWidthsDots);
    const double w = static_cast<double>(left.back());
    const double h = static_cast<double>(top.back());

    cairo_save(cr);
    cairo_translate(cr, m_nXDots - 0.5, m_nYDots - 0.5);
    if (m_nFill >= 0) {
        cairo_new_path(cr);
        cairo_rectangle(cr, -0.5, -0.5, w, h);
        SetSourceColor(canvas, m_nFill);
        cairo_fill_preserve(cr);
    }
    // The table's top and left edge, then each drawn cell's bottom and right
    // edge, each a line of its own from its top or left end.
    std::vector<GridLine> across{{0, 0, left.back()}};
    std::vector<GridLine> down{{0, 0, top.back()}};
    across.reserve(m_vecCells.size() + 1);
    down.reserve(m_vecCells.size() + 1);
    for (int r = 0; r < m_nRows; ++r) {
        for (int c = 0; c < m_nCols; ++c) {
            const size_t index = static_cast<size_t>(r) * static_cast<size_t>(m_nCols) + static_cast<size_t>(c);
            if (index >= m_vecCells.size())
                continue;
            const KTableCell& cell = m_vecCells[index];
            if (cell.empty)
                continue;
            // Spans were checked at reading; a hand-made record is cut at the edge.
            const int64_t bottom = top[r + std::min(cell.rowspan, m_nRows - r)];
            const int64_t right = left[c + std::min(cell.colspan, m_nCols - c)];
            across.push_back({bottom, left[c], right});
            down.push_back({right, top[r], bottom});
        }
    }
    // A stroke inks the union of its lines' dashes, so lines that meet on one
    // line with their dashes in step stroke as one: a grid whose rows and
    // columns fall below a dot, or whose cells span, has far fewer lines than
    // cells.
    const int64_t period = DashPeriod(m_nStyle, m_nThicknessDots);
    JoinGridLines(across, period);
    JoinGridLines(down, period);
    cairo_new_path(cr);
    for (const GridLine& line : across) {
        cairo_move_to(cr, static_cast<double>(line.from) - 0.5, static_cast<double>(line.at) - 0.5);
        cairo_line_to(cr, static_cast<double>(line.to) - 0.5, static_cast<double>(line.at) - 0.5);
    }
    for (const GridLine& line : down) {
        cairo_move_to(cr, static_cast<double>(line.at) - 0.5, static_cast<double>(line.from) - 0.5);
        cairo_line_to(cr, static_cast<double>(line.at) - 0.5, static_cast<double>(line.to) - 0.5);
    }
    SetSourceColor(canvas, m_nColor);
    cairo_set_line_width(cr, m_nThicknessDots);
    if (SetDashStyle(cr, m_nStyle, m_nThicknessDots))
        cairo_stroke_preserve(cr);
    cairo_restore(cr);
}

}  // namespace vantik
