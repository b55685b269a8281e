// CPCL encoder and its dialects: the form header and trailer, native lines,
// boxes, table grids and barcodes with their positions (also on a turned
// page), "EG" graphics decoded back to the element's bitmap, the text command
// of each dialect with its font choice, ANSI text, and what goes out as a
// graphic instead.
#include "printout/CPCLEncoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "label/BTLContext.h"
#include "label/KBarcode.h"
#include "label/KLabel.h"
#include "support/EncodeLabel.h"
#include "support/LabelPackage.h"

namespace {

using vantik::BTLContext;
using vantik::CPCLEncoder;

enum class Dialect { kPlain, kHprt, kSprt, kZicox, kDascom };

const char* LanguageName(Dialect d) {
    switch (d) {
    case Dialect::kHprt:
        return "CPCL-HM-A300S";
    case Dialect::kSprt:
        return "CPCL-SP-T11/L21";
    case Dialect::kZicox:
        return "CPCL-ZICOX-CC3";
    case Dialect::kDascom:
        return "CPCL-DP-130L/230L";
    default:
        return "CPCL";
    }
}

std::unique_ptr<CPCLEncoder> MakeEncoder(Dialect d, vantik::KPaper* paper, int copies) {
    switch (d) {
    case Dialect::kHprt:
        return std::make_unique<vantik::CPCLEncoderHPRT>(paper, copies);
    case Dialect::kSprt:
        return std::make_unique<vantik::CPCLEncoderSPRT>(paper, copies);
    case Dialect::kZicox:
        return std::make_unique<vantik::CPCLEncoderZICOX>(paper, copies);
    case Dialect::kDascom:
        return std::make_unique<vantik::CPCLEncoderDASCOM>(paper, copies);
    default:
        return std::make_unique<CPCLEncoder>(paper, copies);
    }
}

// The labels are 40 x 24 mm at 254 dpi: 400 x 240 dots, one dot per 0.1 mm,
// so template values are ten times the dots.
struct Label {
    std::string elements;
    Dialect dialect = Dialect::kPlain;
    int rotate = 0;
    int dpi = 254;
    int width = 4000, height = 2400;
    std::map<int, std::vector<uint8_t>> pictures;
};

std::unique_ptr<BTLContext> Load(const Label& label) {
    const std::string json = "{\"version\": 1, \"paper\": {\"width\": " + std::to_string(label.width) +
                             ", \"height\": " + std::to_string(label.height) + ", \"dpi\": " +
                             std::to_string(label.dpi) + ", \"rotate\": " + std::to_string(label.rotate) +
                             ", \"images\": " + std::to_string(label.pictures.size()) + ", \"language\": \"" +
                             LanguageName(label.dialect) + "\", \"elements\": [" + label.elements + "]}}";
    const std::vector<uint8_t> package = testsupport::LabelPackage(json, label.pictures);
    auto context = std::make_unique<BTLContext>();
    EXPECT_EQ(context->Load(package.data(), package.size()), 0) << json;
    return context;
}

// Runs the encoder over the label the way the label context does.
std::string Encode(BTLContext& context, Dialect dialect, int copies = 1) {
    std::unique_ptr<CPCLEncoder> encoder = MakeEncoder(dialect, &context.m_paper, copies);
    const std::vector<uint8_t> out = testsupport::EncodeSingleLabel(context, *encoder);
    return std::string(out.begin(), out.end());
}

std::string Encode(const Label& label, int copies = 1) {
    EXPECT_TRUE(testsupport::OpenEmbeddedFont());
    auto context = Load(label);
    return Encode(*context, label.dialect, copies);
}

// The form without its header and trailer lines.
std::string Body(const std::string& form, Dialect dialect = Dialect::kPlain) {
    const size_t start = form.find("\r\nPW ");
    const size_t bodyStart = start == std::string::npos ? 0 : form.find("\r\n", start + 2) + 2;
    const std::string trailer = dialect == Dialect::kZicox ? "GAP-SENSE\r\nFORM\r\nPRINT\r\n" : "FORM\r\nPRINT\r\n";
    EXPECT_GE(form.size(), bodyStart + trailer.size());
    EXPECT_EQ(form.substr(form.size() - trailer.size()), trailer);
    return form.substr(bodyStart, form.size() - trailer.size() - bodyStart);
}

// One "EG" command read back: bytes per row, rows, position and the rows' bits.
struct Graphic {
    int rowBytes = 0, rows = 0, x = 0, y = 0;
    std::vector<uint8_t> bytes;
    bool Dot(int dx, int dy) const {
        return (bytes[static_cast<size_t>(dy) * rowBytes + dx / 8] >> (7 - dx % 8)) & 1;
    }
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every graphic of the form; a malformed one fails the test.
std::vector<Graphic> Graphics(const std::string& form) {
    std::vector<Graphic> graphics;
    for (size_t at = form.find("EG "); at != std::string::npos; at = form.find("EG ", at + 1)) {
        if (at != 0 && form[at - 1] != '\n')
            continue;
        Graphic g;
        int consumed = 0;
        if (std::sscanf(form.c_str() + at, "EG %d %d %d %d %n", &g.rowBytes, &g.rows, &g.x, &g.y, &consumed) != 4 ||
            consumed == 0) {
            ADD_FAILURE() << "bad EG header at " << at;
            return {};
        }
        const size_t count = static_cast<size_t>(g.rowBytes) * g.rows;
        const size_t data = at + consumed;
        if (form.size() < data + 2 * count + 2 || form.compare(data + 2 * count, 2, "\r\n") != 0) {
            ADD_FAILURE() << "EG data of the wrong length at " << at;
            return {};
        }
        for (size_t i = 0; i < count; ++i) {
            const int hi = HexDigit(form[data + 2 * i]), lo = HexDigit(form[data + 2 * i + 1]);
            if (hi < 0 || lo < 0) {
                ADD_FAILURE() << "not upper-case hex at " << data + 2 * i;
                return {};
            }
            g.bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        graphics.push_back(std::move(g));
    }
    return graphics;
}

// Dark dots of a 32-bit bitmap, turned clockwise by angle like the page.
struct Mask {
    int width = 0, height = 0;
    std::vector<bool> dark;
    bool At(int x, int y) const { return dark[static_cast<size_t>(y) * width + x]; }
};

Mask TurnedMask(const platform::Bitmap& bitmap, int angle) {
    const int w = bitmap.Width(), h = bitmap.Height();
    Mask m;
    const bool sideways = angle == 90 || angle == 270;
    m.width = sideways ? h : w;
    m.height = sideways ? w : h;
    m.dark.resize(static_cast<size_t>(m.width) * m.height);
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            int sx = x, sy = y;
            if (angle == 90) {
                sx = y;
                sy = h - 1 - x;
            } else if (angle == 180) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            } else if (angle == 270) {
                sx = w - 1 - y;
                sy = x;
            }
            uint32_t argb = 0;
            bitmap.GetPixel(sx, sy, argb);
            m.dark[static_cast<size_t>(y) * m.width + x] = (argb & 0xFF) < 128;
        }
    }
    return m;
}

// The graphic holds exactly the mask's dark dots; the padding of the rows is white.
void ExpectGraphicIs(const Graphic& g, const Mask& m) {
    ASSERT_EQ(g.rows, m.height);
    ASSERT_EQ(g.rowBytes, (m.width + 31) / 32 * 4);
    int wrong = 0;
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.rowBytes * 8; ++x)
            if (g.Dot(x, y) != (x < m.width && m.At(x, y)))
                ++wrong;
    EXPECT_EQ(wrong, 0);
}

// "品名" in the ANSI code page.
const std::string kAnsiName = "\xC6\xB7\xC3\xFB";

const std::string kBarcode39 =
    R"({"type": 9, "x": 200, "y": 300, "width": 2000, "height": 1000, "pixelWidth": 2, "pixelHeight": 800, )";

TEST(CPCLEncoder, HeaderAndTrailerCarryPageSizeCopiesAndDialectEnd) {
    // 50 x 30 mm at 203 dpi is 400 x 240 dots.
    const struct {
        Dialect dialect;
        int rotate;
        int copies;
        const char* expected;
    } cases[] = {
        {Dialect::kPlain, 0, 2, "! 0 203 203 240 2\r\nPW 400\r\nFORM\r\nPRINT\r\n"},
        {Dialect::kPlain, 90, 2, "! 0 203 203 400 2\r\nPW 240\r\nFORM\r\nPRINT\r\n"},
        {Dialect::kHprt, 180, 1, "! 0 203 203 240 1\r\nPW 400\r\nFORM\r\nPRINT\r\n"},
        {Dialect::kSprt, 270, 3, "! 0 203 203 400 3\r\nPW 240\r\nFORM\r\nPRINT\r\n"},
        {Dialect::kZicox, 0, 1, "! 0 203 203 240 1\r\nPW 400\r\nGAP-SENSE\r\nFORM\r\nPRINT\r\n"},
        {Dialect::kDascom, 0, 5, "! 0 203 203 240 5\r\nPW 400\r\nFORM\r\nPRINT\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(LanguageName(c.dialect)) + " at " + std::to_string(c.rotate));
        Label label;
        label.dialect = c.dialect;
        label.rotate = c.rotate;
        label.dpi = 203;
        label.width = 5000;
        label.height = 3000;
        EXPECT_EQ(Encode(label, c.copies), c.expected);
    }
}

TEST(CPCLEncoder, NativeCommandsWithTheirPositions) {
    const std::string qrData = "HELLO \xE5\x93\x81\xE5\x90\x8D";  // "HELLO 品名"
    const struct {
        const char* name;
        std::string element;
        int rotate;
        std::string expected;
    } cases[] = {
        // A line as the page strokes it: its 3 dots through the middle of the
        // dots a dot up and left of its points, from the dot left of its start.
        {"line", R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30})", 0,
         "LINE 9 18 110 18 3\r\n"},
        {"line on a page turned by 90", R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30})",
         90, "LINE 219 9 219 110 3\r\n"},
        {"line on a page turned by 180", R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30})",
         180, "LINE 290 219 391 219 3\r\n"},
        // The outline the page strokes along the edge a dot up and left of the box's dots.
        {"box", R"({"type": 3, "x": 100, "y": 100, "width": 1000, "height": 500, "thickness": 40})", 0,
         "BOX 7 7 111 61 4\r\n"},
        {"box on a page turned by 90", R"({"type": 3, "x": 100, "y": 100, "width": 1000, "height": 500, "thickness": 40})",
         90, "BOX 179 7 233 111 4\r\n"},
        {"box on a page turned by 270", R"({"type": 3, "x": 100, "y": 100, "width": 1000, "height": 500, "thickness": 40})",
         270, "BOX 7 289 61 393 4\r\n"},
        // Symbols start where the page draws them: from the corner of the dot
        // up and left of the element's corner at (20, 30) that the turn takes
        // to its top left. The line, 5 dots below the bars and 24 high,
        // within the box.
        {"Code 39 with its check character and the human-readable line",
         kBarcode39 + R"("codeType": "Code 39", "text": "ABC", "interpretation": true, "wideRaito": 2,)"
                      R"( "height": 1100})",
         0,
         "BT 7 0 5\r\nB 39C 2 1 80 19 29 ABC\r\nBT OFF\r\n"},
        {"Code 39 with wide ratio 3", kBarcode39 + R"("codeType": "Code 39", "text": "ABC", "wideRaito": 3})", 0,
         "B 39C 2 3 80 19 29 ABC\r\n"},
        // VB turns counter-clockwise about the same corner: the element turned by 270.
        {"Code 128 at 270",
         R"({"type": 9, "x": 200, "y": 2300, "width": 2000, "height": 1000, "pixelWidth": 2, "pixelHeight": 800,
             "codeType": "Code 128", "text": "AB12", "orient": 270})",
         0, "VB 128 2 1 80 19 230 AB12\r\n"},
        {"Code 93", kBarcode39 + R"("codeType": "Code 93", "text": "AB12"})", 0, "B 93 2 1 80 19 29 AB12\r\n"},
        {"EAN 13", kBarcode39 + R"("codeType": "EAN 13", "text": "690123456789"})", 0,
         "B EAN13 2 1 80 19 29 690123456789\r\n"},
        {"EAN 8", kBarcode39 + R"("codeType": "EAN 8", "text": "1234567"})", 0, "B EAN8 2 1 80 19 29 1234567\r\n"},
        {"UPC A", kBarcode39 + R"("codeType": "UPC A", "text": "01234567890"})", 0,
         "B UPCA 2 1 80 19 29 01234567890\r\n"},
        {"UPC E", kBarcode39 + R"("codeType": "UPC E", "text": "0123456"})", 0, "B UPCE 2 1 80 19 29 0123456\r\n"},
        // with the start and stop characters the element draws
        {"Codabar", kBarcode39 + R"("codeType": "Codabar", "text": "1234"})", 0,
         "B CODABAR 2 1 80 19 29 A1234B\r\n"},
        // The symbol holds the text's own bytes at the element's level, as
        // the element's does: bytes from 0x80 go in the manual byte mode with
        // their count, as the automatic input would take them as Shift JIS.
        {"QR Code at 270, data as the element's bytes",
         R"({"type": 10, "x": 200, "y": 1300, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
             "codeType": "QR Code", "correctLevel": 3, "orient": 270, "text": ")" + qrData + R"("})",
         0, "VB QR 19 130 M 2 U 3\r\nHM,B0012" + qrData + "\r\nENDQR\r\n"},
        {"QR Code of ASCII text in the automatic input",
         R"({"type": 10, "x": 200, "y": 300, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
             "codeType": "QR Code", "correctLevel": 0, "text": "HELLO"})",
         0, "B QR 19 29 M 2 U 3\r\nLA,HELLO\r\nENDQR\r\n"},
        // Each line along the edge a dot up and left of the grid's, from its
        // start to its end, as the page strokes it.
        {"table grid",
         R"({"type": 5, "x": 100, "y": 100, "row": 1, "column": 2, "thickness": 20, "rows": [400],
             "columns": [500, 500], "cells": [{"rowspan": 1, "colspan": 1, "empty": false},
                                              {"rowspan": 1, "colspan": 1, "empty": false}]})",
         0,
         "LINE 9 8 109 8 2\r\nLINE 8 9 8 49 2\r\nLINE 9 48 59 48 2\r\nLINE 58 9 58 49 2\r\n"
         "LINE 59 48 109 48 2\r\nLINE 108 9 108 49 2\r\n"},
        {"table cell spanning both columns; the covered cell draws nothing",
         R"({"type": 5, "x": 100, "y": 100, "row": 1, "column": 2, "thickness": 20, "rows": [400],
             "columns": [500, 500], "cells": [{"rowspan": 1, "colspan": 2, "empty": false},
                                              {"rowspan": 1, "colspan": 1, "empty": true}]})",
         0, "LINE 9 8 109 8 2\r\nLINE 8 9 8 49 2\r\nLINE 9 48 109 48 2\r\nLINE 108 9 108 49 2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Label label;
        label.elements = c.element;
        label.rotate = c.rotate;
        EXPECT_EQ(Body(Encode(label)), c.expected);
    }
}

// What has no native command, or whose native command would not print the
// element, goes out as one graphic and nothing else.
TEST(CPCLEncoder, GraphicInsteadOfNativeCommand) {
    const struct {
        const char* name;
        std::string element;
        int rotate;
    } cases[] = {
        {"Code 39 Extended", kBarcode39 + R"("codeType": "Code 39 Extended", "text": "Ab1"})", 0},
        {"Code 128 at 180", kBarcode39 + R"("codeType": "Code 128", "text": "AB12", "orient": 180})", 0},
        // No command turns a symbol clockwise.
        {"Code 128 at 90",
         R"({"type": 9, "x": 1500, "y": 300, "width": 2000, "height": 1000, "pixelWidth": 2, "pixelHeight": 800,
             "codeType": "Code 128", "text": "AB12", "orient": 90})",
         0},
        {"QR Code at 90",
         R"({"type": 10, "x": 1500, "y": 300, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
             "codeType": "QR Code", "text": "QR", "orient": 90})",
         0},
        // Partly off the label: cut, as a graphic.
        {"Code 128 partly off", kBarcode39 + R"("codeType": "Code 128", "text": "AB12", "x": 3000})", 0},
        {"Code 128 on a turned page", kBarcode39 + R"("codeType": "Code 128", "text": "AB12"})", 90},
        {"Code 128 drawn as image", kBarcode39 + R"("codeType": "Code 128", "text": "AB12", "asimage": true})", 0},
        {"Data Matrix",
         R"({"type": 10, "x": 200, "y": 300, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
             "codeType": "Data Matrix", "text": "DM"})",
         0},
        {"QR Code whose data has a line break",
         R"({"type": 10, "x": 200, "y": 300, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
             "codeType": "QR Code", "text": "A\r\nFORM"})",
         0},
        // A run of punctuation a printer may compact into other rows.
        {"PDF 417 holding a run of punctuation",
         R"({"type": 10, "x": 200, "y": 300, "width": 2000, "height": 1000, "pixelWidth": 2, "pixelHeight": 6,
             "codeType": "PDF 417", "text": "AB12__"})",
         0},
        // The printer takes as many rows as its compaction needs, which
        // another than the page's makes more or fewer.
        {"PDF 417",
         R"({"type": 10, "x": 200, "y": 300, "width": 2000, "height": 1000, "pixelWidth": 2, "pixelHeight": 6,
             "codeType": "PDF 417", "text": "PDF DATA"})",
         0},
        // Digits in a byte segment would take a larger version than in a
        // numeric one.
        {"QR Code of digits",
         R"({"type": 10, "x": 200, "y": 300, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
             "codeType": "QR Code", "text": "12345678901234567890"})",
         0},
        {"QR Code on a turned page",
         R"({"type": 10, "x": 200, "y": 300, "width": 1000, "height": 1000, "pixelWidth": 3, "pixelHeight": 3,
             "codeType": "QR Code", "text": "QR"})",
         270},
        {"text of plain CPCL",
         R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 1000, "height": 300, "fontSize": 200,
             "text": "AB"})",
         0},
        {"dashed box", R"({"type": 3, "x": 100, "y": 100, "width": 1000, "height": 500, "thickness": 40, "style": 1})",
         0},
        {"filled box", R"({"type": 3, "x": 100, "y": 100, "width": 1000, "height": 500, "thickness": 40, "fill": 0})",
         0},
        {"ellipse", R"({"type": 2, "x": 100, "y": 200, "width": 800, "height": 500, "thickness": 20})", 0},
        {"diamond", R"({"type": 4, "x": 100, "y": 200, "width": 800, "height": 500, "thickness": 20})", 0},
        {"dashed horizontal line", R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 30,
                                       "style": 1})",
         0},
        {"dashed vertical line", R"({"type": 1, "x1": 100, "y1": 200, "x2": 100, "y2": 1200, "thickness": 30,
                                     "style": 2})",
         90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Label label;
        label.elements = c.element;
        label.rotate = c.rotate;
        const std::string body = Body(Encode(label));
        ASSERT_EQ(body.rfind("EG ", 0), 0u) << body.substr(0, 80);
        EXPECT_EQ(body.find("\r\n"), body.size() - 2) << "one command line only";
        EXPECT_EQ(Graphics(body).size(), 1u);
    }
}

// Field data run to the end of their line. A line of a block's data that
// starts like the block's end, whatever its case, or like a command would
// end the block there, and a space before data may be taken for the
// separator: under every name such data go out as drawn.
TEST(CPCLEncoder, DataThatWouldReadOtherwiseIsDrawn) {
    auto pdf417 = [](const std::string& text) {
        return R"({"type": 10, "x": 200, "y": 300, "width": 2000, "height": 1000, "pixelWidth": 2,)"
               R"( "pixelHeight": 6, "codeType": "PDF 417", "text": ")" + text + "\"}";
    };
    const std::string cases[] = {
        pdf417("ENDPDF"),
        pdf417("endpdf"),
        pdf417("ENDPDF2"),
        pdf417("! U1 SETVAR"),
        pdf417(" PDF"),
        kBarcode39 + R"("codeType": "Code 128", "text": " AB12"})",
    };
    for (Dialect dialect : {Dialect::kPlain, Dialect::kHprt, Dialect::kSprt, Dialect::kZicox, Dialect::kDascom}) {
        for (const std::string& element : cases) {
            SCOPED_TRACE(std::string(LanguageName(dialect)) + ": " + element);
            Label label;
            label.dialect = dialect;
            label.elements = element;
            const std::string body = Body(Encode(label), dialect);
            ASSERT_EQ(body.rfind("EG ", 0), 0u) << body.substr(0, 80);
            EXPECT_EQ(Graphics(body).size(), 1u);
        }
    }
}

// The graphic is the element's own bitmap, turned with it and with the page,
// at its turned top-left corner.
TEST(CPCLEncoder, GraphicDecodesToTheElementBitmap) {
    const struct {
        int orient, rotate;
    } cases[] = {{0, 0}, {180, 0}, {90, 0}, {0, 90}, {90, 270}};
    for (const auto& c : cases) {
        SCOPED_TRACE("orient " + std::to_string(c.orient) + " page " + std::to_string(c.rotate));
        // At (200, 200) of a 400 x 400 label, where it lies on the label at every turn.
        Label label;
        label.rotate = c.rotate;
        label.width = label.height = 4000;
        // A box of the symbol's own size, 77 x 80 dots, so that the page draws it dot for dot.
        label.elements = R"({"type": 9, "x": 2000, "y": 2000, "width": 770, "height": 800, "pixelWidth": 1,
            "pixelHeight": 800, "codeType": "Code 39 Extended", "text": "Ab", "orient": )" +
                         std::to_string(c.orient) + "}";
        EXPECT_TRUE(testsupport::OpenEmbeddedFont());
        auto context = Load(label);
        ASSERT_EQ(context->m_elements.size(), 1u);
        const auto& barcode = static_cast<const vantik::KBarcode&>(*context->m_elements[0]);
        // The symbol as the page draws it, fitted into the box.
        const auto bitmap = barcode.RenderBoxBitmap();
        ASSERT_TRUE(bitmap);
        const std::vector<Graphic> graphics = Graphics(Encode(*context, Dialect::kPlain));
        ASSERT_EQ(graphics.size(), 1u);
        const int angle = (c.orient + c.rotate) % 360;
        const Mask mask = TurnedMask(*bitmap, angle);
        ExpectGraphicIs(graphics[0], mask);
        // Where the page draws the symbol on the upright sheet: from a dot up
        // and left of the element's corner, turned about the middle of the
        // corner dot; then turned with the page.
        const int w = bitmap->Width(), h = bitmap->Height();
        ASSERT_LE(w, 200);
        ASSERT_LE(h, 200);
        const int x0 = 200, y0 = 200;
        const int across = c.orient % 180 == 0 ? w : h, down = c.orient % 180 == 0 ? h : w;
        const int left = c.orient == 0 || c.orient == 270 ? x0 - 1 : x0 - across;
        const int top = c.orient == 0 || c.orient == 90 ? y0 - 1 : y0 - down;
        int x = left, y = top;
        if (c.rotate == 90) {
            x = 400 - (top + down);
            y = left;
        } else if (c.rotate == 270) {
            x = top;
            y = 400 - (left + across);
        }
        EXPECT_EQ(graphics[0].x, x);
        EXPECT_EQ(graphics[0].y, y);
    }
}

TEST(CPCLEncoder, PictureGraphicHoldsThePicture) {
    // 12 x 6 picture, black where (x + 2y) % 5 == 0, shown at its own size.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            pixels.push_back((x + 2 * y) % 5 == 0 ? 0x000000 : 0xFFFFFF);
    Label label;
    label.pictures[1] = testsupport::MakePng(12, 6, pixels);
    label.elements = R"({"type": 6, "x": 300, "y": 400, "width": 120, "height": 60, "src": 1})";
    const std::vector<Graphic> graphics = Graphics(Encode(label));
    ASSERT_EQ(graphics.size(), 1u);
    const Graphic& g = graphics[0];
    EXPECT_EQ(g.x, 30);
    EXPECT_EQ(g.y, 40);
    ASSERT_EQ(g.rowBytes, 4);
    ASSERT_EQ(g.rows, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(g.Dot(x, y), x < 12 && (x + 2 * y) % 5 == 0) << x << "," << y;
}

// Dashed lines are the page's strokes: a horizontal one the band of dots its
// stroke inks (an even width one more), through the middle of the dots a dot
// up and left of its points, a slanted one the bitmap that holds all of its
// stroke.
TEST(CPCLEncoder, DashedLinesAreDrawnWithTheirThickness) {
    {
        Label label;
        label.elements = R"({"type": 1, "x1": 100, "y1": 200, "x2": 1100, "y2": 200, "thickness": 40, "style": 1})";
        const std::vector<Graphic> graphics = Graphics(Encode(label));
        ASSERT_EQ(graphics.size(), 1u);
        const Graphic& g = graphics[0];
        EXPECT_EQ(g.x, 9);
        EXPECT_EQ(g.y, 17);
        EXPECT_EQ(g.rows, 5);
        EXPECT_EQ(g.rowBytes, 16);
        int ink = 0, gaps = 0;
        for (int x = 0; x < 100; ++x)
            (g.Dot(x, 2) ? ink : gaps) += 1;
        EXPECT_GT(ink, 20);
        EXPECT_GT(gaps, 20);
    }
    {
        Label label;
        label.elements = R"({"type": 1, "x1": 100, "y1": 100, "x2": 1100, "y2": 600, "thickness": 40, "style": 1})";
        const std::vector<Graphic> graphics = Graphics(Encode(label));
        ASSERT_EQ(graphics.size(), 1u);
        const Graphic& g = graphics[0];
        EXPECT_EQ(g.x, 8);
        EXPECT_EQ(g.y, 7);
        EXPECT_EQ(g.rows, 55);
        // The first dash covers the start point and reaches past it by the
        // half thickness, outside the points' own box.
        EXPECT_TRUE(g.Dot(2, 2));
        EXPECT_TRUE(g.Dot(1, 3));
    }
}

// At (200, 120), where it lies on the label at every turn.
const char* const kTextElement =
    R"({"type": 7, "autoSize": false, "x": 2000, "y": 1200, "width": 1000, "height": 600, "text": "品名", )";

// The text commands turn counter-clockwise about the text's corner: the
// element's clockwise 90 is their 270 and its 270 their 90. Each box holds
// the line its font prints.
TEST(CPCLEncoder, DialectTextCommands) {
    const std::string t = kAnsiName;
    const struct {
        Dialect dialect;
        int size;  // dots
        bool bold, underline;
        int orient;
        std::string expected;
        int width = 100, height = 60;  // the box in dots
    } cases[] = {
        // Each starts where the page lays the text out: from the corner of
        // the dot up and left of the element's corner at (200, 120) that the
        // turn takes to its top left.
        {Dialect::kHprt, 18, true, false, 0, "SETBOLD 1\r\nTEXT 20 0 199 119 " + t + "\r\nSETBOLD 0\r\n"},
        {Dialect::kHprt, 12, false, true, 0, "TEXT 20 0 199 119 " + t + "\r\n"},
        {Dialect::kHprt, 22, false, false, 0, "TEXT 3 0 199 119 " + t + "\r\n"},
        {Dialect::kHprt, 25, false, false, 0, "TEXT 1 0 199 119 " + t + "\r\n"},
        {Dialect::kHprt, 30, false, false, 180, "TEXT180 28 0 200 120 " + t + "\r\n"},
        {Dialect::kHprt, 31, false, false, 90, "TEXT270 4 0 200 119 " + t + "\r\n"},
        {Dialect::kHprt, 60, false, false, 270, "TEXT90 4 0 199 120 " + t + "\r\n"},
        {Dialect::kSprt, 40, false, false, 0, "TEXT 55 11 199 119 " + t + "\r\n"},
        {Dialect::kSprt, 20, true, false, 90, "SETBOLD 1\r\nTEXT270 55 0 200 119 " + t + "\r\nSETBOLD 0\r\n"},
        {Dialect::kSprt, 24, false, false, 0, "TEXT 24 0 199 119 " + t + "\r\n"},
        {Dialect::kSprt, 60, false, false, 0, "TEXT 55 33 199 119 " + t + "\r\n", 130, 70},
        {Dialect::kSprt, 70, false, false, 0, "TEXT 24 22 199 119 " + t + "\r\n", 150, 80},
        {Dialect::kSprt, 150, false, true, 180, "TEXT180 24 33 200 120 " + t + "\r\n", 200, 100},
        {Dialect::kZicox, 48, false, true, 0,
         "SETBOLD 0\r\nUNDERLINE ON\r\nSETMAG 2 2\r\nT 24 0 199 119 " + t + "\r\n"},
        {Dialect::kZicox, 32, true, false, 270,
         "SETBOLD 1\r\nUNDERLINE OFF\r\nSETMAG 0 0\r\nVT 56 0 199 120 " + t + "\r\n"},
        {Dialect::kZicox, 10, false, false, 90,
         "SETBOLD 0\r\nUNDERLINE OFF\r\nSETMAG 0 0\r\nT270 55 0 200 119 " + t + "\r\n"},
        {Dialect::kZicox, 68, false, false, 180,
         "SETBOLD 0\r\nUNDERLINE OFF\r\nSETMAG 3 3\r\nT180 55 0 200 120 " + t + "\r\n"},
        {Dialect::kZicox, 90, false, false, 0,
         "SETBOLD 0\r\nUNDERLINE OFF\r\nSETMAG 4 4\r\nT 55 0 199 119 " + t + "\r\n", 130, 70},
        {Dialect::kDascom, 14, false, false, 0, "SETMAG 0 0\r\nTEXT 5 0 199 119 " + t + "\r\n"},
        {Dialect::kDascom, 50, true, true, 270,
         "SETBOLD 1\r\nUNDERLINE ON\r\nSETMAG 2 2\r\nTEXT90 5 0 199 120 " + t + "\r\nSETBOLD 0\r\nUNDERLINE OFF\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(LanguageName(c.dialect)) + " size " + std::to_string(c.size) + " orient " +
                     std::to_string(c.orient));
        Label label;
        label.dialect = c.dialect;
        label.elements = R"({"type": 7, "autoSize": false, "x": 2000, "y": 1200, "width": )" +
                         std::to_string(c.width * 10) + R"(, "height": )" + std::to_string(c.height * 10) +
                         R"(, "text": "品名", "fontSize": )" + std::to_string(c.size * 10) +
                         ", \"bold\": " + (c.bold ? "true" : "false") +
                         ", \"underline\": " + (c.underline ? "true" : "false") +
                         ", \"orient\": " + std::to_string(c.orient) + "}";
        EXPECT_EQ(Body(Encode(label), c.dialect), c.expected);
    }
}

// Texts a dialect cannot write natively go out as a graphic, with no bold,
// underline or magnification command left behind.
TEST(CPCLEncoder, DialectTextAsGraphic) {
    const struct {
        const char* name;
        std::string element;
        int rotate;
    } cases[] = {
        {"multi-line text", R"({"type": 8, "autoSize": false, "x": 100, "y": 200, "width": 3000, "height": 600,
                                "fontSize": 240, "bold": true, "underline": true, "text": "品名"})",
         0},
        {"orientation 45", std::string(kTextElement) + R"("fontSize": 240, "bold": true, "underline": true,
                                                          "orient": 45})",
         0},
        {"drawn as image", std::string(kTextElement) + R"("fontSize": 240, "bold": true, "asimage": true})", 0},
        {"turned page", std::string(kTextElement) + R"("fontSize": 240, "bold": true, "underline": true})", 90},
        // No text command prints white on black as the page shows it.
        {"inverse", std::string(kTextElement) + R"("fontSize": 240, "bold": true, "inverse": true})", 0},
        // The printer's line would run past the box the page cuts the text
        // to: six characters of 24 dots in a box of 100, or a font higher
        // than the box.
        {"line wider than its box", R"({"type": 7, "autoSize": false, "x": 2000, "y": 1200, "width": 1000,
             "height": 600, "text": "品名品名品名", "fontSize": 240, "bold": true})",
         0},
        {"font higher than its box", R"({"type": 7, "autoSize": false, "x": 2000, "y": 1200, "width": 1000,
             "height": 200, "text": "品", "fontSize": 240, "bold": true})",
         0},
        // The page lays the line out inside its box; the command starts it
        // at the corner.
        {"centred", std::string(kTextElement) + R"("fontSize": 240, "bold": true, "alignHov": 1})", 0},
        {"right-aligned", std::string(kTextElement) + R"("fontSize": 240, "bold": true, "alignHov": 2})", 0},
        {"partly off the label", R"({"type": 7, "autoSize": false, "x": 3500, "y": 1200, "width": 1000,
             "height": 600, "text": "品名", "fontSize": 240, "bold": true})",
         0},
        {"character without an ANSI form",
         R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 3000, "height": 600, "fontSize": 240,
             "bold": true, "text": "A\u00e9\u0e01"})",
         0},
        {"space before the text, which may be taken for the separator",
         R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 3000, "height": 600, "fontSize": 240,
             "bold": true, "text": " AB"})",
         0},
        {"line break in the text",
         R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 3000, "height": 600, "fontSize": 240,
             "bold": true, "text": "A\r\nPRINT"})",
         0},
        // Control bytes a printer may take for its own, and the euro sign,
        // which the code page makes a byte no GBK font holds.
        {"tab before the text",
         R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 3000, "height": 600, "fontSize": 240,
             "bold": true, "text": "\u0009AB"})",
         0},
        {"GS and ESC in the text",
         R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 3000, "height": 600, "fontSize": 240,
             "bold": true, "text": "A\u001dB\u001b!R"})",
         0},
        {"euro sign",
         R"({"type": 7, "autoSize": false, "x": 100, "y": 200, "width": 3000, "height": 600, "fontSize": 240,
             "bold": true, "text": "5\u20ac"})",
         0},
    };
    for (Dialect dialect : {Dialect::kHprt, Dialect::kSprt, Dialect::kZicox, Dialect::kDascom}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(LanguageName(dialect)) + ": " + c.name);
            Label label;
            label.dialect = dialect;
            label.rotate = c.rotate;
            label.elements = c.element;
            const std::string body = Body(Encode(label), dialect);
            ASSERT_EQ(body.rfind("EG ", 0), 0u) << body.substr(0, 80);
            EXPECT_EQ(body.find("\r\n"), body.size() - 2) << "one command line only";
            EXPECT_EQ(Graphics(body).size(), 1u);
        }
    }
}

// An inverse text's graphic is white text on black, as the page shows it.
TEST(CPCLEncoder, InverseTextPrintsAsThePageShowsIt) {
    Label label;
    label.dialect = Dialect::kHprt;
    label.elements = std::string(kTextElement) + R"("fontSize": 240, "inverse": true, "inverseBounds": true})";
    const std::vector<Graphic> graphics = Graphics(Encode(label));
    ASSERT_EQ(graphics.size(), 1u);
    const Graphic& g = graphics[0];
    // Where the page lays the text out: a dot up and left of its corner.
    EXPECT_EQ(g.x, 199);
    EXPECT_EQ(g.y, 119);
    ASSERT_EQ(g.rows, 60);
    int black = 0;
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < 100; ++x)
            black += g.Dot(x, y);
    EXPECT_GT(black, 100 * 60 / 2);
}

// What lies partly off the label is cut to it, as the page shows it: no
// position is negative and no line runs past the label.
TEST(CPCLEncoder, ElementsPartlyOffTheLabelAreCut) {
    const struct {
        const char* name;
        std::string element;
        std::string body;  // empty: one graphic at (x, y), width wide
        int x = 0, y = 0, width = 0;
    } cases[] = {
        // A line as the page strokes it, through the middle of the dots a
        // dot up and left of its points, cut to the label; a slanted one as
        // the picture of its stroke.
        {"line off the right edge", R"({"type": 1, "x1": 3000, "y1": 200, "x2": 5000, "y2": 200, "thickness": 30})",
         "LINE 299 18 400 18 3\r\n"},
        {"slanted line off the top", R"({"type": 1, "x1": 1000, "y1": -1000, "x2": 2000, "y2": 1000, "thickness": 30})",
         "", 98, 0, 103},
        {"line wholly off", R"({"type": 1, "x1": 5000, "y1": 200, "x2": 6000, "y2": 200, "thickness": 30})", ""},
        // Shapes as the page draws them, from a dot up and left of their
        // corner with half their outline round them.
        {"box off the left edge", R"({"type": 3, "x": -200, "y": 300, "width": 800, "height": 600, "thickness": 30})",
         "", 0, 27, 61},
        {"ellipse turned off the left edge",
         R"({"type": 2, "x": 200, "y": 300, "width": 800, "height": 600, "thickness": 30, "orient": 90})", "", 0, 27,
         21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Label label;
        label.elements = c.element;
        const std::string body = Body(Encode(label));
        if (c.width == 0) {
            EXPECT_EQ(body, c.body);
            continue;
        }
        const std::vector<Graphic> graphics = Graphics(body);
        ASSERT_EQ(graphics.size(), 1u);
        EXPECT_EQ(graphics[0].x, c.x);
        EXPECT_EQ(graphics[0].y, c.y);
        EXPECT_EQ(graphics[0].rowBytes, (c.width + 31) / 32 * 4);
    }
}

TEST(CPCLEncoder, EncodingTwiceGivesTheSameBytes) {
    Label label;
    label.dialect = Dialect::kZicox;
    label.rotate = 90;
    label.elements = std::string(kTextElement) + R"("fontSize": 240}, )" + kBarcode39 +
                     R"("codeType": "Code 128", "text": "AB12"},
                        {"type": 2, "x": 100, "y": 200, "width": 800, "height": 500, "thickness": 20})";
    EXPECT_TRUE(testsupport::OpenEmbeddedFont());
    auto context = Load(label);
    const std::string first = Encode(*context, label.dialect, 2);
    EXPECT_EQ(Graphics(first).size(), 3u);
    EXPECT_EQ(Encode(*context, label.dialect, 2), first);
}

// The label context picks the dialect by the paper's language, without case.
TEST(CPCLEncoder, LabelContextChoosesTheDialectByLanguageName) {
    const struct {
        const char* language;
        Dialect dialect;
    } cases[] = {
        {"CPCL", Dialect::kPlain},           {"cpcl", Dialect::kPlain},
        {"CPCL-HM-A300S", Dialect::kHprt},   {"Cpcl-Sp-T11/L21", Dialect::kSprt},
        {"CPCL-ZICOX-CC3", Dialect::kZicox}, {"cpcl-dp-130l/230l", Dialect::kDascom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Label label;
        label.elements = std::string(kTextElement) + R"("fontSize": 240})";
        EXPECT_TRUE(testsupport::OpenEmbeddedFont());
        auto context = Load(label);
        context->m_paper.m_strLanguage = std::wstring(c.language, c.language + std::strlen(c.language));
        std::vector<uint8_t> out;
        ASSERT_EQ(context->Encode(false, 2, nullptr, &out), 0);
        EXPECT_EQ(std::string(out.begin(), out.end()), Encode(*context, c.dialect, 2));
    }
}

}  // namespace
