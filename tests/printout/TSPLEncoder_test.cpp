// TSPL output of whole labels: the header and trailer, native commands with
// their positions on plain and turned pages, ANSI text, the fallbacks to
// BITMAP graphics, and graphics read back dot by dot and by a barcode reader.
// Labels are at 254 dpi, so one dot is 0.1 mm (10 template units).
#include "printout/TSPLEncoder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "label/BTLContext.h"
#include "support/BarcodeReader.h"
#include "support/EncodeLabel.h"
#include "support/LabelPackage.h"
#include "support/RawGraphics.h"

namespace {

using testsupport::RawOutput;

// A 40 x 30 mm label (400 x 300 dots) with the given paper members and elements.
std::string Kiv(const std::string& elements, const std::string& paper = "", int images = 0, int width = 4000,
                int height = 3000) {
    return R"({"version": 1, "paper": {"width": )" + std::to_string(width) + R"(, "height": )" +
           std::to_string(height) + R"(, "dpi": 254, "language": "TSPL", "images": )" + std::to_string(images) + paper +
           R"(, "elements": [)" + elements + "]}}";
}

std::vector<uint8_t> Encode(const std::string& kiv, int copies = 1,
                            const std::map<int, std::vector<uint8_t>>& pictures = {}) {
    EXPECT_TRUE(testsupport::OpenEmbeddedFont());
    vantik::BTLContext context;
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv, pictures);
    EXPECT_EQ(context.Load(package.data(), package.size()), 0) << kiv;
    vantik::TSPLEncoder encoder(&context.m_paper, copies);
    return testsupport::EncodeSingleLabel(context, encoder);
}

RawOutput Split(const std::vector<uint8_t>& out) {
    RawOutput split = testsupport::SplitRawOutput(out, "BITMAP ", "1,");
    EXPECT_TRUE(split.wellFormed);
    return split;
}

// The element lines between the six header lines and PRINT, joined by CR LF.
std::string Body(const RawOutput& split) {
    const std::vector<std::string> lines = testsupport::CrLfLines(split.text);
    std::string body;
    for (size_t i = 6; i + 1 < lines.size(); ++i)
        body += (body.empty() ? "" : "\r\n") + lines[i];
    return body;
}

TEST(TSPLEncoder, HeaderGivesThePageInMillimetresAndTrailerTheCopies) {
    struct Case {
        const char* what;
        int width, height;
        std::string paper;
        int copies;
        const char* size;
        const char* print;
    } const cases[] = {
        {"plain", 10000, 15000, "", 1, "SIZE 100 mm,150 mm", "PRINT 1,1"},
        {"turned 90", 10000, 15000, R"(, "rotate": 90)", 2, "SIZE 150 mm,100 mm", "PRINT 2,1"},
        {"turned 270", 10000, 15000, R"(, "rotate": 270)", 1, "SIZE 150 mm,100 mm", "PRINT 1,1"},
        {"turned 180", 10000, 15000, R"(, "rotate": 180)", 1, "SIZE 100 mm,150 mm", "PRINT 1,1"},
        // Sizes that are no whole number of millimetres keep their hundredths,
        // so that the printer feeds the paper's length to the dot.
        {"half a millimetre", 10050, 15000, "", 1, "SIZE 100.5 mm,150 mm", "PRINT 1,1"},
        {"2.25 x 1.25 inches", 5715, 3175, "", 1, "SIZE 57.15 mm,31.75 mm", "PRINT 1,1"},
        {"2.25 x 1.25 inches turned 90", 5715, 3175, R"(, "rotate": 90)", 1, "SIZE 31.75 mm,57.15 mm", "PRINT 1,1"},
        // 3 x 25.4 + 2 x 1.27 + 0.03 mm wide, 0.05 + 2 x 30 + 1 mm high.
        {"sheet in hundredths", 2540, 3000,
         R"(, "column": 3, "row": 2, "colspacing": 127, "right": 3, "top": 5, "rowspacing": 100)", 1,
         "SIZE 78.77 mm,61.05 mm", "PRINT 1,1"},
        // 10 + 2 x 40 + 2.5 + 1.5 mm wide, 2 + 30 + 3 mm high.
        {"sheet with margins", 4000, 3000,
         R"(, "column": 2, "colspacing": 250, "left": 1000, "right": 150, "top": 200, "bottom": 300)", 7,
         "SIZE 94 mm,35 mm", "PRINT 7,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawOutput split = Split(Encode(Kiv("", c.paper, 0, c.width, c.height), c.copies));
        const std::vector<std::string> lines = testsupport::CrLfLines(split.text);
        const std::vector<std::string> expected = {c.size,        "GAP 3 mm,0 mm", "SPEED 4", "DENSITY 8",
                                                   "DIRECTION 1", "CLS",           c.print};
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(split.text.substr(split.text.size() - 2), "\r\n");
    }
}

TEST(TSPLEncoder, NativeCommandsCarryPositionsSizesAndText) {
    const std::string text = R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 2000, "height": 500, )";
    const std::string code = R"({"type": 9, "x": 100, "y": 200, "width": 3000, "height": 1000, "pixelWidth": 2, )"
                             R"("pixelHeight": 800, )";
    const std::string code2d = R"({"type": 10, "x": 100, "y": 200, "width": 2000, "height": 1000, "pixelWidth": 3, )"
                               R"("pixelHeight": 6, "text": "HELLO", )";
    struct Case {
        const char* what;
        std::string paper;
        std::string element;
        std::string expected;
    } const cases[] = {
        // Lines as the page strokes them, through the middle of the dots a
        // dot up and left of their points, from the dot before their start.
        {"horizontal line", "", R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30})",
         "BAR 9,18,101,3"},
        {"vertical line", "", R"({"type": 1, "x1": 100, "y1": 200, "x2": 100, "y2": 1200, "thickness": 30})",
         "BAR 8,19,3,101"},
        {"horizontal line on a page turned 90", R"(, "rotate": 90)",
         R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30})", "BAR 279,9,3,101"},
        {"line cut at the label's edge", "",
         R"({"type": 1, "x1": 3000, "y1": 200, "x2": 5000, "y2": 200, "thickness": 30})", "BAR 299,18,101,3"},
        // The outline the page strokes along the edge a dot up and left of the box's dots.
        {"plain box", "", R"({"type": 3, "x": 100, "y": 100, "width": 1000, "height": 500, "thickness": 40})",
         "BOX 7,7,111,61,4"},
        {"plain box on a page turned 180", R"(, "rotate": 180)",
         R"({"type": 3, "x": 100, "y": 100, "width": 1000, "height": 500, "thickness": 40})", "BOX 289,239,393,293,4"},
        // Each line along the edge a dot up and left of the grid's, from its
        // start to its end, as the page strokes it.
        {"table grid without its empty cell", "",
         R"({"type": 5, "x": 100, "y": 200, "thickness": 20, "row": 2, "column": 2, "rows": [100, 200],
             "columns": [300, 400], "cells": [{"rowspan": 1, "colspan": 1, "empty": false},
             {"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false},
             {"rowspan": 1, "colspan": 1, "empty": true}]})",
         "BAR 9,18,70,2\r\nBAR 8,19,2,30\r\nBAR 9,28,30,2\r\nBAR 38,19,2,10\r\nBAR 39,28,40,2\r\n"
         "BAR 78,19,2,10\r\nBAR 9,48,30,2\r\nBAR 38,29,2,20"},
        // Texts and symbols start where the page lays them out: from the
        // corner of the dot up and left of the element's corner at (10, 20)
        // that the turn takes to its top left.
        {"text 14 dots", "", text + R"("fontSize": 140, "text": "AB"})", "TEXT 9,19,\"TSS24.BF2\",0,1,1,\"AB\""},
        {"text 30 dots", "", text + R"("fontSize": 300, "text": "AB"})", "TEXT 9,19,\"TSS24.BF2\",0,1,1,\"AB\""},
        {"text 36 dots", "", text + R"("fontSize": 360, "text": "AB"})", "TEXT 9,19,\"TSS24.BF2\",0,2,2,\"AB\""},
        // In a box that holds the line, 72 dots high.
        {"text 60 dots", "", text + R"("fontSize": 600, "text": "AB", "height": 800})",
         "TEXT 9,19,\"TSS24.BF2\",0,3,3,\"AB\""},
        {"quote escaped, backslash kept", "", text + R"("fontSize": 240, "text": "a\"b\\c"})",
         "TEXT 9,19,\"TSS24.BF2\",0,1,1,\"a\\[\"]b\\c\""},
        {"Chinese text in the ANSI code page", "", text + R"("fontSize": 240, "text": "标签"})",
         "TEXT 9,19,\"TSS24.BF2\",0,1,1,\"\xB1\xEA\xC7\xA9\""},
        {"text turned 90", "", text + R"("fontSize": 240, "text": "AB", "orient": 90, "x": 1000})",
         "TEXT 100,19,\"TSS24.BF2\",90,1,1,\"AB\""},
        {"text on a page turned 90", R"(, "rotate": 90)", text + R"("fontSize": 240, "text": "AB"})",
         "TEXT 281,9,\"TSS24.BF2\",90,1,1,\"AB\""},
        {"Code 39 wide ratio 3, with its check character", "",
         code + R"("text": "ABC", "codeType": "Code 39", "wideRaito": 3})",
         "BARCODE 9,19,\"39\",80,0,0,2,6,\"ABCX\""},
        {"Code 39 wide ratio 2", "", code + R"("text": "ABC", "codeType": "Code 39", "wideRaito": 2})",
         "BARCODE 9,19,\"39\",80,0,0,2,4,\"ABCX\""},
        {"Code 128 is plain Code 128", "", code + R"("text": "A1B2", "codeType": "Code 128"})",
         "BARCODE 9,19,\"128\",80,0,0,2,2,\"A1B2\""},
        // The line below the bars, about 12 modules high, within the box.
        {"EAN 13 with the text right-aligned", "",
         code + R"("text": "590123412345", "codeType": "EAN 13", "interpretation": true, "align": 2,)"
                R"( "height": 1100})",
         "BARCODE 9,19,\"EAN13\",80,3,0,2,2,\"590123412345\""},
        // with the start and stop characters and the wide bars the element draws
        {"Codabar turned 180", "",
         code + R"("text": "1234", "codeType": "Codabar", "orient": 180, "x": 3500, "y": 1500})",
         "BARCODE 350,150,\"CODA\",80,0,180,2,4,\"A1234B\""},
        {"barcode on a page turned 270", R"(, "rotate": 270)", code + R"("text": "A1B2", "codeType": "Code 93"})",
         "BARCODE 19,391,\"93\",80,0,270,2,2,\"A1B2\""},
        {"QR Code", "", code2d + R"("codeType": "QR Code"})", "QRCODE 9,19,M,3,A,0,\"HELLO\""},
        {"QR Code turned 90", "", code2d + R"("codeType": "QR Code", "orient": 90, "x": 1500})",
         "QRCODE 150,19,M,3,A,90,\"HELLO\""},
        {"Data Matrix in the element's area", "", code2d + R"("codeType": "Data Matrix"})",
         "DMATRIX 9,19,200,100,x3,12,12,\"HELLO\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawOutput split = Split(Encode(Kiv(c.element, c.paper)));
        EXPECT_TRUE(split.graphics.empty());
        EXPECT_EQ(Body(split), c.expected);
    }
}

TEST(TSPLEncoder, WhatNoNativeCommandPrintsAsDrawnGoesOutAsOneBitmap) {
    const std::string text = R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 2000, "height": 500, )"
                             R"("fontSize": 240, )";
    const std::string code = R"({"type": 9, "x": 100, "y": 200, "width": 3000, "height": 1000, "pixelWidth": 2, )"
                             R"("pixelHeight": 800, )";
    const std::string code2d = R"({"type": 10, "x": 100, "y": 200, "width": 2000, "height": 2000, "pixelWidth": 3, )"
                               R"("pixelHeight": 3, )";
    struct Case {
        const char* what;
        std::string element;
        const char* head;  // the command up to its row bytes
    } const cases[] = {
        // A text's picture starts a dot up and left of its corner, where the
        // page lays its lines out.
        {"multi-line text", R"({"type": 8, "autoSize": false, "x": 100, "y": 200, "width": 2000, "height": 500,
                               "fontSize": 240, "text": "AB"})", "BITMAP 9,19,"},
        {"text turned 45", text + R"("text": "AB", "orient": 45})", "BITMAP "},
        {"text drawn as an image", text + R"("text": "AB", "asimage": true})", "BITMAP 9,19,"},
        {"text outside the code page", text + R"("text": "A\u00e9\u0e01"})", "BITMAP 9,19,"},
        {"text with a line break", text + R"("text": "A\nB"})", "BITMAP 9,19,"},
        // The code page makes the euro sign a byte no GBK font holds.
        {"text with the euro sign", text + R"("text": "5\u20ac"})", "BITMAP 9,19,"},
        // Escapes of the form of \["] other than it are read on some
        // firmware and not on other; a character's code page bytes may end
        // in a backslash before a bracket too.
        {"text holding such an escape", text + R"("text": "A\\[R]B"})", "BITMAP 9,19,"},
        {"text whose bytes hold one", text + R"("text": "\u4e57[L]"})", "BITMAP 9,19,"},
        // A symbol's picture starts a dot up and left of its corner, where the page draws it.
        {"Code 128 holding one", code + R"("text": "A\\[L]", "codeType": "Code 128"})", "BITMAP 9,19,"},
        // The printer's line would run past the box the page cuts the text
        // to: 19 characters of 12 dots in a box of 200, or a 24-dot font in
        // a box of 20.
        {"text wider than its box", text + R"("text": "LOT-2024-0001-BATCH"})", "BITMAP 9,19,"},
        {"text higher than its box", text + R"("text": "AB", "height": 200})", "BITMAP 9,19,"},
        // The page lays the line out inside its box; the command starts it
        // at the corner.
        {"centred text", text + R"("text": "AB", "alignHov": 1})", "BITMAP 9,19,"},
        {"right-aligned text", text + R"("text": "AB", "alignHov": 2})", "BITMAP 9,19,"},
        // A symbol's picture starts a dot up and left of its corner, where the page draws it.
        {"Code 128 A", code + R"("text": "A1B2", "codeType": "Code 128 A"})", "BITMAP 9,19,"},
        {"Code 39 full ASCII", code + R"("text": "ab", "codeType": "Code 39 Extended"})", "BITMAP 9,19,"},
        {"barcode right-aligned human-readable beyond the three fields",
         code + R"("text": "A1B2", "codeType": "Code 128", "interpretation": true, "align": 3})", "BITMAP 9,19,"},
        {"QR Code of Chinese text", code2d + R"("text": "标签", "codeType": "QR Code"})", "BITMAP 9,19,"},
        // Digits in a byte segment would take a larger version than in a
        // numeric one.
        {"QR Code of digits", code2d + R"("text": "12345678901234567890", "codeType": "QR Code"})", "BITMAP 9,19,"},
        // The printer takes as many rows as its compaction needs, at most
        // the element's: another than the page's makes fewer.
        {"PDF417", code2d + R"("text": "HELLO", "codeType": "PDF 417", "width": 3000, "height": 1000,)"
                             R"( "pixelHeight": 6})",
         "BITMAP 9,19,"},
        {"Data Matrix turned 90", code2d + R"("text": "HELLO", "codeType": "Data Matrix", "orient": 90})",
         "BITMAP "},
        // A rectangular symbol: 8 x 32 and 12 x 26 modules.
        {"Data Matrix of 8 rows", code2d + R"("text": "AAAAAAAAAA", "codeType": "Data Matrix"})", "BITMAP 9,19,"},
        {"Data Matrix of 12 rows", code2d + R"("text": "AAAAAAAAAAAAAA", "codeType": "Data Matrix"})",
         "BITMAP 9,19,"},
        // A shape as the page draws it, a dot up and left of its corner with
        // half its outline round it.
        {"ellipse", R"({"type": 2, "x": 100, "y": 200, "width": 500, "height": 300, "thickness": 20})",
         "BITMAP 8,18,7,32,1,"},
        // The outline reaches past the box: 2 dots above it at the top
        // vertex's butt ends, 3 left of it at the mitre of the left one.
        {"diamond", R"({"type": 4, "x": 100, "y": 200, "width": 500, "height": 300, "thickness": 20})",
         "BITMAP 7,18,7,33,1,"},
        {"rounded box", R"({"type": 3, "x": 100, "y": 200, "width": 500, "height": 300, "thickness": 20,
                           "corner": 50})", "BITMAP 8,18,7,32,1,"},
        {"dashed horizontal line, length by thickness",
         R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30, "style": 2})",
         "BITMAP 9,18,13,3,1,"},
        // The text command prints no background; the page shows the box black.
        {"inverse text", text + R"("text": "AB", "inverse": true, "inverseBounds": true})", "BITMAP 9,19,25,50,1,"},
        // Partly off the label: cut to its 100 dots on it.
        {"text partly off the label", text + R"("text": "AB", "inverse": true, "inverseBounds": true, "x": 3000})",
         "BITMAP 299,19,13,50,1,"},
        {"barcode partly off the label", code + R"("text": "A1B2", "codeType": "Code 128", "x": -500})",
         "BITMAP 0,19,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawOutput split = Split(Encode(Kiv(c.element)));
        ASSERT_EQ(split.graphics.size(), 1u);
        const std::string body = Body(split);
        EXPECT_EQ(body.rfind(c.head, 0), 0u) << body;
        EXPECT_EQ(body.find("\r\n"), std::string::npos) << body;  // nothing but the graphic
        EXPECT_FALSE(testsupport::BlackDots(split.graphics[0]).empty());
    }
}

TEST(TSPLEncoder, BitmapRowsHoldThePictureOnEveryPageTurn) {
    // A 16 x 8 picture: black where (x / 2 + y) is odd, and a black first column.
    const int w = 16, h = 8;
    std::vector<uint32_t> pixels;
    std::set<std::pair<int, int>> dark;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool black = x == 0 || (x / 2 + y) % 2 == 1;
            pixels.push_back(black ? 0x000000 : 0xFFFFFF);
            if (black)
                dark.insert({x, y});
        }
    }
    const std::map<int, std::vector<uint8_t>> pictures = {{1, testsupport::MakePng(w, h, pixels)}};
    const int pageWidth = 400, pageHeight = 300, left = 10, top = 20;
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        const std::string kiv = Kiv(R"({"type": 6, "x": 100, "y": 200, "width": 160, "height": 80, "src": 1})",
                                    R"(, "rotate": )" + std::to_string(rotate), 1);
        const RawOutput split = Split(Encode(kiv, 1, pictures));
        ASSERT_EQ(split.graphics.size(), 1u);
        // Each dot of the picture where the turned page puts it.
        std::set<std::pair<int, int>> expected;
        for (auto [x, y] : dark) {
            const int px = left + x, py = top + y;
            switch (rotate) {
            case 90:
                expected.insert({pageHeight - 1 - py, px});
                break;
            case 180:
                expected.insert({pageWidth - 1 - px, pageHeight - 1 - py});
                break;
            case 270:
                expected.insert({py, pageWidth - 1 - px});
                break;
            default:
                expected.insert({px, py});
            }
        }
        EXPECT_EQ(testsupport::BlackDots(split.graphics[0]), expected);
        const bool sideways = rotate == 90 || rotate == 270;
        EXPECT_EQ(split.graphics[0].bytesPerRow, sideways ? 1 : 2);  // whole bytes of the width, not the stride
        EXPECT_EQ(split.graphics[0].rows, sideways ? w : h);
    }
}

TEST(TSPLEncoder, PathKeepsItsPlaceInItsSpace) {
    // The right half of a 10 x 10 space, in a 100 x 100 dot box at (50, 60).
    const std::string path =
        R"({"type": 11, "x": 500, "y": 600, "width": 1000, "height": 1000, "data": {"width": 10.0, "height": 10.0,)"
        R"( "points": [{"type": 0, "x": 5.0, "y": 0.0}, {"type": 1, "x": 10.0, "y": 0.0},)"
        R"( {"type": 1, "x": 10.0, "y": 10.0}, {"type": 1, "x": 5.0, "y": 10.0}, {"type": 4}]}})";
    const RawOutput split = Split(Encode(Kiv(path)));
    ASSERT_EQ(split.graphics.size(), 1u);
    const std::set<std::pair<int, int>> dots = testsupport::BlackDots(split.graphics[0]);
    // Away from the edges: the path's half-dot shift is in its own units.
    for (int y : {2, 50, 88}) {
        EXPECT_FALSE(dots.count({50 + 10, 60 + y})) << y;
        EXPECT_FALSE(dots.count({50 + 40, 60 + y})) << y;
        EXPECT_TRUE(dots.count({50 + 60, 60 + y})) << y;
        EXPECT_TRUE(dots.count({50 + 88, 60 + y})) << y;
    }
}

TEST(TSPLEncoder, BarcodeBitmapsReadBackAsTheElementsData) {
    struct Case {
        const char* what;
        std::string element;
        const char* format;
        const char* text;
    } const cases[] = {
        {"Code 128 A", R"({"type": 9, "x": 100, "y": 200, "width": 3000, "height": 1000, "pixelWidth": 2,
                           "pixelHeight": 800, "text": "A1B2", "codeType": "Code 128 A"})", "Code128", "A1B2"},
        {"QR Code of UTF-8 text", R"({"type": 10, "x": 100, "y": 200, "width": 2000, "height": 2000,
                                      "pixelWidth": 4, "pixelHeight": 4, "text": "标签", "codeType": "QR Code"})",
         "QRCode", "标签"},
        {"QR Code drawn as an image", R"({"type": 10, "x": 100, "y": 200, "width": 2000, "height": 2000,
                                         "pixelWidth": 4, "pixelHeight": 4, "text": "HELLO", "codeType": "QR Code",
                                         "asimage": true})", "QRCode", "HELLO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawOutput split = Split(Encode(Kiv(c.element, R"(, "rotate": 90)")));
        ASSERT_EQ(split.graphics.size(), 1u);
        const testsupport::GreyImage grey = testsupport::RawGraphicToGrey(split.graphics[0], 20);
        testsupport::BarcodeReadOptions options;
        options.format = c.format;
        const auto read = testsupport::ReadBarcode(grey.pixels.data(), grey.width, grey.height, grey.width,
                                                   testsupport::PixelLayout::Lum, options);
        ASSERT_TRUE(read.valid);
        EXPECT_EQ(read.text, c.text);
    }
}

TEST(TSPLEncoder, SameLabelGivesTheSameBytes) {
    const std::string elements =
        R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 900, "thickness": 30},
           {"type": 2, "x": 100, "y": 200, "width": 500, "height": 300, "thickness": 20, "fill": 0},
           {"type": 8, "autoSize": false, "x": 100, "y": 1200, "width": 2000, "height": 500, "fontSize": 240,
            "text": "标签打印"},
           {"type": 7, "autoSize": false, "x": 100, "y": 1800, "width": 2000, "height": 500, "fontSize": 240,
            "text": "标签"},
           {"type": 10, "x": 2500, "y": 200, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
            "text": "HELLO", "codeType": "Data Matrix", "orient": 90})";
    const std::vector<uint8_t> first = Encode(Kiv(elements, R"(, "rotate": 90)"), 2);
    const std::vector<uint8_t> second = Encode(Kiv(elements, R"(, "rotate": 90)"), 2);
    EXPECT_EQ(first, second);
    const RawOutput split = Split(first);
    EXPECT_EQ(split.graphics.size(), 4u);  // slanted line, ellipse, multi-line text, turned Data Matrix
    EXPECT_NE(split.text.find("TEXT "), std::string::npos);
}

}  // namespace

namespace {

TEST(TSPLEncoder, ChosenByNameAndFillsTheCellsOfASheet) {
    ASSERT_TRUE(testsupport::OpenEmbeddedFont());
    // Two columns of 40 mm with a 5 mm gap; the text is bound per record.
    std::string kiv = Kiv(R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 2000, "height": 500,
                              "fontSize": 240, "text": "T", "dataSource": "name"})",
                          R"(, "column": 2, "colspacing": 500)");
    kiv.replace(kiv.find("\"TSPL\""), 6, "\"tspl\"");
    vantik::BTLContext context;
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv);
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
    std::vector<uint8_t> out;
    ASSERT_EQ(context.Encode(false, 2, R"([{"name": "A"}, {"name": "B\""}])", &out), 0);
    const RawOutput split = Split(out);
    const std::vector<std::string> expected = {
        "SIZE 85 mm,30 mm", "GAP 3 mm,0 mm", "SPEED 4", "DENSITY 8", "DIRECTION 1", "CLS",
        "TEXT 9,19,\"TSS24.BF2\",0,1,1,\"A\"", "TEXT 459,19,\"TSS24.BF2\",0,1,1,\"B\\[\"]\"", "PRINT 2,1"};
    EXPECT_EQ(testsupport::CrLfLines(split.text), expected);
}

}  // namespace
