#include "label/KBarcode.h"

#include "graphics/Canvas.h"
#include "graphics/LinearBarcode.h"
#include "label/BarcodeElement.h"
#include "label/DataBinding.h"
#include "label/JsonRead.h"

namespace vantik {

bool ReadBarcodeProps(KBarcodeProps& props, const Json::Value& element) {
    if (!ReadBarcodeKeys(props, element))
        return false;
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
    : KBoxedElement(kKindBarcode, !props.noprint, paper.dpi, props.x, props.y, props.width, props.height),
      m_nDesignModuleWidth(ToDesign(props.pixelWidth)),
      m_nDesignBarHeight(ToDesign(props.pixelHeight)),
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
      m_strTemplateText(props.text) {
    CutAtNul(m_strText);
    CutAtNul(m_strTemplateText);
}

std::unique_ptr<KBarcode> KBarcode::Create(const KPaperProps& paper, const KBarcodeProps& props) {
    // The module width is a dot count already; it is held to the same limit.
    if (!LengthsFit(paper.dpi, {props.x, props.y, props.width, props.height, props.pixelHeight}) ||
        !UnitsFit(props.pixelWidth / 10.0, props.pixelWidth))
        return nullptr;
    return std::make_unique<KBarcode>(paper, props);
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
    PathLib::PathData path;
    BarcodeSize size;
    if (canvas.Context() == nullptr || !BuildSymbol(path, size))
        return;
    DrawSymbolInBox(canvas, path, size, m_nXDots, m_nYDots, m_nWidthDots, m_nHeightDots, m_nOrient);
}

std::unique_ptr<platform::Bitmap> KBarcode::RenderBoxBitmap() const {
    PathLib::PathData path;
    BarcodeSize size;
    if (!BuildSymbol(path, size))
        return nullptr;
    return RenderSymbolInBox(path, size, m_nWidthDots, m_nHeightDots);
}

bool KBarcode::SymbolSize(BarcodeSize& size) const {
    PathLib::PathData path;
    return BuildSymbol(path, size);
}

}  // namespace vantik
