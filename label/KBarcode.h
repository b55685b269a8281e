// Linear barcode element: the symbol stretched into the element box, rotated
// about the box's top-left corner.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "label/KElement.h"
#include "label/KPaper.h"
#include "platform/Bitmap.h"

namespace PathLib {
class PathData;
}
struct BarcodeSize;

namespace vantik {

// Lengths in 0.01 mm, except pixelWidth (dots) and fontSize (a factor of the
// human-readable line's height); texts UTF-8.
struct KBarcodeProps {
    int type = kTypeBarcode;
    bool noprint = false;
    bool interpretation = false;
    bool above = false;
    bool autoGenDigit = true;
    bool asimage = false;
    bool customFont = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int pixelWidth = 3;
    int pixelHeight = 500;
    int orient = 0;
    int align = 1;
    int fontSize = 9;
    int wideRatio = 2;
    std::string codeType;
    std::string dataSource;
    std::string text;
};

// False when a required key is missing, of another type or out of range.
bool ReadBarcodeProps(KBarcodeProps& props, const Json::Value& element);

class KBarcode : public KBoxedElement {
public:
    KBarcode(const KPaperProps& paper, const KBarcodeProps& props);
    // Null when a length or the module width does not fit the element's units.
    static std::unique_ptr<KBarcode> Create(const KPaperProps& paper, const KBarcodeProps& props);

    void Draw(Canvas& canvas) const override;
    int Orient() const override { return m_nOrient; }

    // The symbol as Draw draws it, stretched into the element's box with its
    // bars and modules on whole dots, black on white, unrotated; null when
    // there is nothing to draw or the bitmap cannot be made.
    std::unique_ptr<platform::Bitmap> RenderBoxBitmap() const;
    // The natural size in dots of the symbol the element draws; false when it
    // draws none (a text its symbology refuses, an unknown type, no module).
    bool SymbolSize(BarcodeSize& size) const;

    int m_nDesignModuleWidth, m_nDesignBarHeight;
    int m_nModuleWidthDots, m_nBarHeightDots;
    int m_nFontSize;
    int m_nOrient;
    int m_nAlign;
    float m_fWideRatio;
    bool m_bInterpretation;
    bool m_bAbove;
    bool m_bAutoGenDigit;
    bool m_bAsImage;
    bool m_bCustomFont;
    std::string m_strDataSource;
    std::string m_strText;
    std::string m_strCodeType;
    std::string m_strTemplateText;

private:
    // The symbol in dots; false when there is none to draw.
    bool BuildSymbol(PathLib::PathData& path, BarcodeSize& size) const;
};

}  // namespace vantik
