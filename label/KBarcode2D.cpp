#include "label/KBarcode2D.h"

#include <algorithm>

#include "graphics/Canvas.h"
#include "graphics/MatrixBarcode.h"
#include "label/BarcodeElement.h"
#include "label/DataBinding.h"
#include "label/JsonRead.h"

namespace vantik {

bool ReadBarcode2DProps(KBarcode2DProps& props, const Json::Value& element) {
    if (!ReadBarcodeKeys(props, element))
        return false;
    ReadOptionalNoPrint(element, props.noprint);
    ReadJsonBool(element, "asimage", props.asimage);
    ReadOptionalInt(element, "logo", 1, props.logo);
    // Kept unreduced here; the element reduces it.
    ReadOptionalInt(element, "orient", 1, props.orient);
    // The QR settings count only when the level is given.
    int value = 0;
    if (props.codeType == "QR Code" && JsonMember(element, "correctLevel") != nullptr) {
        if (ReadJsonInt(element, "correctLevel", value) && value >= 0 && value <= 3)
            props.correctLevel = value;
        if (ReadJsonInt(element, "version", value) && value >= 0 && value <= 40)
            props.version = value;
        if (ReadJsonInt(element, "maskingno", value) && value >= 0 && value <= 7)
            props.maskingno = value;
    }
    if (ReadJsonString(element, "dataSource", props.dataSource) && !props.dataSource.empty())
        ReadJsonString(element, "format", props.format);
    return true;
}

KBarcode2D::KBarcode2D(const KPaperProps& paper, const KBarcode2DProps& props)
    : KBoxedElement(kKindBarcode2D, !props.noprint, paper.dpi, props.x, props.y, props.width, props.height),
      m_nDesignModuleWidth(ToDesign(props.pixelWidth)),
      m_nDesignModuleHeight(ToDesign(props.pixelHeight)),
      m_bAsImage(props.asimage),
      m_nOrient(props.orient % 360),
      m_nModuleWidthDots(props.pixelWidth),
      m_nModuleHeightDots(props.pixelHeight),
      m_nCorrectLevel(props.correctLevel),
      m_nVersion(props.version),
      m_nMaskingNo(props.maskingno),
      m_strDataSource(props.dataSource),
      m_strFormat(props.format),
      m_strText(props.text),
      m_strCodeType(props.codeType),
      m_strTemplateText(props.text) {
    CutAtNul(m_strText);
    CutAtNul(m_strTemplateText);
}

std::unique_ptr<KBarcode2D> KBarcode2D::Create(const KPaperProps& paper, const KBarcode2DProps& props) {
    // The module sizes are dot counts already; they are held to the same limit.
    if (!LengthsFit(paper.dpi, {props.x, props.y, props.width, props.height}) ||
        !UnitsFit(props.pixelWidth / 10.0, props.pixelWidth) || !UnitsFit(props.pixelHeight / 10.0, props.pixelHeight))
        return nullptr;
    return std::make_unique<KBarcode2D>(paper, props);
}

bool KBarcode2D::BuildSymbol(PathLib::PathData& path, BarcodeSize& size, int moduleWidth, int moduleHeight) const {
    if (m_strText.empty() || m_strCodeType.empty())
        return false;
    // The version stays as given: a text too long for it is not drawn.
    if (!DrawMatrixBarcode(path, size, m_strCodeType.c_str(), m_strText.c_str(), moduleWidth, moduleHeight,
                           m_nCorrectLevel, m_nVersion, false, m_nMaskingNo))
        return false;
    return size.width > 0 && size.height > 0 && !path.Empty();
}

void KBarcode2D::Draw(Canvas& canvas) const {
    PathLib::PathData path;
    BarcodeSize size;
    if (canvas.Context() == nullptr || !BuildSymbol(path, size, 1, 1))
        return;
    DrawSymbolInBox(canvas, path, size, m_nXDots, m_nYDots, m_nWidthDots, m_nHeightDots, m_nOrient);
}

std::unique_ptr<platform::Bitmap> KBarcode2D::RenderBoxBitmap() const {
    PathLib::PathData path;
    BarcodeSize size;
    if (!BuildSymbol(path, size, 1, 1))
        return nullptr;
    return RenderSymbolInBox(path, size, m_nWidthDots, m_nHeightDots);
}

bool KBarcode2D::MeasureSymbol(BarcodeSize& size, int moduleWidth, int moduleHeight) const {
    // As BuildSymbol decides, without the modules' path.
    BarcodeSize measured;
    if (m_strText.empty() || m_strCodeType.empty() ||
        !MatrixBarcodeSize(measured, m_strCodeType.c_str(), m_strText.c_str(), moduleWidth, moduleHeight,
                           m_nCorrectLevel, m_nVersion, false, m_nMaskingNo) ||
        !(measured.width > 0 && measured.height > 0))
        return false;
    size = measured;
    return true;
}

bool KBarcode2D::SymbolSize(BarcodeSize& size) const {
    return MeasureSymbol(size, std::max(m_nModuleWidthDots, 1), std::max(m_nModuleHeightDots, 1));
}

bool KBarcode2D::SymbolModules(int& columns, int& rows) const {
    BarcodeSize size;
    if (!MeasureSymbol(size, 1, 1))
        return false;
    columns = static_cast<int>(size.width);
    rows = static_cast<int>(size.height);
    return true;
}

}  // namespace vantik
