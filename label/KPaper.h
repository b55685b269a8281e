// The paper: one label's size, the sheet's margins, rows and columns of
// labels, resolution and printer language.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "label/KElement.h"

namespace vantik {

// What the "paper" object holds (lengths in 0.01 mm).
struct KPaperProps {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width = 0;
    int height = 0;
    int row = 1;
    int column = 1;
    int rowspacing = 0;
    int colspacing = 0;
    int dpi = 0;
    int color = 0xFFFFFF;
    int corner = 0;
    int rotate = 0;
    std::string language;  // UTF-8
};

// False when a required key is missing, of another type or out of range, or
// when a length times the dpi leaves the int range.
bool ReadPaperProps(const Json::Value& paper, KPaperProps& props);

class KPaper : public KElement {
public:
    KPaper() : KElement(kKindPaper, true) {}

    void Init(const KPaperProps& props);

    // The sheet in dots: margins, the label cells (rows and columns taken as
    // at least 1) and the gaps between them. Computed in 64 bits.
    int64_t SheetWidthDots() const;
    int64_t SheetHeightDots() const;
    // The top-left corner of the cell in column c and row r, in dots.
    int64_t CellLeftDots(int64_t c) const { return m_nLeftDots + c * (int64_t{m_nWidthDots} + m_nColSpacingDots); }
    int64_t CellTopDots(int64_t r) const { return m_nTopDots + r * (int64_t{m_nHeightDots} + m_nRowSpacingDots); }

    int m_nDesignLeft = 0;
    int m_nDesignTop = 0;
    int m_nDesignRight = 0;
    int m_nDesignBottom = 0;
    int m_nDesignWidth = 0;
    int m_nDesignHeight = 0;
    int m_nDesignRowSpacing = 0;
    int m_nDesignColSpacing = 0;
    int m_nLeftDots = 0;
    int m_nTopDots = 0;
    int m_nRightDots = 0;
    int m_nBottomDots = 0;
    int m_nWidthDots = 0;
    int m_nHeightDots = 0;
    int m_nDpi = 0;
    int m_nColor = 0;
    int m_nCornerDots = 0;
    int m_nRows = 1;
    int m_nColumns = 1;
    int m_nRowSpacingDots = 0;
    int m_nColSpacingDots = 0;
    int m_nRotate = 0;
    std::wstring m_strLanguage;
    // The sheet as the template gives it, in 0.01 mm, for a language that
    // sizes its label in millimetres: the dots fields are rounded one length
    // at a time.
    int64_t m_nSheetWidthUnits = 0;
    int64_t m_nSheetHeightUnits = 0;
};

}  // namespace vantik
