// BTLContext::RenderPage: one sheet of labels drawn by the elements
// themselves into one page bitmap, for printers that take pictures rather
// than a command language. Kept here so that label/ needs no printout/.
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Canvas.h"
#include "label/BTLContext.h"
#include "label/DataBinding.h"
#include "platform/Bitmap.h"
#include "printout/PageTarget.h"
#include "printout/RasterFallback.h"
#include "printout/SheetBounds.h"

namespace vantik {

namespace {

using platform::Bitmap;
using platform::PixelFormat;

// Word art, and kinds the page does not know, draw nothing.
bool DrawnKind(int kind) {
    return kind >= kKindLine && kind <= kKindPath;
}

// The part of a label cell with its top-left corner at (left, top) that lies
// on the page, cleared to opaque white when clear is set; false when none does.
bool ClearCell(Bitmap& page, int64_t left, int64_t top, int64_t width, int64_t height, RECT& part, bool clear) {
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t x1 = std::min<int64_t>(left + width, page.Width());
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t y1 = std::min<int64_t>(top + height, page.Height());
    if (x0 >= x1 || y0 >= y1)
        return false;
    for (int64_t y = y0; clear && y < y1; ++y)
        std::memset(page.Row(static_cast<int>(y)) + x0 * 4, 0xFF, static_cast<size_t>(x1 - x0) * 4);
    part = RECT{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1)};
    return true;
}

}  // namespace

int BTLContext::RenderPage(bool useDefault, const char* printData, PageTarget& target, bool fitToPage,
                           bool blackAndWhite) {
    try {
        return DrawPage(useDefault, printData, target, fitToPage, blackAndWhite);
    } catch (...) {
        // Drawing that runs out of memory half-way refuses the page.
        m_nResult = -5;
        m_strLastError = L"内存不足";
        return -5;
    }
}

int BTLContext::DrawPage(bool useDefault, const char* printData, PageTarget& target, bool fitToPage,
                         bool blackAndWhite) {
    auto fail = [this](int code, const wchar_t* text) {
        m_nResult = code;
        m_strLastError = text;
        return code;
    };
    if (m_elements.empty())
        return fail(-1, L"没有打印元素");

    // Text that does not parse is drawn with what was read of it.
    Json::Value data;
    if (printData && *printData) {
        try {
            Json::Reader reader;
            reader.parse(printData, printData + std::strlen(printData), data, false);
        } catch (...) {
            // Nesting deeper than the parser allows, or out of memory.
            data = Json::Value();
        }
    }

    const KPaper& paper = m_paper;
    const int64_t columns = std::max(paper.m_nColumns, 1);
    const int64_t rows = std::max(paper.m_nRows, 1);
    const int64_t labelWidth = paper.m_nWidthDots;
    const int64_t labelHeight = paper.m_nHeightDots;
    const int64_t pageWidth = paper.SheetWidthDots();
    const int64_t pageHeight = paper.SheetHeightDots();
    // Bitmap::Create refuses sides and byte counts beyond its caps; sides are
    // checked here first so that nothing is narrowed out of range.
    if (pageWidth < 1 || pageWidth > platform::kMaxBitmapSide || pageHeight < 1 ||
        pageHeight > platform::kMaxBitmapSide)
        return fail(-2, L"创建位图失败");
    // A single label is drawn whatever the data; on a sheet, as the encoders
    // print it, a cell without a record stays blank.
    const int64_t filled = rows * columns == 1 ? 1 : FilledCells(data, rows * columns);
    // Elements draw clipped to their cell.
    if (!SheetWorkFits(*this, filled, std::max<int64_t>(labelWidth, 0) * std::max<int64_t>(labelHeight, 0)))
        return fail(-4, kSheetTooCostly);
    // Opaque 32-bit pixels, on which each cell is drawn in its place: the
    // last page's, made white, when it has the size.
    std::unique_ptr<Bitmap> page = std::move(m_pSparePage);
    if (page && page->Width() == pageWidth && page->Height() == pageHeight)
        page->Fill(0xFF);
    else
        page = Bitmap::Create(static_cast<int>(pageWidth), static_cast<int>(pageHeight), PixelFormat::Format32bppArgb,
                              0xFF);
    // A sheet whose cells cannot be drawn would print blank: refused likewise.
    if (!page || labelWidth < 1 || labelWidth > pageWidth || labelHeight < 1 || labelHeight > pageHeight)
        return fail(-2, L"创建位图失败");

    int64_t drawnCells = 0;
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < columns; ++c) {
            const int index = static_cast<int>(r * columns + c);
            if (index >= filled)
                continue;
            const int64_t left = paper.CellLeftDots(c);
            const int64_t top = paper.CellTopDots(r);
            // The page starts white: only a cell drawn over an earlier one
            // needs clearing first.
            RECT part;
            if (!ClearCell(*page, left, top, labelWidth, labelHeight, part, drawnCells > 0))
                continue;
            ++drawnCells;
            BitmapCanvas canvas(*page, part.left, part.top, part.right - part.left, part.bottom - part.top);
            if (!canvas.Ok())
                continue;  // left white
            // A cell that starts off the page is drawn from its first dot on it.
            if (left != part.left || top != part.top)
                cairo_translate(canvas.Context(), static_cast<double>(left - part.left),
                                static_cast<double>(top - part.top));
            const Json::Value* record = RecordAt(data, index);
            for (const std::unique_ptr<KElement>& item : m_elements) {
                KElement* element = item.get();
                if (element && element->m_bPrintable && DrawnKind(element->GetType()) &&
                    BindRecordToElement(*element, record, useDefault))
                    element->Draw(canvas.GetCanvas());
            }
        }
    }

    if (blackAndWhite) {
        page = ToMonochrome(std::move(page));
        if (!page)
            return fail(-3, L"转为黑白图失败");
    }

    // Clockwise quarter turns of the paper; other values print unturned.
    const int turns = paper.m_nRotate == 90 ? 1 : paper.m_nRotate == 180 ? 2 : paper.m_nRotate == 270 ? 3 : 0;
    const bool sideways = turns % 2 == 1;
    // The page as the device sees it, turned.
    const float across = static_cast<float>(sideways ? pageHeight : pageWidth);
    const float down = static_cast<float>(sideways ? pageWidth : pageHeight);
    PageRect dest;
    if (fitToPage) {
        const float deviceWidth = static_cast<float>(target.PrintableWidth());
        const float deviceHeight = static_cast<float>(target.PrintableHeight());
        const float scale = std::min(deviceWidth / across, deviceHeight / down);
        const float width = across * scale;
        const float height = down * scale;
        dest = PageRect{(deviceWidth - width) / 2, (deviceHeight - height) / 2, width, height};
    } else {
        dest = PageRect{0, 0, across, down};
    }
    // A target that cannot draw keeps its own error state for the job to report.
    target.DrawBitmap(*page, turns, dest);
    if (page->Format() == PixelFormat::Format32bppArgb)
        m_pSparePage = std::move(page);

    m_nResult = 0;
    m_strLastError.clear();
    return 0;
}

}  // namespace vantik
