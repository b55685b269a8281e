// Linear barcode element: reading the template keys, units, the bitmap for
// the encoders (every module on whole dots) and the drawing into the element
// box, checked by decoding templates loaded from packages.
#include "label/KBarcode.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Canvas.h"
#include "graphics/LinearBarcode.h"
#include "label/BTLContext.h"
#include "label/DataBinding.h"
#include "support/BarcodeReader.h"
#include "support/ElementJson.h"
#include "support/ModuleRaster.h"
#include "support/TemplatePackage.h"

namespace {

using testsupport::ParseJson;
using testsupport::PaperAt;
using testsupport::WithMembers;

using vantik::KBarcode;
using vantik::KBarcodeProps;

// The base element with members replaced or added from `overrides` and the
// `removed` keys taken out.
Json::Value Element(const std::string& overrides, const std::vector<std::string>& removed = {}) {
    Json::Value element = ParseJson(
        R"({"type": 9, "x": 100, "y": 200, "width": 3000, "height": 1000, "pixelWidth": 2,
            "pixelHeight": 800, "text": "A1B2", "codeType": "Code 128"})");
    return WithMembers(element, overrides, removed);
}

testsupport::GreyImage Grey(const platform::Bitmap& bitmap, int quiet = 0) {
    return testsupport::BitmapToGrey(bitmap, quiet);
}

TEST(KBarcode, ReaderTakesRequiredKeysAndTheTemplatesOwnSpellings) {
    struct Case {
        const char* overrides;
        std::vector<std::string> removed;
        bool built;
        int orient = 0, align = 1, ratio = 2, fontSize = 9;
        bool customFont = false;
    };
    const Case cases[] = {
        {"", {}, true},
        {"", {"codeType"}, false},
        {"", {"y"}, false},
        {R"("codeType": "")", {}, false},
        {R"("text": "")", {}, false},
        {R"("pixelWidth": 0)", {}, false},
        {R"("pixelHeight": 0)", {}, false},
        {R"("width": 0)", {}, false},
        {R"("height": -5)", {}, false},
        {R"("x": 1.5)", {}, false},
        {R"("y": "200")", {}, false},
        {R"("text": 12)", {}, false},
        {R"("orient": 450)", {}, true, 450},
        {R"("orient": -90)", {}, true, 0},
        {R"("align": 3)", {}, true, 0, 3},
        {R"("align": 0)", {}, true, 0, 0},
        {R"("align": 4)", {}, true, 0, 1},
        {R"("codeType": "Code 39", "wideRaito": 3)", {}, true, 0, 1, 3},
        {R"("codeType": "Code 39 Extended", "wideRaito": 3)", {}, true, 0, 1, 3},
        {R"("codeType": "Code 39", "wideRaito": 4)", {}, true, 0, 1, 2},
        {R"("codeType": "Code 39", "wideRatio": 3)", {}, true, 0, 1, 2},
        {R"("codeType": "Interleaved 2 of 5", "wideRaito": 3)", {}, true, 0, 1, 2},
        {R"("curstomFont": true, "fontSize": 12)", {}, true, 0, 1, 2, 12, true},
        {R"("curstomFont": true, "fontSize": 6)", {}, true},
        {R"("curstomFont": true, "fontSize": 21)", {}, true},
        {R"("curstomFont": true)", {}, true},
        {R"("curstomFont": false, "fontSize": 12)", {}, true},
        {R"("fontSize": 12)", {}, true},
        {R"("customFont": true, "fontSize": 12)", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.overrides) + (c.removed.empty() ? "" : " without " + c.removed[0]));
        KBarcodeProps props;
        ASSERT_EQ(vantik::ReadBarcodeProps(props, Element(c.overrides, c.removed)), c.built);
        if (!c.built)
            continue;
        EXPECT_EQ(props.orient, c.orient);
        EXPECT_EQ(props.align, c.align);
        EXPECT_EQ(props.wideRatio, c.ratio);
        EXPECT_EQ(props.fontSize, c.fontSize);
        EXPECT_EQ(props.customFont, c.customFont);
    }
}

TEST(KBarcode, ConstructionConvertsLengthsButNotTheModuleWidth) {
    KBarcodeProps props;
    ASSERT_TRUE(vantik::ReadBarcodeProps(
        props, Element(R"("orient": 450, "noprint": true, "interpretation": true, "above": true,
                          "autoGenDigit": false, "asimage": true, "dataSource": "sku", "x": 1000, "pixelWidth": 3)")));
    auto element = KBarcode::Create(PaperAt(300), props);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetType(), vantik::kKindBarcode);
    EXPECT_FALSE(element->m_bPrintable);
    EXPECT_EQ(element->m_nOrient, 90);
    EXPECT_EQ(element->m_nXDots, 118);  // 10 mm at 300 dpi
    EXPECT_EQ(element->m_nDesignX, 100);
    EXPECT_EQ(element->m_nModuleWidthDots, 3);
    EXPECT_EQ(element->m_nDesignModuleWidth, 0);
    EXPECT_EQ(element->m_nBarHeightDots, 94);  // 8 mm
    EXPECT_EQ(element->m_nDesignBarHeight, 80);
    EXPECT_TRUE(element->m_bInterpretation && element->m_bAbove && element->m_bAsImage);
    EXPECT_FALSE(element->m_bAutoGenDigit);
    EXPECT_EQ(element->m_strDataSource, "sku");
    EXPECT_EQ(element->m_strTemplateText, "A1B2");

    vantik::RECT bounds;
    element->Offset(5, -7);
    element->GetBounds(bounds);
    EXPECT_EQ(bounds.left, 123);
    EXPECT_EQ(bounds.top, 24 - 7);
    EXPECT_EQ(bounds.right, 123 + 354);
    element->GetDesignBounds(bounds);
    EXPECT_EQ(bounds.left, 100);
    EXPECT_EQ(bounds.bottom, 20 + 100);

    props.width = 2000000000;  // beyond any dot range
    EXPECT_EQ(KBarcode::Create(PaperAt(300), props), nullptr);
}

// At one dot per module, in a box of the symbol's own size, the bitmap must
// hold exactly the symbol's bars, each pixel pure black or pure white, so a
// one-bit threshold keeps every module.
TEST(KBarcode, BitmapPutsEveryModuleOnWholeDots) {
    struct Case {
        const char* type;
        const char* text;
    };
    const Case cases[] = {
        {"Code 128", "A1B2"},      {"Code 39", "CODE39"},       {"EAN 13", "590123412345"},
        {"UPC A", "03600029145"}, {"Interleaved 2 of 5", "1234567"}, {"Codabar", "31117013206375"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PathLib::PathData path;
        BarcodeSize size;
        ASSERT_TRUE(DrawLinearBarcode(path, size, nullptr, c.type, c.text, 1, 30, 1, false, false, 2.0f));
        KBarcodeProps props;
        props.codeType = c.type;
        props.text = c.text;
        // A dot is ten template units at 254 dpi.
        props.width = static_cast<int>(size.width) * 10;
        props.height = static_cast<int>(size.height) * 10;
        props.pixelWidth = 1;
        props.pixelHeight = 300;  // 30 dots
        props.orient = 90;        // the bitmap is never rotated
        const KBarcode element(PaperAt(254), props);
        auto bitmap = element.RenderBoxBitmap();
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->Width(), static_cast<int>(size.width));
        ASSERT_EQ(bitmap->Height(), static_cast<int>(size.height));
        const auto expected = testsupport::RasterizeRects(path, bitmap->Width(), bitmap->Height(), 0);
        const auto actual = Grey(*bitmap);
        ASSERT_EQ(actual.pixels, expected.pixels);
    }
}

TEST(KBarcode, NothingToDrawGivesNoBitmapAndLeavesTheCanvasAlone) {
    struct Case {
        const char* type;
        const char* text;
        int pixelWidth;
        int pixelHeight;
    };
    const Case cases[] = {
        {"Code 128", "", 2, 300},           // empty text
        {"", "A1", 2, 300},                 // empty type
        {"Code 12", "A1", 2, 300},          // unknown type
        {"EAN 13", "ABC", 2, 300},          // text the symbology rejects
        {"Code 128", "A1", 0, 300},         // no module width
        {"Code 128", "A1", 2, 3},           // bar height below one dot
        {"Code 128", "A1B2C3D4", 100000, 300},  // wider than any bitmap, but drawn into the box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " \"" + c.text + "\" " + std::to_string(c.pixelWidth));
        KBarcodeProps props;
        props.codeType = c.type;
        props.text = c.text;
        props.width = props.height = 1000;
        props.pixelWidth = c.pixelWidth;
        props.pixelHeight = c.pixelHeight;
        const KBarcode element(PaperAt(254), props);
        // The picture exactly where the page draws the symbol, scaled into the box.
        EXPECT_EQ(element.RenderBoxBitmap() != nullptr, c.pixelWidth == 100000);
        if (c.pixelWidth == 100000)
            continue;
        const auto page = testsupport::DrawOnWhitePage(element, 200, 200);
        EXPECT_FALSE(testsupport::FindInk(Grey(*page)).any);
    }
}

// The symbol is stretched to the box in each direction, also into a box
// smaller than its natural size.
TEST(KBarcode, DrawingFillsTheElementBox) {
    for (int boxDots : {40, 300}) {
        SCOPED_TRACE(boxDots);
        KBarcodeProps props;
        props.codeType = "Code 128";
        props.text = "A1B2C3";  // 90 modules, 180 dots wide at 2 dots a module
        props.x = 200;
        props.y = 300;
        props.width = boxDots * 10;
        props.height = 250;
        props.pixelWidth = 2;
        const KBarcode element(PaperAt(254), props);
        cairo_status_t status = CAIRO_STATUS_SUCCESS;
        const auto page = testsupport::DrawOnWhitePage(element, 400, 100, &status);
        ASSERT_EQ(status, CAIRO_STATUS_SUCCESS);
        const auto ink = testsupport::FindInk(Grey(*page));
        ASSERT_TRUE(ink.any);
        // The canvas convention places the box one dot up and left.
        EXPECT_NEAR(ink.left, 19, 1);
        EXPECT_NEAR(ink.top, 29, 1);
        EXPECT_NEAR(ink.right - ink.left, boxDots, 2);
        EXPECT_NEAR(ink.bottom - ink.top, 25, 1);
    }
}

// A template package with a bound barcode: the record's value decodes back
// from the drawing in every orientation, and from the encoders' bitmap.
TEST(KBarcode, LoadedElementsDecodeToTheirBoundTextInEachOrientation) {
    struct Case {
        const char* type;
        const char* format;  // the reader's name
        const char* value;   // bound from the record
        const char* decoded;
        bool interpretation;
    };
    const Case cases[] = {
        {"Code 128", "Code128", "LBL-2026-07", "LBL-2026-07", false},
        {"EAN 13", "EAN-13", "400638133393", "4006381333931", true},
        {"Code 39", "Code39", "ITEM 42", "ITEM 42", true},
    };
    const Json::Value record = ParseJson(R"({"sku": "LBL-2026-07", "ean": "400638133393", "item": "ITEM 42"})");
    const char* keys[] = {"sku", "ean", "item"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Box twice the natural size of the bound symbol at 2 dots a module.
        PathLib::PathData path;
        BarcodeSize size;
        ASSERT_TRUE(DrawLinearBarcode(path, size, nullptr, c.type, c.value, 2, 60, 1, c.interpretation, false, 2.0f));
        const int boxWidth = static_cast<int>(size.width) * 2;
        const int boxHeight = static_cast<int>(size.height) * 2;
        for (int orient : {0, 90, 180, 270}) {
            SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(orient));
            const auto place = testsupport::PlaceTurned(boxWidth, boxHeight, orient, 40);
            const std::string json = std::string(R"({"type": 9, "codeType": ")") + c.type + R"(", "text": "0000",)" +
                                     R"("dataSource": ")" + keys[i] + R"(", "pixelWidth": 2, "pixelHeight": 600,)" +
                                     R"("interpretation": )" + (c.interpretation ? "true" : "false") +
                                     ", " + testsupport::PlacedBoxMembers(place, boxWidth, boxHeight, orient) + "}";
            const auto package = testsupport::MakeTemplatePackage(json, 254, 100, 100);
            vantik::BTLContext context;
            ASSERT_EQ(context.Load(package.data(), package.size()), 0);
            ASSERT_EQ(context.m_elements.size(), 1u);
            auto* element = dynamic_cast<KBarcode*>(context.m_elements[0].get());
            ASSERT_NE(element, nullptr);
            ASSERT_TRUE(vantik::JsonValueToText(record, element->m_strDataSource, element->m_strText));

            testsupport::BarcodeReadOptions options;
            options.format = c.format;
            options.validateCode39Check = std::string(c.format) == "Code39";
            const auto page = testsupport::DrawOnWhitePage(*element, place.pageWidth, place.pageHeight);
            auto read = testsupport::ReadBarcode(page->Scan0(), page->Width(), page->Height(), page->Stride(),
                                                 testsupport::PixelLayout::BGRA, options);
            ASSERT_TRUE(read.valid);
            EXPECT_EQ(read.bytes, c.decoded);

            auto bitmap = element->RenderBoxBitmap();
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->Width(), boxWidth);
            const auto grey = Grey(*bitmap, 40);
            read = testsupport::ReadBarcode(grey.pixels.data(), grey.width, grey.height, grey.width,
                                            testsupport::PixelLayout::Lum, options);
            ASSERT_TRUE(read.valid);
            EXPECT_EQ(read.bytes, c.decoded);
        }
    }
}

}  // namespace
