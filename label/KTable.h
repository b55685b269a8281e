// Table element: a grid of ruled lines whose rows and columns have their own
// sizes; cells may span rows and columns, and an empty cell draws no lines.
#pragma once

#include <json/value.h>

#include <memory>
#include <vector>

#include "label/KElement.h"
#include "label/KPaper.h"

namespace vantik {

struct KTableCell {
    int rowspan = 1;
    int colspan = 1;
    bool empty = false;
};

// Most rows and most columns of a table; the cell count row x column stays
// far inside an int.
inline constexpr int kMaxTableLines = 1000;

struct KTableProps {
    int type = kTypeTable;
    bool noprint = false;
    int x = 0;
    int y = 0;
    int row = 0;
    int column = 0;
    int thickness = 0;
    int color = 0;
    int fill = -1;
    int style = 0;
    std::vector<int> rows;     // heights, top to bottom
    std::vector<int> columns;  // widths, left to right
    std::vector<KTableCell> cells;  // row by row
};

bool ReadTableCell(const Json::Value& cell, KTableCell& out);
// Also false when a cell's span reaches past the table's last row or column.
bool ReadTableProps(const Json::Value& element, KTableProps& props);

class KTable : public KElement {
public:
    KTable(const KPaperProps& paper, const KTableProps& props);
    // Null when a length or the table's total size does not fit the element's units.
    static std::unique_ptr<KTable> Create(const KPaperProps& paper, const KTableProps& props);

    void GetBounds(RECT& rect) const override;
    void GetDesignBounds(RECT& rect) const override;
    void Offset(int dx, int dy) override;
    void Draw(Canvas& canvas) const override;

    int m_nDesignX, m_nDesignY;
    int m_nDesignThickness;
    std::vector<int> m_vecDesignRowHeights;
    std::vector<int> m_vecDesignColWidths;
    int m_nXDots, m_nYDots;
    int m_nRows, m_nCols;
    int m_nThicknessDots;
    int m_nColor;
    int m_nFill;
    int m_nStyle;
    std::vector<int> m_vecRowHeightsDots;
    std::vector<int> m_vecColWidthsDots;
    std::vector<KTableCell> m_vecCells;
};

}  // namespace vantik
