#include "label/KBarcode.h"

#include <cairo.h>

#include <cmath>

#include "graphics/Canvas.h"
#include "graphics/LinearBarcode.h"
#include "label/ElementBitmap.h"
#include "label/JsonRead.h"

namespace vantik {

bool ReadBarcodeProps(KBarcodeProps& props, const Json::Value& element) {
    if (!HasJsonKeys(element, {"x", "y", "width", "height", "pixelWidth", "pixelHeight", "text", "codeType"}))
        return false;
    if (!ReadJsonInt(element, "x", props.x) || !ReadJsonInt(element, "y", props.y))
        return false;
    int width = 0, height = 0, pixelWidth = 0, pixelHeight = 0;
    if (!ReadJsonInt(element, "width", width) || width <= 0 || !ReadJsonInt(element, "height", height) ||
        height <= 0 || !ReadJsonInt(element, "pixelWidth", pixelWidth) || pixelWidth <= 0 ||
        !ReadJsonInt(element, "pixelHeight", pixelHeight) || pixelHeight <= 0)
        return false;
    std::string text, codeType;
    if (!ReadJsonString(element, "text", text) || text.empty() || !ReadJsonString(element, "codeType", codeType) ||
        codeType.empty())
        return false;
    props.width = width;
    props.height = height;
    props.pixelWidth = pixelWidth;
    props.pixelHeight = pixelHeight;
    props.text = std::move(text);
    props.codeType = std::move(codeType);

    ReadOptionalNoPrint(element, props.noprint);
    ReadJsonBool(element, "interpretation", props.interpretation);
    ReadJsonBool(element, "above", props.above);
    ReadJsonBool(element, "autoGenDigit", props.autoGenDigit);
    ReadJsonBool(element, "asimage", props.asimage);
    // Kept unreduced here; the element reduces it.
    ReadOptionalInt(element, "orient", 1, props.orient);
    int value = 0;
    if (ReadJsonInt(element, "align", value) && value >= 0 && value <= 3)
        props.align = value;
    // The template's own key spellings.
    if ((props.codeType == "Code 39" || props.codeType == "Code 39 Extended") &&
        ReadJsonInt(element, "wideRaito", value) && (value == 2 || value == 3))
        props.wideRatio = value;
    bool customFont = false;
    if (ReadJsonBool(element, "curstomFont", customFont) && customFont && ReadJsonInt(element, "fontSize", value) &&
        value >= 7 && value <= 20) {
        props.fontSize = value;
        props.customFont = true;
    }
    ReadJsonString(element, "dataSource", props.dataSource);
    return true;
}

KBarcode::KBarcode(const KPaperProps& paper, const KBarcodeProps& props)
    : KElement(kKindBarcode, !props.noprint),
      m_nDesignX(ToDesign(props.x)),
      m_nDesignY(ToDesign(props.y)),
      m_nDesignWidth(ToDesign(props.width)),
      m_nDesignHeight(ToDesign(props.height)),
      m_nDesignModuleWidth(ToDesign(props.pixelWidth)),
      m_nDesignBarHeight(ToDesign(props.pixelHeight)),
      m_nXDots(ToDots(props.x, paper.dpi)),
      m_nYDots(ToDots(props.y, paper.dpi)),
      m_nWidthDots(ToDots(props.width, paper.dpi)),
      m_nHeightDots(ToDots(props.height, paper.dpi)),
      m_nModuleWidthDots(props.pixelWidth),
      m_nBarHeightDots(ToDots(props.pixelHeight, paper.dpi)),
      m_nFontSize(props.fontSize),
      m_nOrient(props.orient % 360),
      m_nAlign(props.align),
      m_fWideRatio(static_cast<float>(props.wideRatio)),
      m_bInterpretation(props.interpretation),
      m_bAbove(props.above),
      m_bAutoGenDigit(props.autoGenDigit),
      m_bAsImage(props.asimage),
      m_bCustomFont(props.customFont),
      m_strDataSource(props.dataSource),
      m_strText(props.text),
      m_strCodeType(props.codeType),
      m_strTemplateText(props.text) {}

std::unique_ptr<KBarcode> KBarcode::Create(const KPaperProps& paper, const KBarcodeProps& props) {
    // The module width is a dot count already; it is held to the same limit.
    if (!LengthsFit(paper.dpi, {props.x, props.y, props.width, props.height, props.pixelHeight}) ||
        !UnitsFit(props.pixelWidth / 10.0, props.pixelWidth))
        return nullptr;
    return std::make_unique<KBarcode>(paper, props);
}

void KBarcode::GetBounds(RECT& rect) const {
    rect = RECT{m_nXDots, m_nYDots, m_nXDots + m_nWidthDots, m_nYDots + m_nHeightDots};
}

void KBarcode::GetDesignBounds(RECT& rect) const {
    rect = RECT{m_nDesignX, m_nDesignY, m_nDesignX + m_nDesignWidth, m_nDesignY + m_nDesignHeight};
}

void KBarcode::Offset(int dx, int dy) {
    m_nXDots += dx;
    m_nYDots += dy;
}

bool KBarcode::BuildSymbol(PathLib::PathData& path, BarcodeSize& size) const {
    if (m_strText.empty() || m_strCodeType.empty() || m_nModuleWidthDots < 1 || m_nBarHeightDots < 1)
        return false;
    if (!DrawLinearBarcode(path, size, m_bCustomFont ? &m_nFontSize : nullptr, m_strCodeType.c_str(),
                           m_strText.c_str(), m_nModuleWidthDots, m_nBarHeightDots, m_nAlign, m_bInterpretation,
                           m_bAbove, m_fWideRatio))
        return false;
    return size.width > 0 && size.height > 0 && !path.Empty();
}

void KBarcode::Draw(Canvas& canvas) const {
    cairo_t* cr = canvas.Context();
    PathLib::PathData path;
    BarcodeSize size;
    if (cr == nullptr || !BuildSymbol(path, size) || m_nWidthDots <= 0 || m_nHeightDots <= 0)
        return;
    // A symbol narrower than one dot has no scale that fits it to the box.
    const double symbolWidth = std::trunc(size.width);
    const double symbolHeight = std::trunc(size.height);
    if (symbolWidth < 1 || symbolHeight < 1)
        return;
    cairo_save(cr);
    canvas.Translate(m_nXDots, m_nYDots);
    if (m_nOrient != 0)
        canvas.Rotate(m_nOrient);
    cairo_new_path(cr);
    // In floating point: a box smaller than the symbol must not scale by 0.
    const double sx = m_nWidthDots / symbolWidth;
    const double sy = m_nHeightDots / symbolHeight;
    // Canvas::AddPath shifts by half a unit of the scaled space; keep that
    // shift at half a dot, so the symbol covers the box as a box element
    // does, and not half a module up and to the left.
    cairo_translate(cr, (sx - 1) * 0.5, (sy - 1) * 0.5);
    canvas.Scale(sx, sy);
    canvas.AddPath(path);
    canvas.SetColor(0, 0, 0);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
}

std::unique_ptr<platform::Bitmap> KBarcode::RenderBitmap() const {
    PathLib::PathData path;
    BarcodeSize size;
    if (!BuildSymbol(path, size))
        return nullptr;
    return RenderPathBitmap(path, std::trunc(size.width), std::trunc(size.height));
}

}  // namespace vantik
