// Text elements: reading the template keys (some only under conditions),
// units, the bitmap for the encoders, and the drawing with background,
// inverse colours, clipping and rotation. Texts are Chinese, which every
// font the program may embed covers; checks look at geometry and ink, not at
// glyph shapes. Also: a template holding every element kind loads, binds a
// record and draws.
#include "label/KLabel.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/FontFace.h"
#include "label/BTLContext.h"
#include "label/DataBinding.h"
#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "support/ElementJson.h"
#include "support/EncodeLabel.h"
#include "support/Fixtures.h"
#include "support/TemplatePackage.h"

namespace {

using testsupport::ParseJson;
using testsupport::PaperAt;
using testsupport::WithMembers;

using vantik::KLabel;
using vantik::KLabelMultiLine;
using vantik::KLabelProps;
using vantik::KLabelSingleLine;

const char kText[] = "标签打印";

PathLib::FontFace* Font() {
    EXPECT_TRUE(testsupport::OpenEmbeddedFont());
    return &PathLib::g_FontFace;
}

Json::Value Element(int type, const std::string& overrides, const std::vector<std::string>& removed = {}) {
    Json::Value element = ParseJson(R"({"autoSize": false, "x": 100, "y": 200, "width": 3000, "height": 500,
                                    "fontSize": 400, "text": "标签"})");
    element["type"] = type;
    return WithMembers(element, overrides, removed);
}

// Element props in dots at 254 dpi (one dot is 0.1 mm).
KLabelProps Props(int type, int x, int y, int width, int height, int fontSize, const std::string& text) {
    KLabelProps props(type);
    props.x = x * 10;
    props.y = y * 10;
    props.width = width * 10;
    props.height = height * 10;
    props.fontSize = fontSize * 10;
    props.text = text;
    return props;
}

struct Page {
    std::unique_ptr<platform::Bitmap> bitmap;
    testsupport::GreyImage grey;
    testsupport::InkBox ink;
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
};

Page DrawOnPage(const vantik::KElement& element, int width, int height) {
    Page page;
    page.bitmap = testsupport::DrawOnWhitePage(element, width, height, &page.status);
    page.grey = testsupport::BitmapToGrey(*page.bitmap, 0);
    page.ink = testsupport::FindInk(page.grey);
    return page;
}

TEST(KLabel, ReadersTakeRequiredKeysAndConditionalOnes) {
    struct Case {
        int type;
        const char* overrides;
        std::vector<std::string> removed;
        bool built;
        int orient = 0, alignHov = 0, alignVer = 0;
        bool autoScale = false, inverseBounds = false;
        int color = 0, fill = -1;
        const char* format = "";
    };
    const Case cases[] = {
        {7, "", {}, true},
        {8, "", {}, true},
        {7, "", {"autoSize"}, false},
        {8, "", {"text"}, false},
        {7, R"("text": "")", {}, false},
        {7, R"("fontSize": 0)", {}, false},
        {8, R"("width": 0)", {}, false},
        {7, R"("height": -1)", {}, false},
        {7, R"("autoSize": 0)", {}, false},
        {7, R"("x": 1.0)", {}, false},
        {7, R"("orient": 450)", {}, true, 90},
        {7, R"("orient": 360)", {}, true, 0},
        {7, R"("orient": -90)", {}, true, 0},
        {7, R"("alignHov": 2, "autoScale": true)", {}, true, 0, 2, 0, true},
        {7, R"("alignHov": 2, "autoScale": true, "autoSize": true)", {}, true},
        {7, R"("alignHov": 3, "alignVer": 2)", {}, true},
        {8, R"("alignHov": 1, "alignVer": 2, "autoScale": true)", {}, true, 0, 1, 2},
        {8, R"("alignVer": 2, "autoSize": true)", {}, true},
        {7, R"("inverseBounds": true)", {}, true},
        {7, R"("inverse": true, "inverseBounds": true)", {}, true, 0, 0, 0, false, true},
        {7, R"("inverse": false, "inverseBounds": true)", {}, true},
        {7, R"("color": 0, "fill": 0)", {}, true, 0, 0, 0, false, false, 0, 0},
        {7, R"("color": 255, "fill": -1)", {}, true, 0, 0, 0, false, false, 255, -1},
        {7, R"("format": "No. {0}")", {}, true},
        {8, R"("dataSource": "", "format": "No. {0}")", {}, true},
        {8, R"("dataSource": "name", "format": "No. {0}")", {}, true, 0, 0, 0, false, false, 0, -1, "No. {0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.overrides +
                     (c.removed.empty() ? "" : " without " + c.removed[0]));
        KLabelProps props(c.type);
        const Json::Value element = Element(c.type, c.overrides, c.removed);
        const bool built =
            c.type == 7 ? vantik::ReadSingleLineProps(props, element) : vantik::ReadMultiLineProps(props, element);
        ASSERT_EQ(built, c.built);
        if (!c.built)
            continue;
        EXPECT_EQ(props.orient, c.orient);
        EXPECT_EQ(props.alignHov, c.alignHov);
        EXPECT_EQ(props.alignVer, c.alignVer);
        EXPECT_EQ(props.autoScale, c.autoScale);
        EXPECT_EQ(props.inverseBounds, c.inverseBounds);
        EXPECT_EQ(props.color, c.color);
        EXPECT_EQ(props.fill, c.fill);
        EXPECT_EQ(props.format, c.format);
    }
}

TEST(KLabel, ConstructionConvertsLengthsAndTheDefaultTextNeverDraws) {
    KLabelProps props(8);
    ASSERT_TRUE(vantik::ReadMultiLineProps(
        props, Element(8, R"("x": 1000, "fontSize": 423, "noprint": true, "bold": true, "asimage": true,
                             "dataSource": "name", "alignVer": 1)")));
    auto element = KLabelMultiLine::Create(PaperAt(300), props, Font());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetType(), vantik::kKindMultiLineText);
    EXPECT_FALSE(element->m_bPrintable);
    EXPECT_TRUE(element->m_bBold && element->m_bAsImage);
    EXPECT_EQ(element->m_nXDots, 118);
    EXPECT_EQ(element->m_nDesignX, 100);
    EXPECT_EQ(element->m_nFontSizeDots, 50);  // 4.23 mm at 300 dpi: 49.96
    EXPECT_EQ(element->m_nDesignFontSize, 42);
    EXPECT_EQ(element->m_nAlignVer, 1);
    EXPECT_EQ(element->m_strTemplateText, "标签");
    vantik::RECT bounds;
    element->Offset(-18, 2);
    element->GetBounds(bounds);
    EXPECT_EQ(bounds.left, 100);
    EXPECT_EQ(bounds.bottom, 24 + 2 + 59);
    element->GetDesignBounds(bounds);
    EXPECT_EQ(bounds.right, 100 + 300);

    props.fontSize = 2000000000;
    EXPECT_EQ(KLabelMultiLine::Create(PaperAt(300), props, Font()), nullptr);

    const KLabelSingleLine standard;
    EXPECT_EQ(standard.GetType(), vantik::kKindSingleLineText);
    EXPECT_EQ(standard.m_strText, "Tavro");
    EXPECT_EQ(standard.m_nWidthDots, 54);
    EXPECT_EQ(standard.m_nFontSizeDots, 14);
    vantik::POINT origin;
    EXPECT_EQ(standard.BuildTextPath(origin), nullptr);
    EXPECT_FALSE(DrawOnPage(standard, 100, 50).ink.any);
}

TEST(KLabel, BitmapIsTheLaidOutBox) {
    struct Case {
        int type;
        bool autoSize;
        int width, height;  // expected, dots; 0: wider than the font size, not the box
    };
    const Case cases[] = {
        {7, false, 300, 40},  // a single line is as high as its font size
        {8, false, 300, 120},
        {7, true, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.autoSize ? " auto" : ""));
        KLabelProps props = Props(c.type, 10, 10, 300, 120, 40, kText);
        props.autoSize = c.autoSize;
        props.orient = 90;  // the turn does not reach the bitmap
        props.color = 0x0000FF;  // nor the colour of a text without a background
        std::unique_ptr<KLabel> element;
        if (c.type == 7)
            element = KLabelSingleLine::Create(PaperAt(254), props, Font());
        else
            element = KLabelMultiLine::Create(PaperAt(254), props, Font());
        vantik::POINT origin;
        auto bitmap = element->BuildTextPath(origin);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->Height(), c.height);
        if (c.width > 0)
            EXPECT_EQ(bitmap->Width(), c.width);
        else
            EXPECT_GT(bitmap->Width(), 40 * 3);
        const auto grey = testsupport::BitmapToGrey(*bitmap, 0);
        const auto ink = testsupport::FindInk(grey);
        ASSERT_TRUE(ink.any);
        EXPECT_EQ(*std::min_element(grey.pixels.begin(), grey.pixels.end()), 0);  // black, not the text colour

        element->m_strText.clear();
        EXPECT_EQ(element->BuildTextPath(origin), nullptr);
        element->m_strText = kText;
        element->m_pFont = nullptr;
        EXPECT_EQ(element->BuildTextPath(origin), nullptr);
    }
}

// A printer's text command starts its line at the element's corner: the
// element tells where the page's drawing of its text starts there, a short
// text in a far wider and higher box at every alignment. A single line has
// no vertical alignment and stays at the top.
TEST(KLabel, LineStartsAtCornerWhereThePageDrawsItThere) {
    const int x = 60, y = 50;
    for (int type : {7, 8})
        for (int hor = 0; hor < 3; ++hor)
            for (int ver = 0; ver < 3; ++ver) {
                SCOPED_TRACE(std::to_string(type) + " aligned " + std::to_string(hor) + " across, " +
                             std::to_string(ver) + " down");
                KLabelProps props = Props(type, x, y, 300, 120, 40, "标签");
                props.alignHov = hor;
                props.alignVer = ver;
                std::unique_ptr<KLabel> element;
                if (type == 7)
                    element = KLabelSingleLine::Create(PaperAt(254), props, Font());
                else
                    element = KLabelMultiLine::Create(PaperAt(254), props, Font());
                ASSERT_NE(element, nullptr);
                // The page puts the element's box at x - 1, y - 1.
                const Page page = DrawOnPage(*element, 600, 300);
                ASSERT_TRUE(page.ink.any);
                const bool atCorner = page.ink.left - (x - 1) < 10 && page.ink.top - (y - 1) < 10;
                EXPECT_EQ(element->LineStartsAtCorner(), atCorner)
                    << "the page's ink starts at (" << page.ink.left - (x - 1) << "," << page.ink.top - (y - 1)
                    << ") in the box";
                EXPECT_EQ(atCorner, hor == 0 && (type == 7 || ver == 0));
            }
}

// A text with a background goes to the encoders as the page shows it: its
// bitmap is the element's box drawn as on the page (an auto-sized text's
// reaches as far as its text), whatever the sort of background.
TEST(KLabel, BitmapWithABackgroundIsWhatThePageShows) {
    const int x = 60, y = 50, w = 80, h = 30;
    struct Case {
        const char* what;
        bool autoSize = false, inverse = false, inverseBounds = false;
        int fill = -1;
        int width, height;
    };
    const Case cases[] = {
        {"inverse box", false, true, true, -1, w, h},
        {"inverse text bounds", false, true, false, -1, w, h},
        {"inverse with a grey fill", false, true, true, 0xC0C0C0, w, h},
        {"auto-sized inverse", true, true, false, -1, 0, h},
        {"black fill under black text", false, false, false, 0, w, h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KLabelProps props = Props(7, x, y, w, h, 24, "标签打印");
        props.autoSize = c.autoSize;
        props.inverse = c.inverse;
        props.inverseBounds = c.inverseBounds;
        props.fill = c.fill;
        auto element = KLabelSingleLine::Create(PaperAt(254), props, Font());
        EXPECT_TRUE(element->HasBackground());
        vantik::POINT origin;
        const auto bitmap = element->BuildTextPath(origin);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(origin.x, 0);
        EXPECT_EQ(origin.y, 0);
        if (c.width > 0)
            EXPECT_EQ(bitmap->Width(), c.width);
        else
            EXPECT_GT(bitmap->Width(), w);  // the text runs past the box
        EXPECT_EQ(bitmap->Height(), c.height);
        // The page puts the element's box at x - 1, y - 1.
        const Page page = DrawOnPage(*element, 300, 160);
        const auto grey = testsupport::BitmapToGrey(*bitmap, 0);
        int differ = 0;
        for (int py = 0; py < grey.height; ++py)
            for (int px = 0; px < grey.width; ++px)
                differ += grey.pixels[static_cast<size_t>(py) * grey.width + px] !=
                          page.grey.pixels[static_cast<size_t>(y - 1 + py) * page.grey.width + x - 1 + px];
        EXPECT_EQ(differ, 0);
    }
    // A white fill shows nothing: the plain bitmap, black text only.
    KLabelProps props = Props(7, x, y, w, h, 24, "标签打印");
    props.fill = 0xFFFFFF;
    EXPECT_FALSE(KLabelSingleLine::Create(PaperAt(254), props, Font())->HasBackground());
}

// The encoders print a text from its bitmap alone: it must hold every dot
// the page draws of the text and nothing the page cuts off, placed at its
// origin from the element's corner. Glyphs reach below the font size
// (descenders) and may reach above or left of the box; a text that is not
// auto-sized is cut to its box.
TEST(KLabel, BitmapHoldsWhatThePageDrawsOfTheText) {
    const int x = 60, y = 50;
    struct Case {
        const char* what;
        int type;
        bool autoSize;
        int width, height, fontSize;
        const char* text;
    };
    const Case cases[] = {
        {"descenders in a box taller than the font", 7, false, 400, 100, 60, "Bgjpqy"},
        {"descenders of an auto-sized line", 7, true, 100, 60, 60, "jBgjpqy"},
        {"a box lower than the font cuts the glyphs", 7, false, 400, 40, 60, "Bgjpqy"},
        {"descenders of the last of auto-sized lines", 8, true, 100, 60, 50, "By\ngjq"},
        {"descenders of lines in their box", 8, false, 300, 150, 50, "By gjq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KLabelProps props = Props(c.type, x, y, c.width, c.height, c.fontSize, c.text);
        props.autoSize = c.autoSize;
        std::unique_ptr<KLabel> element;
        if (c.type == 7)
            element = KLabelSingleLine::Create(PaperAt(254), props, Font());
        else
            element = KLabelMultiLine::Create(PaperAt(254), props, Font());
        ASSERT_NE(element, nullptr);
        vantik::POINT origin;
        const auto bitmap = element->BuildTextPath(origin);
        ASSERT_NE(bitmap, nullptr);
        // The page puts the element's box at x - 1, y - 1.
        const Page page = DrawOnPage(*element, 600, 300);
        ASSERT_TRUE(page.ink.any);
        const auto grey = testsupport::BitmapToGrey(*bitmap, 0);
        const int left = x - 1 + origin.x, top = y - 1 + origin.y;
        int missing = 0, extra = 0;
        for (int py = 0; py < page.grey.height; ++py)
            for (int px = 0; px < page.grey.width; ++px) {
                const int bx = px - left, by = py - top;
                const bool inside = bx >= 0 && by >= 0 && bx < grey.width && by < grey.height;
                const int shown = page.grey.pixels[static_cast<size_t>(py) * page.grey.width + px];
                const int held = inside ? grey.pixels[static_cast<size_t>(by) * grey.width + bx] : 255;
                missing += shown < held;
                extra += held < shown;
            }
        EXPECT_EQ(missing, 0) << "dots the page draws and the bitmap lacks; the page's ink (" << page.ink.left << ","
                              << page.ink.top << ")-(" << page.ink.right << "," << page.ink.bottom
                              << "), the bitmap at (" << left << "," << top << ") " << grey.width << " x "
                              << grey.height;
        EXPECT_EQ(extra, 0) << "dots the bitmap holds that the page does not draw";
    }
}

TEST(KLabel, DrawingClipsColoursAndTurns) {
    const int x = 60, y = 50, w = 80, h = 30;
    struct Case {
        const char* what;
        bool autoSize = false, inverse = false, inverseBounds = false;
        int orient = 0, fill = -1;
        // Expected ink box on the page (right and bottom exclusive); -1: check only that it is inside.
        int left = -1, top = -1, right = -1, bottom = -1;
    };
    // The element's box covers pixels x - 1 .. x - 1 + w by the canvas convention.
    const Case cases[] = {
        {"clipped to its box"},
        {"auto size runs past the box", true},
        {"inverse box", false, true, true, 0, -1, x - 1, y - 1, x - 1 + w, y - 1 + h},
        // The text beyond the box is white on white.
        {"auto-sized inverse colours the box", true, true, false, 0, -1, x - 1, y - 1, x - 1 + w, y - 1 + h},
        {"black fill is a background", false, false, false, 0, 0},
        {"turned by 90", false, false, false, 90, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KLabelProps props = Props(7, x, y, w, h, 24, "标签打印标签打印");  // wider than the box
        props.autoSize = c.autoSize;
        props.inverse = c.inverse;
        props.inverseBounds = c.inverseBounds;
        props.orient = c.orient;
        props.fill = c.fill;
        auto element = KLabelSingleLine::Create(PaperAt(254), props, Font());
        const Page page = DrawOnPage(*element, 300, 160);
        ASSERT_EQ(page.status, CAIRO_STATUS_SUCCESS);
        ASSERT_TRUE(page.ink.any);
        if (c.left >= 0) {
            EXPECT_EQ(page.ink.left, c.left);
            EXPECT_EQ(page.ink.top, c.top);
        }
        if (c.right >= 0) {
            EXPECT_EQ(page.ink.right, c.right);
            EXPECT_EQ(page.ink.bottom, c.bottom);
        }
        if (c.orient == 90) {
            // Turned clockwise about the top-left corner: the box now lies left of x and below y.
            EXPECT_LE(page.ink.right, x);
            EXPECT_GE(page.ink.left, x - 1 - h);
            EXPECT_GE(page.ink.top, y - 1);
            EXPECT_LE(page.ink.bottom, y - 1 + w);
        } else if (c.autoSize && !c.inverse) {
            EXPECT_GT(page.ink.right, x - 1 + w + 40);
        } else {
            EXPECT_GE(page.ink.left, x - 1);
            EXPECT_GE(page.ink.top, y - 1);
            EXPECT_LE(page.ink.right, x - 1 + w);
            EXPECT_LE(page.ink.bottom, y - 1 + h);
        }
        if (c.inverse) {
            // White text on the text colour: some of the coloured box stays white.
            int white = 0;
            for (int py = y + 2; py < y + 20; ++py)
                for (int px = x + 2; px < x + w - 4; ++px)
                    white += page.grey.pixels[static_cast<size_t>(py) * page.grey.width + px] == 255;
            EXPECT_GT(white, 20);
        }
    }
}

TEST(KLabel, InverseWithoutInverseBoundsColoursOnlyTheText) {
    // A short text left-aligned in a wide box.
    KLabelProps props = Props(7, 20, 20, 250, 40, 30, "标签");
    props.inverse = true;
    auto element = KLabelSingleLine::Create(PaperAt(254), props, Font());
    const Page textOnly = DrawOnPage(*element, 300, 100);
    element->m_bInverseBounds = true;
    const Page wholeBox = DrawOnPage(*element, 300, 100);
    ASSERT_TRUE(textOnly.ink.any && wholeBox.ink.any);
    EXPECT_EQ(wholeBox.ink.right - wholeBox.ink.left, 250);
    EXPECT_LT(textOnly.ink.right - textOnly.ink.left, 120);
}

TEST(KLabel, TextColourIsRedGreenBlueFromTheLowByte) {
    KLabelProps props = Props(7, 10, 10, 200, 80, 80, "标");
    props.color = 0xFF0000;  // blue
    auto element = KLabelSingleLine::Create(PaperAt(254), props, Font());
    const Page page = DrawOnPage(*element, 240, 120);
    ASSERT_TRUE(page.ink.any);
    bool pureBlue = false;
    for (int py = 0; py < page.bitmap->Height() && !pureBlue; ++py)
        for (int px = 0; px < page.bitmap->Width() && !pureBlue; ++px) {
            uint32_t argb = 0;
            page.bitmap->GetPixel(px, py, argb);
            pureBlue = (argb & 0xFFFFFF) == 0x0000FF;
        }
    EXPECT_TRUE(pureBlue);
}

// Every element kind of a template loads, takes a record and draws.
TEST(KLabel, TemplateWithEveryElementKindLoadsBindsAndDraws) {
    Font();
    const auto picture = testsupport::ReadFileBytes(testsupport::FixturePath("rgba_2x3.png"));
    ASSERT_FALSE(picture.empty());
    const std::string elements = R"(
        {"type": 1, "x1": 100, "y1": 100, "x2": 3000, "y2": 100, "thickness": 30},
        {"type": 2, "x": 100, "y": 200, "width": 800, "height": 500, "thickness": 20},
        {"type": 3, "x": 1000, "y": 200, "width": 800, "height": 500, "thickness": 20, "fill": 0},
        {"type": 4, "x": 2000, "y": 200, "width": 800, "height": 500, "thickness": 20},
        {"type": 5, "x": 100, "y": 800, "row": 1, "column": 2, "thickness": 20, "rows": [400],
         "columns": [500, 500], "cells": [{"rowspan": 1, "colspan": 1, "empty": false},
                                          {"rowspan": 1, "colspan": 1, "empty": false}]},
        {"type": 6, "x": 1200, "y": 800, "width": 400, "height": 400, "src": 1},
        {"type": 7, "autoSize": false, "x": 100, "y": 1300, "width": 3000, "height": 400, "fontSize": 350,
         "text": "模板", "dataSource": "name", "format": "品名 {0}"},
        {"type": 8, "autoSize": false, "x": 100, "y": 1800, "width": 1500, "height": 900, "fontSize": 300,
         "text": "模板", "dataSource": "note"},
        {"type": 9, "x": 100, "y": 2800, "width": 3000, "height": 800, "pixelWidth": 2, "pixelHeight": 600,
         "text": "0000", "codeType": "Code 128", "dataSource": "sku"},
        {"type": 10, "x": 3300, "y": 200, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
         "text": "0000", "codeType": "QR Code", "dataSource": "sku", "logo": 1},
        {"type": 11, "x": 3300, "y": 1400, "width": 800, "height": 800,
         "data": {"width": 10.0, "height": 10.0, "points": [{"type": 0, "x": 0.0, "y": 0.0},
                  {"type": 1, "x": 10.0, "y": 0.0}, {"type": 1, "x": 5.0, "y": 10.0}, {"type": 4}]}},
        {"type": 12, "x": 0, "y": 0, "width": 100, "height": 100}
    )";
    const auto package = testsupport::MakeTemplatePackage(elements, 254, 50, 40, {picture});
    vantik::BTLContext context;
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
    std::vector<int> kinds;
    for (const auto& element : context.m_elements)
        kinds.push_back(element->GetType());
    ASSERT_EQ(kinds, (std::vector<int>{1, 5, 6, 10, 7, 2, 3, 4, 8, 9, 11}));

    const Json::Value record = ParseJson(R"({"name": "茶叶", "note": "产地 福建", "sku": "A-1029"})");
    for (const auto& element : context.m_elements) {
        if (auto* text = dynamic_cast<KLabel*>(element.get())) {
            ASSERT_TRUE(text->m_strFormat.empty()
                            ? vantik::JsonValueToText(record, text->m_strDataSource, text->m_strText)
                            : vantik::SubstitutePlaceholders(text->m_strFormat, text->m_strDataSource, record,
                                                             text->m_strText));
        } else if (auto* barcode = dynamic_cast<vantik::KBarcode*>(element.get())) {
            ASSERT_TRUE(vantik::JsonValueToText(record, barcode->m_strDataSource, barcode->m_strText));
        } else if (auto* code = dynamic_cast<vantik::KBarcode2D*>(element.get())) {
            ASSERT_TRUE(vantik::JsonValueToText(record, code->m_strDataSource, code->m_strText));
            EXPECT_NE(code->m_pLogo, nullptr);
        }
    }
    auto* single = dynamic_cast<KLabelSingleLine*>(context.m_elements[6].get());
    auto* multi = dynamic_cast<KLabelMultiLine*>(context.m_elements[7].get());
    ASSERT_TRUE(single != nullptr && multi != nullptr);
    EXPECT_EQ(single->m_strText, "品名 茶叶");
    EXPECT_EQ(multi->m_strText, "产地 福建");

    for (const auto& element : context.m_elements) {
        SCOPED_TRACE(element->GetType());
        const Page page = DrawOnPage(*element, 500, 400);
        ASSERT_EQ(page.status, CAIRO_STATUS_SUCCESS);
        EXPECT_TRUE(page.ink.any);
    }
}

}  // namespace
