// The lines of a table's grid, shared by every printer language.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "label/KTable.h"

namespace vantik {

// Calls fn(horizontal, x1, y1, x2, y2) in dots for each grid line, in drawing order: the
// table's top and left edges, then the bottom and right edge of every drawn
// cell, spans included. A cell's edges reach one thickness past its corner so
// the corners close.
template <class Fn>
void ForEachTableGridLine(const KTable& table, Fn&& fn) {
    const int64_t t = table.m_nThicknessDots;
    const auto& widths = table.m_vecColWidthsDots;
    const auto& heights = table.m_vecRowHeightsDots;
    int64_t totalWidth = 0, totalHeight = 0;
    for (int w : widths)
        totalWidth += w;
    for (int h : heights)
        totalHeight += h;
    const int64_t x0 = table.m_nXDots, y0 = table.m_nYDots;
    fn(true, x0, y0, x0 + totalWidth, y0);
    fn(false, x0, y0, x0, y0 + totalHeight);
    const size_t rows = heights.size(), cols = widths.size();
    int64_t y = y0;
    for (size_t r = 0; r < rows; ++r) {
        int64_t x = x0;
        for (size_t c = 0; c < cols; ++c) {
            const size_t index = r * cols + c;
            if (index < table.m_vecCells.size() && !table.m_vecCells[index].empty) {
                const KTableCell& cell = table.m_vecCells[index];
                int64_t cw = 0, ch = 0;
                for (size_t k = c; k < cols && k < c + static_cast<size_t>(std::max(cell.colspan, 1)); ++k)
                    cw += widths[k];
                for (size_t k = r; k < rows && k < r + static_cast<size_t>(std::max(cell.rowspan, 1)); ++k)
                    ch += heights[k];
                fn(true, x, y + ch, x + cw + t, y + ch);
                fn(false, x + cw, y, x + cw, y + ch + t);
            }
            x += widths[c];
        }
        y += heights[r];
    }
}

}  // namespace vantik
