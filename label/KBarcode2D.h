// Two-dimensional barcode element (QR Code, PDF417, Data Matrix): the symbol
// stretched into the element box, rotated about the box's top-left corner.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "label/DecodedImage.h"
#include "label/KElement.h"
#include "label/KPaper.h"
#include "platform/Bitmap.h"

namespace PathLib {
class PathData;
}
struct BarcodeSize;

namespace vantik {

// Lengths in 0.01 mm, module sizes in dots; texts UTF-8.
struct KBarcode2DProps {
    int type = kTypeBarcode2D;
    bool noprint = false;
    bool asimage = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int orient = 0;
    int pixelWidth = 3;
    int pixelHeight = 3;
    int correctLevel = 1;
    int version = 0;     // automatic
    int maskingno = -1;  // automatic
    int logo = -1;       // none
    std::string codeType;
    std::string dataSource;
    std::string text;
    std::string format;
};

// False when a required key is missing, of another type or out of range.
bool ReadBarcode2DProps(KBarcode2DProps& props, const Json::Value& element);

class KBarcode2D : public KBoxedElement {
public:
    KBarcode2D(const KPaperProps& paper, const KBarcode2DProps& props);
    // Null when a length or a module size does not fit the element's units.
    static std::unique_ptr<KBarcode2D> Create(const KPaperProps& paper, const KBarcode2DProps& props);

    void Draw(Canvas& canvas) const override;
    int Orient() const override { return m_nOrient; }

    // The symbol as Draw draws it, stretched into the element's box with its
    // bars and modules on whole dots, black on white, unrotated; null when
    // there is nothing to draw or the bitmap cannot be made.
    std::unique_ptr<platform::Bitmap> RenderBoxBitmap() const;
    // The size in dots of the symbol the element draws, at its module size;
    // false when it draws none (a text the symbology cannot hold, a version
    // too small for it, an unknown type).
    bool SymbolSize(BarcodeSize& size) const;
    // The columns and rows of modules of that symbol; false when it draws none.
    bool SymbolModules(int& columns, int& rows) const;

    int m_nDesignModuleWidth, m_nDesignModuleHeight;
    bool m_bAsImage;
    int m_nOrient;
    int m_nModuleWidthDots, m_nModuleHeightDots;
    int m_nCorrectLevel;
    int m_nVersion;
    int m_nMaskingNo;
    std::string m_strDataSource;
    std::string m_strFormat;
    std::string m_strText;
    std::string m_strCodeType;
    std::string m_strTemplateText;
    // A picture of the label context's map; neither drawn nor owned here.
    const DecodedImage* m_pLogo = nullptr;

private:
    bool BuildSymbol(PathLib::PathData& path, BarcodeSize& size, int moduleWidth, int moduleHeight) const;
    // The size BuildSymbol gives at these module sizes, without the path.
    bool MeasureSymbol(BarcodeSize& size, int moduleWidth, int moduleHeight) const;
};

}  // namespace vantik
