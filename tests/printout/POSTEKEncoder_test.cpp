// POSTEK output of whole labels: the form header and trailer, native
// commands with their positions on plain and turned pages, escaped ANSI text,
// the fallbacks to GW graphics, and graphics read back dot by dot and by a
// barcode reader. Labels are at 254 dpi (one dot is 10 template units)
// unless a case says otherwise.
#include "printout/POSTEKEncoder.h"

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

// A label of width x height template units (40 x 30 mm by default).
std::string Kiv(const std::string& elements, const std::string& paper = "", int images = 0, int dpi = 254,
                int width = 4000, int height = 3000) {
    return R"({"version": 1, "paper": {"width": )" + std::to_string(width) + R"(, "height": )" +
           std::to_string(height) + R"(, "dpi": )" + std::to_string(dpi) + R"(, "language": "POSTEK", "images": )" +
           std::to_string(images) + paper + R"(, "elements": [)" + elements + "]}}";
}

std::vector<uint8_t> Encode(const std::string& kiv, int copies = 1,
                            const std::map<int, std::vector<uint8_t>>& pictures = {}) {
    EXPECT_TRUE(testsupport::OpenEmbeddedFont());
    vantik::BTLContext context;
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv, pictures);
    EXPECT_EQ(context.Load(package.data(), package.size()), 0) << kiv;
    vantik::POSTEKEncoder encoder(&context.m_paper, copies);
    return testsupport::EncodeSingleLabel(context, encoder);
}

RawOutput Split(const std::vector<uint8_t>& out) {
    RawOutput split = testsupport::SplitRawOutput(out, "GW", "");
    EXPECT_TRUE(split.wellFormed);
    return split;
}

// The element lines between the six header lines and W, joined by CR LF.
std::string Body(const RawOutput& split) {
    const std::vector<std::string> lines = testsupport::CrLfLines(split.text);
    std::string body;
    for (size_t i = 6; i + 1 < lines.size(); ++i)
        body += (body.empty() ? "" : "\r\n") + lines[i];
    return body;
}

TEST(POSTEKEncoder, FormOpensWithThePageInDotsAndPrintsTheCopies) {
    struct Case {
        const char* what;
        int dpi;
        std::string paper;
        int copies;
        std::vector<std::string> lines;
    } const cases[] = {
        {"50 x 30 mm at 203 dpi", 203, "", 3, {"N", "q400", "Q240,24", "I8,G", "R0,0", "ZT", "W3"}},
        {"300 dpi: a gap of 35.43 dots", 300, "", 1, {"N", "q591", "Q354,35", "I8,G", "R0,0", "ZT", "W1"}},
        {"turned 90", 203, R"(, "rotate": 90)", 1, {"N", "q240", "Q400,24", "I8,G", "R0,0", "ZT", "W1"}},
        {"turned 180", 203, R"(, "rotate": 180)", 1, {"N", "q400", "Q240,24", "I8,G", "R0,0", "ZT", "W1"}},
        // 2 x 400 + 20 + 10 dots wide, 2 x 240 + 30 high.
        {"sheet", 203, R"(, "column": 2, "row": 2, "colspacing": 250, "left": 125, "rowspacing": 375)", 1,
         {"N", "q830", "Q510,24", "I8,G", "R0,0", "ZT", "W1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawOutput split = Split(Encode(Kiv("", c.paper, 0, c.dpi, 5000, 3000), c.copies));
        EXPECT_EQ(testsupport::CrLfLines(split.text), c.lines);
        EXPECT_EQ(split.text.substr(split.text.size() - 2), "\r\n");
    }
}

TEST(POSTEKEncoder, NativeCommandsCarryPositionsSizesAndEscapedText) {
    const std::string line = R"({"type": 1, "thickness": 30, )";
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
        // dot up and left of their points, from the dot before their start:
        // one 2 dots thick inks 3, the two it half covers.
        {"vertical line", "", R"({"type": 1, "x1": 500, "y1": 100, "x2": 500, "y2": 1100, "thickness": 20})",
         "LO48,9,3,101"},
        {"horizontal line", "", line + R"("x1": 1100, "y1": 200, "x2": 100, "y2": 200})", "LO9,18,101,3"},
        {"horizontal line on a page turned 90", R"(, "rotate": 90)",
         line + R"("x1": 100, "y1": 200, "x2": 1100, "y2": 200})", "LO279,9,3,101"},
        // The outline the page strokes along the edge a dot up and left of the box's dots.
        {"plain box", "", R"({"type": 3, "x": 100, "y": 100, "width": 1000, "height": 500, "thickness": 40})",
         "X7,7,4,111,61"},
        {"plain box on a page turned 270", R"(, "rotate": 270)",
         R"({"type": 3, "x": 100, "y": 100, "width": 1000, "height": 500, "thickness": 40})", "X7,289,4,61,393"},
        // Each line along the edge a dot up and left of the grid's, from its
        // start to its end, as the page strokes it.
        {"table grid without its empty cell", "",
         R"({"type": 5, "x": 100, "y": 200, "thickness": 20, "row": 2, "column": 2, "rows": [100, 200],
             "columns": [300, 400], "cells": [{"rowspan": 1, "colspan": 1, "empty": false},
             {"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false},
             {"rowspan": 1, "colspan": 1, "empty": true}]})",
         "LO9,18,70,2\r\nLO8,19,2,30\r\nLO9,28,30,2\r\nLO38,19,2,10\r\nLO39,28,40,2\r\n"
         "LO78,19,2,10\r\nLO9,48,30,2\r\nLO38,29,2,20"},
        // Texts and symbols start where the page lays them out: from the
        // corner of the dot up and left of the element's corner at (10, 20)
        // that the turn takes to its top left.
        {"quote and backslash escaped", "", text + R"("fontSize": 240, "text": "a\"b\\cd"})",
         "T9,19,0,a,1,1,N,\"a\\\"b\\\\cd\""},
        {"text 36 dots", "", text + R"("fontSize": 360, "text": "AB"})", "T9,19,0,a,2,2,N,\"AB\""},
        // In a box, on a label, that hold the line: 576 dots square.
        {"text 600 dots: magnification at most 24", R"(, "width": 8000, "height": 8000)",
         text + R"("fontSize": 6000, "text": "AB", "width": 6000, "height": 6000})",
         "T9,19,0,a,24,24,N,\"AB\""},
        {"Chinese text in the ANSI code page", "", text + R"("fontSize": 240, "text": "标签"})",
         "T9,19,0,a,1,1,N,\"\xB1\xEA\xC7\xA9\""},
        // The rotation field counts quarter turns clockwise, 0 to 3.
        {"text turned 270", "", text + R"("fontSize": 240, "text": "AB", "orient": 270, "y": 2200})",
         "T9,220,3,a,1,1,N,\"AB\""},
        {"text on a page turned 90", R"(, "rotate": 90)", text + R"("fontSize": 240, "text": "AB"})",
         "T281,9,1,a,1,1,N,\"AB\""},
        {"Code 39 wide ratio 3, with its check character", "",
         code + R"("text": "ABC", "codeType": "Code 39", "wideRaito": 3})", "B9,19,0,3,2,6,80,N,\"ABCX\""},
        // The line below the bars, about 12 modules high, within the box.
        {"Code 39 wide ratio 2, human-readable", "",
         code + R"("text": "ABC", "codeType": "Code 39", "interpretation": true, "height": 1100})", "B9,19,0,3,2,4,80,B,\"ABCX\""},
        {"Code 128 C", "", code + R"("text": "1234", "codeType": "Code 128 C"})", "B9,19,0,1C,2,2,80,N,\"1234\""},
        {"Interleaved 2 of 5 with its check digit", "", code + R"("text": "123", "codeType": "Interleaved 2 of 5"})",
         "B9,19,0,2,2,4,80,N,\"1236\""},
        {"EAN 13 turned 90", "",
         code + R"("text": "590123412345", "codeType": "EAN 13", "orient": 90, "x": 1500, "width": 2000})",
         "B150,19,1,E30,2,2,80,N,\"590123412345\""},
        {"Code 93 on a page turned 270", R"(, "rotate": 270)", code + R"("text": "A1B2", "codeType": "Code 93"})",
         "B19,391,3,9,2,2,80,N,\"A1B2\""},
        // with the start and stop characters and the wide bars the element draws
        {"Codabar", "", code + R"("text": "1234", "codeType": "Codabar"})", "B9,19,0,K,2,4,80,N,\"A1234B\""},
        {"QR Code", "", code2d + R"("codeType": "QR Code"})", "b9,19,QR,0,0,o0,r3,m4,g0,s0,\"HELLO\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawOutput split = Split(Encode(Kiv(c.element, c.paper)));
        EXPECT_TRUE(split.graphics.empty());
        EXPECT_EQ(Body(split), c.expected);
    }
}

TEST(POSTEKEncoder, WhatNoNativeCommandPrintsAsDrawnGoesOutAsOneGraphic) {
    const std::string code = R"({"type": 9, "x": 100, "y": 200, "width": 3000, "height": 1000, "pixelWidth": 2, )"
                             R"("pixelHeight": 800, )";
    struct Case {
        const char* what;
        std::string element;
        const char* head;
    } const cases[] = {
        // A symbol's or a text's picture starts a dot up and left of its
        // corner, where the page draws it.
        {"Code 39 full ASCII", code + R"("text": "ab", "codeType": "Code 39 Extended"})", "GW9,19,"},
        {"barcode drawn as an image", code + R"("text": "A1", "codeType": "Code 128", "asimage": true})", "GW9,19,"},
        {"multi-line text", R"({"type": 8, "autoSize": false, "x": 100, "y": 200, "width": 2000, "height": 500,
                               "fontSize": 240, "text": "AB"})", "GW9,19,"},
        {"QR Code of Chinese text", R"({"type": 10, "x": 100, "y": 200, "width": 2000, "height": 2000,
                                        "pixelWidth": 3, "pixelHeight": 3, "text": "标签", "codeType": "QR Code"})",
         "GW9,19,"},
        // No command draws dashes, and LS draws a slant of its own: a line
        // but a solid one across or down the page is the page's stroke,
        // through the middle of the dots a dot up and left of its points.
        {"dashed line", R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30, "style": 2})",
         "GW9,18,13,3,"},
        {"slanted line", R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 900, "thickness": 30})",
         "GW8,18,13,73,"},
        // A shape as the page draws it, a dot up and left of its corner with
        // half its outline round it.
        {"ellipse", R"({"type": 2, "x": 100, "y": 200, "width": 500, "height": 300, "thickness": 20})",
         "GW8,18,7,32,"},
        {"filled box", R"({"type": 3, "x": 100, "y": 200, "width": 500, "height": 300, "thickness": 20, "fill": 0})",
         "GW8,18,7,32,"},
        // The printer takes as many rows as its compaction needs, at most
        // the element's: another than the page's makes fewer.
        {"PDF417", R"({"type": 10, "x": 100, "y": 200, "width": 3000, "height": 1000, "pixelWidth": 3,
             "pixelHeight": 6, "text": "HELLO", "codeType": "PDF 417"})",
         "GW9,19,"},
        // Digits in a byte segment would take a larger version than in a
        // numeric one.
        {"QR Code of digits", R"({"type": 10, "x": 100, "y": 200, "width": 2000, "height": 2000,
             "pixelWidth": 3, "pixelHeight": 3, "text": "12345678901234567890", "codeType": "QR Code"})",
         "GW9,19,"},
        // No field pins a Data Matrix's rows and columns to the element's.
        {"Data Matrix", R"({"type": 10, "x": 100, "y": 200, "width": 2000, "height": 1000,
             "pixelWidth": 3, "pixelHeight": 3, "text": "HELLO", "codeType": "Data Matrix"})",
         "GW9,19,"},
        // The reference does not settle the turn of the two-dimensional codes.
        {"Data Matrix turned 90", R"({"type": 10, "x": 1500, "y": 200, "width": 2000, "height": 1000,
             "pixelWidth": 3, "pixelHeight": 6, "text": "HELLO", "codeType": "Data Matrix", "orient": 90})",
         "GW"},
        // The text command's reversed text would not cover the box the page colours.
        {"inverse text", R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 2000, "height": 500,
             "fontSize": 240, "text": "AB", "inverse": true, "inverseBounds": true})",
         "GW9,19,25,50,"},
        // The printer's line would run past the box the page cuts the text
        // to: 19 characters of 12 dots in a box of 200.
        {"text wider than its box", R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 2000,
             "height": 500, "fontSize": 240, "text": "LOT-2024-0001-BATCH"})",
         "GW9,19,"},
        // A character whose last byte in the code page is a backslash: a
        // printer reading the string byte by byte takes it for an escape.
        {"text of a character ending in a backslash", R"({"type": 7, "autoSize": false, "x": 100, "y": 200,
             "width": 2000, "height": 500, "fontSize": 240, "text": "A\u4e57B"})",
         "GW9,19,"},
        // A backslash makes the next character literal: no escape carries
        // CR or LF, and a GBK font holds no single byte 0x80, which the code
        // page makes of the euro sign.
        {"text with a line break", R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 2000,
             "height": 500, "fontSize": 240, "text": "a\r\nd"})",
         "GW9,19,"},
        {"Code 128 A with a line break", code + R"("text": "A\r\nB", "codeType": "Code 128 A"})", "GW9,19,"},
        {"text with the euro sign", R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 2000,
             "height": 500, "fontSize": 240, "text": "5\u20ac"})",
         "GW9,19,"},
        // The page lays the line out inside its box; the command starts it
        // at the corner.
        {"centred text", R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 2000, "height": 500,
             "fontSize": 240, "text": "AB", "alignHov": 1})",
         "GW9,19,"},
        {"right-aligned text", R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 2000, "height": 500,
             "fontSize": 240, "text": "AB", "alignHov": 2})",
         "GW9,19,"},
        // Cut to the label: 100 of its 200 dots.
        {"text partly off the label", R"({"type": 7, "autoSize": false, "x": 3000, "y": 200, "width": 2000,
             "height": 500, "fontSize": 240, "text": "AB", "inverse": true, "inverseBounds": true})",
         "GW299,19,13,50,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawOutput split = Split(Encode(Kiv(c.element)));
        ASSERT_EQ(split.graphics.size(), 1u);
        const std::string body = Body(split);
        EXPECT_EQ(body.rfind(c.head, 0), 0u) << body;
        EXPECT_EQ(body.find("\r\n"), std::string::npos) << body;
        EXPECT_FALSE(testsupport::BlackDots(split.graphics[0]).empty());
    }
}

TEST(POSTEKEncoder, GraphicRowsHoldThePictureOnEveryPageTurn) {
    // A 12 x 5 picture: black where (x + 2 y) % 3 is 0.
    const int w = 12, h = 5;
    std::vector<uint32_t> pixels;
    std::set<std::pair<int, int>> dark;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool black = (x + 2 * y) % 3 == 0;
            pixels.push_back(black ? 0x000000 : 0xFFFFFF);
            if (black)
                dark.insert({x, y});
        }
    }
    const std::map<int, std::vector<uint8_t>> pictures = {{1, testsupport::MakePng(w, h, pixels)}};
    const int pageWidth = 400, pageHeight = 300, left = 30, top = 7;
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        const std::string kiv = Kiv(R"({"type": 6, "x": 300, "y": 70, "width": 120, "height": 50, "src": 1})",
                                    R"(, "rotate": )" + std::to_string(rotate), 1);
        const RawOutput split = Split(Encode(kiv, 1, pictures));
        ASSERT_EQ(split.graphics.size(), 1u);
        std::set<std::pair<int, int>> expected;
        for (auto [x, y] : dark) {
            const int px = left + x, py = top + y;
            if (rotate == 90)
                expected.insert({pageHeight - 1 - py, px});
            else if (rotate == 180)
                expected.insert({pageWidth - 1 - px, pageHeight - 1 - py});
            else if (rotate == 270)
                expected.insert({py, pageWidth - 1 - px});
            else
                expected.insert({px, py});
        }
        EXPECT_EQ(testsupport::BlackDots(split.graphics[0]), expected);
        EXPECT_EQ(split.graphics[0].bytesPerRow, rotate == 90 || rotate == 270 ? 1 : 2);
    }
}

TEST(POSTEKEncoder, BarcodeGraphicsReadBackAsTheElementsData) {
    const RawOutput split = Split(Encode(Kiv(R"({"type": 9, "x": 100, "y": 200, "width": 3000, "height": 1000,
        "pixelWidth": 2, "pixelHeight": 800, "text": "ab+", "codeType": "Code 93 Extended"})", R"(, "rotate": 180)")));
    ASSERT_EQ(split.graphics.size(), 1u);
    const testsupport::GreyImage grey = testsupport::RawGraphicToGrey(split.graphics[0], 20);
    testsupport::BarcodeReadOptions options;
    options.format = "Code93";
    const auto read = testsupport::ReadBarcode(grey.pixels.data(), grey.width, grey.height, grey.width,
                                               testsupport::PixelLayout::Lum, options);
    ASSERT_TRUE(read.valid);
    EXPECT_EQ(read.text, "ab+");
}

TEST(POSTEKEncoder, ChosenByNameAndGivesTheSameBytesTwice) {
    ASSERT_TRUE(testsupport::OpenEmbeddedFont());
    std::string kiv = Kiv(R"({"type": 8, "autoSize": false, "x": 100, "y": 200, "width": 2000, "height": 500,
                              "fontSize": 240, "text": "标签打印"},
                             {"type": 7, "autoSize": false, "x": 100, "y": 1200, "width": 2000, "height": 500,
                              "fontSize": 240, "text": "T", "dataSource": "name"},
                             {"type": 2, "x": 100, "y": 1800, "width": 500, "height": 300, "thickness": 20})",
                          R"(, "rotate": 90)");
    kiv.replace(kiv.find("\"POSTEK\""), 8, "\"Postek\"");
    vantik::BTLContext context;
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv);
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
    std::vector<uint8_t> first, second;
    ASSERT_EQ(context.Encode(false, 2, R"({"name": "A"})", &first), 0);
    ASSERT_EQ(context.Encode(false, 2, R"({"name": "A"})", &second), 0);
    EXPECT_EQ(first, second);
    const RawOutput split = Split(first);
    EXPECT_EQ(split.graphics.size(), 2u);
    const std::vector<std::string> lines = testsupport::CrLfLines(split.text);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "N");
    EXPECT_EQ(lines[7], "T181,9,1,a,1,1,N,\"A\"");  // where the page lays it out, turned with the page
    EXPECT_EQ(lines[9], "W2");
}

}  // namespace
