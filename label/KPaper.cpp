#include "label/KPaper.h"

#include <algorithm>

#include <cstdint>
#include <limits>

#include "label/Encoding.h"
#include "label/JsonRead.h"

namespace vantik {

namespace {

// The paper converts with the product value x dpi taken as an int.
bool ProductFits(int value, int dpi) {
    const int64_t product = int64_t{value} * dpi;
    return product >= std::numeric_limits<int>::min() && product <= std::numeric_limits<int>::max();
}

int PaperDots(int value, int dpi) {
    return RoundHalfAway((value * dpi) / 2540.0);
}

}  // namespace

bool ReadPaperProps(const Json::Value& paper, KPaperProps& props) {
    if (!HasJsonKeys(paper, {"width", "height", "dpi", "language"}))
        return false;
    int width = 0;
    int height = 0;
    int dpi = 0;
    std::string language;
    if (!ReadJsonInt(paper, "width", width) || width < 100)
        return false;
    if (!ReadJsonInt(paper, "height", height) || height < 100)
        return false;
    if (!ReadJsonInt(paper, "dpi", dpi) || dpi <= 0)
        return false;
    if (!ReadJsonString(paper, "language", language) || language.empty())
        return false;
    props.width = width;
    props.height = height;
    props.dpi = dpi;
    props.language = language;

    ReadOptionalInt(paper, "left", 1, props.left);
    ReadOptionalInt(paper, "top", 1, props.top);
    ReadOptionalInt(paper, "right", 1, props.right);
    ReadOptionalInt(paper, "bottom", 1, props.bottom);
    int count = 0;
    if (ReadJsonInt(paper, "row", count) && count >= 2 && count <= 100)
        props.row = count;
    if (ReadJsonInt(paper, "column", count) && count >= 2 && count <= 100)
        props.column = count;
    ReadOptionalInt(paper, "rowspacing", 1, props.rowspacing);
    ReadOptionalInt(paper, "colspacing", 1, props.colspacing);
    int color = 0;
    if (ReadJsonInt(paper, "color", color) && color >= 0 && color <= 0xFFFFFF)
        props.color = color;
    ReadOptionalInt(paper, "corner", 1, props.corner);
    int rotate = 0;
    if (ReadJsonInt(paper, "rotate", rotate) && rotate % 90 == 0)
        props.rotate = rotate % 360;

    for (int length : {props.left, props.top, props.right, props.bottom, props.width, props.height,
                       props.rowspacing, props.colspacing, props.corner})
        if (!ProductFits(length, props.dpi))
            return false;
    return true;
}

void KPaper::Init(const KPaperProps& props) {
    m_nDesignLeft = ToDesign(props.left);
    m_nDesignTop = ToDesign(props.top);
    m_nDesignRight = ToDesign(props.right);
    m_nDesignBottom = ToDesign(props.bottom);
    m_nDesignWidth = ToDesign(props.width);
    m_nDesignHeight = ToDesign(props.height);
    m_nDesignRowSpacing = ToDesign(props.rowspacing);
    m_nDesignColSpacing = ToDesign(props.colspacing);
    m_nLeftDots = PaperDots(props.left, props.dpi);
    m_nTopDots = PaperDots(props.top, props.dpi);
    m_nRightDots = PaperDots(props.right, props.dpi);
    m_nBottomDots = PaperDots(props.bottom, props.dpi);
    m_nWidthDots = PaperDots(props.width, props.dpi);
    m_nHeightDots = PaperDots(props.height, props.dpi);
    m_nCornerDots = PaperDots(props.corner, props.dpi);
    m_nRowSpacingDots = PaperDots(props.rowspacing, props.dpi);
    m_nColSpacingDots = PaperDots(props.colspacing, props.dpi);
    const int64_t rows = std::max(props.row, 1), columns = std::max(props.column, 1);
    m_nSheetWidthUnits = int64_t{props.left} + columns * props.width + (columns - 1) * props.colspacing + props.right;
    m_nSheetHeightUnits = int64_t{props.top} + rows * props.height + (rows - 1) * props.rowspacing + props.bottom;
    m_nDpi = props.dpi;
    m_nColor = props.color;
    m_nRows = props.row;
    m_nColumns = props.column;
    m_nRotate = props.rotate;
    if (!props.language.empty())
        m_strLanguage = Utf8ToWide(props.language);
}

int64_t KPaper::SheetWidthDots() const {
    const int64_t columns = std::max(m_nColumns, 1);
    return int64_t{m_nLeftDots} + columns * m_nWidthDots + (columns - 1) * m_nColSpacingDots + m_nRightDots;
}

int64_t KPaper::SheetHeightDots() const {
    const int64_t rows = std::max(m_nRows, 1);
    return int64_t{m_nTopDots} + rows * m_nHeightDots + (rows - 1) * m_nRowSpacingDots + m_nBottomDots;
}

}  // namespace vantik
