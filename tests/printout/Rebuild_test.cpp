// Every printer language prints what the label shows: each element of a
// table of templates is encoded alone, the output is rebuilt into a page by
// the language's command reference (support/RebuiltPage.h) and compared
// with the bitmap page of the same label, cell by cell. Graphics, lines,
// boxes and texts must cover the same box, within the element's line
// thickness or 3 dots, and a text about as much black; a native barcode must
// be of the element's symbology, hold the element's data, start where the
// page starts the symbol, a dot up and left of the element's corner, to the
// dot, run its way and stay inside its box (within a module) and on the
// label; a native text must hold the element's text and start where the
// page lays it out, and where the page's ink of it starts. Each reader takes field data as its
// printer does, escapes and all. A line, a table's grid, a plain box's
// outline and the pictures of boxes, ellipses, diamonds and paths must print
// the page's very dots, and no picture of a text or an image may match the
// page better shifted by a dot; a picture prints ZPL's very dots, where a
// language's unit places them. Barcodes sent as graphics must read back
// to their text. The table varies what real labels vary: the printer's
// resolution, record data longer than the template's sample, data the
// element refuses, data holding what a language reads otherwise than as
// data, elements on the label's edges, texts aligned in wide boxes and
// pages turned by the paper.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/BarcodeSize.h"
#include "graphics/LinearBarcode.h"
#include "graphics/PathData.h"
#include "label/BTLContext.h"
#include "label/Encoding.h"
#include "label/KBarcode.h"
#include "label/KBarcode2D.h"
#include "label/KBox.h"
#include "label/KImage.h"
#include "label/KLabel.h"
#include "label/KLine.h"
#include "label/KPath.h"
#include "label/KShape.h"
#include "label/KTable.h"
#include "support/BarcodeReader.h"
#include "support/EncodeLabel.h"
#include "support/LabelPackage.h"
#include "support/RebuiltPage.h"

using namespace vantik;
using testsupport::DotRect;
using testsupport::NativeField;
using testsupport::RebuiltPage;

namespace {

// Each language's name on the paper and its reader; whether it sets the
// label's size in millimetres or inches, which hold the dots of the paper to
// the nearest dot.
struct Language {
    const char* name;
    testsupport::RebuildReader read;
    bool metric = false;
};
const Language kLanguages[] = {
    {"ZPL", testsupport::RebuildZpl},
    {"PPLA", testsupport::RebuildPpla, true},
    {"PPLB", testsupport::RebuildPplb},
    {"CPCL", testsupport::RebuildCpcl},
    {"CPCL-HM-A300S", testsupport::RebuildCpcl},
    {"CPCL-SP-T11/L21", testsupport::RebuildCpcl},
    {"CPCL-ZICOX-CC3", testsupport::RebuildCpcl},
    {"CPCL-DP-130L/230L", testsupport::RebuildCpcl},
    {"TSPL", testsupport::RebuildTspl, true},
    {"POSTEK", testsupport::RebuildPostek},
};

// Elements in dots at 254 dpi, where a dot is 10 template units (0.1 mm):
// at another resolution the same millimetres.
std::string N(int dots) { return std::to_string(dots * 10); }

std::string At(int x, int y, int w, int h, int orient) {
    return R"("x": )" + N(x) + R"(, "y": )" + N(y) + R"(, "width": )" + N(w) + R"(, "height": )" + N(h) +
           R"(, "orient": )" + std::to_string(orient);
}

std::string Line(int x1, int y1, int x2, int y2, int t, int style = 0) {
    return R"({"type": 1, "x1": )" + N(x1) + R"(, "y1": )" + N(y1) + R"(, "x2": )" + N(x2) + R"(, "y2": )" + N(y2) +
           R"(, "thickness": )" + N(t) + R"(, "style": )" + std::to_string(style) + "}";
}

std::string Shape(int type, int x, int y, int w, int h, int orient, const std::string& extra = "") {
    return R"({"type": )" + std::to_string(type) + ", " + At(x, y, w, h, orient) + R"(, "thickness": 30)" + extra +
           "}";
}

std::string Table(int x, int y) {
    return R"({"type": 5, "x": )" + N(x) + R"(, "y": )" + N(y) +
           R"(, "row": 2, "column": 2, "thickness": 20, "rows": [300, 400], "columns": [500, 600],)"
           R"( "cells": [{"rowspan": 1, "colspan": 2, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": true},)"
           R"( {"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]})";
}

std::string Picture(int x, int y, int w, int h, int orient, int src = 1) {
    return R"({"type": 6, )" + At(x, y, w, h, orient) + R"(, "src": )" + std::to_string(src) + "}";
}

std::string Text(int x, int y, int w, int h, int orient, const std::string& text = "Label 42",
                 const std::string& extra = "") {
    return R"({"type": 7, )" + At(x, y, w, h, orient) + R"(, "fontSize": 300, "autoSize": false, "text": ")" + text +
           "\"" + extra + "}";
}

std::string Paragraph(int x, int y, int w, int h, int orient, const std::string& extra = "") {
    return R"({"type": 8, )" + At(x, y, w, h, orient) +
           R"(, "fontSize": 250, "autoSize": false, "text": "two lines of text")" + extra + "}";
}

std::string Path(int x, int y, int w, int h, int orient) {
    return R"({"type": 11, )" + At(x, y, w, h, orient) +
           R"(, "data": {"width": )" + std::to_string(w) + R"(.0, "height": )" + std::to_string(h) +
           R"(.0, "points": [{"type": 0, "x": 0.0, "y": 0.0}, {"type": 1, "x": )" + std::to_string(w) +
           R"(.0, "y": 0.0}, {"type": 1, "x": 0.0, "y": )" + std::to_string(h) + R"(.0}, {"type": 4}]}})";
}

std::string Linear(const std::string& type, const std::string& text, int x, int y, int w, int h, int orient,
                   const std::string& extra = "", int module = 2, int barHeight = 500) {
    return R"({"type": 9, )" + At(x, y, w, h, orient) + R"(, "pixelWidth": )" + std::to_string(module) +
           R"(, "pixelHeight": )" + std::to_string(barHeight) + R"(, "codeType": ")" + type + R"(", "text": ")" +
           text + "\"" + extra + "}";
}

std::string Matrix(const std::string& type, const std::string& text, int x, int y, int size, int orient,
                   const std::string& extra = "", int module = 4) {
    const std::string m = std::to_string(module);
    return R"({"type": 10, )" + At(x, y, size, size, orient) + R"(, "pixelWidth": )" + m + R"(, "pixelHeight": )" +
           m + R"(, "codeType": ")" + type + R"(", "text": ")" + text + "\"" + extra + "}";
}

// One of each element kind but the linear barcode, turned by orient where
// the kind turns, on a 600 x 400 dot label.
std::string EveryKind(int orient) {
    // Turned elements turn about their top-left corner: start them where the
    // turned box stays on the label.
    auto x = [&](int left, int w, int h) { return orient == 90 ? left + h : orient == 180 ? left + w : left; };
    auto y = [&](int top, int w, int h) { return orient == 180 ? top + h : orient == 270 ? top + w : top; };
    std::string e;
    e += Shape(3, x(20, 100, 60), y(20, 100, 60), 100, 60, orient) + ",";
    e += Shape(3, x(140, 100, 60), y(20, 100, 60), 100, 60, orient, R"(, "fill": 0)") + ",";
    e += Shape(2, x(260, 100, 60), y(20, 100, 60), 100, 60, orient) + ",";
    e += Shape(4, x(380, 100, 60), y(20, 100, 60), 100, 60, orient) + ",";
    e += Picture(x(500, 60, 60), y(20, 60, 60), 60, 60, orient) + ",";
    e += Text(x(20, 200, 50), y(130, 200, 50), 200, 50, orient) + ",";
    e += Paragraph(x(240, 160, 80), y(130, 160, 80), 160, 80, orient) + ",";
    e += Path(x(420, 80, 80), y(130, 80, 80), 80, 80, orient) + ",";
    e += Matrix("QR Code", "VELMORA QR", x(280, 120, 120), y(230, 120, 120), 120, orient);
    if (orient == 0)
        e += "," + Line(420, 240, 580, 240, 3) + "," + Line(420, 260, 420, 380, 4) + "," + Table(450, 270);
    return e;
}

// White text on black at orient, its background around the text or over
// the whole box, on a 600 x 400 dot label.
std::string InverseTexts(int orient) {
    auto x = [&](int left, int w, int h) { return orient == 90 ? left + h : orient == 180 ? left + w : left; };
    auto y = [&](int top, int w, int h) { return orient == 180 ? top + h : orient == 270 ? top + w : top; };
    const std::string inverse = R"(, "inverse": true)";
    return Text(x(20, 200, 50), y(20, 200, 50), 200, 50, orient, "Label 42", inverse) + "," +
           Text(x(260, 200, 60), y(20, 200, 60), 200, 60, orient, "Boxed", inverse + R"(, "inverseBounds": true)") +
           "," + Paragraph(x(20, 160, 80), y(230, 160, 80), 160, 80, orient, inverse) + "," +
           Paragraph(x(260, 160, 80), y(230, 160, 80), 160, 80, orient, inverse + R"(, "inverseBounds": true)");
}

// Elements that run off each edge of a 600 x 400 dot label, which cuts them;
// some meet, as on real labels, and print over one another as the page does.
std::string PartlyOff() {
    const std::string below = R"(, "interpretation": true)";
    return Shape(3, -40, 20, 100, 60, 0) + "," + Text(480, 130, 200, 50, 0) + "," + Picture(20, -30, 60, 60, 0) +
           "," + Line(400, 380, 700, 380, 4) + "," + Linear("Code 128", "K9-42", 300, 340, 220, 90, 0, below) + "," +
           Linear("Code 39", "AB12", -60, 220, 220, 90, 0, below) + "," +
           Matrix("QR Code", "VELMORA QR", 540, 250, 120, 0) + "," + Text(200, -50, 200, 50, 90) + "," +
           Paragraph(-40, 330, 160, 80, 0) + "," + Shape(2, 560, 20, 100, 60, 0);
}

// Every linear symbology at orient, and the matrix ones upright, on a 1000 x
// 800 dot label.
std::string EverySymbology(const std::string& extra, int orient = 0) {
    static const std::pair<const char*, const char*> kLinear[] = {
        {"Codabar", "123456"},      {"Code 11", "12345"},          {"Code 39", "CODE39"},
        {"Code 39 Extended", "Ab-1"}, {"Code 93", "TEST93"},        {"Code 93 Extended", "Test93x"},
        {"Code 128", "VEL-128"},    {"Code 128 A", "ABC12"},       {"Code 128 B", "Abc12"},
        {"Code 128 C", "123456"},   {"EAN 8", "1234567"},          {"EAN 13", "690123456789"},
        {"Interleaved 2 of 5", "1234567"}, {"Standard 2 of 5", "12345"}, {"Plessey", "1234567"},
        {"UPC A", "01234567890"},   {"UPC E", "0425261"},          {"Postnet", "12345"},
    };
    const bool sideways = orient == 90 || orient == 270;
    std::string e;
    int i = 0;
    for (const auto& [type, text] : kLinear) {
        // Boxes of 320 x 100 dots in a grid, turned about their top-left corner.
        const int left = sideways ? 20 + (i % 9) * 110 : 20 + (i % 3) * 330;
        const int top = sideways ? 20 + (i / 9) * 330 : 20 + (i / 3) * 110;
        const int x = orient == 90 ? left + 100 : orient == 180 ? left + 320 : left;
        const int y = orient == 180 ? top + 100 : orient == 270 ? top + 320 : top;
        e += Linear(type, text, x, y, 320, 100, orient, extra) + ",";
        ++i;
    }
    e += Matrix("QR Code", "VELMORA QR", 20, 680, 110, 0, R"(, "correctLevel": 2)") + ",";
    e += Matrix("Data Matrix", "HELLO12345", 200, 680, 100, 0) + ",";
    e += R"({"type": 10, )" + At(400, 680, 300, 110, 0) +
         R"(, "pixelWidth": 2, "pixelHeight": 6, "codeType": "PDF 417", "text": "PDF417 TEST"})";
    return e;
}

// Linear barcodes at every orient, with their human-readable line below,
// above or left out, on a 600 x 600 dot label.
std::string TurnedBarcodes() {
    const std::string below = R"(, "interpretation": true)";
    const std::string above = R"(, "interpretation": true, "above": true)";
    return Linear("Code 128", "K9-42", 20, 20, 220, 90, 0, below) + "," +
           Linear("Code 128", "K9-42", 110, 140, 220, 90, 90, below) + "," +
           Linear("Code 128", "K9-42", 480, 110, 220, 90, 180, below) + "," +
           Linear("Code 128", "K9-42", 140, 360, 220, 90, 270, below) + "," +
           Linear("Code 128", "K9-42", 350, 140, 220, 90, 90, above) + "," +
           Linear("Code 128", "K9-42", 580, 480, 220, 90, 180) + "," +
           Linear("Code 39", "AB12", 400, 380, 240, 90, 270, below) + "," +
           Linear("Code 128", "K9-42", 20, 480, 220, 90, 0, above);
}

// Upright and turned barcodes for pages turned by the paper.
std::string BarcodesForTurnedPages() {
    return Linear("Code 128", "K9-42", 20, 20, 220, 90, 0, R"(, "interpretation": true)") + "," +
           Linear("Code 128", "K9-42", 20, 140, 220, 90, 0, R"(, "interpretation": true, "above": true)") + "," +
           Linear("Code 128", "K9-42", 350, 20, 220, 90, 90, R"(, "interpretation": true)");
}

// A cell of a sheet: a bound barcode, a static box and a static text on a
// 300 x 200 dot label.
std::string Cell() {
    return Linear("Code 128", "TPL", 20, 20, 220, 90, 0, R"(, "interpretation": true, "dataSource": "v")") + "," +
           Shape(3, 250, 20, 40, 40, 0) + "," + Text(20, 130, 200, 50, 0, "Cell");
}

// A barcode bound to the record member s<i>: the template holds the
// sample, the record longer data, or other data of a fixed length.
struct Bound {
    const char* type;
    const char* sample;
    const char* record;
    const char* extra;
};

// Bound barcodes in rows of boxes 900 x 60 dots at 254 dpi (90 x 6 mm),
// sized for their sample, and the record that binds them.
std::pair<std::string, std::string> BoundRows(const std::vector<Bound>& rows, int module = 2) {
    std::string elements, record = "{";
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string key = "s" + std::to_string(i);
        elements += (i ? "," : "") + Linear(rows[i].type, rows[i].sample, 20, 20 + static_cast<int>(i) * 80, 900, 60,
                                             0, std::string(rows[i].extra) + R"(, "dataSource": ")" + key + "\"",
                                             module, 300);
        record += (i ? ", \"" : "\"") + key + R"(": ")" + rows[i].record + "\"";
    }
    return {elements, record + "}"};
}

// Data the elements refuse (a wrong check digit, the check digit given where
// the element takes none, too few digits, a letter) beside data they take,
// in boxes of 440 x 90 dots on a 1000 x 570 dot label.
std::string OddNumbers() {
    static const std::pair<const char*, const char*> kOdd[] = {
        {"EAN 13", "6901234567891"}, {"EAN 13", "6901234567892"}, {"EAN 13", "69012345678"},
        {"EAN 13", "69012345678A"},  {"UPC A", "12345"},          {"UPC A", "036000291459"},
        {"EAN 8", "12345670"},       {"EAN 8", "123456"},         {"UPC E", "042526"},
        {"UPC E", "04252614"},
    };
    std::string e;
    int i = 0;
    for (const auto& [type, text] : kOdd) {
        e += (i ? "," : "") + Linear(type, text, 20 + (i % 2) * 480, 20 + (i / 2) * 110, 440, 90, 0,
                                     i % 4 == 1 ? R"(, "interpretation": true)" : "");
        ++i;
    }
    return e;
}

// Lines along each edge of a 600 x 400 dot label and just inside it.
std::string Edges() {
    return Line(0, 0, 600, 0, 4) + "," + Line(0, 400, 600, 400, 4) + "," + Line(0, 0, 0, 400, 4) + "," +
           Line(600, 0, 600, 400, 4) + "," + Line(0, 399, 600, 399, 2) + "," + Line(599, 0, 599, 400, 2) + "," +
           Line(100, 400, 300, 400, 6) + "," + Line(600, 100, 600, 300, 6);
}

// Symbols that run over each edge of a 600 x 400 dot label, which cuts
// them, and one that ends on its bottom edge.
std::string SymbolsOverEdges() {
    const std::string below = R"(, "interpretation": true)";
    return Matrix("QR Code", "VELMORA QR", 480, 330, 120, 0) + "," + Matrix("QR Code", "EDGE", 300, 280, 120, 0) +
           "," + Linear("Code 128", "K9-42", 420, 20, 220, 90, 0, below) + "," +
           Matrix("Data Matrix", "HELLO12345", -30, 150, 100, 0) + "," +
           Linear("Code 39", "AB12", 20, 330, 220, 90, 0, below) + "," +
           Linear("Code 128", "K9-42", 150, 60, 220, 90, 270);
}

// The symbologies of two widths that take the element's ratio, with
// modules of 2 and 3 dots, their human-readable line below or left out, on
// a 1000 x 460 dot label; the template sets the ratio they are drawn with.
std::string WideElements() {
    static const std::pair<const char*, const char*> kSymbols[] = {
        {"Code 39", "AB12"}, {"Codabar", "123456"}, {"Interleaved 2 of 5", "1234567"}};
    std::string e;
    int i = 0;
    for (int module : {2, 3})
        for (const auto& [type, text] : kSymbols) {
            const std::string line = i % 2 != 0 ? R"(, "interpretation": true)" : "";
            e += (i ? "," : "") + Linear(type, text, 20 + (i / 3) * 480, 20 + (i % 3) * 140, 460, 120, 0, line, module);
            ++i;
        }
    return e;
}

// Two-dimensional symbols of Chinese text, on a 600 x 400 dot label. The
// Data Matrix's box holds its 22 x 22 modules of 4 dots at the resolution
// and no larger symbol.
std::string ChineseSymbols(int dpi) {
    const int box = (22 * 4 * 254 + dpi - 1) / dpi;
    return Matrix("QR Code", "标签打印 中文 QR", 20, 20, 200, 0) + "," +
           Matrix("Data Matrix", "中文标签", 260, 20, box, 0) + "," + R"({"type": 10, )" + At(20, 250, 540, 130, 0) +
           R"(, "pixelWidth": 2, "pixelHeight": 6, "codeType": "PDF 417", "text": "条码 PDF417"})";
}

// Every dash style on lines across and down, and on a box, an ellipse, a
// diamond and a table, on a 600 x 400 dot label.
std::string Dashed() {
    std::string e;
    for (int style = 1; style <= 4; ++style) {
        e += Line(20, 20 + style * 20, 300, 20 + style * 20, 3, style) + ",";
        e += Line(320 + style * 20, 20, 320 + style * 20, 200, 2, style) + ",";
    }
    e += Shape(3, 20, 220, 100, 60, 0, R"(, "style": 1)") + ",";
    e += Shape(2, 140, 220, 100, 60, 0, R"(, "style": 2)") + ",";
    e += Shape(4, 260, 220, 100, 60, 0, R"(, "style": 3)") + ",";
    e += R"({"type": 5, "x": )" + N(420) + R"(, "y": )" + N(220) +
         R"(, "row": 2, "column": 2, "thickness": 20, "style": 4, "rows": [300, 400], "columns": [500, 600],)"
         R"( "cells": [{"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false},)"
         R"( {"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]})";
    return e;
}

// Diamonds and ellipses thin, thick, filled, dashed and turned, on a 600 x
// 400 dot label.
std::string DiamondsAndEllipses() {
    std::string e;
    for (int type : {4, 2}) {
        const int top = type == 4 ? 20 : 210;
        auto thick = [](int dots) { return R"(, "thickness": )" + N(dots); };
        e += R"({"type": )" + std::to_string(type) + ", " + At(20, top, 110, 70, 0) + thick(2) + "},";
        e += R"({"type": )" + std::to_string(type) + ", " + At(150, top, 110, 70, 0) + thick(9) + "},";
        e += R"({"type": )" + std::to_string(type) + ", " + At(280, top, 110, 70, 0) + thick(3) + R"(, "fill": 0},)";
        e += R"({"type": )" + std::to_string(type) + ", " + At(410, top, 110, 70, 0) + thick(3) + R"(, "style": 2},)";
        e += R"({"type": )" + std::to_string(type) + ", " + At(590, top, 160, 70, 90) + thick(6) + "}";
        if (type == 4)
            e += ",";
    }
    return e;
}

// Boxes filled, dashed and rounded, boxes, ellipses, diamonds, paths and
// pictures turned each way and by 30 degrees, and lines solid and dashed,
// slanted, across and down, of even and odd thickness, on a 600 x 400 dot
// label.
std::string TurnedShapes() {
    const std::string fill = R"(, "fill": 0)", round = R"(, "corner": 100)";
    return Shape(3, 20, 20, 100, 60, 0, fill) + "," + Shape(3, 140, 20, 100, 60, 0, R"(, "style": 2)") + "," +
           Shape(3, 260, 20, 100, 60, 0, round) + "," + Shape(3, 380, 20, 100, 60, 0, round + fill) + "," +
           Shape(2, 500, 20, 80, 60, 0, fill) + "," + Shape(3, 80, 110, 100, 60, 90) + "," +
           Shape(3, 220, 170, 100, 60, 180, fill) + "," + Shape(2, 240, 210, 100, 60, 270) + "," +
           Shape(4, 380, 110, 100, 60, 90, fill) + "," + Path(480, 190, 80, 80, 180) + "," +
           Picture(500, 270, 60, 60, 270) + "," + Shape(3, 60, 260, 100, 60, 30) + "," +
           Shape(4, 260, 340, 100, 60, 270, R"(, "style": 1)") + "," + Path(440, 250, 80, 80, 90) + "," +
           Picture(540, 390, 60, 60, 180) + "," + Line(160, 240, 250, 390, 3) + "," + Line(330, 350, 470, 390, 2, 2) +
           "," + Line(20, 225, 140, 225, 4) + "," + Line(590, 90, 590, 200, 3);
}

// The framed picture at every orient, whole and cut by each edge of a 600 x
// 400 dot label, at places and sizes of odd hundredths of a millimetre,
// which round to tenths and to dots apart.
std::string FramedPictures() {
    auto at = [](int x, int y, int w, int h, int orient) {
        return R"({"type": 6, "x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) + R"(, "width": )" +
               std::to_string(w) + R"(, "height": )" + std::to_string(h) + R"(, "orient": )" +
               std::to_string(orient) + R"(, "src": 2})";
    };
    return at(203, 207, 1213, 807, 0) + "," + at(3417, 195, 1187, 813, 90) + "," + at(3789, 2011, 1203, 795, 180) +
           "," + at(4233, 3209, 1191, 817, 270) + "," + at(-397, 1503, 1213, 807, 0) + "," +
           at(5311, 1297, 1209, 803, 0) + "," + at(2003, -305, 1197, 811, 0) + "," + at(1995, 3507, 1211, 797, 0) +
           "," + at(395, 2905, 1203, 809, 90) + "," + at(5905, 2593, 1197, 803, 270);
}

// The framed picture, white within its frame, over what earlier elements
// print: a filled box, a PDF417, a QR Code, a Code 128 and a text under
// one turned picture, a line and a table, and another picture; on a 600 x
// 400 dot label.
std::string PicturesOverInk() {
    const std::string below = R"(, "interpretation": true)";
    return Shape(3, 20, 20, 200, 120, 0, R"(, "fill": 0)") + "," + Picture(60, 40, 120, 80, 0, 2) + "," +
           R"({"type": 10, )" + At(250, 20, 330, 110, 0) +
           R"(, "pixelWidth": 2, "pixelHeight": 6, "codeType": "PDF 417", "text": "PDF417 TEST"},)" +
           Picture(400, 50, 50, 40, 0, 2) + "," + Matrix("QR Code", "VELMORA QR", 20, 170, 140, 0) + "," +
           Picture(70, 220, 40, 30, 180, 2) + "," + Linear("Code 128", "K9-42", 200, 170, 220, 90, 0, below) + "," +
           Text(200, 280, 200, 50, 0) + "," + Picture(380, 230, 100, 60, 90, 2) + "," +
           Line(440, 160, 590, 160, 4) + "," + Table(460, 270) + "," + Picture(500, 140, 80, 170, 0, 2) + "," +
           Picture(140, 90, 100, 60, 0, 2);
}

// Single-line texts at every orient and two sizes, on a 600 x 400 dot label.
std::string Texts() {
    return Text(20, 20, 200, 50, 0) + "," + Text(120, 100, 200, 50, 90, "Turned 90") + "," +
           Text(560, 180, 200, 50, 180, "Turned 180") + "," + Text(200, 380, 200, 50, 270, "Turned 270") + "," +
           R"({"type": 7, )" + At(280, 240, 300, 90, 0) +
           R"(, "fontSize": 600, "autoSize": false, "text": "Big 7"})";
}

// Single-line texts at every orient bound to the record members t0 to t5,
// whose data run far past the boxes sized for the template's samples: the
// page cuts them to their boxes, or squeezes one into it; on a 600 x 400
// dot label.
std::string LongTexts() {
    auto bound = [](int i) { return R"(, "dataSource": "t)" + std::to_string(i) + "\""; };
    return Text(20, 20, 200, 50, 0, "Lot 7", bound(0)) + "," + Text(120, 100, 200, 50, 90, "Lot 8", bound(1)) +
           "," + Text(560, 180, 200, 50, 180, "Lot 9", bound(2)) + "," +
           Text(200, 380, 200, 50, 270, "Lot 10", bound(3)) + "," +
           Text(280, 240, 200, 60, 0, "Squeezed", bound(4) + R"(, "autoScale": true)") + "," +
           Text(280, 320, 200, 50, 0, "\u6807\u7b7e", bound(5));
}

// The record for LongTexts.
std::string LongTextRecord() {
    const std::string latin = "LOT-2024-0001 BATCH";
    std::string cjk;
    for (int i = 0; i < 6; ++i)
        cjk += "\u6807\u7b7e";
    std::string record = "{";
    for (int i = 0; i < 5; ++i)
        record += "\"t" + std::to_string(i) + R"(": ")" + latin + "\", ";
    return record + R"("t5": ")" + cjk + "\"}";
}

// Short single-line texts in boxes far wider and higher than their lines,
// at every horizontal and vertical alignment, all at orient, each turned
// about its corner inside its own 210-dot square; on a 720 x 720 dot label.
std::string AlignedTexts(int orient) {
    std::string e;
    for (int ver = 0; ver < 3; ++ver)
        for (int hor = 0; hor < 3; ++hor) {
            const int x = 20 + 230 * hor, y = 20 + 230 * ver;
            const int cx = orient == 90 ? x + 100 : orient == 180 ? x + 200 : x;
            const int cy = orient == 180 ? y + 100 : orient == 270 ? y + 200 : y;
            e += (e.empty() ? "" : ",") + Text(cx, cy, 200, 100, orient, "No 5",
                                               R"(, "alignHov": )" + std::to_string(hor) + R"(, "alignVer": )" +
                                                   std::to_string(ver));
        }
    return e;
}

// Field data that the printer languages read otherwise than as data, and
// the records that carry it: ZPL's prefixes, ^FH hex, Data Matrix escapes,
// Code 128 invocations and Code 93 shifts; the quotes, delimiters and
// backslash escapes of the line languages; PPLA's record ends, control codes
// and Code 128 subset switches; CPCL's line and block ends; line breaks,
// tabs and bytes above 0x7F. Each goes at the start, in the middle and at
// the end of a record, and the block ends make records of their own. A
// character whose last byte in the ANSI code page is a backslash is among
// the bytes above 0x7F.
const char* const kSpecialData[] = {
    "_",     "^",     "~",     "\\",     "\"",      "'",      ",",      ">",      "<",      "&",
    "%",     "(",     ")",     " ",      "\r",      "\n",     "\r\n",   "\t",     "^XZ",    "~JA",
    "_5F",   "_d065", "__",    ">:",     "><",      "&D",     "&E",     "\\[\"]", "\\[R]",  "\\x0D",
    "\\\\",  "\x01",  "\x02",  "\x1b!R", "ENDQR",   "ENDPDF", "! 0",    "\xC3\xA9\xE6\xA0\x87", "\xE4\xB9\x97",
};

// The records for a field whose plain data is base, as a JSON array of
// objects with the member "v".
std::string SpecialRecords(const std::string& base) {
    Json::Value records(Json::arrayValue);
    auto add = [&](const std::string& text) {
        Json::Value record(Json::objectValue);
        record["v"] = text;
        records.append(record);
    };
    const size_t middle = base.size() / 2;
    for (const char* special : kSpecialData) {
        add(special + base);
        add(base.substr(0, middle) + special + base.substr(middle));
        add(base + special);
    }
    for (const char* whole : {"ENDPDF", "ENDQR", "endpdf"})
        add(whole);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, records);
}

// How many records SpecialRecords makes.
constexpr int kSpecialRecordCount = static_cast<int>(std::size(kSpecialData)) * 3 + 3;

// Grids and outlines the page strokes along dot edges, on a 60 x 30 mm
// label: a table of rows 5, 6 and 5 mm and columns 12, 20 and 14 mm whose
// middle cell is marked empty, one whose first cell spans a cell that is not
// marked empty, and boxes of even and odd thickness at every resolution.
std::string GridsAndOutlines() {
    const std::string cell = R"({"rowspan": 1, "colspan": 1, "empty": false})";
    const std::string empty = R"({"rowspan": 1, "colspan": 1, "empty": true})";
    const std::string span = R"({"rowspan": 1, "colspan": 2, "empty": false})";
    auto box = [](int x, int y, int w, int h, int thickness) {
        return R"({"type": 3, )" + At(x, y, w, h, 0) + R"(, "thickness": )" + std::to_string(thickness) + "}";
    };
    return R"({"type": 5, "x": )" + N(30) + R"(, "y": )" + N(20) +
           R"(, "row": 3, "column": 3, "thickness": 30, "rows": [500, 600, 500], "columns": [1200, 2000, 1400],)"
           R"( "cells": [)" + cell + "," + cell + "," + cell + "," + cell + "," + empty + "," + cell + "," + cell +
           "," + cell + "," + cell + "]}," + R"({"type": 5, "x": )" + N(30) + R"(, "y": )" + N(200) +
           R"(, "row": 2, "column": 3, "thickness": 50, "rows": [400, 400], "columns": [1000, 1500, 2000],)"
           R"( "cells": [)" + span + "," + cell + "," + cell + "," + cell + "," + cell + "," + cell + "]}," +
           box(510, 20, 70, 60, 20) + "," + box(510, 100, 70, 80, 50) + "," + box(510, 200, 60, 80, 30);
}

// A frame on the edges of a 60 x 30 mm label and QR Codes in its corners,
// half a millimetre inside them: the frame takes their quiet zone on the
// page and must take no more of it printed.
std::string FramedCorners() {
    return R"({"type": 3, "x": 0, "y": 0, "width": )" + N(600) + R"(, "height": )" + N(300) +
           R"(, "thickness": 50},)" + Matrix("QR Code", "VELMORA QR", 5, 5, 100, 0, "", 3) + "," +
           Matrix("QR Code", "VELMORA QR", 495, 5, 100, 0, "", 3) + "," +
           Matrix("QR Code", "VELMORA QR", 5, 195, 100, 0, "", 3) + "," +
           Matrix("QR Code", "VELMORA QR", 495, 195, 100, 0, "", 3);
}

// A sheet of 47 labels of 20 x 16.6 mm, 780 mm long, each with a QR Code.
std::string LongSheetRecords() {
    std::string records = "[";
    for (int i = 0; i < 47; ++i)
        records += std::string(i ? ", " : "") + R"({"q": "LOT )" + std::to_string(i) + R"("})";
    return records + "]";
}

// Records whose members hold a NUL, bound to the linear symbologies whose
// elements take what comes before it, to a QR Code, a Data Matrix and a
// text: the page draws each up to the NUL. On a 1000 x 700 dot label.
std::pair<std::string, std::string> NulRecords() {
    auto [elements, record] = BoundRows({{"Code 128", "AB", "AB\\u0000CD", ""},
                                         {"Code 128 A", "AB", "AB\\u0000CD", ""},
                                         {"Code 128 B", "AB", "AB\\u0000CD", ""},
                                         {"Code 128 C", "12", "12\\u000034", ""},
                                         {"Code 39", "AB", "AB\\u0000CD", ""},
                                         {"Code 93", "AB", "AB\\u0000CD", ""},
                                         {"Codabar", "12", "12\\u000034", ""}});
    elements += "," + Matrix("QR Code", "AB", 20, 580, 110, 0, R"(, "dataSource": "q")") + "," +
                Matrix("Data Matrix", "AB", 200, 580, 100, 0, R"(, "dataSource": "d")") + "," +
                Text(350, 600, 400, 50, 0, "AB", R"(, "dataSource": "t")");
    record.pop_back();
    record += R"(, "q": "AB\u0000CD", "d": "AB\u0000CD", "t": "AB\u0000CD"})";
    return {elements, record};
}

// A text, a Code 128, a QR Code and a picture bound to the member v, with
// the template's samples, on a 600 x 300 dot label.
std::string BoundToOneMember() {
    const std::string bound = R"(, "dataSource": "v")";
    return Text(20, 20, 250, 50, 0, "SAMPLE-1", bound) + "," +
           Linear("Code 128", "SAMPLE-1", 20, 100, 300, 90, 0, bound) + "," +
           Matrix("QR Code", "SAMPLE-1", 350, 100, 120, 0, bound) + "," + R"({"type": 6, )" +
           At(500, 20, 60, 60, 0) + R"(, "src": 1, "dataSource": "v"})";
}

// Records of the texts as a JSON array of objects with the member "v".
std::string Records(const std::vector<std::string>& texts) {
    Json::Value records(Json::arrayValue);
    for (const std::string& text : texts) {
        Json::Value record(Json::objectValue);
        record["v"] = text;
        records.append(record);
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, records);
}

// A sheet of two columns of single-line texts bound to v, one a record.
std::string TextSheet(size_t records) {
    return R"(, "row": )" + std::to_string((records + 1) / 2) +
           R"(, "column": 2, "colspacing": 200, "rowspacing": 100)";
}

// PDF417s of a column of data codewords and QR Codes whose data a printer
// may compact, or split into modes, otherwise than the page does: into
// other rows or another version. On a 1000 x 300 dot label.
std::string OtherCompactions() {
    auto pdf417 = [](int x, const std::string& text) {
        return R"({"type": 10, )" + At(x, 20, 300, 130, 0) +
               R"(, "pixelWidth": 2, "pixelHeight": 6, "codeType": "PDF 417", "text": ")" + text + "\"}";
    };
    return pdf417(20, "5X+<") + "," + pdf417(340, "+%i{e") + "," + pdf417(660, "_") + "," +
           Matrix("QR Code", "+.DVaOD573PQNH/P", 20, 160, 130, 0, R"(, "correctLevel": 1)") + "," +
           Matrix("QR Code", "12345678901234567890", 200, 160, 130, 0, R"(, "correctLevel": 1)");
}

struct Template {
    std::string name;
    std::string elements;
    std::string paper;  // further paper members
    std::string data;   // the page's print data, "" for none
    int width = 600, height = 400;
    int dpi = 254;
    // The label's size in template units (0.01 mm) where it is no whole
    // number of 0.1 mm; 0 for width and height above.
    int widthUnits = 0, heightUnits = 0;
    // The wide-to-narrow ratio every linear barcode draws with, where not 0:
    // the template holds one for Code 39 only, 2 or 3.
    float wideRatio = 0;
    // Whether elements whose record lacks their member print the template's value.
    bool useDefault = false;
};

void PrintTo(const Template& t, std::ostream* os) { *os << t.name; }

std::vector<Template> Templates() {
    std::vector<Template> t;
    for (int orient : {0, 90, 180, 270})
        t.push_back({"every kind at orient " + std::to_string(orient), EveryKind(orient), "", ""});
    for (int rotate : {90, 180, 270})
        t.push_back({"every kind on a page turned " + std::to_string(rotate), EveryKind(0),
                     R"(, "rotate": )" + std::to_string(rotate), ""});
    t.push_back({"every kind within margins", EveryKind(0),
                 R"(, "left": 300, "top": 200, "right": 100, "bottom": 400)", ""});
    t.push_back({"every symbology", EverySymbology(""), "", "", 1000, 800});
    t.push_back({"every symbology, human-readable line below", EverySymbology(R"(, "interpretation": true)"), "",
                 "", 1000, 800});
    t.push_back({"every symbology, human-readable line above",
                 EverySymbology(R"(, "interpretation": true, "above": true)"), "", "", 1000, 800});
    t.push_back({"every symbology at orient 90, line below", EverySymbology(R"(, "interpretation": true)", 90), "",
                 "", 1000, 800});
    t.push_back({"every symbology at orient 180", EverySymbology("", 180), "", "", 1000, 800});
    t.push_back({"every symbology at orient 270, line above",
                 EverySymbology(R"(, "interpretation": true, "above": true)", 270), "", "", 1000, 800});
    t.push_back({"linear barcodes turned", TurnedBarcodes(), "", "", 600, 600});
    for (int rotate : {90, 180, 270})
        t.push_back({"linear barcodes on a page turned " + std::to_string(rotate), BarcodesForTurnedPages(),
                     R"(, "rotate": )" + std::to_string(rotate), ""});
    // Cells without a record stay blank.
    const std::string sheet =
        R"(, "row": 2, "column": 2, "colspacing": 200, "rowspacing": 300, "left": 300, "top": 200, "right": 100,)"
        R"( "bottom": 400)";
    const std::string three = R"([{"v": "A-0"}, {"v": "A-1"}, {"v": "A-2"}])";
    t.push_back({"a sheet of three records", Cell(), sheet, three, 300, 200});
    t.push_back({"a sheet of three records on a page turned 90", Cell(), sheet + R"(, "rotate": 90)", three, 300, 200});
    t.push_back({"a sheet of one record", Cell(), sheet, R"({"v": "A-0"})", 300, 200});
    t.push_back({"a sheet without records", Cell(), sheet, "", 300, 200});
    for (int orient : {0, 90, 180, 270})
        t.push_back({"inverse text at orient " + std::to_string(orient), InverseTexts(orient), "", ""});
    t.push_back({"pictures over other ink on a sheet of two labels turned 90", PicturesOverInk(),
                 R"(, "row": 1, "column": 2, "colspacing": 100, "left": 30, "rotate": 90)", "[{}, {}]"});
    t.push_back({"elements partly off the label", PartlyOff(), "", ""});
    t.push_back({"elements partly off a label turned 90", PartlyOff(), R"(, "rotate": 90)", ""});
    // Line breaks in field data are data, not line ends for the printer to skip.
    t.push_back({"line breaks in the data",
                 Matrix("QR Code", R"(LINE1\nLINE2\r\nLINE3)", 20, 20, 150, 0) + "," +
                     Matrix("Data Matrix", R"(A\r\nB)", 200, 20, 100, 0),
                 "", ""});
    // What real labels vary, at the resolutions of real printers.
    for (int dpi : {203, 300, 600}) {
        const std::string at = " at " + std::to_string(dpi) + " dpi";
        auto add = [&](const std::string& name, const std::string& elements, const std::string& paper,
                       const std::string& data, int width, int height) {
            t.push_back({name + at, elements, paper, data, width, height, dpi});
        };
        const std::string below = R"(, "interpretation": true)";
        const std::string above = R"(, "interpretation": true, "above": true)";
        const std::vector<std::pair<std::string, std::vector<Bound>>> groups = {
            {"Code 128",
             {{"Code 128", "VEL-128", "OVERFLOW-0123456789-ABCDEFGHIJ", ""},
              {"Code 128 A", "ABC12", "ABC12ABC12ABC12ABC12ABC12ABC", below.c_str()},
              {"Code 128 B", "Abc12", "Abc12Abc12Abc12Abc12Abc12Abc12", above.c_str()},
              {"Code 128 C", "123456", "1234567890123456789012345678901234567890", below.c_str()}}},
            {"Code 39 and 93",
             {{"Code 39", "CODE39", "CODE39CODE39LONGER-2024", below.c_str()},
              {"Code 39 Extended", "Ab-1", "Ab-1Ab-1Ab-1", ""},
              {"Code 93", "TEST93", "TEST93TEST93TEST93TEST93TEST93TEST93", below.c_str()},
              {"Code 93 Extended", "Test93x", "Test93xTest93xTest93x", ""}}},
            {"Codabar, Code 11, two of five and Plessey",
             {{"Codabar", "123456", "1234567890123456789012", below.c_str()},
              {"Code 11", "12345", "12345678901234567890", ""},
              {"Interleaved 2 of 5", "1234567", "12345678901234567890", below.c_str()},
              {"Standard 2 of 5", "12345", "123456789012345678", ""},
              {"Plessey", "1234567", "1234567123456712345671", below.c_str()}}},
            {"EAN, UPC and Postnet",
             {{"EAN 8", "1234567", "9638507", below.c_str()},
              {"EAN 13", "690123456789", "590123412345", below.c_str()},
              {"UPC A", "01234567890", "03600029145", ""},
              {"UPC E", "0425261", "0123457", below.c_str()},
              {"Postnet", "12345", "123456789", ""}}},
        };
        for (const auto& [group, rows] : groups) {
            const auto [elements, record] = BoundRows(rows);
            add("long records, " + group, elements, "", record, 1000, 40 + 80 * static_cast<int>(rows.size()));
        }
        add("long records, 2D symbols",
            Matrix("QR Code", "VELMORA QR", 20, 20, 400, 0, R"(, "correctLevel": 1, "dataSource": "q")", 6) + "," +
                Matrix("Data Matrix", "HELLO12345", 460, 20, 300, 0, R"(, "dataSource": "d")", 6) + "," +
                R"({"type": 10, )" + At(20, 440, 900, 220, 0) +
                R"(, "pixelWidth": 2, "pixelHeight": 6, "codeType": "PDF 417", "text": "PDF417 TEST",)"
                R"( "dataSource": "p"})",
            "",
            R"({"q": ")" + std::string(300, 'Q') + R"(", "d": ")" + std::string(120, 'D') + R"(", "p": ")" +
                std::string(150, 'P') + R"("})",
            1000, 680);
        // PDF417s of records longer than the sample, at the security levels
        // their lengths give the page's symbol.
        {
            std::string shortText, longer, longest;
            for (int k = 0; k < 24; ++k) {
                // Letters of both cases, punctuation, short and long digit runs.
                const std::string item = "Lot " + std::to_string(2026 + k) + "-12/a; qty 0" + std::to_string(k) +
                                         ", SN 6901234" + std::to_string(5678901 + k) + ". ";
                if (k < 2)
                    shortText += item;
                if (k < 8)
                    longer += item;
                longest += item;
            }
            auto pdf417 = [](int y, int h, int rowHeight, const std::string& source) {
                return R"({"type": 10, )" + At(20, y, 960, h, 0) + R"(, "pixelWidth": 2, "pixelHeight": )" +
                       std::to_string(rowHeight) + R"(, "codeType": "PDF 417", "text": "PDF417", "dataSource": ")" +
                       source + R"("})";
            };
            add("long records, PDF417",
                pdf417(20, 200, 6, "a") + "," + pdf417(240, 300, 4, "b") + "," + pdf417(560, 620, 6, "c"), "",
                R"({"a": ")" + shortText + R"(", "b": ")" + longer + R"(", "c": ")" + longest + R"("})",
                1000, 1200);
        }
        add("numbers the element refuses", OddNumbers(), "", "", 1000, 570);
        add("lines on the label's edges", Edges(), "", "", 600, 400);
        add("symbols over the label's edges", SymbolsOverEdges(), "", "", 600, 400);
        for (float ratio : {2.0f, 2.5f, 3.0f}) {
            Template wide{"wide elements of ratio " + std::to_string(ratio).substr(0, 3) + at, WideElements(), "", "",
                          1000, 460, dpi};
            wide.wideRatio = ratio;
            t.push_back(wide);
        }
        add("2D symbols of Chinese text", ChineseSymbols(dpi), "", "", 600, 400);
        // Labels sold by the inch: 2.25 x 1.25 inches.
        t.push_back({"a label of 2.25 by 1.25 inches" + at,
                     Shape(3, 10, 10, 200, 100, 0) + "," + Line(0, 300, 571, 300, 3) + "," +
                         Text(350, 240, 200, 50, 0) + "," + Linear("Code 128", "K9-42", 300, 20, 260, 90, 0),
                     "", "", 571, 317, dpi, 5715, 3175});
        for (int rotate : {0, 90, 270})
            add("dashed lines on a page turned " + std::to_string(rotate), Dashed(),
                R"(, "rotate": )" + std::to_string(rotate), "", 600, 400);
        add("diamonds and ellipses", DiamondsAndEllipses(), "", "", 600, 400);
        for (int rotate : {0, 90})
            add("shapes turned each way on a page turned " + std::to_string(rotate), TurnedShapes(),
                R"(, "rotate": )" + std::to_string(rotate), "", 600, 400);
        for (int rotate : {90, 270})
            add("tables on a page turned " + std::to_string(rotate),
                Table(20, 20) + "," + Table(400, 250) + "," +
                    R"({"type": 5, "x": )" + N(200) + R"(, "y": )" + N(150) +
                    R"(, "row": 1, "column": 3, "thickness": 40, "rows": [500], "columns": [400, 400, 400],)"
                    R"( "cells": [{"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1,)"
                    R"( "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]})",
                R"(, "rotate": )" + std::to_string(rotate), "", 600, 400);
        for (int rotate : {0, 90, 180, 270})
            add("texts on a page turned " + std::to_string(rotate), Texts(),
                R"(, "rotate": )" + std::to_string(rotate), "", 600, 400);
        for (int rotate : {0, 90, 270})
            add("pictures over other ink on a page turned " + std::to_string(rotate), PicturesOverInk(),
                R"(, "rotate": )" + std::to_string(rotate), "", 600, 400);
        for (int rotate : {0, 90, 180, 270})
            add("pictures on a page turned " + std::to_string(rotate), FramedPictures(),
                R"(, "rotate": )" + std::to_string(rotate), "", 600, 400);
        for (int rotate : {0, 90})
            add("long records in texts on a page turned " + std::to_string(rotate), LongTexts(),
                R"(, "rotate": )" + std::to_string(rotate), LongTextRecord(), 600, 400);
        // A printer's font of other sizes than the page's, at both ends.
        if (dpi != 300) {
            for (int orient : {0, 90, 180, 270})
                add("aligned texts at orient " + std::to_string(orient), AlignedTexts(orient), "", "", 720, 720);
            add("aligned texts on a page turned 90", AlignedTexts(0), R"(, "rotate": 90)", "", 720, 720);
        }
        const std::string sheet =
            R"(, "row": 2, "column": 2, "colspacing": 200, "rowspacing": 300, "left": 300, "top": 200, "right": 100,)"
            R"( "bottom": 400)";
        const std::string three = R"([{"v": "A-0"}, {"v": "A-1"}, {"v": "A-2"}])";
        for (int rotate : {90, 270})
            add("a sheet within margins on a page turned " + std::to_string(rotate), Cell(),
                sheet + R"(, "rotate": )" + std::to_string(rotate), three, 300, 200);
    }
    // Records of what the languages read specially, in every symbology a
    // language has a command for and in a single-line text: a sheet of
    // cells of one bound element, a record each.
    {
        const std::string bound = R"(, "dataSource": "v")";
        auto add = [&](const std::string& name, const std::string& element, const std::string& base, int width,
                       int height, int columns) {
            const int rows = (kSpecialRecordCount + columns - 1) / columns;
            t.push_back({"special characters in " + name, element,
                         R"(, "row": )" + std::to_string(rows) + R"(, "column": )" + std::to_string(columns) +
                             R"(, "colspacing": 200, "rowspacing": 100)",
                         SpecialRecords(base), width, height});
        };
        static const std::pair<const char*, const char*> kLinear[] = {
            {"Codabar", "1234"},           {"Code 11", "1234"},         {"Code 39", "AB12"},
            {"Code 93", "AB12"},           {"Code 128", "AB12"},        {"Code 128 A", "AB12"},
            {"Code 128 B", "AB12"},        {"Code 128 C", "1234"},      {"EAN 8", "1234567"},
            {"EAN 13", "690123456789"},    {"Interleaved 2 of 5", "1234"}, {"Standard 2 of 5", "1234"},
            {"Plessey", "1234"},           {"UPC A", "01234567890"},    {"UPC E", "0425261"},
            {"Postnet", "12345"},
        };
        for (const auto& [type, base] : kLinear)
            add(type, Linear(type, base, 20, 10, 520, 80, 0, bound), base, 560, 100, 3);
        add("QR Code", Matrix("QR Code", "AB12", 10, 10, 140, 0, bound), "AB12", 160, 160, 10);
        add("Data Matrix", Matrix("Data Matrix", "AB12", 10, 10, 120, 0, bound), "AB12", 140, 140, 10);
        add("PDF 417",
            R"({"type": 10, )" + At(10, 10, 500, 130, 0) +
                R"(, "pixelWidth": 2, "pixelHeight": 6, "codeType": "PDF 417", "text": "AB12")" + bound + "}",
            "AB12", 520, 150, 3);
        add("a single-line text", Text(10, 10, 400, 50, 0, "AB12", bound), "AB12", 420, 70, 4);
    }
    // Grids, outlines and corner symbols where the page draws them, to the
    // dot, upright and on turned pages; a sheet whose labels must not drift
    // from the page's.
    for (int dpi : {203, 300, 600}) {
        const std::string at = " at " + std::to_string(dpi) + " dpi";
        for (int rotate : {0, 90, 180, 270}) {
            const std::string turned = " on a page turned " + std::to_string(rotate) + at;
            const std::string paper = R"(, "rotate": )" + std::to_string(rotate);
            t.push_back({"tables and boxes" + turned, GridsAndOutlines(), paper, "", 600, 300, dpi});
            if (rotate <= 90)
                t.push_back({"a frame with QR Codes in its corners" + turned, FramedCorners(), paper, "", 600, 300,
                             dpi});
        }
        t.push_back({"a sheet of 47 labels" + at, Matrix("QR Code", "LOT", 20, 20, 120, 0, R"(, "dataSource": "q")", 3),
                     R"(, "row": 47, "column": 1)", LongSheetRecords(), 200, 166, dpi});
    }
    // A record's NUL, where the page stops reading its text.
    {
        const auto [elements, record] = NulRecords();
        t.push_back({"records holding a NUL", elements, "", record, 1000, 700});
    }
    // A member empty, null and missing, in the cells of a sheet, printed
    // with the template's values for what is missing and without.
    for (bool useDefault : {false, true}) {
        t.push_back({std::string("an empty, a null and a missing member") + (useDefault ? ", defaults" : ""),
                     BoundToOneMember(), R"(, "row": 1, "column": 3, "colspacing": 100)",
                     R"([{"v": ""}, {"v": null}, {}])", 600, 300});
        t.back().useDefault = useDefault;
    }
    // Texts a printer's font prints otherwise than the page: characters
    // outside GBK (the euro sign, which the code page makes a single byte,
    // a combining mark, one beyond the BMP), and control bytes; beside them
    // characters it holds.
    {
        const std::vector<std::string> outside = {"5\u20ac", "\u20ac", "A\u20acB", "e\u0301",
                                                  "\xF0\x9F\x98\x80 AB", "\u00ff", "\u00e9", "\u03a9"};
        t.push_back({"characters outside GBK in texts", Text(10, 10, 400, 50, 0, "AB12", R"(, "dataSource": "v")"),
                     TextSheet(outside.size()), Records(outside), 420, 70});
        const std::vector<std::string> control = {"\tAB", "AB\t", "A\x1d" "B", "\x1b!R AB", "A\x7f", "\x01" "AB"};
        t.push_back({"control bytes in texts", Text(10, 10, 400, 50, 0, "AB12", R"(, "dataSource": "v")"),
                     TextSheet(control.size()), Records(control), 420, 70});
    }
    // A line break in a text, a Code 128 of subset A, which holds it, and
    // a QR Code.
    t.push_back({"line breaks in records",
                 Text(20, 20, 400, 50, 0, "AB", R"(, "dataSource": "t")") + "," +
                     Linear("Code 128 A", "AB", 20, 100, 400, 90, 0, R"(, "dataSource": "a")") + "," +
                     Matrix("QR Code", "AB", 20, 220, 150, 0, R"(, "dataSource": "q")"),
                 "", R"({"t": "AB\r\nCD", "a": "AB\r\nCD", "q": "AB\r\nCD"})", 600, 400});
    // Data Matrix symbols of 8 x 32, 12 x 26 and 12 x 12 modules.
    t.push_back({"rectangular Data Matrix symbols",
                 Matrix("Data Matrix", "AAAAAAAAAA", 20, 20, 140, 0) + "," +
                     Matrix("Data Matrix", "AAAAAAAAAAAAAA", 200, 20, 140, 0) + "," +
                     Matrix("Data Matrix", "AAAAA", 380, 20, 140, 0),
                 "", "", 600, 200});
    t.push_back({"data a printer may compact otherwise", OtherCompactions(), "", "", 1000, 300});
    return t;
}

// A picture of 12 x 8 pixels, white within a black frame, with a black
// block off its middle, so that a shift or a turn shows.
std::vector<uint8_t> FramedPicture() {
    std::vector<uint32_t> pixels(12 * 8, 0xFFFFFF);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            if (x == 0 || y == 0 || x == 11 || y == 7 || (x >= 2 && x < 5 && y >= 2 && y < 4))
                pixels[y * 12 + x] = 0x000000;
    return testsupport::MakePng(12, 8, pixels);
}

// Pictures the templates use: number 1, black; number 2, framed.
const std::map<int, std::vector<uint8_t>>& Pictures() {
    static const std::map<int, std::vector<uint8_t>> pictures = {{1, testsupport::MakePng(8, 8, 0x000000)},
                                                                 {2, FramedPicture()}};
    return pictures;
}

std::string Kiv(const Template& t, const char* language) {
    const std::string width = t.widthUnits ? std::to_string(t.widthUnits) : N(t.width);
    const std::string height = t.heightUnits ? std::to_string(t.heightUnits) : N(t.height);
    return R"({"version": 1, "paper": {"width": )" + width + R"(, "height": )" + height +
           R"(, "dpi": )" + std::to_string(t.dpi) + R"(, "images": )" + std::to_string(Pictures().size()) +
           R"(, "language": ")" + language + "\"" + t.paper +
           R"(, "elements": [)" + t.elements + "]}}";
}

int ThicknessOf(const KElement& e) {
    if (auto* s = dynamic_cast<const KShape*>(&e))
        return s->m_nThicknessDots;
    if (auto* l = dynamic_cast<const KLine*>(&e))
        return l->m_nThicknessDots;
    if (auto* t = dynamic_cast<const KTable*>(&e))
        return t->m_nThicknessDots;
    return 0;
}

// What an element is, for messages: its kind and a barcode's code type.
std::string Describe(const KElement& e) {
    static const char* const kKinds[] = {"paper", "line", "image", "text", "paragraph", "ellipse", "box",
                                         "table", "barcode", "2D barcode", "diamond", "path"};
    const int kind = static_cast<int>(e.GetType());
    std::string text = kind >= 0 && kind < 12 ? kKinds[kind] : "element";
    if (auto* b = dynamic_cast<const KBarcode*>(&e))
        text += " " + b->m_strCodeType;
    if (auto* b2 = dynamic_cast<const KBarcode2D*>(&e))
        text += " " + b2->m_strCodeType;
    return "(" + text + ")";
}

// A barcode's module in dots, 0 for other elements.
int ModuleOf(const KElement& e) {
    if (auto* b = dynamic_cast<const KBarcode*>(&e))
        return b->m_nModuleWidthDots;
    if (auto* b2 = dynamic_cast<const KBarcode2D*>(&e))
        return b2->m_nModuleWidthDots;
    return 0;
}

bool Near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

// A rectangle of the page in the frame of a field: u along it from its start
// as left and right, v across it as top and bottom.
DotRect InFrame(const NativeField& f, const DotRect& r) {
    switch (f.turn) {
    case 90: return DotRect{r.top - f.startY, f.startX - r.right, r.bottom - f.startY, f.startX - r.left};
    case 180: return DotRect{f.startX - r.right, f.startY - r.bottom, f.startX - r.left, f.startY - r.top};
    case 270: return DotRect{f.startY - r.bottom, r.left - f.startX, f.startY - r.top, r.right - f.startX};
    default: return DotRect{r.left - f.startX, r.top - f.startY, r.right - f.startX, r.bottom - f.startY};
    }
}

std::string Show(const DotRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// The text a barcode or text element shows in the cell of this record: a
// member's string, the empty one included, up to a NUL, where the drawing
// stops reading it; the template's text where the member is missing or null
// and defaults are printed.
std::string BoundText(const KElement& e, const Json::Value& record, bool useDefault) {
    const std::string* source = nullptr;
    const std::string* text = nullptr;
    if (auto* b = dynamic_cast<const KBarcode*>(&e))
        source = &b->m_strDataSource, text = &b->m_strTemplateText;
    else if (auto* b2 = dynamic_cast<const KBarcode2D*>(&e))
        source = &b2->m_strDataSource, text = &b2->m_strTemplateText;
    else if (auto* l = dynamic_cast<const KLabel*>(&e); l && l->m_strFormat.empty())
        source = &l->m_strDataSource, text = &l->m_strTemplateText;
    if (!source)
        return "";
    auto upToNul = [](std::string t) { return t.substr(0, t.find('\0')); };
    if (source->empty())
        return upToNul(*text);
    if (record.isObject() && record[*source].isString())
        return upToNul(record[*source].asString());
    const bool missing = !record.isObject() || !record.isMember(*source) || record[*source].isNull();
    return missing && useDefault ? upToNul(*text) : "";
}

// The number an EAN or UPC element shows for its text, check digit last;
// "" for other symbologies.
std::string ShownNumber(const std::string& codeType, const std::string& text) {
    if (codeType == "EAN 8" || codeType == "EAN 13" || (codeType == "UPC A" && text.size() == 11))
        return text + testsupport::EanCheckDigit(text);
    if (codeType == "UPC A")
        return text;
    if (codeType == "UPC E")
        return text + testsupport::EanCheckDigit(testsupport::UpcEToUpcA(text));
    return "";
}

// ZXing's name of the symbology, "" where it reads none.
std::string ReaderFormat(const std::string& codeType, testsupport::BarcodeReadOptions& options) {
    options.validateCode39Check = codeType == "Code 39" || codeType == "Code 39 Extended";
    options.code39Extended = codeType == "Code 39 Extended";
    static const std::map<std::string, std::string> kFormats = {
        {"Codabar", "Codabar"},       {"Code 39", "Code39"},          {"Code 39 Extended", "Code39"},
        {"Code 93", "Code93"},        {"Code 93 Extended", "Code93"}, {"Code 128", "Code128"},
        {"Code 128 A", "Code128"},    {"Code 128 B", "Code128"},      {"Code 128 C", "Code128"},
        {"EAN 8", "EAN-8"},           {"EAN 13", "EAN-13"},           {"Interleaved 2 of 5", "ITF"},
        {"UPC A", "UPC-A"},           {"UPC E", "UPC-E"},             {"QR Code", "QRCode"},
        {"Data Matrix", "DataMatrix"}, {"PDF 417", "PDF417"},
    };
    const auto it = kFormats.find(codeType);
    return it == kFormats.end() ? "" : it->second;
}

// A barcode element's code type, "" for other elements.
std::string CodeType(const KElement& e) {
    if (auto* b = dynamic_cast<const KBarcode*>(&e))
        return b->m_strCodeType;
    if (auto* b2 = dynamic_cast<const KBarcode2D*>(&e))
        return b2->m_strCodeType;
    return "";
}

// The symbology that draws the element's code type, by its zint.h number.
int ZintSymbology(const std::string& codeType) {
    static const std::map<std::string, int> kSymbologies = {
        {"Codabar", BARCODE_CODABAR},
        {"Code 11", BARCODE_CODE11},
        {"Code 39", BARCODE_CODE39},
        {"Code 39 Extended", BARCODE_EXCODE39},
        {"Code 93", BARCODE_CODE93},
        {"Code 93 Extended", BARCODE_CODE93},
        {"Code 128", BARCODE_CODE128},
        {"Code 128 A", BARCODE_CODE128},
        {"Code 128 B", BARCODE_CODE128},
        {"Code 128 C", BARCODE_CODE128},
        {"EAN 8", BARCODE_EANX},
        {"EAN 13", BARCODE_EANX},
        {"Interleaved 2 of 5", BARCODE_C25INTER},
        {"Standard 2 of 5", BARCODE_C25IND},
        {"Plessey", BARCODE_MSI_PLESSEY},
        {"UPC A", BARCODE_UPCA},
        {"UPC E", BARCODE_UPCE},
        {"Postnet", BARCODE_POSTNET},
        {"QR Code", BARCODE_QRCODE},
        {"Data Matrix", BARCODE_DATAMATRIX},
        {"PDF 417", BARCODE_PDF417},
    };
    const auto it = kSymbologies.find(codeType);
    return it == kSymbologies.end() ? 0 : it->second;
}

// Code 39 in full ASCII is Code 39 with pairs for the other characters.
int Family(int zintSymbology) {
    return zintSymbology == BARCODE_EXCODE39 ? BARCODE_CODE39 : zintSymbology;
}

// What a rebuilt graphic barcode reads as, inside the box and a quiet border.
std::string ReadRebuilt(const RebuiltPage& page, const DotRect& box, const std::string& format,
                        const testsupport::BarcodeReadOptions& base) {
    const int quiet = 20;
    const int w = box.right - box.left + 2 * quiet, h = box.bottom - box.top + 2 * quiet;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (page.Dot(box.left - quiet + x, box.top - quiet + y))
                grey[static_cast<size_t>(y) * w + x] = 0;
    testsupport::BarcodeReadOptions options = base;
    options.format = format;
    const auto read = testsupport::ReadBarcode(grey.data(), w, h, w, testsupport::PixelLayout::Lum, options);
    return read.valid ? read.text : "<not read>";
}

// The narrowest and the widest bar or space, in dots, of the symbol a
// linear barcode element draws for text at its own module and ratio; false
// when it draws none.
bool DrawnElements(const KBarcode& b, const std::string& text, int& narrow, int& wide) {
    PathLib::PathData path;
    BarcodeSize size;
    if (!DrawLinearBarcode(path, size, nullptr, b.m_strCodeType.c_str(), text.c_str(), b.m_nModuleWidthDots, 1, 0,
                           false, false, b.m_fWideRatio))
        return false;
    // Bars drawn a module at a time touch: each run of them is one bar.
    std::vector<std::pair<long, long>> bars;
    for (const std::unique_ptr<PathLib::PathNode>& node : path.m_nodes)
        if (node->m_nType == PathLib::kRect) {
            const auto& r = static_cast<const PathLib::PathNodeRect&>(*node);
            bars.emplace_back(std::lround(r.x), std::lround(r.x + r.width));
        }
    std::sort(bars.begin(), bars.end());
    std::vector<long> widths;
    long from = 0, to = 0;
    for (size_t k = 0; k <= bars.size(); ++k) {
        if (k > 0 && k < bars.size() && bars[k].first == to) {
            to = bars[k].second;
            continue;
        }
        if (k > 0)
            widths.push_back(to - from);
        if (k < bars.size()) {
            if (k > 0)
                widths.push_back(bars[k].first - to);
            from = bars[k].first, to = bars[k].second;
        }
    }
    if (widths.empty())
        return false;
    narrow = static_cast<int>(*std::min_element(widths.begin(), widths.end()));
    wide = static_cast<int>(*std::max_element(widths.begin(), widths.end()));
    return true;
}

// The modules across and down of the symbol a 2D barcode element draws for
// a cell's text; the element keeps the text it holds, the last cell's.
bool CellSymbolModules(KBarcode2D& barcode, const std::string& text, int& columns, int& rows) {
    std::string held = text;
    std::swap(barcode.m_strText, held);
    const bool ok = barcode.SymbolModules(columns, rows);
    std::swap(barcode.m_strText, held);
    return ok;
}

// How far a language may place what the page draws to the dot: PPLA places
// in tenths of a millimetre, more than a dot apart above 254 dpi, where a
// dot's edge may round to the tenth that the printer takes to the next dot.
int PlacementSlack(const KPaper& paper) {
    return paper.m_strLanguage == L"PPLA" && paper.m_nDpi > 254 ? 1 : 0;
}

// Whether the page strokes the element along dot edges, which a language
// prints to the dot: a table's grid, and the outline of a plain box on its
// label (box, turned onto the page, within label).
bool StrokedToTheDot(const KElement& e, const DotRect& box, const DotRect& label) {
    if (dynamic_cast<const KTable*>(&e))
        return true;
    const auto* b = dynamic_cast<const KBox*>(&e);
    return b && b->m_nStyle == 0 && b->m_nFill < 0 && b->m_nOrient == 0 && b->m_nCornerDots == 0 &&
           box.left >= label.left && box.top >= label.top && box.right <= label.right && box.bottom <= label.bottom;
}

// The dots one page inks in region with no ink of the other within slack
// dots (across, down or both), each way.
struct InkDifference {
    size_t extra = 0;    // printed where the page shows none
    size_t missing = 0;  // the page's that are not printed
};
InkDifference CompareInk(const RebuiltPage& printed, const RebuiltPage& page, const DotRect& region, int slack) {
    auto near = [slack](const RebuiltPage& other, int x, int y) {
        for (int dy = -slack; dy <= slack; ++dy)
            for (int dx = -slack; dx <= slack; ++dx)
                if (other.Dot(x + dx, y + dy))
                    return true;
        return false;
    };
    InkDifference d;
    for (int y = region.top; y < region.bottom; ++y)
        for (int x = region.left; x < region.right; ++x) {
            const bool p = printed.Dot(x, y), s = page.Dot(x, y);
            if (p != s) {
                d.extra += p && !near(page, x, y);
                d.missing += s && !near(printed, x, y);
            }
        }
    return d;
}

// Where the printed dots of an element lie against the page's: the shift of
// them, within two dots either way, that leaves the fewest dots differing
// from the page's in area, the first of the fewest, and how many differ
// unshifted, printed where the page is white and not printed where it is black.
struct Placement {
    int dx = 0, dy = 0;
    size_t differ = 0;
    size_t extra = 0, missing = 0;
};
Placement Place(const RebuiltPage& printed, const RebuiltPage& page, const DotRect& area, int reach = 2) {
    Placement best;
    bool first = true;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            size_t differ = 0, extra = 0, missing = 0;
            for (int y = area.top; y < area.bottom; ++y)
                for (int x = area.left; x < area.right; ++x) {
                    const bool p = printed.Dot(x + dx, y + dy), s = page.Dot(x, y);
                    differ += p != s;
                    extra += p && !s;
                    missing += s && !p;
                }
            if (dx == 0 && dy == 0)
                best.extra = extra, best.missing = missing;
            if (first || differ < best.differ || (differ == best.differ && dx == 0 && dy == 0)) {
                best.dx = dx, best.dy = dy, best.differ = differ;
                first = false;
            }
        }
    return best;
}

// Elements the languages print as the page's own drawing of them, dot for
// dot: a box's, an ellipse's, a diamond's and a path's picture, and a line.
bool DrawnToTheDot(const KElement& e) {
    return dynamic_cast<const KShape*>(&e) || dynamic_cast<const KPath*>(&e) || dynamic_cast<const KLine*>(&e);
}

// Elements printed where the page draws them, to the dot, whose greys a
// printer reduces at their own threshold, so that some edge dots may differ
// from the page's: pictures and texts.
bool PlacedToTheDot(const KElement& e) {
    return dynamic_cast<const KImage*>(&e) || dynamic_cast<const KLabel*>(&e);
}

// Whether a shift of dx, dy dots of the printed dots may match the page's
// best. A picture keeps its own dots, unblended: it lies half a dot right of
// and below where the page paints it from half a dot up and left of its
// corner, on the unrotated sheet, so that a dot's shift that way matches as
// well. slack widens both.
bool WithinPlacement(const KElement& e, const testsupport::PageTurn& turn, int dx, int dy, int slack) {
    int towardX = 0, towardY = 0;
    if (dynamic_cast<const KImage*>(&e)) {
        towardX = turn.turn == 90 || turn.turn == 180 ? -1 : 1;
        towardY = turn.turn == 180 || turn.turn == 270 ? -1 : 1;
    }
    auto within = [slack](int d, int toward) {
        return d >= std::min(0, toward) - slack && d <= std::max(0, toward) + slack;
    };
    return within(dx, towardX) && within(dy, towardY);
}

// A picture prints the same dots in every language, where ZPL prints them
// from its dots: exactly, or as near as a language's unit places them.
void ComparePicture(const RebuiltPage& printed, const RebuiltPage& zpl, const KPaper& paper) {
    const DotRect all{0, 0, zpl.width, zpl.height};
    const DotRect a = printed.InkBox(all), b = zpl.InkBox(all);
    if (a.Empty() || b.Empty()) {
        EXPECT_EQ(a.Empty(), b.Empty()) << "prints " << Show(a) << " where ZPL prints " << Show(b);
        return;
    }
    const int reach = 3;
    const DotRect area{std::max(std::min(a.left, b.left) - reach, 0), std::max(std::min(a.top, b.top) - reach, 0),
                       std::min(std::max(a.right, b.right) + reach, zpl.width),
                       std::min(std::max(a.bottom, b.bottom) + reach, zpl.height)};
    const Placement at = Place(printed, zpl, area, reach);
    const int slack = PlacementSlack(paper);
    EXPECT_TRUE(std::abs(at.dx) <= slack && std::abs(at.dy) <= slack)
        << "prints the picture's dots " << -at.dx << "," << -at.dy << " from where ZPL prints them";
}

// Compares one element's rebuilt output with its bitmap page, cell by cell.
void CompareElement(KElement& e, const KPaper& paper, const Json::Value& data, bool useDefault,
                    const RebuiltPage& rebuilt, const RebuiltPage& page) {
    const testsupport::PageTurn turn(paper);
    const int tolerance = std::max(ThicknessOf(e), 3);
    const int columns = std::max(paper.m_nColumns, 1), rows = std::max(paper.m_nRows, 1);
    std::vector<DotRect> cells;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int cx = static_cast<int>(paper.CellLeftDots(c)), cy = static_cast<int>(paper.CellTopDots(r));
            SCOPED_TRACE("cell " + std::to_string(r * columns + c));
            const DotRect region = turn.MapRect(cx, cy, cx + paper.m_nWidthDots, cy + paper.m_nHeightDots);
            cells.push_back(region);
            const Json::Value record = data.isArray() ? data[r * columns + c] : r + c == 0 ? data : Json::Value();
            const DotRect shown = page.InkBox(region);
            const DotRect printed = rebuilt.InkBox(region);
            std::vector<const NativeField*> fields;
            for (const NativeField& f : rebuilt.fields)
                if (f.startX >= region.left - 3 && f.startX <= region.right + 3 && f.startY >= region.top - 3 &&
                    f.startY <= region.bottom + 3)
                    fields.push_back(&f);
            if (shown.Empty()) {
                std::string commands;
                for (const NativeField* f : fields)
                    commands += " " + f->command + f->data;
                EXPECT_TRUE(printed.Empty() && fields.empty()) << "the page shows nothing here, the printer prints "
                                                               << Show(printed) << " and " << fields.size()
                                                               << " native fields" << commands;
                continue;
            }
            const testsupport::PlacedElement placed = testsupport::PlaceElement(e, cx, cy, turn);
            if (!fields.empty()) {
                ASSERT_EQ(fields.size(), 1u);
                EXPECT_TRUE(printed.Empty()) << "a native field and a graphic for one element";
                const NativeField& f = *fields[0];
                SCOPED_TRACE(f.command + " " + f.data);
                EXPECT_EQ(f.turn, placed.turn);
                // The page draws a symbol, and lays a text out, from a dot up
                // and left of the element's corner, turned about the middle
                // of that dot: the field starts at that dot's corner the turn
                // takes to its top left.
                const int orient = (placed.turn - turn.turn + 360) % 360;
                RECT corner;
                e.GetBounds(corner);
                int startX = 0, startY = 0;
                turn.Map(cx + corner.left - (orient == 0 || orient == 270 ? 1 : 0),
                         cy + corner.top - (orient == 0 || orient == 90 ? 1 : 0), startX, startY);
                const int slack = PlacementSlack(paper);
                EXPECT_TRUE(Near(f.startX, startX, slack) && Near(f.startY, startY, slack))
                    << "starts at (" << f.startX << "," << f.startY << "), the page's symbol at (" << startX << ","
                    << startY << ")";
                // A native symbol keeps its module; within a module of the box is in it.
                const DotRect box = f.Box();
                const int within = std::max(3, ModuleOf(e));
                EXPECT_TRUE(box.left >= placed.box.left - within && box.top >= placed.box.top - within &&
                            box.right <= placed.box.right + within && box.bottom <= placed.box.bottom + within)
                    << "reaches " << Show(box) << " out of the element's " << Show(placed.box);
                EXPECT_TRUE(box.left >= region.left && box.top >= region.top && box.right <= region.right &&
                            box.bottom <= region.bottom)
                    << "reaches " << Show(box) << " off the label " << Show(region);
                // A native text starts where the page's ink of it starts:
                // that ink begins across the printer's line and along it
                // within its first cell, a glyph's bearing in, whatever the
                // two fonts' sizes.
                if (!f.barcode && f.along > 0 && f.across > 0 && !f.data.empty() && dynamic_cast<const KLabel*>(&e)) {
                    const DotRect ink = InFrame(f, shown);
                    const int cell = f.along / static_cast<int>(f.data.size());
                    EXPECT_TRUE(ink.left >= -tolerance && ink.left < cell + tolerance && ink.top >= -tolerance &&
                                ink.top < f.across + tolerance)
                        << "the page's ink of the text lies " << Show(ink) << " in the frame of its line, "
                        << f.along << " x " << f.across << " dots in cells of " << cell;
                }
                // A native text prints the element's text, in the ANSI code
                // page the languages with native texts take.
                if (auto* l = dynamic_cast<const KLabel*>(&e); l && !f.barcode && l->m_strFormat.empty()) {
                    std::vector<char> ansi;
                    const std::wstring wide = Utf8ToWide(BoundText(e, record, useDefault));
                    EXPECT_TRUE(WideToAnsi(wide.data(), static_cast<std::ptrdiff_t>(wide.size()), ansi) &&
                                f.data == std::string(ansi.begin(), ansi.end()))
                        << "prints other text than the element";
                }
                if (auto* b = dynamic_cast<const KBarcode*>(&e)) {
                    // The bars lie where the page draws them: after a line
                    // above, else first. EAN and UPC show their digits below.
                    const int across = b->m_nHeightDots;
                    const std::string& type = b->m_strCodeType;
                    const bool digitsBelow = type.rfind("EAN", 0) == 0 || type.rfind("UPC", 0) == 0;
                    if (b->m_bInterpretation && b->m_bAbove && !digitsBelow)
                        EXPECT_TRUE(Near(f.barsTo, across, 3)) << "bars end at " << f.barsTo << " of " << across;
                    else
                        EXPECT_EQ(f.barsFrom, 0);
                }
                // A QR Code, a Data Matrix or a PDF417 is the page's symbol:
                // as many modules, a PDF417's rows its row height high.
                if (auto* m = dynamic_cast<KBarcode2D*>(&e);
                    m && (f.symbology == BARCODE_QRCODE || f.symbology == BARCODE_DATAMATRIX ||
                          f.symbology == BARCODE_PDF417)) {
                    int columns = 0, rows = 0;
                    const int module = m->m_nModuleWidthDots;
                    const int high = f.symbology == BARCODE_PDF417 ? m->m_nModuleHeightDots : module;
                    if (CellSymbolModules(*m, BoundText(e, record, useDefault), columns, rows)) {
                        EXPECT_TRUE(Near(f.along, columns * module, 1) && Near(f.across, rows * high, 1))
                            << "a symbol of " << f.along << " x " << f.across << " dots, the page's " << columns
                            << " x " << rows << " modules of " << module << " x " << high;
                    }
                }
                if (f.barcode) {
                    const std::string codeType = CodeType(e);
                    EXPECT_EQ(Family(f.symbology), Family(ZintSymbology(codeType)))
                        << "another symbology than " << codeType;
                    // The symbol holds the element's text, with at most a check digit it draws too;
                    // Codabar between the start A and the stop B the element draws.
                    std::string text = BoundText(e, record, useDefault);
                    if (codeType == "Codabar")
                        text = "A" + text + "B";
                    const std::string number = ShownNumber(codeType, text);
                    if (!number.empty()) {
                        EXPECT_EQ(f.data, number) << "prints another number than the page";
                    } else {
                        EXPECT_EQ(f.data.substr(0, text.size()), text) << "encodes other data than the element";
                        EXPECT_LE(f.data.size(), text.size() + 1) << "more than a check digit past the text";
                    }
                    // Its narrow and wide elements are the page's.
                    int narrow = 0, wide = 0;
                    if (auto* b = dynamic_cast<const KBarcode*>(&e);
                        b && testsupport::TwoWidths(f.symbology) &&
                        DrawnElements(*b, BoundText(e, record, useDefault), narrow, wide)) {
                        EXPECT_EQ(f.narrow, narrow) << "narrow elements of " << f.narrow << " dots, the page's "
                                                    << narrow;
                        EXPECT_EQ(f.wide, wide) << "wide elements of " << f.wide << " dots, the page's " << wide;
                    }
                }
                continue;
            }
            const std::string codeType = CodeType(e);
            if (printed.Empty()) {
                ADD_FAILURE() << "prints nothing where the page shows " << Show(shown);
                continue;
            }
            if (codeType.empty()) {
                EXPECT_TRUE(Near(printed.left, shown.left, tolerance) && Near(printed.top, shown.top, tolerance) &&
                            Near(printed.right, shown.right, tolerance) &&
                            Near(printed.bottom, shown.bottom, tolerance))
                    << "prints " << Show(printed) << " where the page shows " << Show(shown);
                // A text prints as much black: white text on black is no black text.
                if (dynamic_cast<const KLabel*>(&e)) {
                    const size_t printedDots = rebuilt.InkCount(region), shownDots = page.InkCount(region);
                    EXPECT_LE(std::max(printedDots, shownDots) - std::min(printedDots, shownDots), shownDots / 4 + 50)
                        << "prints " << printedDots << " black dots where the page shows " << shownDots;
                }
                // The page leaves out the outer corner dots of a box's odd
                // outline and of a solid line's even one across or down the
                // page, which its stroke covers a quarter of.
                const bool stroked = StrokedToTheDot(e, placed.box, region);
                if (stroked || DrawnToTheDot(e)) {
                    const InkDifference d = CompareInk(rebuilt, page, region, PlacementSlack(paper));
                    const bool oddBox = stroked && dynamic_cast<const KBox*>(&e) && ThicknessOf(e) % 2 != 0;
                    const auto* line = dynamic_cast<const KLine*>(&e);
                    const bool evenBar = line && line->m_nStyle < 1 && ThicknessOf(e) % 2 == 0 &&
                                         (line->m_nX1Dots == line->m_nX2Dots || line->m_nY1Dots == line->m_nY2Dots);
                    const size_t corners = oddBox || evenBar ? 4 : 0;
                    EXPECT_TRUE(d.extra <= corners && d.missing == 0)
                        << "prints " << d.extra << " dots where the page is white and misses " << d.missing
                        << " of the page's";
                }
                // No shift of a dot or two matches the page better than
                // where it prints.
                if (PlacedToTheDot(e)) {
                    const DotRect area{std::max(std::min(printed.left, shown.left) - 2, region.left),
                                       std::max(std::min(printed.top, shown.top) - 2, region.top),
                                       std::min(std::max(printed.right, shown.right) + 2, region.right),
                                       std::min(std::max(printed.bottom, shown.bottom) + 2, region.bottom)};
                    const Placement at = Place(rebuilt, page, area);
                    EXPECT_TRUE(WithinPlacement(e, turn, at.dx, at.dy, PlacementSlack(paper)))
                        << "prints its dots where the page's lie " << -at.dx << "," << -at.dy << " from them: "
                        << at.differ << " differ there, " << at.extra + at.missing << " where it prints";
                }
                continue;
            }
            // A symbol's graphic is the page's drawing, fitted into the box:
            // it starts where the page's does and stays in its box. A
            // human-readable line may start a glyph's bearing in.
            int near = PlacementSlack(paper);
            if (auto* b = dynamic_cast<const KBarcode*>(&e); b && b->m_bInterpretation)
                near += 2 * b->m_nModuleWidthDots;
            const int startX = placed.turn == 90 || placed.turn == 180 ? printed.right : printed.left;
            const int startY = placed.turn == 180 || placed.turn == 270 ? printed.bottom : printed.top;
            const int cutX = placed.turn == 90 || placed.turn == 180 ? shown.right : shown.left;
            const int cutY = placed.turn == 180 || placed.turn == 270 ? shown.bottom : shown.top;
            EXPECT_TRUE(Near(startX, cutX, near) && Near(startY, cutY, near))
                << "the graphic starts at (" << startX << "," << startY << "), the page's at (" << cutX << ","
                << cutY << ")";
            EXPECT_TRUE(printed.left >= placed.box.left - 3 && printed.top >= placed.box.top - 3 &&
                        printed.right <= placed.box.right + 3 && printed.bottom <= placed.box.bottom + 3)
                << "the graphic reaches " << Show(printed) << " out of the element's " << Show(placed.box);
            testsupport::BarcodeReadOptions options;
            const std::string format = ReaderFormat(codeType, options);
            const bool whole = placed.box.left >= region.left && placed.box.top >= region.top &&
                               placed.box.right <= region.right && placed.box.bottom <= region.bottom;
            // The picture reads as the page's own drawing does; where a
            // long record squeezes the page's symbol past reading, the page
            // is no reference for it.
            if (!format.empty() && whole) {
                const std::string text = BoundText(e, record, useDefault);
                const std::string shownRead = ReadRebuilt(page, shown, format, options);
                const std::string read = ReadRebuilt(rebuilt, printed, format, options);
                if (shownRead.find(text) != std::string::npos) {
                    EXPECT_NE(read.find(text), std::string::npos)
                        << codeType << " reads " << read << ", not " << text << " as the page does";
                }
            }
        }
    // Nothing prints outside the cells.
    size_t inCells = 0;
    for (const DotRect& r : cells)
        inCells += rebuilt.InkCount(r);
    EXPECT_EQ(rebuilt.InkCount(DotRect{0, 0, rebuilt.width, rebuilt.height}), inCells) << "dots outside every cell";
}

// The template's label with the language on its paper.
std::unique_ptr<BTLContext> LoadLabel(const Template& t, const char* language) {
    EXPECT_TRUE(testsupport::OpenEmbeddedFont());
    const std::vector<uint8_t> package = testsupport::LabelPackage(Kiv(t, language), Pictures());
    auto context = std::make_unique<BTLContext>();
    EXPECT_EQ(context->Load(package.data(), package.size()), 0) << t.name;
    if (t.wideRatio > 0)
        for (const std::unique_ptr<KElement>& e : context->m_elements)
            if (auto* b = dynamic_cast<KBarcode*>(e.get()))
                b->m_fWideRatio = t.wideRatio;
    return context;
}

// Only element i printable; every element when i is past the last.
void PrintOnly(BTLContext& context, size_t i) {
    for (size_t k = 0; k < context.m_elements.size(); ++k)
        context.m_elements[k]->m_bPrintable = k == i || i >= context.m_elements.size();
}

// Every symbol printed as a picture reads on the whole label where the
// page's does, with what the label prints around it: a frame that takes a
// QR Code's quiet zone on the page must take no more of it printed. Only
// symbols that another element comes near are read again, on the page its
// elements' pages laid over one another make, or the composed one where
// pictures cover ink.
void ReadAmidNeighbours(const KPaper& paper, const Json::Value& data, bool useDefault,
                        const std::vector<const KElement*>& elements,
                        const std::vector<RebuiltPage>& pages, const std::vector<bool>& pictured,
                        const RebuiltPage& whole, const RebuiltPage* composed) {
    const int quiet = 20;  // the border ReadRebuilt reads round a symbol
    const testsupport::PageTurn turn(paper);
    RebuiltPage shown;
    for (int r = 0; r < std::max(paper.m_nRows, 1); ++r)
        for (int c = 0; c < std::max(paper.m_nColumns, 1); ++c) {
            const int cx = static_cast<int>(paper.CellLeftDots(c)), cy = static_cast<int>(paper.CellTopDots(r));
            const DotRect region = turn.MapRect(cx, cy, cx + paper.m_nWidthDots, cy + paper.m_nHeightDots);
            const int cell = r * std::max(paper.m_nColumns, 1) + c;
            const Json::Value record = data.isArray() ? data[cell] : cell == 0 ? data : Json::Value();
            for (size_t i = 0; i < elements.size(); ++i) {
                testsupport::BarcodeReadOptions options;
                const std::string format = ReaderFormat(CodeType(*elements[i]), options);
                const DotRect box = pages[i].InkBox(region);
                if (format.empty() || !pictured[i] || box.Empty())
                    continue;
                const DotRect around{box.left - quiet, box.top - quiet, box.right + quiet, box.bottom + quiet};
                bool crowded = false;
                for (size_t j = 0; j < pages.size(); ++j)
                    crowded = crowded || (j != i && pages[j].InkCount(around) > 0);
                if (!crowded)
                    continue;
                if (composed) {
                    shown = *composed;
                    composed = nullptr;
                } else if (shown.ink.empty()) {
                    shown.SetSize(whole.width, whole.height);
                    for (const RebuiltPage& page : pages)
                        for (size_t k = 0; k < shown.ink.size() && k < page.ink.size(); ++k)
                            shown.ink[k] |= page.ink[k];
                }
                const std::string text = BoundText(*elements[i], record, useDefault);
                if (ReadRebuilt(shown, box, format, options).find(text) != std::string::npos) {
                    const std::string read = ReadRebuilt(whole, box, format, options);
                    EXPECT_NE(read.find(text), std::string::npos)
                        << "element " << i << " " << Describe(*elements[i]) << " at " << Show(box) << " reads "
                        << read << " on the whole label printed, not " << text << " as on the page";
                }
            }
        }
}

// What the page shows of a template: each element's page alone and, where
// a picture turns what earlier elements print white, the whole page, which
// then is not its elements' pages laid over one another.
struct Shown {
    std::vector<RebuiltPage> pages;
    RebuiltPage whole;  // drawn only where a picture covers ink
    // The printed areas of such pictures, each with the picture and the
    // earlier elements whose ink lies under it.
    struct Cover {
        DotRect area;   // the dots it paints over
        DotRect inner;  // those it paints whole
        size_t picture = 0;
        std::vector<size_t> under;
    };
    std::vector<Cover> covers;
    // Where the whole label prints what the page composes, a dot each: 2
    // over those pictures and the elements under them; 1 where the page
    // is not its elements' pages laid over one another elsewhere (greys
    // that meet), which may print either way.
    std::vector<uint8_t> composed;
};

// Finds the pictures that turn ink of earlier elements white on the page,
// cell by cell: their areas and what lies under them.
void FindCovers(BTLContext& context, const char* printData, bool useDefault, Shown& shown) {
    const KPaper& paper = context.m_paper;
    const testsupport::PageTurn turn(paper);
    const std::vector<RebuiltPage>& pages = shown.pages;
    std::vector<Shown::Cover> covers;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (!dynamic_cast<const KImage*>(context.m_elements[i].get()))
            continue;
        for (int r = 0; r < std::max(paper.m_nRows, 1); ++r)
            for (int c = 0; c < std::max(paper.m_nColumns, 1); ++c) {
                const int cx = static_cast<int>(paper.CellLeftDots(c)), cy = static_cast<int>(paper.CellTopDots(r));
                const DotRect region = turn.MapRect(cx, cy, cx + paper.m_nWidthDots, cy + paper.m_nHeightDots);
                const DotRect box = testsupport::PlaceElement(*context.m_elements[i], cx, cy, turn).box;
                // The page paints half a dot over the picture's edges.
                const DotRect area{std::max(box.left - 1, region.left), std::max(box.top - 1, region.top),
                                   std::min(box.right + 1, region.right), std::min(box.bottom + 1, region.bottom)};
                const DotRect inner{std::max(box.left + 1, region.left), std::max(box.top + 1, region.top),
                                    std::min(box.right - 1, region.right), std::min(box.bottom - 1, region.bottom)};
                Shown::Cover cover{area, inner, i, {}};
                for (size_t j = 0; j < i && !area.Empty(); ++j)
                    if (pages[j].InkCount(area) > 0)
                        cover.under.push_back(j);
                if (!cover.under.empty())
                    covers.push_back(cover);
            }
    }
    if (covers.empty())
        return;
    PrintOnly(context, pages.size());
    RebuiltPage whole = testsupport::DrawnPage(context, printData, useDefault);
    // A picture as black as what lies under it shows what the elements show
    // laid over one another.
    for (const Shown::Cover& cover : covers) {
        bool whitened = false;
        for (int y = cover.area.top; y < cover.area.bottom && !whitened; ++y)
            for (int x = cover.area.left; x < cover.area.right && !whitened; ++x)
                for (size_t j : cover.under)
                    whitened = whitened || (pages[j].Dot(x, y) && !whole.Dot(x, y));
        if (whitened)
            shown.covers.push_back(cover);
    }
    if (shown.covers.empty())
        return;
    const int w = whole.width, h = whole.height;
    shown.composed.assign(static_cast<size_t>(w) * h, 0);
    auto mark = [&](const DotRect& r, uint8_t level) {
        for (int y = std::max(r.top - 2, 0); y < std::min(r.bottom + 2, h); ++y)
            for (int x = std::max(r.left - 2, 0); x < std::min(r.right + 2, w); ++x) {
                uint8_t& dot = shown.composed[static_cast<size_t>(y) * w + x];
                dot = std::max(dot, level);
            }
    };
    const DotRect all{0, 0, w, h};
    for (const Shown::Cover& cover : shown.covers) {
        mark(cover.area, 2);
        // A picture's greys blur past its box.
        mark(pages[cover.picture].InkBox(all), 2);
        for (size_t j : cover.under)
            mark(pages[j].InkBox(all), 2);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool any = false;
            for (const RebuiltPage& page : pages)
                any = any || page.Dot(x, y);
            if (any != whole.Dot(x, y))
                mark(DotRect{x, y, x + 1, y + 1}, 1);
        }
    shown.whole = std::move(whole);
}

// Where pictures turn ink white, the whole label prints what the page
// composes: inside such pictures and over the elements under them the
// page's very dots, as near as the language places them, but where native
// fields print, and never a field of an element under a picture; elsewhere
// what its elements print one by one (orInk).
void CompareCovered(const Shown& shown, const RebuiltPage& whole, const uint8_t* orInk,
                    const std::vector<std::vector<NativeField>>& fields, const KPaper& paper) {
    const int w = whole.width, h = whole.height;
    std::vector<uint8_t> native(static_cast<size_t>(w) * h, 0);
    for (const NativeField& f : whole.fields) {
        const DotRect b = f.Box();
        for (int y = std::max(b.top - 3, 0); y < std::min(b.bottom + 3, h); ++y)
            for (int x = std::max(b.left - 3, 0); x < std::min(b.right + 3, w); ++x)
                native[static_cast<size_t>(y) * w + x] = 1;
    }
    const int slack = 1 + PlacementSlack(paper);
    auto near = [slack](const RebuiltPage& page, int x, int y) {
        for (int dy = -slack; dy <= slack; ++dy)
            for (int dx = -slack; dx <= slack; ++dx)
                if (page.Dot(x + dx, y + dy))
                    return true;
        return false;
    };
    size_t differ = 0, extra = 0, missing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t k = static_cast<size_t>(y) * w + x;
            const bool p = whole.ink[k] != 0;
            const uint8_t level = k < shown.composed.size() ? shown.composed[k] : 0;
            if (level == 0) {
                differ += p != (orInk[k] != 0);
            } else if (level == 1) {
                // Printed as the page shows it, or as the elements one by one do.
                differ += p ? !orInk[k] && !near(shown.whole, x, y) : orInk[k] && !near(whole, x, y);
            } else if (!native[k]) {
                extra += p && !near(shown.whole, x, y);
                missing += shown.whole.Dot(x, y) && !near(whole, x, y);
            }
        }
    EXPECT_EQ(differ, 0u) << "the whole label prints other dots than its elements one by one, away from pictures";
    EXPECT_TRUE(extra == 0 && missing == 0) << "under pictures the whole label prints " << extra
                                            << " dots where the page is white and misses " << missing
                                            << " of the page's";
    for (const Shown::Cover& cover : shown.covers)
        for (size_t j : cover.under)
            for (const NativeField& f : fields[j]) {
                const DotRect b = f.Box();
                const bool under = b.left < cover.inner.right && b.right > cover.inner.left &&
                                   b.top < cover.inner.bottom && b.bottom > cover.inner.top;
                const bool printed = std::any_of(whole.fields.begin(), whole.fields.end(), [&f](const NativeField& g) {
                    return g.command == f.command && g.data == f.data && g.startX == f.startX && g.startY == f.startY;
                });
                EXPECT_FALSE(under && printed) << "element " << j << " prints " << f.command << f.data
                                               << " under the picture " << cover.picture << " at "
                                               << Show(cover.inner);
            }
}

// One language's output for each element alone and for the whole label,
// read back and compared with the elements' pages. A failure that stops
// the comparison stops it for this language only.
void CheckLanguage(const Template& t, const Language& language, const Shown& shown, const Json::Value& data,
                   const char* printData, std::vector<RebuiltPage>& zplPictures) {
    SCOPED_TRACE(language.name);
    const std::vector<RebuiltPage>& pages = shown.pages;
    const std::unique_ptr<BTLContext> context = LoadLabel(t, language.name);
    ASSERT_EQ(context->m_elements.size(), pages.size());
    std::vector<uint64_t> inkOfAll, words;
    std::vector<bool> pictured(pages.size(), false);
    std::vector<std::vector<NativeField>> fields(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("element " + std::to_string(i) + " " + Describe(*context->m_elements[i]));
        PrintOnly(*context, i);
        std::vector<uint8_t> out;
        ASSERT_EQ(context->Encode(t.useDefault, 1, printData, &out), 0);
        RebuiltPage rebuilt = language.read(out, t.dpi);
        for (const std::string& error : rebuilt.errors)
            ADD_FAILURE() << error;
        const int slack = language.metric ? 1 : 0;
        ASSERT_LE(std::abs(rebuilt.width - pages[i].width), slack)
            << "the label is " << rebuilt.width << " dots wide, the paper " << pages[i].width;
        ASSERT_LE(std::abs(rebuilt.height - pages[i].height), slack)
            << "the label is " << rebuilt.height << " dots long, the paper " << pages[i].height;
        rebuilt.Resize(pages[i].width, pages[i].height);
        CompareElement(*context->m_elements[i], context->m_paper, data, t.useDefault, rebuilt, pages[i]);
        if (dynamic_cast<const KImage*>(context->m_elements[i].get())) {
            zplPictures.resize(pages.size());
            if (&language == &kLanguages[0])
                zplPictures[i] = rebuilt;
            else
                ComparePicture(rebuilt, zplPictures[i], context->m_paper);
        }
        pictured[i] = rebuilt.fields.empty();
        fields[i] = rebuilt.fields;
        // Eight dots at a time: the pages are large.
        words.assign((rebuilt.ink.size() + 7) / 8, 0);
        std::memcpy(words.data(), rebuilt.ink.data(), rebuilt.ink.size());
        inkOfAll.resize(words.size(), 0);
        uint64_t* all = inkOfAll.data();
        const uint64_t* word = words.data();
        for (const uint64_t* end = word + words.size(); word != end; ++word, ++all)
            *all |= *word;
    }
    // The whole label prints what its elements print one by one.
    PrintOnly(*context, pages.size());
    std::vector<uint8_t> out;
    ASSERT_EQ(context->Encode(t.useDefault, 1, printData, &out), 0);
    RebuiltPage whole = language.read(out, t.dpi);
    for (const std::string& error : whole.errors)
        ADD_FAILURE() << "the whole label: " << error;
    if (!pages.empty())
        whole.Resize(pages[0].width, pages[0].height);
    std::vector<uint64_t> wholeWords((whole.ink.size() + 7) / 8, 0);
    std::memcpy(wholeWords.data(), whole.ink.data(), whole.ink.size());
    if (shown.covers.empty()) {
        EXPECT_TRUE(wholeWords.size() == inkOfAll.size() &&
                    std::memcmp(wholeWords.data(), inkOfAll.data(), wholeWords.size() * sizeof(uint64_t)) == 0)
            << "the whole label prints other dots than its elements one by one";
    } else if (inkOfAll.size() * sizeof(uint64_t) >= whole.ink.size()) {
        CompareCovered(shown, whole, reinterpret_cast<const uint8_t*>(inkOfAll.data()), fields, context->m_paper);
        // A symbol under a picture is read on the whole label as on the page.
        for (const Shown::Cover& cover : shown.covers)
            for (size_t j : cover.under)
                pictured[j] = true;
    }
    std::vector<const KElement*> elements;
    for (const std::unique_ptr<KElement>& e : context->m_elements)
        elements.push_back(e.get());
    ReadAmidNeighbours(context->m_paper, data, t.useDefault, elements, pages, pictured, whole,
                       shown.covers.empty() ? nullptr : &shown.whole);
}

class Rebuild : public testing::TestWithParam<Template> {};

TEST_P(Rebuild, EveryLanguagePrintsWhatThePageShows) {
    const Template& t = GetParam();
    Json::Value data;
    if (!t.data.empty()) {
        ASSERT_TRUE(Json::Reader().parse(t.data, data));
    }
    const char* printData = t.data.empty() ? nullptr : t.data.c_str();
    // The bitmap page is the same whatever the language: each element's is
    // drawn once.
    Shown shown;
    {
        const std::unique_ptr<BTLContext> context = LoadLabel(t, kLanguages[0].name);
        for (size_t i = 0; i < context->m_elements.size(); ++i) {
            PrintOnly(*context, i);
            shown.pages.push_back(testsupport::DrawnPage(*context, printData, t.useDefault));
        }
        FindCovers(*context, printData, t.useDefault, shown);
    }
    // ZPL, the first, places pictures to the dot: the others are held to it.
    std::vector<RebuiltPage> zplPictures;
    for (const Language& language : kLanguages)
        CheckLanguage(t, language, shown, data, printData, zplPictures);
}

// A ZPL format prints its fields in their order, black over what is
// printed, a box or an ellipse of line colour W white over it.
TEST(Rebuild, ZplFieldsPrintInTheirOrder) {
    const struct {
        const char* fields;
        size_t black;  // dots of the 20 x 20 dot label
    } cases[] = {
        {"^FO0,0^GB20,20,20^FS^FO5,5^GB10,10,10,W^FS", 300},
        {"^FO5,5^GB10,10,10,W^FS^FO0,0^GB20,20,20^FS", 400},
        {"^FO0,0^GB20,20,20^FS^FO0,0^GB20,20,2,W^FS", 256},
    };
    for (const auto& c : cases) {
        const std::string zpl = std::string("^XA^PW20^LL20") + c.fields + "^XZ";
        const RebuiltPage page = testsupport::RebuildZpl(std::vector<uint8_t>(zpl.begin(), zpl.end()));
        EXPECT_TRUE(page.errors.empty()) << c.fields;
        EXPECT_EQ(page.InkCount(DotRect{0, 0, 20, 20}), c.black) << c.fields;
    }
}

// A picture over where two filled bars meet, on a label wider than any
// bitmap: the page's drawing of what it covers, both bars, goes out in
// pieces, white within the picture's frame and black along the bars, over
// the pieces' edge too.
TEST(Rebuild, PictureOverInkWiderThanABitmapPrintsAsThePageComposes) {
    const Template t{"a picture over bars wider than a bitmap",
                     Shape(3, 0, 0, 20000, 100, 0, R"(, "fill": 0)") + "," +
                         Shape(3, 20000, 0, 13000, 100, 0, R"(, "fill": 0)") + "," +
                         Picture(19940, 10, 120, 80, 0, 2),
                     "", "", 33000, 100};
    const struct {
        DotRect area;
        size_t ink;
    } regions[] = {
        {DotRect{19998, 23, 20042, 77}, 0},
        {DotRect{100, 5, 19900, 95}, size_t{19800} * 90},
        {DotRect{20100, 5, 32995, 95}, size_t{12895} * 90},
    };
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.name);
        const std::unique_ptr<BTLContext> context = LoadLabel(t, language.name);
        std::vector<uint8_t> out;
        const int code = context->Encode(false, 1, nullptr, &out);
        // Its page fields hold 999.9 mm at most.
        if (std::string(language.name) == "PPLA") {
            EXPECT_EQ(code, -9);
            continue;
        }
        ASSERT_EQ(code, 0);
        const RebuiltPage page = language.read(out, t.dpi);
        for (const std::string& error : page.errors)
            ADD_FAILURE() << error;
        for (const auto& r : regions)
            EXPECT_EQ(page.InkCount(r.area), r.ink) << Show(r.area);
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, Rebuild, testing::ValuesIn(Templates()),
                         [](const testing::TestParamInfo<Template>& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
