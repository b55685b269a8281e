#include "printout/ZPLEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "label/BTLContext.h"
#include "label/DecodedImage.h"
#include "label/KBarcode.h"
#include "label/KPaper.h"
#include "support/BarcodeReader.h"
#include "support/Base64.h"
#include "support/EncodeLabel.h"
#include "support/Fixtures.h"
#include "support/LabelPackage.h"
#include "support/RebuiltPage.h"
#include "support/TempDir.h"
#include "support/ZplGraphic.h"
#include "support/ZplRender.h"

using namespace vantik;
using testsupport::DecodeZplGraphic;
using testsupport::RenderZpl;
using testsupport::ZplGraphic;
using testsupport::ZplGraphicDot;

namespace {

// A template with a 400 x 240 dot paper at 254 dpi (one dot is 10 units), so
// element values in dots are the template values divided by 10.
std::string Kiv(const std::string& elements, const std::string& paperExtra = "", int dpi = 254, int width = 4000,
                int height = 2400) {
    return R"({"version": 1, "paper": {"width": )" + std::to_string(width) + R"(, "height": )" +
           std::to_string(height) + R"(, "dpi": )" + std::to_string(dpi) + R"(, "language": "ZPL")" + paperExtra +
           R"(, "elements": [)" + elements + "]}}";
}

void Load(BTLContext& context, const std::string& kiv, const std::map<int, std::vector<uint8_t>>& pictures = {}) {
    EXPECT_TRUE(testsupport::OpenEmbeddedFont());
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv, pictures);
    ASSERT_EQ(context.Load(package.data(), package.size()), 0) << kiv;
}

// The encoded text of a label, "" with a failure when Encode does not return 0.
std::string EncodeText(const std::string& kiv, const char* data = nullptr, bool useDefault = false, int copies = 1,
                       const std::map<int, std::vector<uint8_t>>& pictures = {}) {
    BTLContext context;
    Load(context, kiv, pictures);
    std::vector<uint8_t> out;
    EXPECT_EQ(context.Encode(useDefault, copies, data, &out), 0) << kiv;
    return std::string(out.begin(), out.end());
}

std::string Header(int printWidth, int labelLength) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "\xEF\xBB\xBF\x10"
                  "CT~~CD,~CC^~CT~\r\n^XA~TA000~JSN^LT0^MNW^MTD^PON^PMN^LH0,0^JMA^PR2,2~SD15^JUS^LRN^CI0^XZ\r\n"
                  "^XA\r\n^MMT\r\n^PW%d\r\n^LL%04d\r\n^LS0\r\n",
                  printWidth, labelLength);
    return text;
}

const std::string kTrailer = "^PQ1,0,1,Y^XZ\r\n";

// What lies between the header and the trailer.
std::string Body(const std::string& zpl, int printWidth = 400, int labelLength = 240) {
    const std::string head = Header(printWidth, labelLength);
    EXPECT_EQ(zpl.rfind(head, 0), 0u) << zpl;
    EXPECT_GE(zpl.size(), head.size() + kTrailer.size());
    if (zpl.size() < head.size() + kTrailer.size())
        return "";
    EXPECT_EQ(zpl.substr(zpl.size() - kTrailer.size()), kTrailer);
    return zpl.substr(head.size(), zpl.size() - head.size() - kTrailer.size());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string Barcode(const std::string& type, const std::string& text, const std::string& extra = "") {
    return R"({"type": 9, "x": 100, "y": 200, "width": 2000, "height": 800, "pixelWidth": 2, "pixelHeight": 500,)"
           R"( "codeType": ")" + type + R"(", "text": ")" + text + "\"" + extra + "}";
}

// A Code 128 of 200 x 80 dots turned by orient about its corner (x, y) in dots.
std::string TurnedCode128(int orient, int x, int y, const std::string& extra = "") {
    return R"({"type": 9, "x": )" + std::to_string(x * 10) + R"(, "y": )" + std::to_string(y * 10) +
           R"(, "width": 2000, "height": 800, "pixelWidth": 2, "pixelHeight": 500, "codeType": "Code 128",)"
           R"( "text": "AB", "orient": )" + std::to_string(orient) + extra + "}";
}

// The recall of a label's first graphic.
const char kGraphicRecall[] = "^BY1,,10^XGR:G1.GRF,1,1^FS\r\n";

}  // namespace

TEST(ZPLEncoder, ResultCodes) {
    const std::string line = R"({"type": 1, "x1": 0, "y1": 0, "x2": 1000, "y2": 0, "thickness": 30})";
    const std::string sheet = R"(, "row": 2, "column": 3)";
    struct Case {
        std::string kiv;
        int copies;
        const char* data;
        int code;
        const wchar_t* text;
    };
    const Case cases[] = {
        {Kiv(""), 0, nullptr, -1, L"打印份数不正确"},  // copies are tested first
        {Kiv(""), 1, nullptr, -2, L"没有打印元素"},
        {Kiv(line), 1, "{\"a\":", -3, L"JSON格式不正确"},
        {Kiv(line, sheet), 1, "\"text\"", -4, L"打印数据必须的JSON对象或JSON对象数组"},
        {Kiv(line), 1, "[{}]", -5, L"打印数据必须的JSON对象"},
        {Kiv(line), 1, "7", -5, L"打印数据必须的JSON对象"},
    };
    for (const Case& c : cases) {
        BTLContext context;
        Load(context, c.kiv);
        std::vector<uint8_t> out = {1, 2, 3};
        EXPECT_EQ(context.Encode(false, c.copies, c.data, &out), c.code) << c.kiv;
        EXPECT_EQ(context.m_nResult, c.code);
        EXPECT_EQ(context.m_strLastError, c.text);
        EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(context.m_nPrintCount, 0);
    }

    BTLContext context;
    Load(context, Kiv(line));
    context.m_strLastError = L"old";
    std::vector<uint8_t> out;
    for (const char* data : {static_cast<const char*>(nullptr), "", "null", "{}"})
        EXPECT_EQ(context.Encode(false, 1, data, &out), 0);
    EXPECT_EQ(context.m_nPrintCount, 4);
    EXPECT_TRUE(context.m_strLastError.empty());
}

TEST(ZPLEncoder, HeaderAndTrailer) {
    const std::string hidden = R"({"type": 1, "x1": 0, "y1": 0, "x2": 1000, "y2": 0, "thickness": 30, "noprint": true})";
    EXPECT_EQ(EncodeText(Kiv(hidden)), Header(400, 240) + kTrailer);
    EXPECT_EQ(EncodeText(Kiv(hidden), nullptr, false, 4), Header(400, 240) + "^PQ4,0,1,Y^XZ\r\n");

    // Turned by 90 the page is 240 wide; the horizontal line becomes a vertical
    // bar. The page strokes the line from (10, 20) to (110, 20) through the
    // middle of the dots a dot up and left of its points: rows 18 to 20, from
    // the dot left of its start.
    const std::string line = R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30})";
    EXPECT_EQ(Body(EncodeText(Kiv(line, R"(, "rotate": 90)")), 240, 400), "^FO219,9^GB0,101,3^FS\r\n");
    EXPECT_EQ(Body(EncodeText(Kiv(line))), "^FO9,18^GB101,0,3^FS\r\n");
    EXPECT_EQ(Body(EncodeText(Kiv(line, R"(, "rotate": -90)"))), "^FO9,18^GB101,0,3^FS\r\n");

    // A graphic turns with the page: the 100 x 40 box at (50, 60), which the
    // page draws from a dot up and left with half its 4-dot outline round it,
    // 104 x 44 dots from (47, 57), lands at (240 - 57 - 44, 47) on the page
    // turned by 90.
    const std::string box = R"({"type": 3, "x": 500, "y": 600, "width": 1000, "height": 400, "thickness": 40, "fill": 0})";
    const std::string body = Body(EncodeText(Kiv(box, R"(, "rotate": 90)")), 240, 400);
    const ZplGraphic g = DecodeZplGraphic(body);
    ASSERT_TRUE(g.ok) << body;
    EXPECT_EQ(g.total / g.rowBytes, 104);  // rows: the box's width and its outline
    EXPECT_EQ(body.substr(g.end), std::string("^FO139,47") + kGraphicRecall);
}

TEST(ZPLEncoder, TransformPoint) {
    KPaper paper;
    paper.m_nWidthDots = 400;
    paper.m_nHeightDots = 240;
    struct Case {
        int rotate;
        POINT shift, mapped;
    };
    for (const Case& c : {Case{0, {0, 0}, {10, 20}}, Case{90, {-240, 0}, {220, 10}}, Case{180, {-400, -240}, {390, 220}},
                          Case{270, {0, -400}, {20, 390}}, Case{450, {-240, 0}, {220, 10}}}) {
        paper.m_nRotate = c.rotate;
        ZPLEncoder encoder(&paper, 1);
        encoder.Begin();
        EXPECT_EQ(encoder.m_nShiftX, c.shift.x) << c.rotate;
        EXPECT_EQ(encoder.m_nShiftY, c.shift.y) << c.rotate;
        POINT p{10, 20};
        encoder.TransformPoint(p);
        EXPECT_EQ(p.x, c.mapped.x) << c.rotate;
        EXPECT_EQ(p.y, c.mapped.y) << c.rotate;
    }
}

TEST(ZPLEncoder, LanguageByName) {
    const std::pair<const wchar_t*, PrinterLanguage> cases[] = {
        {L"PPLA", PrinterLanguage::kPpla},       {L"pplb", PrinterLanguage::kPplb},
        {L"Cpcl", PrinterLanguage::kCpcl},       {L"cpcl-hm-a300s", PrinterLanguage::kCpclHprt},
        {L"CPCL-SP-T11/L21", PrinterLanguage::kCpclSprt}, {L"CPCL-ZICOX-CC3", PrinterLanguage::kCpclZicox},
        {L"CPCL-DP-130L/230L", PrinterLanguage::kCpclDascom}, {L"tspl", PrinterLanguage::kTspl},
        {L"POSTEK", PrinterLanguage::kPostek},   {L"ZPLII", PrinterLanguage::kZpl},
        {L"zpl", PrinterLanguage::kZpl},         {L"", PrinterLanguage::kZpl},
        {L"PPLA ", PrinterLanguage::kZpl},       {L"TSPL2", PrinterLanguage::kZpl},
    };
    for (const auto& [name, language] : cases)
        EXPECT_EQ(LanguageOfName(name), language) << std::string(name, name + std::wcslen(name)).c_str();
}

TEST(ZPLEncoder, ShapesNativeOrAsGraphics) {
    const std::string box = R"("type": 3, "x": 500, "y": 600, "width": 1000, "height": 400, "thickness": 40)";
    const std::string ellipse = R"("type": 2, "x": 500, "y": 600, "width": 1000, "height": 400, "thickness": 40)";
    struct Case {
        std::string element;
        std::string native;  // empty: a graphic
        const char* at = "^FO50,60";  // where the graphic is recalled
    };
    const Case cases[] = {
        // The page strokes the outline along the edge a dot up and left of
        // the box's dots; a picture holds all of the stroke round it.
        {"{" + box + "}", "^FO47,57^GB104,44,4,,0^FS\r\n"},
        {"{" + box + R"(, "fill": 0})", "", "^FO47,57"},
        {"{" + box + R"(, "style": 2})", "", "^FO47,57"},
        // Turned about the middle of the dot up and left of its corner: 42
        // dots to the left.
        {"{" + box + R"(, "orient": 90})", "", "^FO8,57"},
        {"{" + box + R"(, "corner": 100})", "", "^FO47,57"},
        // ^GE draws its line as thick all round; the page's ellipse is
        // thinner along its flatter sides (4 dots at its ends, 1.6 at its
        // top and bottom).
        {"{" + ellipse + "}", "", "^FO47,58"},
        {"{" + ellipse + R"(, "fill": 0})", "", "^FO47,58"},
        // The diamond's outline reaches past its box: the mitre of its side
        // vertices and the butt ends of its top one.
        {R"({"type": 4, "x": 500, "y": 600, "width": 1000, "height": 400, "thickness": 20})", "", "^FO46,58"},
        {R"({"type": 11, "x": 500, "y": 600, "width": 1000, "height": 400,)"
         R"( "data": {"width": 10.0, "height": 10.0, "points": [{"type": 0, "x": 0.0, "y": 0.0}, {"type": 1, "x": 10.0, "y": 0.0},)"
         R"( {"type": 1, "x": 0.0, "y": 10.0}, {"type": 4}]}})",
         "", "^FO44,57"},  // the page's half-unit shift is 5 dots across and 2 down in its own units
    };
    for (const Case& c : cases) {
        const std::string body = Body(EncodeText(Kiv(c.element)));
        if (!c.native.empty()) {
            EXPECT_EQ(body, c.native) << c.element;
            continue;
        }
        const ZplGraphic g = DecodeZplGraphic(body);
        ASSERT_TRUE(g.ok) << c.element << "\n" << body;
        EXPECT_EQ(g.name, "G1.GRF");
        EXPECT_EQ(body.substr(g.end), c.at + std::string(kGraphicRecall)) << c.element;
    }

    // Both ends at one point: a 0 x 0 graphic, so nothing at all.
    EXPECT_EQ(Body(EncodeText(Kiv(R"({"type": 1, "x1": 100, "y1": 100, "x2": 100, "y2": 100, "thickness": 30})"))), "");
}

// What lies partly off the label is cut to it, as the page shows it: a
// graphic loses the part off the label, a line ends at the label's edge, a
// symbol that would print across the edge goes out as its cut picture; no
// field origin is negative.
TEST(ZPLEncoder, ElementsPartlyOffTheLabelAreCut) {
    struct Case {
        std::string element;
        std::string native;        // empty: a graphic
        const char* at = nullptr;  // where the graphic is recalled
        long rowBytes = 0;         // of the graphic, for its cut width
    };
    const Case cases[] = {
        // A line runs through the middle of the dots a dot up and left of its
        // points, its 3 dots from the one above.
        {R"({"type": 1, "x1": -1000, "y1": 800, "x2": 1000, "y2": 800, "thickness": 30})",
         "^FO0,78^GB100,0,3^FS\r\n"},
        {R"({"type": 1, "x1": 5000, "y1": 800, "x2": 6000, "y2": 800, "thickness": 30})", ""},
        // A frame on the label's edges keeps the part of its outline the
        // page shows, centred a dot inside them: a dot at the top and left,
        // three at the bottom and right, as four bars.
        {R"({"type": 3, "x": 0, "y": 0, "width": 4000, "height": 2400, "thickness": 40})",
         "^FO0,0^GB400,0,1^FS\r\n^FO0,237^GB400,0,3^FS\r\n^FO0,1^GB0,236,1^FS\r\n^FO397,1^GB0,236,3^FS\r\n"},
        {R"({"type": 3, "x": -2000, "y": 800, "width": 2400, "height": 400, "thickness": 40})", "", "^FO0,77", 8},
        {R"({"type": 2, "x": 200, "y": 600, "width": 1000, "height": 400, "thickness": 40, "orient": 90})", "",
         "^FO0,57", 4},
        {R"({"type": 7, "autoSize": false, "x": -1000, "y": 800, "width": 2000, "height": 400, "fontSize": 300,
             "text": "AB"})",
         "", "^FO0,79", 16},  // laid out from a dot up and left of its corner
        // A symbol's picture starts a dot up and left of its corner, where the page draws it.
        {Barcode("Code 128", "AB", R"(, "x": 3000)"), "", "^FO299,19", 16},
        {R"({"type": 10, "x": 3500, "y": 500, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
             "text": "A-1", "codeType": "QR Code"})",
         "", "^FO349,49"},
    };
    for (const Case& c : cases) {
        const std::string body = Body(EncodeText(Kiv(c.element)));
        if (!c.at) {
            EXPECT_EQ(body, c.native) << c.element;
            continue;
        }
        const ZplGraphic g = DecodeZplGraphic(body);
        ASSERT_TRUE(g.ok) << c.element << "\n" << body;
        EXPECT_EQ(body.substr(g.end), c.at + std::string(kGraphicRecall)) << c.element;
        if (c.rowBytes > 0) {
            EXPECT_EQ(g.rowBytes, c.rowBytes) << c.element;
        }
    }
}

// An inverse text prints white on black, as the page shows it.
TEST(ZPLEncoder, InverseTextPrintsAsThePageShowsIt) {
    const std::string body = Body(EncodeText(Kiv(R"({"type": 7, "autoSize": false, "x": 200, "y": 300,
        "width": 2000, "height": 400, "fontSize": 300, "text": "AB", "inverse": true, "inverseBounds": true})")));
    const ZplGraphic g = DecodeZplGraphic(body);
    ASSERT_TRUE(g.ok) << body;
    ASSERT_EQ(g.total / g.rowBytes, 40);
    long black = 0;
    for (long y = 0; y < 40; ++y)
        for (long x = 0; x < 200; ++x)
            black += ZplGraphicDot(g, x, y);
    EXPECT_GT(black, 200 * 40 / 2);
    // Where the page lays the text out: a dot up and left of its corner.
    EXPECT_EQ(body.substr(g.end), "^FO19,29" + std::string(kGraphicRecall));
}

TEST(ZPLEncoder, TableEdges) {
    // 2 x 2 cells of 50 x 30 dots; the top cell spans both columns. Each
    // line 2 dots thick along the edge a dot up and left of the grid's, from
    // its start to its end, as the page strokes it.
    const std::string table =
        R"({"type": 5, "x": 100, "y": 200, "row": 2, "column": 2, "thickness": 20, "rows": [300, 300],)"
        R"( "columns": [500, 500], "cells": [{"rowspan": 1, "colspan": 2, "empty": false},)"
        R"( {"rowspan": 1, "colspan": 1, "empty": true}, {"rowspan": 1, "colspan": 1, "empty": false},)"
        R"( {"rowspan": 1, "colspan": 1, "empty": false}]})";
    EXPECT_EQ(Body(EncodeText(Kiv(table))),
              "^FO9,18^GB100,0,2^FS\r\n^FO8,19^GB0,60,2^FS\r\n"  // top and left
              "^FO9,48^GB100,0,2^FS\r\n^FO108,19^GB0,30,2^FS\r\n"  // the spanning cell
              "^FO9,78^GB50,0,2^FS\r\n^FO58,49^GB0,30,2^FS\r\n"
              "^FO59,78^GB50,0,2^FS\r\n^FO108,49^GB0,30,2^FS\r\n");
}

TEST(ZPLEncoder, PathKeepsItsPlaceInItsSpace) {
    // The right half of a 10 x 10 space, in a 100 x 100 dot box.
    const std::string path =
        R"({"type": 11, "x": 500, "y": 600, "width": 1000, "height": 1000, "data": {"width": 10.0, "height": 10.0,)"
        R"( "points": [{"type": 0, "x": 5.0, "y": 0.0}, {"type": 1, "x": 10.0, "y": 0.0},)"
        R"( {"type": 1, "x": 10.0, "y": 10.0}, {"type": 1, "x": 5.0, "y": 10.0}, {"type": 4}]}})";
    const std::string body = Body(EncodeText(Kiv(path)));
    const ZplGraphic g = DecodeZplGraphic(body);
    ASSERT_TRUE(g.ok) << body;
    // The picture is the drawn half alone, from the middle of the box: the
    // path's half-unit shift is in its own units (5 dots), as when the
    // element draws itself, and the page's half dot comes on top.
    EXPECT_EQ(g.total / g.rowBytes, 101);
    for (int y : {2, 50, 88}) {
        EXPECT_TRUE(ZplGraphicDot(g, 1, y)) << y;
        EXPECT_TRUE(ZplGraphicDot(g, 25, y)) << y;
        EXPECT_TRUE(ZplGraphicDot(g, 49, y)) << y;
        EXPECT_FALSE(ZplGraphicDot(g, 51, y)) << y;
    }
    EXPECT_EQ(body.substr(g.end), std::string("^FO94,54") + kGraphicRecall);
}

TEST(ZPLEncoder, DashedLinesKeepTheirThickness) {
    struct Case {
        const char* element;
        bool horizontal;
        int thickness;
        const char* at;  // the picture's corner: the band its stroke inks
    };
    const Case cases[] = {
        {R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 40, "style": 2})", true, 4,
         "^FO9,17"},
        {R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 10, "style": 2})", true, 1,
         "^FO9,19"},
        {R"({"type": 1, "x1": 100, "y1": 200, "x2": 100, "y2": 1200, "thickness": 30, "style": 2})", false, 3,
         "^FO8,19"},
    };
    for (const Case& c : cases) {
        const std::string body = Body(EncodeText(Kiv(c.element)));
        const ZplGraphic g = DecodeZplGraphic(body);
        ASSERT_TRUE(g.ok) << c.element;
        EXPECT_EQ(body.substr(g.end), std::string(c.at) + kGraphicRecall);
        // The page strokes the line through the middle of the dots a dot up
        // and left of its points. Style 2 is on for one thickness from half a
        // dot into the picture, off for the next: the dots the first dash
        // covers whole are black across the rows the stroke covers whole (an
        // even width half covers its outer rows), those the gap covers whole
        // are white.
        const int t = c.thickness;
        for (int across = t % 2 == 0 ? 1 : 0; across < t; ++across) {
            for (int along = 1; along < 2 * t; ++along) {
                if (along == t)
                    continue;  // half dash, half gap
                const long x = c.horizontal ? along : across;
                const long y = c.horizontal ? across : along;
                EXPECT_EQ(ZplGraphicDot(g, x, y), along < t) << c.element << " at " << x << "," << y;
            }
        }
    }
}

TEST(ZPLEncoder, LinearBarcodeCommands) {
    const std::string longText(300, 'x');
    struct Case {
        std::string element;
        std::string command;  // empty: drawn as a graphic
    };
    // Every field starts where the page starts the symbol, a dot up and left
    // of the element's corner at (10, 20).
    const Case cases[] = {
        // The bars leave the printer's human-readable line 12 modules inside the box.
        {Barcode("Code 128 B", "ABC", R"(, "interpretation": true)"), "^FO9,19^BY2^BCN,56,Y,,N,N^FD>:ABC^FS\r\n"},
        // "Above" is its own field; the one after it asks for a UCC check digit.
        {Barcode("Code 128", "AB12", R"(, "interpretation": true, "above": true)"),
         "^FT9,99^BY2^BCN,56,Y,Y,N,N^FDAB12^FS\r\n"},
        {Barcode("Code 128", "AB12", R"(, "above": true)"), "^FO9,19^BY2^BCN,80,N,,N,N^FDAB12^FS\r\n"},
        {Barcode("Code 93", "T93", R"(, "interpretation": true, "above": true)"),
         "^FT9,99^BY2^BAN,56,Y,Y,N^FDT93^FS\r\n"},
        {Barcode("Code 39", "C39", R"(, "interpretation": true, "above": true)"),
         "^FT9,99^BY2,2.0^B3N,Y,56,Y,Y^FDC39^FS\r\n"},
        {Barcode("EAN 13", "690123456789", R"(, "interpretation": true, "above": true, "width": 2100)"),
         "^FO9,19^BY2^BEN,56,Y,^FD690123456789^FS\r\n"},
        {Barcode("Plessey", "1234567", R"(, "interpretation": true, "above": true, "width": 3000)"),
         "^FT9,99^BY2,2.0^BMN,,56,Y,Y,N^FD1234567^FS\r\n"},
        // Without a start code the printer keeps to set B; the element's
        // symbol of an even count of digits is set C throughout.
        {Barcode("Code 128", "1234567890"), "^FO9,19^BY2^BCN,80,N,,N,N^FD>;1234567890^FS\r\n"},
        {Barcode("Code 128", "12345"), "^FO9,19^BY2^BCN,80,N,,N,N^FD12345^FS\r\n"},
        // Set A is written as the symbol values in pairs of digits: 'A' is 33,
        // '>' 30, '^' 62, a tab 73.
        {Barcode("Code 128 A", "AB"), "^FO9,19^BY2^BCN,80,N,,N,N^FD>93334^FS\r\n"},
        {Barcode("Code 128 A", "X>^_\\t1", R"(, "interpretation": true)"),
         "^FO9,19^BY2^BCN,56,Y,,N,N^FD>9563062637317^FS\r\n"},
        {Barcode("Code 128 C", "1234"), "^FO9,19^BY2^BCN,80,N,,N,N^FD>;1234^FS\r\n"},
        // A turned field is set at the base of its bars (^FT), which turns
        // with it: from where the page starts the symbol, the corner of the
        // dot up and left of the element's that the turn takes to its top
        // left, across the box to where the bars end.
        {TurnedCode128(90, 100, 20), "^FT20,19^BY2^BCR,80,N,,N,N^FDAB^FS\r\n"},
        {TurnedCode128(180, 300, 100), "^FT300,20^BY2^BCI,80,N,,N,N^FDAB^FS\r\n"},
        {TurnedCode128(270, 10, 220), "^FT89,220^BY2^BCB,80,N,,N,N^FDAB^FS\r\n"},
        {TurnedCode128(90, 100, 20, R"(, "interpretation": true)"), "^FT44,19^BY2^BCR,56,Y,,N,N^FDAB^FS\r\n"},
        {TurnedCode128(90, 100, 20, R"(, "interpretation": true, "above": true)"),
         "^FT20,19^BY2^BCR,56,Y,Y,N,N^FDAB^FS\r\n"},
        // Command characters in the data are sent as hexadecimal, never as commands.
        {Barcode("Code 128", "A_B"), "^FO9,19^BY2^BCN,80,N,,N,N^FDA_B^FS\r\n"},
        // ^BY's ratio gives the symbols of two widths the element's wide
        // elements; the printer's own 3.0 goes unsaid.
        {Barcode("Code 39", "CODE39", R"(, "width": 3000)"), "^FO9,19^BY2,2.0^B3N,Y,80,N,^FDCODE39^FS\r\n"},
        {Barcode("Code 39", "CODE39", R"(, "width": 3000, "wideRaito": 3)"),
         "^FO9,19^BY2^B3N,Y,80,N,^FDCODE39^FS\r\n"},
        {Barcode("Code 93", "TEST93"), "^FO9,19^BY2^BAN,80,N,,N^FDTEST93^FS\r\n"},
        {Barcode("Codabar", "1234"), "^FO9,19^BY2,2.0^BKN,N,80,N,,A,B^FD1234^FS\r\n"},
        {Barcode("Code 11", "123"), "^FO9,19^BY2,2.0^B1N,Y,80,N,^FD123^FS\r\n"},
        {Barcode("Code 11", "123456789", R"(, "width": 3800)"), "^FO9,19^BY2,2.0^B1N,N,80,N,^FD123456789^FS\r\n"},
        {Barcode("Standard 2 of 5", "123"), "^FO9,19^BY2,2.0^BJN,80,N,^FD1236^FS\r\n"},
        {Barcode("Interleaved 2 of 5", "123"), "^FO9,19^BY2,2.0^B2N,80,N,,N^FD1236^FS\r\n"},
        {Barcode("Interleaved 2 of 5", "1234"), "^FO9,19^BY2,2.0^B2N,80,N,,N^FD1234^FS\r\n"},
        {Barcode("Plessey", "1234567", R"(, "width": 3000)"), "^FO9,19^BY2,2.0^BMN,,80,N,,N^FD1234567^FS\r\n"},
        {Barcode("EAN 8", "1234567"), "^FO9,19^BY2^B8N,80,N,^FD1234567^FS\r\n"},
        {Barcode("EAN 13", "690123456789"), "^FO9,19^BY2^BEN,80,N,^FD690123456789^FS\r\n"},
        // The element shows the check digit among the digits.
        {Barcode("UPC A", "01234567890"), "^FO9,19^BY2^BUN,80,N,,Y^FD01234567890^FS\r\n"},
        {Barcode("UPC E", "0425261"), ""},
        {Barcode("Postnet", "12345"), ""},
        {Barcode("Code 39 Extended", "code39"), ""},
        {Barcode("Code 93 Extended", "a"), ""},
        {Barcode("Code 128", "AB", R"(, "asimage": true)"), ""},
        {Barcode("Code 128", "AB", R"(, "orient": 45)"), ""},
        // The printer draws its symbol at its own module: one far wider than
        // the box goes out as the picture the page draws.
        {Barcode("Code 128", longText), ""},
        // '>' starts an instruction inside Code 128 field data, and the
        // guide has '^' and '~' written there as instructions only.
        {Barcode("Code 128", "AB>5CD"), ""},
        {Barcode("Code 128 B", "X>Y"), ""},
        {Barcode("Code 128 B", "A^B~C_D", R"(, "width": 2400)"), ""},
        {Barcode("Code 128", "A~B"), ""},
    };
    for (const Case& c : cases) {
        const std::string body = Body(EncodeText(Kiv(c.element)));
        if (!c.command.empty()) {
            EXPECT_EQ(body, c.command) << c.element;
            continue;
        }
        const ZplGraphic g = DecodeZplGraphic(body);
        ASSERT_TRUE(g.ok) << c.element << "\n" << body;
        const std::string recall = body.substr(g.end);
        EXPECT_EQ(recall.rfind("^FO", 0), 0u) << c.element;
        EXPECT_EQ(recall.find(kGraphicRecall), recall.size() - std::strlen(kGraphicRecall)) << c.element;
    }
    // Not digits: the element draws nothing, so nothing is sent.
    EXPECT_EQ(Body(EncodeText(Kiv(Barcode("Standard 2 of 5", "12A")))), "");
}

TEST(ZPLEncoder, TwoDimensionalCommands) {
    auto Repeat = [](const std::string& text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += text;
        return out;
    };
    const std::string large = R"(, "correctLevel": 0, "pixelWidth": 1, "width": 2000, "height": 2000)";
    auto symbol = [](const std::string& type, const std::string& extra = "", const std::string& text = "hello") {
        return R"({"type": 10, "x": 100, "y": 200, "width": 1000, "height": 1000, "pixelWidth": 4, "pixelHeight": 6,)"
               R"( "codeType": ")" + type + R"(", "text": ")" + text + "\"" + extra + "}";
    };
    struct Case {
        std::string element;
        std::string paper;
        std::string command;  // empty: drawn as a graphic
    };
    // Every field starts where the page starts the symbol, a dot up and left
    // of the element's corner at (10, 20).
    const Case cases[] = {
        {symbol("QR Code", R"(, "correctLevel": 2)"), "", "^FO9,19^BQN,2,4,Q^FDQA,hello^FS\r\n"},
        {symbol("QR Code"), "", "^FO9,19^BQN,2,4,M^FDMA,hello^FS\r\n"},
        {symbol("QR Code", "", "^XZ~JR"), "", "^FO9,19^BQN,2,4,M^FH^FDMA,_5EXZ_7EJR^FS\r\n"},
        // A printer skips raw line ends: they are data, so they go as hexadecimal.
        {symbol("QR Code", "", "L1\\nL2\\r\\nL3_"), "", "^FO9,19^BQN,2,4,M^FH^FDMA,L1_0AL2_0D_0AL3_5F^FS\r\n"},
        // The automatic input would take bytes from 0x80 as Shift JIS: other
        // text goes in the manual byte mode, with its count.
        {symbol("QR Code", "", "标签 A-1"), "", "^FO9,19^BQN,2,4,M^FDMM,B0010标签 A-1^FS\r\n"},
        // The printer picks the smallest version: a fixed larger one is drawn.
        {symbol("QR Code", R"(, "correctLevel": 1, "version": 5)"), "", ""},
        // The printer splits the data into modes as it chooses: digits in a
        // byte segment would take a larger version than in a numeric one.
        {symbol("QR Code", "", "12345678901234567890"), "", ""},
        // Where one byte segment takes the page's version, it goes as that.
        {symbol("QR Code", "", "a1b2c3d4e5f6g7h8"), "", "^FO9,19^BQN,2,4,M^FDMM,B0016a1b2c3d4e5f6g7h8^FS\r\n"},
        // The element's columns and rows, not the printer's choice.
        {symbol("Data Matrix"), "", "^FO9,19^BXN,4,200,12,12^FDhello^FS\r\n"},
        {symbol("Data Matrix", "", "中文标签"), "", "^FO9,19^BXN,4,200,22,22^FD中文标签^FS\r\n"},
        // Its data hold sequences after an escape character, which firmware
        // takes as '_' or '~': data holding either name one they lack.
        {symbol("Data Matrix", "", "LOT_42"), "", "^FO9,19^BXN,4,200,12,12,,`^FDLOT_42^FS\r\n"},
        {symbol("Data Matrix", "", "_d065"), "", "^FO9,19^BXN,4,200,12,12,,`^FD_d065^FS\r\n"},
        {symbol("Data Matrix", "", "A~`_"), "", "^FO9,19^BXN,4,200,12,12,,|^FH^FDA_7E`_5F^FS\r\n"},
        {symbol("Data Matrix", "", "~`|#@!$%&*+;=?{}[]<>"), "", ""},
        // The element's rows hold the page's compaction and no other that a
        // printer may choose; a symbol over its box, or of bytes the printer
        // may compact otherwise, is drawn.
        {symbol("PDF 417", R"(, "width": 3600)"), "", ""},
        {symbol("PDF 417"), "", ""},
        {symbol("PDF 417", R"(, "width": 3600)", "条码"), "", ""},
        // In its data a backslash starts a sequence.
        {symbol("PDF 417", R"(, "width": 3600)", "C:\\\\tmp"), "", ""},
        {symbol("QR Code"), R"(, "rotate": 180)", ""},
        {symbol("QR Code", R"(, "orient": 90)"), "", ""},
        {symbol("Data Matrix", R"(, "asimage": true)"), "", ""},
        // ^FD holds 3072 bytes: a symbol whose field would hold more is drawn.
        {symbol("QR Code", large, std::string(1000, '^')), "",
         "^FO9,19^BQN,2,1,L^FH^FDLA," + Repeat("_5E", 1000) + "^FS\r\n"},
        {symbol("QR Code", large, std::string(1100, '^')), "", ""},
    };
    for (const Case& c : cases) {
        const std::string zpl = EncodeText(Kiv(c.element, c.paper));
        const std::string body = Body(zpl);
        if (!c.command.empty()) {
            EXPECT_EQ(body, c.command) << c.element;
            continue;
        }
        const ZplGraphic g = DecodeZplGraphic(body);
        ASSERT_TRUE(g.ok) << c.element << "\n" << body;
        EXPECT_NE(body.find("^XGR:G1.GRF,1,1^FS\r\n", g.end), std::string::npos);
    }
}

TEST(ZPLEncoder, SheetCells) {
    // 2 rows of 3 labels, 100 x 50 dots each, 10 dots apart across; symbols
    // of one-dot modules, which fit their boxes, a dot in from the label's
    // corner: the page starts them at the corner.
    const std::string sheet = R"(, "row": 2, "column": 3, "colspacing": 100)";
    const std::string element = R"({"type": 9, "x": 10, "y": 10, "width": 800, "height": 300, "pixelWidth": 1,)"
                                R"( "pixelHeight": 500, "codeType": "Code 128", "text": "T", "dataSource": "v"})";
    const std::string kiv = Kiv(element, sheet, 254, 1000, 500);
    auto records = [](int n) {
        std::string text = "[";
        for (int i = 0; i < n; ++i)
            text += (i ? "," : "") + std::string(R"({"v": "R)") + std::to_string(i) + "\"}";
        return text + "]";
    };
    auto cell = [](int i) {
        const int x = (i % 3) * 110, y = (i / 3) * 50;
        return "^FO" + std::to_string(x) + "," + std::to_string(y) + "^BY1^BCN,30,N,,N,N^FDR" + std::to_string(i) +
               "^FS\r\n";
    };
    const int pageWidth = 3 * 100 + 2 * 10, pageHeight = 2 * 50;
    std::string six, four;
    for (int i = 0; i < 6; ++i)
        six += cell(i);
    for (int i = 0; i < 4; ++i)
        four += cell(i);
    EXPECT_EQ(Body(EncodeText(kiv, records(8).c_str()), pageWidth, pageHeight), six);
    EXPECT_EQ(Body(EncodeText(kiv, records(4).c_str()), pageWidth, pageHeight), four);
    EXPECT_EQ(Body(EncodeText(kiv, nullptr), pageWidth, pageHeight), "");
    EXPECT_EQ(Body(EncodeText(kiv, "null"), pageWidth, pageHeight), "");
    EXPECT_EQ(Body(EncodeText(kiv, R"({"v": "R0"})"), pageWidth, pageHeight), cell(0));
}

TEST(ZPLEncoder, BindingFailures) {
    // A bound barcode before an unbound one; the second must stay in place
    // whether the first is printed or not.
    const std::string bound = R"({"type": 9, "x": 100, "y": 100, "width": 800, "height": 300, "pixelWidth": 1,)"
                              R"( "pixelHeight": 500, "codeType": "Code 128", "text": "TPL", "dataSource": "v"})";
    const std::string fixed = R"({"type": 9, "x": 100, "y": 1000, "width": 800, "height": 300, "pixelWidth": 1,)"
                              R"( "pixelHeight": 500, "codeType": "Code 128", "text": "FIX"})";
    const std::string kiv = Kiv(bound + "," + fixed);
    const std::string tail = "^FO9,99^BY1^BCN,30,N,,N,N^FDFIX^FS\r\n";
    struct Case {
        const char* data;
        bool useDefault;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"v": "A1"})", false, "^FO9,9^BY1^BCN,30,N,,N,N^FDA1^FS\r\n" + tail},
        {R"({"w": "A1"})", false, tail},
        {R"({"w": "A1"})", true, "^FO9,9^BY1^BCN,30,N,,N,N^FDTPL^FS\r\n" + tail},
        {nullptr, false, tail},
        {nullptr, true, "^FO9,9^BY1^BCN,30,N,,N,N^FDTPL^FS\r\n" + tail},
        {R"({"v": ""})", false, tail},
        {R"({"v": ""})", true, tail},
        // The element draws its text up to a NUL, and so much is sent.
        {R"({"v": "A1\u0000B2"})", false, "^FO9,9^BY1^BCN,30,N,,N,N^FDA1^FS\r\n" + tail},
        {R"({"v": "\u0000B2"})", true, tail},
    };
    BTLContext context;
    Load(context, kiv);
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        ASSERT_EQ(context.Encode(c.useDefault, 1, c.data, &out), 0);
        EXPECT_EQ(Body(std::string(out.begin(), out.end())), c.expected)
            << (c.data ? c.data : "null") << " " << c.useDefault;
    }
    // Two-dimensional symbols bind through their format text.
    const std::string qr = R"({"type": 10, "x": 100, "y": 200, "width": 1000, "height": 1000, "pixelWidth": 4,)"
                           R"( "pixelHeight": 4, "codeType": "QR Code", "text": "T", "dataSource": "v",)"
                           R"( "format": "ID:{0}"})";
    EXPECT_EQ(Body(EncodeText(Kiv(qr), R"({"v": "42"})")), "^FO9,19^BQN,2,4,M^FDMA,ID:42^FS\r\n");

    auto* first = dynamic_cast<KBarcode*>(context.m_elements[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_nXDots, 10);
    EXPECT_EQ(first->m_nYDots, 10);
}

TEST(ZPLEncoder, BoundPictures) {
    const std::string image = R"({"type": 6, "x": 100, "y": 100, "width": 400, "height": 200, "src": 1,)"
                              R"( "dataSource": "pic"})";
    const std::map<int, std::vector<uint8_t>> pictures = {{1, testsupport::MakePng(4, 2, 0x000000)}};
    const std::string png = testsupport::Base64Encode(testsupport::MakePng(8, 4, 0x000000));
    struct Case {
        std::string data;
        bool useDefault;
        bool printed;
    };
    const Case cases[] = {
        {R"({"pic": ")" + png + "\"}", false, true},
        {R"({"pic": ""})", false, false},
        {R"({"pic": ""})", true, true},
        {R"({"pic": "bm90IGEgcGljdHVyZQ=="})", false, false},
        {R"({"pic": 5})", true, true},
        {"{}", false, false},
    };
    for (const Case& c : cases) {
        const std::string body =
            Body(EncodeText(Kiv(image, R"(, "images": 1)"), c.data.c_str(), c.useDefault, 1, pictures));
        EXPECT_EQ(!body.empty(), c.printed) << c.data << " " << c.useDefault;
        if (c.printed) {
            const ZplGraphic g = DecodeZplGraphic(body);
            ASSERT_TRUE(g.ok);
            EXPECT_EQ(g.rowBytes, 8);  // 40 dots padded to 64
            EXPECT_EQ(g.total, 8 * 20);
        }
    }
}

TEST(ZPLEncoder, EveryElementKindAndSameBytesTwice) {
    const std::string elements =
        R"({"type": 1, "x1": 100, "y1": 100, "x2": 3000, "y2": 100, "thickness": 20},)"
        R"({"type": 2, "x": 100, "y": 200, "width": 500, "height": 300, "thickness": 20},)"
        R"({"type": 3, "x": 700, "y": 200, "width": 500, "height": 300, "thickness": 20, "fill": 0},)"
        R"({"type": 4, "x": 1300, "y": 200, "width": 500, "height": 300, "thickness": 20},)"
        R"({"type": 5, "x": 100, "y": 600, "row": 2, "column": 2, "thickness": 20, "rows": [200, 200],)"
        R"( "columns": [500, 500], "cells": [{"rowspan": 1, "colspan": 2, "empty": false}, {"rowspan": 1, "colspan": 1,)"
        R"( "empty": true}, {"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]},)"
        R"({"type": 6, "x": 1200, "y": 600, "width": 400, "height": 400, "src": 1},)"
        R"({"type": 7, "x": 100, "y": 1100, "width": 2000, "height": 300, "fontSize": 250, "autoSize": false,)"
        R"( "text": "标签 Label"},)"
        R"({"type": 8, "x": 2200, "y": 1100, "width": 1500, "height": 600, "fontSize": 200, "autoSize": false,)"
        R"( "text": "多行文本 multi line text"},)"
        + Barcode("Code 128", "K9") + "," +
        R"({"type": 10, "x": 3000, "y": 200, "width": 800, "height": 800, "pixelWidth": 3, "pixelHeight": 3,)"
        R"( "codeType": "QR Code", "text": "QR"},)"
        R"({"type": 11, "x": 2000, "y": 1800, "width": 300, "height": 300,)"
        R"( "data": {"width": 10.0, "height": 10.0, "points": [{"type": 0, "x": 0.0, "y": 0.0}, {"type": 1, "x": 10.0, "y": 0.0},)"
        R"( {"type": 1, "x": 0.0, "y": 10.0}, {"type": 4}]}})";
    const std::string kiv = Kiv(elements, R"(, "images": 1)");
    const std::map<int, std::vector<uint8_t>> pictures = {{1, testsupport::MakePng(4, 4, 0x000000)}};
    BTLContext context;
    Load(context, kiv, pictures);
    ASSERT_EQ(context.m_elements.size(), 11u);
    std::vector<uint8_t> first, second;
    ASSERT_EQ(context.Encode(false, 1, nullptr, &first), 0);
    ASSERT_EQ(context.Encode(false, 1, nullptr, &second), 0);
    EXPECT_EQ(first, second);
    const std::string body = Body(std::string(first.begin(), first.end()));
    EXPECT_EQ(Count(body, "^GB"), 1u + 8u);  // the line; the table: two outer edges, two per drawn cell
    EXPECT_EQ(Count(body, "^GE"), 0u);
    EXPECT_EQ(Count(body, "^BC"), 1u);
    EXPECT_EQ(Count(body, "^BQ"), 1u);
    // Ellipse, filled box, diamond, picture, two texts and the path as
    // graphics, each under a name of its own: a download runs as it arrives
    // and would replace a graphic of the same name before the format prints.
    EXPECT_EQ(Count(body, "~DGR:"), 7u);
    for (int i = 1; i <= 7; ++i) {
        const std::string name = "G" + std::to_string(i) + ".GRF";
        EXPECT_EQ(Count(body, "~DGR:" + name + ","), 1u) << name;
        EXPECT_EQ(Count(body, "^XGR:" + name + ",1,1^FS\r\n"), 1u) << name;
    }
}

namespace {

bool DarkAt(const DecodedImage& picture, int x, int y) {
    if (x < 0 || y < 0 || x >= picture.m_nWidth || y >= picture.m_nHeight)
        return false;
    return picture.m_pixels[static_cast<size_t>(y) * picture.m_nStride + static_cast<size_t>(x) * 4 + 1] < 128;
}

}  // namespace

TEST(ZPLEncoder, RenderedLabelReadsBack) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        if (std::getenv("CI"))
            FAIL() << "node is required to render ZPL";
        GTEST_SKIP() << "node is not installed";
    }
    // 100 x 150 mm at 203 dpi; one symbol per band, values in 0.01 mm.
    struct Symbol {
        std::string element;
        std::string format;
        std::string expected;
        bool code39Extended = false;
        bool validateCode39Check = false;
        std::string alsoAccepted = "";
    };
    auto linear = [](const std::string& type, const std::string& text, int y) {
        return R"({"type": 9, "x": 500, "y": )" + std::to_string(y) +
               R"(, "width": 6000, "height": 1000, "pixelWidth": 2, "pixelHeight": 500, "interpretation": true,)"
               R"( "codeType": ")" + type + R"(", "text": ")" + text + "\"}";
    };
    auto matrix = [](const std::string& type, const std::string& text, int x, int y, int module, int rowHeight) {
        return R"({"type": 10, "x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) +
               R"(, "width": 2500, "height": 2500, "pixelWidth": )" + std::to_string(module) +
               R"(, "pixelHeight": )" + std::to_string(rowHeight) + R"(, "codeType": ")" + type + R"(", "text": ")" +
               text + "\"}";
    };
    const std::vector<Symbol> symbols = {
        {linear("Code 128", "VELMORA-128", 250), "Code128", "VELMORA-128"},
        // The printer adds the modulo 43 character ('W'); the renderer leaves it out.
        {linear("Code 39", "CODE39", 1750), "Code39", "CODE39", false, false, "CODE39W"},
        {linear("EAN 13", "690123456789", 3250), "EAN-13", "6901234567892"},
        {linear("Interleaved 2 of 5", "1234567", 4750), "ITF", "12345670"},
        // The renderer draws no Codabar symbol: its command is checked as text only.
        {linear("Codabar", "123456", 6250), "", ""},
        {linear("Code 128", "A^B~C_D", 7750), "Code128", "A^B~C_D"},
        {linear("Code 39 Extended", "Code39x", 9250), "Code39", "Code39x", true, true},
        {matrix("QR Code", "VELMORA QR 42", 500, 10750, 4, 4), "QRCode", "VELMORA QR 42"},
        // The renderer draws many Data Matrix sizes and texts unreadably, hand-written
        // commands too; this one it draws right.
        {matrix("Data Matrix", "HELLO12345", 4000, 10750, 8, 8), "DataMatrix", "HELLO12345"},
        {matrix("PDF 417", "PDF417 TEST", 500, 13250, 2, 6), "PDF417", "PDF417 TEST"},
        // Set A beside the first band: its data goes out as pairs of digits.
        {R"({"type": 9, "x": 7000, "y": 250, "width": 3000, "height": 1000, "pixelWidth": 2, "pixelHeight": 500,)"
         R"( "interpretation": true, "codeType": "Code 128 A", "text": "ABC12"})",
         "Code128", "ABC12"},
    };
    std::string elements;
    for (const Symbol& s : symbols)
        elements += s.element + ",";
    elements += R"({"type": 3, "x": 7000, "y": 10750, "width": 1500, "height": 1000, "thickness": 20, "fill": 0},)"
                R"({"type": 7, "x": 7000, "y": 12500, "width": 2500, "height": 800, "fontSize": 500,)"
                R"( "autoSize": false, "text": "标签"})";
    BTLContext context;
    Load(context, Kiv(elements, "", 203, 10000, 15000));
    ASSERT_EQ(context.m_elements.size(), symbols.size() + 2);
    std::vector<uint8_t> out;
    ASSERT_EQ(context.Encode(false, 1, nullptr, &out), 0);
    const std::string zpl(out.begin(), out.end());

    std::string error;
    if (const char* keep = std::getenv("ZPL_RENDER_KEEP"))  // for a look at what was rendered
        testsupport::WriteFileBytes(keep, zpl);
    const std::unique_ptr<DecodedImage> page = RenderZpl(zpl, 100, 150, 8, error);
    ASSERT_NE(page, nullptr) << error;

    for (size_t i = 0; i < symbols.size(); ++i) {
        const Symbol& s = symbols[i];
        if (s.format.empty())
            continue;
        RECT r;
        context.m_elements[i]->GetBounds(r);
        // The element's box plus room for the human-readable line.
        const int x0 = std::max(r.left - 30, 0), y0 = std::max(r.top - 30, 0);
        const int x1 = std::min(r.left + (i < 7 ? 760 : 260), page->m_nWidth);
        const int y1 = std::min(r.bottom + 50, page->m_nHeight);
        testsupport::BarcodeReadOptions options;
        options.format = s.format;
        options.code39Extended = s.code39Extended;
        options.validateCode39Check = s.validateCode39Check;
        const auto read = testsupport::ReadBarcode(page->m_pixels.data() + static_cast<size_t>(y0) * page->m_nStride +
                                                       static_cast<size_t>(x0) * 4,
                                                   x1 - x0, y1 - y0, page->m_nStride, testsupport::PixelLayout::BGRA,
                                                   options);
        EXPECT_TRUE(read.valid) << s.element;
        if (read.text != s.alsoAccepted || s.alsoAccepted.empty()) {
            EXPECT_EQ(read.text, s.expected) << s.element;
        }
    }

    // The filled box is a graphic: black where the page draws it, its box a
    // dot up and left with half of its 2-dot outline round it.
    RECT box;
    context.m_elements[symbols.size()]->GetBounds(box);
    EXPECT_TRUE(DarkAt(*page, box.left - 2, box.top - 2));
    EXPECT_TRUE(DarkAt(*page, box.right - 1, box.bottom - 1));
    EXPECT_TRUE(DarkAt(*page, (box.left + box.right) / 2, (box.top + box.bottom) / 2));
    EXPECT_FALSE(DarkAt(*page, box.left - 3, box.top + 5));
    EXPECT_FALSE(DarkAt(*page, box.left + 5, box.top - 3));
    EXPECT_FALSE(DarkAt(*page, box.right, box.bottom - 5));

    // The text is a graphic within its own box.
    RECT text;
    context.m_elements[symbols.size() + 1]->GetBounds(text);
    int inside = 0, outside = 0;
    for (int y = text.top - 20; y < text.bottom + 20; ++y)
        for (int x = text.left - 20; x < text.right + 20; ++x) {
            const bool in = x >= text.left && x < text.right && y >= text.top && y < text.bottom;
            (in ? inside : outside) += DarkAt(*page, x, y);
        }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);
}

// Turned symbols, on upright and on turned pages, print inside their
// elements' boxes and read back; so do line breaks in field data.
TEST(ZPLEncoder, TurnedSymbolsRenderInTheirBoxes) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        if (std::getenv("CI"))
            FAIL() << "node is required to render ZPL";
        GTEST_SKIP() << "node is not installed";
    }
    // 254 dpi, 10 dots a millimetre; positions in dots.
    auto code128 = [](int orient, int x, int y, const std::string& extra) {
        return R"({"type": 9, "x": )" + std::to_string(x * 10) + R"(, "y": )" + std::to_string(y * 10) +
               R"(, "width": 2200, "height": 900, "pixelWidth": 2, "pixelHeight": 500, "codeType": "Code 128",)"
               R"( "text": "K9-42", "interpretation": true, "orient": )" + std::to_string(orient) + extra + "}";
    };
    const std::string above = R"(, "above": true)";
    const std::string qr = R"({"type": 10, "x": 4000, "y": 4200, "width": 1500, "height": 1500, "pixelWidth": 4,)"
                           R"( "pixelHeight": 4, "codeType": "QR Code", "text": "LINE1\nLINE2\r\nLINE3"})";
    struct Label {
        std::string elements;
        std::string paper;
    };
    const Label labels[] = {
        {code128(0, 20, 20, "") + "," + code128(90, 110, 140, "") + "," + code128(180, 480, 110, "") + "," +
             code128(270, 140, 360, "") + "," + code128(90, 350, 140, above) + "," + qr,
         ""},
        {code128(0, 20, 20, "") + "," + code128(90, 350, 140, above), R"(, "rotate": 90)"},
        {code128(0, 20, 20, "") + "," + code128(90, 350, 140, above), R"(, "rotate": 180)"},
        {code128(0, 20, 20, "") + "," + code128(90, 350, 140, above), R"(, "rotate": 270)"},
    };
    for (const Label& label : labels) {
        SCOPED_TRACE(label.paper);
        BTLContext context;
        Load(context, Kiv(label.elements, label.paper, 254, 6000, 6000));
        std::vector<uint8_t> out;
        ASSERT_EQ(context.Encode(false, 1, nullptr, &out), 0);
        std::string error;
        const std::unique_ptr<DecodedImage> page =
            RenderZpl(std::string(out.begin(), out.end()), 60, 60, 10, error);
        ASSERT_NE(page, nullptr) << error;
        const testsupport::PageTurn turn(context.m_paper);
        for (const std::unique_ptr<KElement>& element : context.m_elements) {
            const testsupport::PlacedElement placed =
                testsupport::PlaceElement(*element, context.m_paper.m_nLeftDots, context.m_paper.m_nTopDots, turn);
            const testsupport::DotRect& box = placed.box;
            SCOPED_TRACE(placed.turn);
            // Nothing dark in a ring around the box.
            int outside = 0;
            for (int y = box.top - 25; y < box.bottom + 25; ++y)
                for (int x = box.left - 25; x < box.right + 25; ++x)
                    if (x < box.left - 3 || x >= box.right + 3 || y < box.top - 3 || y >= box.bottom + 3)
                        outside += DarkAt(*page, x, y);
            EXPECT_EQ(outside, 0);
            const int x0 = std::max(box.left - 25, 0), y0 = std::max(box.top - 25, 0);
            const int x1 = std::min(box.right + 25, page->m_nWidth), y1 = std::min(box.bottom + 25, page->m_nHeight);
            const auto read = testsupport::ReadBarcode(
                page->m_pixels.data() + static_cast<size_t>(y0) * page->m_nStride + static_cast<size_t>(x0) * 4,
                x1 - x0, y1 - y0, page->m_nStride, testsupport::PixelLayout::BGRA);
            const bool isQr = element.get() == context.m_elements.back().get() && label.paper.empty();
            EXPECT_EQ(read.text, isQr ? "LINE1\nLINE2\r\nLINE3" : "K9-42");
        }
    }
}

// The rebuild check's ZPL reader draws lines, boxes and graphics dot for dot
// as the renderer does (which draws no ^GE ellipse), so its page can stand
// for what a printer prints.
TEST(ZPLEncoder, RebuiltPageMatchesTheRenderer) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        if (std::getenv("CI"))
            FAIL() << "node is required to render ZPL";
        GTEST_SKIP() << "node is not installed";
    }
    const std::string elements =
        R"({"type": 1, "x1": 200, "y1": 200, "x2": 3000, "y2": 200, "thickness": 30},)"
        R"({"type": 1, "x1": 200, "y1": 400, "x2": 3000, "y2": 400, "thickness": 30, "style": 2},)"
        R"({"type": 3, "x": 200, "y": 600, "width": 1000, "height": 600, "thickness": 40},)"
        R"({"type": 3, "x": 1400, "y": 600, "width": 1000, "height": 600, "thickness": 40, "fill": 0, "orient": 90},)"
        R"({"type": 4, "x": 2600, "y": 600, "width": 1000, "height": 600, "thickness": 30},)"
        R"({"type": 5, "x": 200, "y": 1400, "row": 2, "column": 2, "thickness": 20, "rows": [300, 300],)"
        R"( "columns": [500, 500], "cells": [{"rowspan": 1, "colspan": 2, "empty": false}, {"rowspan": 1, "colspan": 1,)"
        R"( "empty": true}, {"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]},)"
        R"({"type": 6, "x": 2000, "y": 2000, "width": 600, "height": 600, "src": 1, "orient": 180},)"
        R"({"type": 7, "x": 3600, "y": 3400, "width": 2000, "height": 500, "fontSize": 300, "autoSize": false,)"
        R"( "text": "Label 42", "orient": 270},)"
        R"({"type": 9, "x": 200, "y": 2400, "width": 2400, "height": 900, "pixelWidth": 2, "pixelHeight": 500,)"
        R"( "codeType": "Code 128", "text": "K9-42", "asimage": true, "interpretation": true},)"
        R"({"type": 10, "x": 3000, "y": 2400, "width": 1000, "height": 1000, "pixelWidth": 4, "pixelHeight": 4,)"
        R"( "codeType": "QR Code", "text": "VELMORA QR", "orient": 90})";
    const std::map<int, std::vector<uint8_t>> pictures = {{1, testsupport::MakePng(4, 4, 0x000000)}};
    for (const char* rotate : {"", R"(, "rotate": 90)"}) {
        SCOPED_TRACE(rotate);
        BTLContext context;
        Load(context, Kiv(elements, std::string(R"(, "images": 1)") + rotate, 254, 4400, 3600), pictures);
        std::vector<uint8_t> out;
        ASSERT_EQ(context.Encode(false, 1, nullptr, &out), 0);
        const testsupport::RebuiltPage rebuilt = testsupport::RebuildZpl(out);
        EXPECT_TRUE(rebuilt.errors.empty()) << rebuilt.errors.front();
        std::string error;
        const std::unique_ptr<DecodedImage> page = RenderZpl(std::string(out.begin(), out.end()),
                                                             rebuilt.width / 10.0, rebuilt.height / 10.0, 10, error);
        ASSERT_NE(page, nullptr) << error;
        ASSERT_EQ(page->m_nWidth, rebuilt.width);
        ASSERT_EQ(page->m_nHeight, rebuilt.height);
        int differ = 0, black = 0;
        for (int y = 0; y < rebuilt.height; ++y)
            for (int x = 0; x < rebuilt.width; ++x) {
                differ += DarkAt(*page, x, y) != rebuilt.Dot(x, y);
                black += rebuilt.Dot(x, y);
            }
        EXPECT_GT(black, 15000);
        EXPECT_EQ(differ, 0);
    }
}
