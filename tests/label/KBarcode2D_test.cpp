// Two-dimensional barcode element: reading the template keys (QR settings
// only behind "correctLevel"), the bitmap for the encoders with every module
// on whole dots, the drawing into the element box, and templates loaded from
// packages that decode back to their bound text in each orientation.
#include "label/KBarcode2D.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/MatrixBarcode.h"
#include "label/BTLContext.h"
#include "label/DataBinding.h"
#include "support/BarcodeReader.h"
#include "support/ElementJson.h"
#include "support/Fixtures.h"
#include "support/ModuleRaster.h"
#include "support/TemplatePackage.h"

namespace {

using testsupport::ParseJson;
using testsupport::PaperAt;
using testsupport::WithMembers;

using vantik::KBarcode2D;
using vantik::KBarcode2DProps;

Json::Value Element(const std::string& overrides, const std::vector<std::string>& removed = {}) {
    Json::Value element = ParseJson(
        R"({"type": 10, "x": 100, "y": 200, "width": 2000, "height": 2000, "pixelWidth": 3,
            "pixelHeight": 3, "text": "HELLO", "codeType": "QR Code"})");
    return WithMembers(element, overrides, removed);
}

KBarcode2DProps Props(const char* type, const char* text, int moduleWidth, int moduleHeight) {
    KBarcode2DProps props;
    props.codeType = type;
    props.text = text;
    props.width = props.height = 1000;
    props.pixelWidth = moduleWidth;
    props.pixelHeight = moduleHeight;
    return props;
}

const char* ReaderName(const std::string& type) {
    return type == "QR Code" ? "QRCode" : type == "PDF 417" ? "PDF417" : "DataMatrix";
}

TEST(KBarcode2D, ReaderTakesRequiredKeysAndQrSettingsOnlyWithALevel) {
    struct Case {
        const char* overrides;
        std::vector<std::string> removed;
        bool built;
        int level = 1, version = 0, mask = -1, logo = -1, orient = 0;
    };
    const Case cases[] = {
        {"", {}, true},
        {"", {"pixelHeight"}, false},
        {"", {"codeType"}, false},
        {R"("text": "")", {}, false},
        {R"("codeType": "")", {}, false},
        {R"("pixelWidth": 0)", {}, false},
        {R"("height": 0)", {}, false},
        {R"("x": 2.0)", {}, false},
        {R"("correctLevel": 3, "version": 5, "maskingno": 2)", {}, true, 3, 5, 2},
        {R"("version": 5, "maskingno": 2)", {}, true},
        {R"("correctLevel": 4, "version": 5, "maskingno": 2)", {}, true, 1, 5, 2},
        {R"("correctLevel": 0, "version": 41, "maskingno": 8)", {}, true, 0, 0, -1},
        {R"("codeType": "PDF 417", "correctLevel": 3, "version": 5, "maskingno": 2)", {}, true},
        {R"("codeType": "Data Matrix", "correctLevel": 3, "version": 5)", {}, true},
        {R"("logo": 0)", {}, true},
        {R"("logo": 3)", {}, true, 1, 0, -1, 3},
        {R"("orient": 720)", {}, true, 1, 0, -1, -1, 720},
        {R"("orient": -90)", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.overrides) + (c.removed.empty() ? "" : " without " + c.removed[0]));
        KBarcode2DProps props;
        ASSERT_EQ(vantik::ReadBarcode2DProps(props, Element(c.overrides, c.removed)), c.built);
        if (!c.built)
            continue;
        EXPECT_EQ(props.correctLevel, c.level);
        EXPECT_EQ(props.version, c.version);
        EXPECT_EQ(props.maskingno, c.mask);
        EXPECT_EQ(props.logo, c.logo);
        EXPECT_EQ(props.orient, c.orient);
    }

    KBarcode2DProps props;
    ASSERT_TRUE(vantik::ReadBarcode2DProps(props, Element(R"("format": "No. {0}")")));
    EXPECT_EQ(props.format, "");
    ASSERT_TRUE(vantik::ReadBarcode2DProps(props, Element(R"("dataSource": "code", "format": "No. {0}")")));
    EXPECT_EQ(props.dataSource, "code");
    EXPECT_EQ(props.format, "No. {0}");
}

TEST(KBarcode2D, ConstructionKeepsModuleSizesInDots) {
    KBarcode2DProps props;
    ASSERT_TRUE(vantik::ReadBarcode2DProps(
        props, Element(R"("orient": 450, "pixelWidth": 15, "pixelHeight": 4, "noprint": true, "asimage": true)")));
    auto element = KBarcode2D::Create(PaperAt(203), props);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetType(), vantik::kKindBarcode2D);
    EXPECT_FALSE(element->m_bPrintable);
    EXPECT_TRUE(element->m_bAsImage);
    EXPECT_EQ(element->m_nOrient, 90);
    EXPECT_EQ(element->m_nModuleWidthDots, 15);
    EXPECT_EQ(element->m_nModuleHeightDots, 4);
    EXPECT_EQ(element->m_nDesignModuleWidth, 2);
    EXPECT_EQ(element->m_nDesignModuleHeight, 0);
    EXPECT_EQ(element->m_nWidthDots, 160);  // 20 mm at 203 dpi: 159.84
    EXPECT_EQ(element->m_nXDots, 8);
    EXPECT_EQ(element->m_pLogo, nullptr);
    vantik::RECT bounds;
    element->GetBounds(bounds);
    EXPECT_EQ(bounds.right, 8 + 160);
    element->GetDesignBounds(bounds);
    EXPECT_EQ(bounds.bottom, 20 + 200);

    props.pixelWidth = 1 << 30;
    EXPECT_EQ(KBarcode2D::Create(PaperAt(203), props), nullptr);
}

// At whole dots per module, in a box of the symbol's own size, the bitmap
// holds exactly the symbol's modules, each pixel pure black or white, so a
// one-bit threshold keeps every module.
TEST(KBarcode2D, BitmapPutsEveryModuleOnWholeDots) {
    struct Case {
        const char* type;
        int moduleWidth, moduleHeight;
    };
    const Case cases[] = {{"QR Code", 1, 1}, {"Data Matrix", 1, 1}, {"PDF 417", 1, 3}, {"QR Code", 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.moduleWidth) + "x" + std::to_string(c.moduleHeight));
        PathLib::PathData path;
        BarcodeSize size;
        ASSERT_TRUE(
            DrawMatrixBarcode(path, size, c.type, "Label 0042", c.moduleWidth, c.moduleHeight, 1, 0, false, -1));
        KBarcode2DProps props = Props(c.type, "Label 0042", c.moduleWidth, c.moduleHeight);
        // A dot is ten template units at 254 dpi.
        props.width = static_cast<int>(size.width) * 10;
        props.height = static_cast<int>(size.height) * 10;
        props.orient = 270;  // the bitmap is never rotated
        const KBarcode2D element(PaperAt(254), props);
        auto bitmap = element.RenderBoxBitmap();
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->Width(), static_cast<int>(size.width));
        ASSERT_EQ(bitmap->Height(), static_cast<int>(size.height));
        const auto expected = testsupport::RasterizeRects(path, bitmap->Width(), bitmap->Height(), 0);
        ASSERT_EQ(testsupport::BitmapToGrey(*bitmap, 0).pixels, expected.pixels);
    }
}

TEST(KBarcode2D, NothingToDrawGivesNoBitmap) {
    const std::string longText(100, 'x');
    struct Case {
        KBarcode2DProps props;
        const char* why;
    };
    KBarcode2DProps fixedVersion = Props("QR Code", longText.c_str(), 2, 2);
    fixedVersion.version = 1;  // never raised for a text that needs more
    const Case cases[] = {
        {Props("QR Code", "", 2, 2), "empty text"},
        {Props("", "A", 2, 2), "empty type"},
        {Props("Aztec", "A", 2, 2), "unknown type"},
        {fixedVersion, "version too small"},
        {Props("QR Code", "A", 20000, 20000), "larger than any bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const KBarcode2D element(PaperAt(254), c.props);
        // The picture exactly where the page draws the symbol, scaled into the box.
        EXPECT_EQ(element.RenderBoxBitmap() != nullptr, c.props.pixelWidth == 20000);
        const auto page = testsupport::DrawOnWhitePage(element, 150, 150);
        // The oversized modules are no matter for the drawing, which scales to the box.
        EXPECT_EQ(testsupport::FindInk(testsupport::BitmapToGrey(*page, 0)).any, c.props.pixelWidth == 20000);
    }
}

// Each direction is scaled on its own, also into a box smaller than the
// symbol's module count.
TEST(KBarcode2D, DrawingFillsTheElementBox) {
    struct Case {
        const char* type;
        int width, height;  // dots
    };
    const Case cases[] = {{"PDF 417", 240, 60}, {"QR Code", 12, 12}, {"Data Matrix", 90, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        KBarcode2DProps props = Props(c.type, "Label 0042", 3, 3);
        props.x = 200;
        props.y = 100;
        props.width = c.width * 10;
        props.height = c.height * 10;
        const KBarcode2D element(PaperAt(254), props);
        cairo_status_t status = CAIRO_STATUS_SUCCESS;
        const auto page = testsupport::DrawOnWhitePage(element, 300, 120, &status);
        ASSERT_EQ(status, CAIRO_STATUS_SUCCESS);
        const auto ink = testsupport::FindInk(testsupport::BitmapToGrey(*page, 0));
        ASSERT_TRUE(ink.any);
        EXPECT_NEAR(ink.left, 19, 1);
        EXPECT_NEAR(ink.top, 9, 1);
        EXPECT_NEAR(ink.right - ink.left, c.width, 2);
        EXPECT_NEAR(ink.bottom - ink.top, c.height, 2);
    }
}

TEST(KBarcode2D, LoadedElementsDecodeToTheirBoundTextInEachOrientation) {
    struct Case {
        const char* type;
        const char* binding;  // members added to the element
        std::string expected;
    };
    const Case cases[] = {
        {"QR Code", R"("dataSource": "code", "correctLevel": 2)", "LBL-2026-07"},
        {"Data Matrix", R"("dataSource": "code", "format": "No. {0} / {\"lot\"}")", "No. LBL-2026-07 / 17"},
        {"PDF 417", R"("dataSource": "name")", "标签 label"},
    };
    const Json::Value record = ParseJson(R"({"code": "LBL-2026-07", "lot": 17, "name": "标签 label"})");
    for (const Case& c : cases) {
        PathLib::PathData path;
        BarcodeSize size;
        ASSERT_TRUE(DrawMatrixBarcode(path, size, c.type, c.expected.c_str(), 1, 1, 2, 0, false, -1));
        // Four dots a module, three times as high for the stacked symbol.
        const int boxWidth = static_cast<int>(size.width) * 4;
        const int boxHeight = static_cast<int>(size.height) * (std::string(c.type) == "PDF 417" ? 12 : 4);
        for (int orient : {0, 90, 180, 270}) {
            SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(orient));
            const auto place = testsupport::PlaceTurned(boxWidth, boxHeight, orient, 30);
            const std::string json = std::string(R"({"type": 10, "codeType": ")") + c.type +
                                     R"(", "text": "template", "pixelWidth": 3, "pixelHeight": )" +
                                     (std::string(c.type) == "PDF 417" ? "9" : "3") + ", " + c.binding +
                                     ", " + testsupport::PlacedBoxMembers(place, boxWidth, boxHeight, orient) + "}";
            const auto package = testsupport::MakeTemplatePackage(json, 254, 100, 100);
            vantik::BTLContext context;
            ASSERT_EQ(context.Load(package.data(), package.size()), 0);
            ASSERT_EQ(context.m_elements.size(), 1u);
            auto* element = dynamic_cast<KBarcode2D*>(context.m_elements[0].get());
            ASSERT_NE(element, nullptr);
            if (element->m_strFormat.empty())
                ASSERT_TRUE(vantik::JsonValueToText(record, element->m_strDataSource, element->m_strText));
            else
                ASSERT_TRUE(vantik::SubstitutePlaceholders(element->m_strFormat, element->m_strDataSource, record,
                                                           element->m_strText));

            testsupport::BarcodeReadOptions options;
            options.format = ReaderName(c.type);
            const auto page = testsupport::DrawOnWhitePage(*element, place.pageWidth, place.pageHeight);
            auto read = testsupport::ReadBarcode(page->Scan0(), page->Width(), page->Height(), page->Stride(),
                                                 testsupport::PixelLayout::BGRA, options);
            ASSERT_TRUE(read.valid);
            EXPECT_EQ(read.text, c.expected);

            auto bitmap = element->RenderBoxBitmap();
            ASSERT_NE(bitmap, nullptr);
            const auto grey = testsupport::BitmapToGrey(*bitmap, 30);
            read = testsupport::ReadBarcode(grey.pixels.data(), grey.width, grey.height, grey.width,
                                            testsupport::PixelLayout::Lum, options);
            ASSERT_TRUE(read.valid);
            EXPECT_EQ(read.text, c.expected);
        }
    }
}

TEST(KBarcode2D, LogoPointsIntoThePackagePicturesWhenPresent) {
    const auto picture = testsupport::ReadFileBytes(testsupport::FixturePath("rgba_2x3.png"));
    ASSERT_FALSE(picture.empty());
    const std::string qr = R"({"type": 10, "x": 0, "y": 0, "width": 1000, "height": 1000, "pixelWidth": 3,
                               "pixelHeight": 3, "text": "A", "codeType": "QR Code", "logo": )";
    const auto package = testsupport::MakeTemplatePackage(qr + "1}," + qr + "2}," + qr + "0}", 254, 100, 60, {picture});
    vantik::BTLContext context;
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
    ASSERT_EQ(context.m_elements.size(), 3u);
    ASSERT_EQ(context.m_images.count(1), 1u);
    EXPECT_EQ(static_cast<KBarcode2D&>(*context.m_elements[0]).m_pLogo, context.m_images[1].get());
    EXPECT_EQ(static_cast<KBarcode2D&>(*context.m_elements[1]).m_pLogo, nullptr);
    EXPECT_EQ(static_cast<KBarcode2D&>(*context.m_elements[2]).m_pLogo, nullptr);
}

}  // namespace
