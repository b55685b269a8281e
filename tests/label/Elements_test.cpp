// Line, box, ellipse, diamond, image, table and path elements: reading,
// units, bounds, offset and drawing checked on the pixels that matter.
#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "graphics/Canvas.h"
#include "label/BTLContext.h"
#include "label/DashStyle.h"
#include "label/KBox.h"
#include "label/KEllipse.h"
#include "label/KImage.h"
#include "label/KLine.h"
#include "label/KPath.h"
#include "label/KTable.h"
#include "platform/Bitmap.h"
#include "support/ElementJson.h"
#include "support/LabelPackage.h"

using namespace vantik;
using platform::Bitmap;

namespace {

using testsupport::ParseJson;

// At 2540 dpi one template unit (0.01 mm) is one dot.
KPaperProps Paper(int dpi = 2540) {
    // Tests that build elements directly pass this to the constructors. The dpi alone sets the
    // unit-to-dot scale: the default makes dots equal template units, and 203 makes 1000 units
    // 79.92 dots.
    return testsupport::PaperAt(dpi);
}

// Loads one template whose paper is at the given dpi; pictures by number.
std::unique_ptr<BTLContext> Load(const std::string& elements, int dpi = 2540,
                                 const std::map<int, std::vector<uint8_t>>& pictures = {}, int paperSize = 10000) {
    // The paper is square, paperSize units on each side. The caller's elements text is pasted in
    // raw, so malformed JSON shows up as a failed load at the check below rather than here.
    const std::string kiv = R"({"version": 1, "paper": {"language": "ZPL", "width": )" + std::to_string(paperSize) +
                            R"(, "height": )" + std::to_string(paperSize) + R"(, "dpi": )" + std::to_string(dpi) + R"(, "images": 9, "elements": )" + elements + "}}";
    // Picture bytes are packed under their numbers, and an image element's "src" refers to those
    // keys. Tests pass {{1, png}} together with "src": 1 so that the image element has a picture
    // to bind.
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv, pictures);
    auto context = std::make_unique<BTLContext>();
    // EXPECT rather than ASSERT, so a failed load still returns the context. The caller's
    // element-count assertion then reports how many elements survived. The test treats 0 from Load
    // as success.
    EXPECT_EQ(context->Load(package.data(), package.size()), 0);
    return context;
}

// The elements drawn in order on an opaque white bitmap.
std::unique_ptr<Bitmap> Render(const std::vector<const KElement*>& elements, int width = 120, int height = 120) {
    // Every drawing check reads 32-bit ARGB pixels through GetPixel. The fill gives the background
    // that White() compares exactly against 0xFFFFFF.
    auto bitmap = Bitmap::Create(width, height, platform::PixelFormat::Format32bppArgb);
    bitmap->Fill(0xFF);
    BitmapCanvas canvas(*bitmap);
    // Drawing continues even if the canvas is not Ok. The status check after the loop then records
    // any cairo failure.
    EXPECT_TRUE(canvas.Ok());
    for (const KElement* element : elements)
        element->Draw(canvas.GetCanvas());
    // Checked once after all elements are drawn. An element that puts cairo into an error state
    // makes this fail, even though it also silently blanks everything drawn after it.
    EXPECT_EQ(cairo_status(canvas.Context()), CAIRO_STATUS_SUCCESS);
    return bitmap;
}

uint32_t Rgb(const Bitmap& bitmap, int x, int y) {
    // GetPixel failures, such as coordinates outside the bitmap, are reported with the
    // coordinates. The pixel then reads as 0, which is black.
    uint32_t argb = 0;
    EXPECT_TRUE(bitmap.GetPixel(x, y, argb)) << x << "," << y;
    // Alpha is masked off, so every colour comparison in these tests is on the three colour bytes
    // only.
    return argb & 0xFFFFFF;
}

bool Dark(const Bitmap& bitmap, int x, int y) {
    // A pixel is dark only when all three channels are below 100. Anti-aliased edge pixels between
    // 100 and 254 are neither dark nor white, so tests pick pixels well inside or well outside a
    // shape.
    const uint32_t rgb = Rgb(bitmap, x, y);
    return ((rgb >> 16) & 0xFF) < 100 && ((rgb >> 8) & 0xFF) < 100 && (rgb & 0xFF) < 100;
}

bool White(const Bitmap& bitmap, int x, int y) {
    // Exact white: any blending at all, however faint, makes a pixel fail this check.
    return Rgb(bitmap, x, y) == 0xFFFFFF;
}

// One expectation for ExpectPixels: a position and whether it must be dark or exactly white.
struct Pixel {
    int x, y;
    bool dark;
};

// Checks every listed pixel and does not stop at the first failure. Each failure message carries
// the label, the position and the actual colour in hex.
void ExpectPixels(const Bitmap& bitmap, std::initializer_list<Pixel> pixels, const char* what) {
    for (const Pixel& p : pixels)
        EXPECT_EQ(p.dark ? Dark(bitmap, p.x, p.y) : White(bitmap, p.x, p.y), true)
            << what << ": pixel " << p.x << "," << p.y << " should be " << (p.dark ? "dark" : "white")
            << ", is " << std::hex << Rgb(bitmap, p.x, p.y);
}

}  // namespace

// Feeds each element reader a JSON value and compares only its boolean result. The props it fills
// are thrown away.
TEST(Elements, ReadersRequireTheirKeys) {
    // Each reader against a minimal element and variations that skip it.
    using Reader = std::function<bool(const Json::Value&)>;
    // Each lambda builds fresh default props, so a result never depends on what an earlier case
    // read.
    const Reader line = [](const Json::Value& v) { KLineProps p; return ReadLineProps(v, p); };
    const Reader box = [](const Json::Value& v) { KBoxProps p; return ReadBoxProps(v, p); };
    // The shape reader is exercised here only with props of the ellipse kind.
    const Reader shape = [](const Json::Value& v) { KShapeProps p(kTypeEllipse); return ReadShapeProps(v, p); };
    const Reader image = [](const Json::Value& v) { KImageProps p; return ReadImageProps(v, p); };
    const Reader path = [](const Json::Value& v) { KPathProps p; return ReadPathProps(v, p); };
    const Reader table = [](const Json::Value& v) { KTableProps p; return ReadTableProps(v, p); };
    // Valid path data, with real width and height and one point carrying real coordinates. It is
    // spliced into the passing path case.
    const std::string data = R"("data": {"width": 100.0, "height": 100.0, "points": [{"type": 0, "x": 1.0, "y": 2.0}]})";
    // One row and two columns, so exactly two cells; the second cell is marked empty.
    const std::string grid = R"("row": 1, "column": 2, "rows": [10], "columns": [10, 20],
        "cells": [{"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": true}])";
    // The cases pin down these rules. Coordinates must be 32-bit integers, so 0.0, "0" and
    // 2147483648 fail. Sizes and thickness may be zero but not negative, while positions may be
    // negative. "src" must be positive. Path data needs a nonzero real size and at least one point
    // whose coordinates are reals, but an unknown point type is accepted. A table's height and
    // width lists must match its row and column counts. Its cells must number row times column,
    // with spans of at least 1 that stay inside the grid. Row counts above 1000 are refused.
    const struct {
        const char* what;
        const Reader* reader;
        std::string json;
        bool ok;
    } cases[] = {
        {"line", &line, R"({"x1": 0, "y1": 0, "x2": 5, "y2": -5, "thickness": 0})", true},
        {"line without thickness", &line, R"({"x1": 0, "y1": 0, "x2": 5, "y2": 5})", false},
        {"line thickness -1", &line, R"({"x1": 0, "y1": 0, "x2": 5, "y2": 5, "thickness": -1})", false},
        {"line x1 real", &line, R"({"x1": 0.0, "y1": 0, "x2": 5, "y2": 5, "thickness": 1})", false},
        {"line x1 text", &line, R"({"x1": "0", "y1": 0, "x2": 5, "y2": 5, "thickness": 1})", false},
        {"line x1 beyond 32 bits", &line, R"({"x1": 2147483648, "y1": 0, "x2": 5, "y2": 5, "thickness": 1})", false},
        {"null", &line, "null", false},
        {"box", &box, R"({"x": -5, "y": 0, "width": 0, "height": 0, "thickness": 0})", true},
        {"box height -1", &box, R"({"x": 0, "y": 0, "width": 5, "height": -1, "thickness": 0})", false},
        {"box no y", &box, R"({"x": 0, "width": 5, "height": 5, "thickness": 0})", false},
        {"shape", &shape, R"({"x": 0, "y": 0, "width": 5, "height": 5, "thickness": 1})", true},
        {"shape width true", &shape, R"({"x": 0, "y": 0, "width": true, "height": 5, "thickness": 1})", false},
        {"image", &image, R"({"x": 0, "y": 0, "width": 5, "height": 5, "src": 1})", true},
        {"image src 0", &image, R"({"x": 0, "y": 0, "width": 5, "height": 5, "src": 0})", false},
        {"image src -1", &image, R"({"x": 0, "y": 0, "width": 5, "height": 5, "src": -1})", false},
        {"path", &path, R"({"x": 0, "y": 0, "width": 0, "height": 5, )" + data + "}", true},
        {"path integer data size", &path, R"({"x": 0, "y": 0, "width": 5, "height": 5, "data": {"width": 100, "height": 100.0, "points": [{"type": 4}]}})", false},
        {"path zero data size", &path, R"({"x": 0, "y": 0, "width": 5, "height": 5, "data": {"width": 0.0, "height": 100.0, "points": [{"type": 4}]}})", false},
        {"path no points", &path, R"({"x": 0, "y": 0, "width": 5, "height": 5, "data": {"width": 1.0, "height": 1.0, "points": []}})", false},
        {"path unknown point type", &path, R"({"x": 0, "y": 0, "width": 5, "height": 5, "data": {"width": 1.0, "height": 1.0, "points": [{"type": 7}]}})", true},
        {"path point without y", &path, R"({"x": 0, "y": 0, "width": 5, "height": 5, "data": {"width": 1.0, "height": 1.0, "points": [{"type": 1, "x": 5.0}]}})", false},
        {"path point integer", &path, R"({"x": 0, "y": 0, "width": 5, "height": 5, "data": {"width": 1.0, "height": 1.0, "points": [{"type": 1, "x": 5.0, "y": 5}]}})", false},
        {"path point null", &path, R"({"x": 0, "y": 0, "width": 5, "height": 5, "data": {"width": 1.0, "height": 1.0, "points": [null]}})", false},
        {"path data array", &path, R"({"x": 0, "y": 0, "width": 5, "height": 5, "data": []})", false},
        {"table", &table, R"({"x": 0, "y": 0, "thickness": 0, )" + grid + "}", true},
        {"table rows one short", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 2, "column": 1, "rows": [1, 2, 3], "columns": [1],
            "cells": [{"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]})", false},
        {"table cells one short", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 1, "column": 2, "rows": [1], "columns": [1, 2],
            "cells": [{"rowspan": 1, "colspan": 1, "empty": false}]})", false},
        {"table negative height", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 1, "column": 1, "rows": [-1], "columns": [1],
            "cells": [{"rowspan": 1, "colspan": 1, "empty": false}]})", false},
        {"table rowspan 0", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 1, "column": 1, "rows": [1], "columns": [1],
            "cells": [{"rowspan": 0, "colspan": 1, "empty": false}]})", false},
        {"table null cell", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 1, "column": 1, "rows": [1], "columns": [1], "cells": [null]})", false},
        {"table empty as number", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 1, "column": 1, "rows": [1], "columns": [1],
            "cells": [{"rowspan": 1, "colspan": 1, "empty": 0}]})", false},
        {"table null lists", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 1, "column": 1, "rows": null, "columns": null, "cells": null})", false},
        {"table colspan past the edge", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 1, "column": 2, "rows": [1], "columns": [1, 2],
            "cells": [{"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 2, "empty": false}]})", false},
        {"table rowspan past the edge", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 1, "column": 1, "rows": [1], "columns": [1],
            "cells": [{"rowspan": 2, "colspan": 1, "empty": false}]})", false},
        {"table with row x column beyond an int", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 65536, "column": 65536, "rows": [], "columns": [], "cells": []})", false},
        {"table of 1001 rows", &table, R"({"x": 0, "y": 0, "thickness": 0, "row": 1001, "column": 1, "rows": [], "columns": [1], "cells": []})", false},
    };
    // Each case is parsed and run on its own, and a failure names the case.
    for (const auto& c : cases)
        EXPECT_EQ((*c.reader)(ParseJson(c.json)), c.ok) << c.what;
}

// Optional keys that are absent, negative or of the wrong JSON type keep their defaults. Color
// defaults to 0, fill to -1, style to 0, orient to 0 and corner to 0, and the element is
// printable. Orient is reduced modulo 360: 450 reads as 90 and 720 as 0. A negative orient such as
// -90 falls back to 0 instead of wrapping. "noprint" counts only as a JSON boolean, so 1 and
// "true" leave the box printable.
TEST(Elements, OptionalPropertiesKeepTheirDefaults) {
    const struct {
        // Text spliced in before the closing brace of a minimal box, so it must begin with a comma
        // when it is not empty.
        std::string extra;  // appended to a box
        int color, fill, style, orient, corner;
        bool printable;
    } cases[] = {
        {"", 0, -1, 0, 0, 0, true},
        {R"(, "color": 255, "fill": 0, "style": 3, "orient": 90, "corner": 100, "noprint": true)", 255, 0, 3, 90, 100, false},
        {R"(, "color": 0, "fill": -1, "style": 0, "orient": 0, "corner": 0, "noprint": 1)", 0, -1, 0, 0, 0, true},
        {R"(, "color": -5, "fill": -2, "style": -1, "orient": -90, "corner": -4, "noprint": "true")", 0, -1, 0, 0, 0, true},
        {R"(, "color": 1.0, "fill": "0", "style": 2.5, "orient": 450, "corner": 100.0)", 0, -1, 0, 90, 0, true},
        {R"(, "fill": 16777215, "style": 5, "orient": 720)", 0, 16777215, 5, 0, 0, true},
    };
    for (const auto& c : cases) {
        KBoxProps props;
        ASSERT_TRUE(ReadBoxProps(ParseJson(R"({"x": 0, "y": 0, "width": 5, "height": 5, "thickness": 0)" + c.extra + "}"), props));
        // The box is built at 2540 dpi, so m_nCornerDots equals the template corner value: corner
        // 100 gives 100 dots.
        KBox box(Paper(), props);
        EXPECT_EQ(box.m_nColor, c.color) << c.extra;
        EXPECT_EQ(box.m_nFill, c.fill) << c.extra;
        EXPECT_EQ(box.m_nStyle, c.style) << c.extra;
        EXPECT_EQ(box.m_nOrient, c.orient) << c.extra;
        EXPECT_EQ(box.m_nCornerDots, c.corner) << c.extra;
        EXPECT_EQ(box.m_bPrintable, c.printable) << c.extra;
    }

    // The same optional keys on the other kinds.
    auto context = Load(R"([
        {"type": 1, "x1": 0, "y1": 0, "x2": 1, "y2": 1, "thickness": 1, "color": 0, "style": -1},
        {"type": 2, "x": 0, "y": 0, "width": 1, "height": 1, "thickness": 1, "orient": 360, "fill": 0},
        {"type": 4, "x": 0, "y": 0, "width": 1, "height": 1, "thickness": 1, "orient": -45, "noprint": true},
        {"type": 5, "x": 0, "y": 0, "thickness": 0, "row": 1, "column": 1, "rows": [1], "columns": [1],
         "cells": [{"rowspan": 1, "colspan": 1, "empty": false}], "orient": 90, "style": 4, "fill": 5},
        {"type": 11, "x": 0, "y": 0, "width": 1, "height": 1, "orient": 370, "color": 7,
         "data": {"width": 1.0, "height": 1.0, "points": [{"type": 4}]}}])");
    // All five load, so the out-of-range optional values only fall back to defaults and never
    // reject the element.
    ASSERT_EQ(context->m_elements.size(), 5u);
    auto* line = dynamic_cast<KLine*>(context->m_elements[0].get());
    auto* ellipse = dynamic_cast<KEllipse*>(context->m_elements[1].get());
    auto* diamond = dynamic_cast<KDiamond*>(context->m_elements[2].get());
    auto* table = dynamic_cast<KTable*>(context->m_elements[3].get());
    auto* path = dynamic_cast<KPath*>(context->m_elements[4].get());
    ASSERT_TRUE(line && ellipse && diamond && table && path);
    // Style -1 on the line falls back to 0, like the negative values on the box.
    EXPECT_EQ(line->m_nColor, 0);
    EXPECT_EQ(line->m_nStyle, 0);
    // Ellipse and diamond share the shape reader but report distinct kinds.
    EXPECT_EQ(ellipse->GetType(), kKindEllipse);
    EXPECT_EQ(ellipse->m_nOrient, 0);
    EXPECT_EQ(ellipse->m_nFill, 0);
    EXPECT_EQ(diamond->GetType(), kKindDiamond);
    EXPECT_EQ(diamond->m_nOrient, 0);
    EXPECT_FALSE(diamond->m_bPrintable);
    EXPECT_EQ(table->m_nStyle, 4);
    EXPECT_EQ(table->m_nFill, 5);
    // 370 reduced modulo 360 leaves 10, and it is kept as given rather than snapped to a quarter
    // turn.
    EXPECT_EQ(path->m_nOrient, 10);
    EXPECT_EQ(path->m_nColor, 7);
}

TEST(Elements, UnitsBoundsAndOffset) {
    // 1000 and 3000 (0.01 mm) at 203 dpi: 79.92 and 239.76 dots.
    KLineProps lineProps;
    // The line runs right to left (x1 3000 > x2 1000), and its bounds still come out with left
    // below right.
    ASSERT_TRUE(ReadLineProps(ParseJson(R"({"x1": 3000, "y1": 1000, "x2": 1000, "y2": 1000, "thickness": 30})"), lineProps));
    // At 203 dpi, 3000 units is 239.76 dots and rounds to 240. Thickness 30 is 2.397 dots and
    // becomes 2. Design bounds and design thickness are in 0.1 mm, so they are the units divided
    // by 10: 100, 300 and 3.
    KLine line(Paper(203), lineProps);
    RECT r;
    line.GetBounds(r);
    EXPECT_EQ(r.left, 80);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.right, 240);
    EXPECT_EQ(r.bottom, 80);
    line.GetDesignBounds(r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(line.m_nThicknessDots, 2);
    EXPECT_EQ(line.m_nDesignThickness, 3);
    // Offset moves the dot bounds only: left 80 becomes 90 and bottom 80 becomes 100. The design
    // bounds checked after the reverse offset are untouched.
    line.Offset(10, 20);
    line.GetBounds(r);
    EXPECT_EQ(r.left, 90);
    EXPECT_EQ(r.bottom, 100);
    line.Offset(-10, -20);
    line.GetBounds(r);
    EXPECT_EQ(r.left, 80);
    EXPECT_EQ(r.bottom, 80);
    line.GetDesignBounds(r);
    EXPECT_EQ(r.left, 100);

    // Every kind: bounds are the unrotated box, design bounds in 0.1 mm.
    auto context = Load(R"([
        {"type": 3, "x": 100, "y": 200, "width": 300, "height": 400, "thickness": 5, "orient": 90, "corner": 100},
        {"type": 2, "x": 100, "y": 200, "width": 300, "height": 400, "thickness": 5},
        {"type": 6, "x": 100, "y": 200, "width": 300, "height": 400, "src": 1},
        {"type": 5, "x": 100, "y": 200, "thickness": 5, "row": 2, "column": 2, "rows": [150, 250], "columns": [100, 200],
         "cells": [{"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false},
                   {"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]},
        {"type": 11, "x": 100, "y": 200, "width": 300, "height": 400, "data": {"width": 1.0, "height": 1.0, "points": [{"type": 4}]}}])",
                        203, {{1, testsupport::MakePng(1, 1, 0)}});
    ASSERT_EQ(context->m_elements.size(), 5u);
    for (const auto& element : context->m_elements) {
        element->GetBounds(r);
        EXPECT_EQ(r.left, 8) << element->GetType();  // 7.99
        EXPECT_EQ(r.top, 16) << element->GetType();  // 15.98
        EXPECT_EQ(r.right, 8 + 24) << element->GetType();
        EXPECT_EQ(r.bottom, 16 + 32) << element->GetType();
        // After Offset(-8, 100), left is 8 - 8 = 0 and top is 16 + 100 = 116. The design bounds
        // stay at the template's 10, 20, 40 and 60.
        element->Offset(-8, 100);
        element->GetBounds(r);
        EXPECT_EQ(r.left, 0) << element->GetType();
        EXPECT_EQ(r.top, 116) << element->GetType();
        element->GetDesignBounds(r);
        EXPECT_EQ(r.left, 10) << element->GetType();
        EXPECT_EQ(r.top, 20) << element->GetType();
        EXPECT_EQ(r.right, 40) << element->GetType();
        EXPECT_EQ(r.bottom, 60) << element->GetType();
    }
    // Corner 100 units at 203 dpi is 7.99 dots and rounds to 8, like the lengths.
    EXPECT_EQ(dynamic_cast<KBox&>(*context->m_elements[0]).m_nCornerDots, 8);
}

// Each element below must be dropped on its own while the label still loads. The table case sums
// three rows of 10^9 to 3×10^9, which is beyond the largest 32-bit int.
TEST(Elements, LengthsBeyondTheUnitsAreSkipped) {
    // Each of these would overflow an int in dots, a sum of spans or an
    // offset; the element is left out and the label still loads.
    const char* elements[] = {
        R"({"type": 1, "x1": 2147483647, "y1": 0, "x2": 0, "y2": 0, "thickness": 1})",
        R"({"type": 3, "x": 0, "y": 0, "width": 2000000000, "height": 1, "thickness": 1})",
        R"({"type": 2, "x": 0, "y": -2000000000, "width": 1, "height": 1, "thickness": 1})",
        R"({"type": 4, "x": 0, "y": 0, "width": 1, "height": 1, "thickness": 2147483647})",
        R"({"type": 6, "x": 0, "y": 0, "width": 1, "height": 2147483647, "src": 1})",
        R"({"type": 11, "x": 0, "y": 0, "width": 1, "height": 2147483647, "data": {"width": 1.0, "height": 1.0, "points": [{"type": 4}]}})",
        R"({"type": 5, "x": 0, "y": 0, "thickness": 0, "row": 3, "column": 1, "rows": [1000000000, 1000000000, 1000000000], "columns": [1],
            "cells": [{"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]})",
    };
    for (const char* element : elements) {
        // Picture 1 is supplied every time, so the image case is dropped for its length and not
        // for a missing picture.
        auto context = Load(std::string("[") + element + "]", 600, {{1, testsupport::MakePng(1, 1, 0)}});
        EXPECT_TRUE(context->m_elements.empty()) << element;
    }
    // A huge dpi leaves only short lengths in range.
    auto context = Load(R"([{"type": 3, "x": 0, "y": 0, "width": 100, "height": 100, "thickness": 1},
                            {"type": 3, "x": 0, "y": 0, "width": 10000, "height": 100, "thickness": 1}])", 21474836, {}, 100);
    EXPECT_EQ(context->m_elements.size(), 1u);
}

TEST(Elements, DashPatterns) {
    // The patterns are multiples of the thickness. Style 1 is 6t, 2t, 2t, 2t, 2t. Style 2 is t, t.
    // Style 3 is 3t, 2t, t, 2t. Style 4 is 3t, t, t, t, t, t. Styles 0 and 5 give no pattern,
    // meaning a solid line.
    EXPECT_EQ(DashPattern(1, 3), (std::vector<double>{18, 6, 6, 6, 6}));
    EXPECT_EQ(DashPattern(2, 3), (std::vector<double>{3, 3}));
    EXPECT_EQ(DashPattern(3, 3), (std::vector<double>{9, 6, 3, 6}));
    EXPECT_EQ(DashPattern(4, 3), (std::vector<double>{9, 3, 3, 3, 3, 3}));
    EXPECT_TRUE(DashPattern(5, 3).empty());
    EXPECT_TRUE(DashPattern(0, 3).empty());

    // Style 1, thickness 3, along y = 20 from x = 9.5: on 18, off 6, on 6,
    // off 6, on 6, then the same with on and off exchanged.
    KLineProps props;
    // Props are set directly, bypassing the reader. At 2540 dpi the line runs along pixel row 19,
    // and its 3 dots cover rows 18 to 20.
    props.x1 = 10;
    props.y1 = 20;
    props.x2 = 110;
    props.y2 = 20;
    props.thickness = 3;
    props.style = 1;
    KLine dashed(Paper(), props);
    auto bitmap = Render({&dashed});
    // Traced from x 9.5, the runs are: on 9.5–27.5, off –33.5, on –39.5, off –45.5, on –51.5.
    // Cairo repeats an odd-length pattern with on and off exchanged, so it continues off –69.5, on
    // –75.5, off –81.5, on –87.5, off –93.5. Each listed pixel falls inside one of these runs.
    ExpectPixels(*bitmap,
                 {{10, 19, true}, {26, 19, true}, {30, 19, false}, {36, 19, true}, {42, 19, false}, {48, 19, true},
                  {55, 19, false}, {68, 19, false}, {72, 19, true}, {78, 19, false}, {84, 19, true}, {90, 19, false},
                  {36, 18, true}, {36, 20, true}, {36, 17, false}, {36, 21, false}},
                 "style 1");

    props.style = 2;
    KLine dotted(Paper(), props);
    bitmap = Render({&dotted});
    // Runs of 3 from x 9.5: on 9.5–12.5, off –15.5, on –18.5, off –21.5.
    ExpectPixels(*bitmap, {{10, 19, true}, {13, 19, false}, {16, 19, true}, {19, 19, false}}, "style 2");

    props.style = 5;  // solid
    KLine solid(Paper(), props);
    bitmap = Render({&solid});
    // Every pixel along the row is dark, with no gaps from a dash pattern.
    for (int x = 10; x < 109; ++x)
        ASSERT_TRUE(Dark(*bitmap, x, 19)) << x;
}

TEST(Elements, ZeroThicknessDashesLeaveTheCanvasUsable) {
    // A dashed outline of width 0 would put cairo into an error state and
    // blank every element after it.
    auto context = Load(R"([
        {"type": 1, "x1": 5, "y1": 5, "x2": 50, "y2": 5, "thickness": 0, "style": 1},
        {"type": 3, "x": 10, "y": 10, "width": 20, "height": 20, "thickness": 0, "style": 2, "fill": 0},
        {"type": 2, "x": 40, "y": 10, "width": 20, "height": 20, "thickness": 0, "style": 3},
        {"type": 4, "x": 70, "y": 10, "width": 20, "height": 20, "thickness": 0, "style": 4},
        {"type": 5, "x": 10, "y": 50, "thickness": 0, "style": 1, "row": 1, "column": 1, "rows": [10], "columns": [10],
         "cells": [{"rowspan": 1, "colspan": 1, "empty": false}]},
        {"type": 11, "x": 30, "y": 50, "width": 0, "height": 20, "data": {"width": 1.0, "height": 1.0, "points": [{"type": 5, "x": 0.0, "y": 0.0, "width": 1.0, "height": 1.0}]}},
        {"type": 11, "x": 30, "y": 50, "width": 20, "height": 20, "data": {"width": 5e-324, "height": 1.0, "points": [{"type": 5, "x": 0.0, "y": 0.0, "width": 1.0, "height": 1.0}]}},
        {"type": 3, "x": 60, "y": 60, "width": 20, "height": 20, "thickness": 2, "fill": 255}])");
    // All eight load, including the zero-width path and the path whose data width is the smallest
    // positive double.
    ASSERT_EQ(context->m_elements.size(), 8u);
    std::vector<const KElement*> elements;
    for (const auto& element : context->m_elements)
        elements.push_back(element.get());
    auto bitmap = Render(elements);
    // The first box has no drawn outline at thickness 0, yet its fill of 0 appears in its
    // interior.
    EXPECT_TRUE(Dark(*bitmap, 20, 20));  // the box's fill is still drawn
    // (40, 60) lies inside the area of both degenerate paths, at x 30..50 and y 50..70, and
    // outside the table.
    EXPECT_TRUE(White(*bitmap, 40, 60));  // the degenerate paths draw nothing
    EXPECT_EQ(Rgb(*bitmap, 70, 70), 0xFF0000u);  // the last box: red (0x0000FF is red in the template)
    // The last box's 2-dot outline is centred on the edge at x 59 and covers pixel columns 58 and
    // 59.
    EXPECT_TRUE(Dark(*bitmap, 59, 70));
}

TEST(Elements, BoxFillCornersAndRotation) {
    // Fill 65280 is 0x00FF00. Its bytes are symmetric, so it reads back unchanged whatever the
    // colour byte order.
    auto context = Load(R"([
        {"type": 3, "x": 10, "y": 10, "width": 40, "height": 20, "thickness": 0, "fill": 65280},
        {"type": 3, "x": 60, "y": 10, "width": 40, "height": 40, "thickness": 0, "fill": 0, "corner": 10},
        {"type": 3, "x": 50, "y": 60, "width": 30, "height": 10, "thickness": 0, "fill": 0, "orient": 90},
        {"type": 3, "x": 10, "y": 60, "width": 20, "height": 20, "thickness": 2}])");
    ASSERT_EQ(context->m_elements.size(), 4u);
    auto fill = Render({context->m_elements[0].get()});
    // The box covers the dots from (x - 1, y - 1) to (x + w - 1, y + h - 1).
    EXPECT_EQ(Rgb(*fill, 9, 9), 0x00FF00u);
    EXPECT_EQ(Rgb(*fill, 48, 28), 0x00FF00u);
    ExpectPixels(*fill, {{8, 9, false}, {9, 8, false}, {49, 28, false}, {48, 29, false}}, "fill edges");

    // Corner 10 cuts the four extreme pixels, while the middles of the edges and a pixel 3 dots in
    // from a corner stay filled.
    auto rounded = Render({context->m_elements[1].get()});
    ExpectPixels(*rounded, {{59, 9, false}, {98, 9, false}, {59, 48, false}, {98, 48, false},  // corners cut
                            {79, 9, true}, {59, 29, true}, {79, 29, true}, {62, 12, true}},
                 "rounded corners");

    // Turning 30 × 10 about (49.5, 59.5) places it at x 39.5..49.5 and y 59.5..89.5. (45, 92) is
    // below it, and (55, 70) lies in the unrotated area.
    auto rotated = Render({context->m_elements[2].get()});
    // Turned clockwise about its top-left corner: to the left of it and downwards.
    ExpectPixels(*rotated, {{45, 70, true}, {41, 85, true}, {55, 70, false}, {45, 55, false}, {45, 92, false}},
                 "orient 90");

    // The border at x 9 with a 2-dot stroke darkens columns 8 and 9. Columns 6 and 11 stay white,
    // and so does the hollow interior.
    auto outline = Render({context->m_elements[3].get()});
    // Stroke centred on the border from (9, 59) to (29, 79).
    ExpectPixels(*outline, {{9, 70, true}, {8, 70, true}, {19, 59, true}, {29, 70, true}, {19, 79, true},
                            {19, 70, false}, {6, 70, false}, {11, 70, false}},
                 "outline");
}

TEST(Elements, EllipseAndDiamond) {
    auto context = Load(R"([
        {"type": 2, "x": 10, "y": 10, "width": 100, "height": 50, "thickness": 4},
        {"type": 2, "x": 10, "y": 10, "width": 40, "height": 40, "thickness": 0, "fill": 0},
        {"type": 4, "x": 10, "y": 10, "width": 100, "height": 60, "thickness": 0, "fill": 0},
        {"type": 4, "x": 10, "y": 10, "width": 100, "height": 60, "thickness": 2},
        {"type": 2, "x": 10, "y": 10, "width": 0, "height": 60, "thickness": 2, "fill": 0}])");
    // The zero-width ellipse is still loaded; it simply draws nothing.
    ASSERT_EQ(context->m_elements.size(), 5u);
    // Outline 4 dots wide at the left end (x 7..11 at y 34.25), 2 dots at the top (y 8.25..10.25).
    auto ellipse = Render({context->m_elements[0].get()});
    ExpectPixels(*ellipse, {{7, 34, true}, {8, 34, true}, {10, 34, true}, {5, 34, false}, {12, 34, false},
                            {59, 9, true}, {59, 6, false}, {59, 11, false}, {59, 34, false}},
                 "ellipse outline");

    // The circle's interior covers pixels 10 to 48. The corner pixels (11, 11) and (47, 47) of its
    // bounding square lie outside the curve.
    auto circle = Render({context->m_elements[1].get()});
    ExpectPixels(*circle, {{29, 29, true}, {10, 29, true}, {29, 10, true}, {11, 11, false}, {47, 47, false}},
                 "filled circle");

    auto diamond = Render({context->m_elements[2].get()});
    // Vertices (49.5, -0.5), (99.5, 29.5), (49.5, 59.5), (-0.5, 29.5) from (9.5, 9.5).
    ExpectPixels(*diamond, {{59, 39, true}, {12, 39, true}, {105, 39, true}, {59, 12, true}, {59, 66, true},
                            {15, 15, false}, {105, 15, false}, {15, 64, false}, {105, 64, false}},
                 "filled diamond");

    // The midpoints of the upper edges lie at (34, 24) and (84, 24). Only the outline is drawn, so
    // the centre stays white.
    auto outline = Render({context->m_elements[3].get()});
    ExpectPixels(*outline, {{59, 39, false}, {34, 24, true}, {84, 24, true}}, "diamond outline");

    // Zero width suppresses both the fill and the 2-dot outline, so not even the left edge is
    // drawn.
    auto empty = Render({context->m_elements[4].get()});
    ExpectPixels(*empty, {{10, 30, false}, {9, 30, false}}, "zero width");
}

TEST(Elements, ImageStretchedAndRotated) {
    // Red, green / blue, black, stretched 20 times across and 10 times down.
    const std::vector<uint8_t> png = testsupport::MakePng(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000});
    auto context = Load(R"([
        {"type": 6, "x": 10, "y": 10, "width": 40, "height": 20, "src": 1},
        {"type": 6, "x": 60, "y": 10, "width": 40, "height": 20, "src": 1, "orient": 90},
        {"type": 6, "x": 10, "y": 60, "width": 0, "height": 20, "src": 1}])",
                        2540, {{1, png}});
    ASSERT_EQ(context->m_elements.size(), 3u);
    auto* image = dynamic_cast<KImage*>(context->m_elements[0].get());
    ASSERT_NE(image, nullptr);
    auto bitmap = Render({image});
    // Each channel may be off by up to 40, to allow for filtering. The sampled points are near
    // block centres, away from colour edges.
    auto near = [&](int x, int y, uint32_t rgb) {
        const uint32_t got = Rgb(*bitmap, x, y);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((rgb >> shift) & 0xFF), 40)
                << x << "," << y << " " << std::hex << got;
    };
    near(18, 13, 0xFF0000);
    near(38, 13, 0x00FF00);
    near(18, 25, 0x0000FF);
    near(38, 25, 0x000000);
    // The filter blends the edges over half a source pixel at most.
    EXPECT_TRUE(White(*bitmap, 18, 35));
    // The three points are below, to the right of and above the image's area at 9.5..49.5 by
    // 9.5..29.5.
    EXPECT_TRUE(White(*bitmap, 60, 15));
    EXPECT_TRUE(White(*bitmap, 18, 2));

    // The rotated image lies at x 39.5..59.5 and y 9.5..49.5. The source's red top-left lands top
    // right, around (53, 18), and its black bottom-right lands bottom left, around (43, 38).
    bitmap = Render({context->m_elements[1].get()});
    // Turned clockwise: the red corner lies right of the box's left edge, the
    // picture extends left of (59, 9) and downwards.
    EXPECT_TRUE(White(*bitmap, 70, 20));
    const uint32_t red = Rgb(*bitmap, 53, 18);
    EXPECT_GT((red >> 16) & 0xFF, 200u) << std::hex << red;
    EXPECT_LT(red & 0xFF, 60u);
    const uint32_t black = Rgb(*bitmap, 43, 38);
    EXPECT_LT(black & 0xFFFFFF, 0x404040u) << std::hex << black;

    bitmap = Render({context->m_elements[2].get()});
    // Zero width draws no part of the picture.
    EXPECT_TRUE(White(*bitmap, 10, 65));

    // A bound picture replaces the template one and is owned by the element.
    image->SetBoundImage(DecodeImageBytes(testsupport::MakePng(1, 1, 0x000000)));
    ASSERT_NE(image->m_pImage, nullptr);
    EXPECT_NE(image->m_pImage, image->m_pDefaultImage);
    bitmap = Render({image});
    EXPECT_TRUE(Dark(*bitmap, 28, 18)) << std::hex << Rgb(*bitmap, 28, 18);
    image->SetBoundImage(DecodeImageBytes(testsupport::MakePng(1, 1, 0xFFFFFF)));
    // With no image set, nothing is drawn, even though a white bound picture is held.
    image->SetImage(nullptr);
    bitmap = Render({image});
    EXPECT_TRUE(White(*bitmap, 18, 13));
    image->SetImage(image->m_pDefaultImage);
    // Restoring the default points back into the context's picture map. The element uses that
    // picture without a copy being visible here.
    EXPECT_EQ(image->m_pImage, context->m_images.at(1).get());
}

TEST(Elements, TableLinesSpansAndFill) {
    // 2 x 2 table of 30 x 20 cells at (10, 10); the first cell spans both
    // columns and the second is empty, so no line divides the top row.
    auto context = Load(R"([
        {"type": 5, "x": 10, "y": 10, "thickness": 2, "row": 2, "column": 2, "rows": [20, 20], "columns": [30, 30],
         "cells": [{"rowspan": 1, "colspan": 2, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": true},
                   {"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]},
        {"type": 5, "x": 10, "y": 60, "thickness": 0, "fill": 0, "row": 1, "column": 2, "rows": [20], "columns": [0, 30],
         "cells": [{"rowspan": 1, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": false}]},
        {"type": 5, "x": 10, "y": 10, "thickness": 2, "row": 2, "column": 1, "rows": [20, 20], "columns": [30],
         "cells": [{"rowspan": 2, "colspan": 1, "empty": false}, {"rowspan": 1, "colspan": 1, "empty": true}]}])");
    ASSERT_EQ(context->m_elements.size(), 3u);
    RECT r;
    // Right is 10 + 30 + 30 and bottom is 10 + 20 + 20, the sums of the column widths and row
    // heights.
    context->m_elements[0]->GetBounds(r);
    EXPECT_EQ(r.right, 70);
    EXPECT_EQ(r.bottom, 50);

    // Lines lie on x = 9, 39, 69 and y = 9, 29, 49 (pixel edges), 2 dots wide.
    auto bitmap = Render({context->m_elements[0].get()});
    ExpectPixels(*bitmap,
                 {{20, 8, true}, {20, 9, true}, {8, 20, true}, {68, 20, true}, {69, 20, true},  // outline
                  {20, 28, true}, {50, 29, true},  // the spanning cell's bottom line
                  {38, 20, false}, {39, 20, false},  // no line inside the spanning cell
                  {38, 40, true}, {39, 40, true},  // the bottom row is divided
                  {20, 48, true}, {50, 49, true}, {20, 40, false}, {50, 20, false}},
                 "spans");

    // The zero-width first column adds no width. The fill spans x 9..38 and y 59..78, and the
    // thickness of 0 draws no lines.
    bitmap = Render({context->m_elements[1].get()});
    ExpectPixels(*bitmap, {{9, 59, true}, {38, 78, true}, {39, 78, false}, {20, 80, false}}, "fill");

    // A cell spanning both rows draws its bottom line at the table's bottom only.
    bitmap = Render({context->m_elements[2].get()});
    // The empty second cell is covered by the first cell's span, so no line is drawn at y 29. The
    // cell's right line at x 39 still runs down its full height.
    ExpectPixels(*bitmap, {{20, 28, false}, {20, 29, false}, {20, 48, true}, {38, 20, true}}, "row span");
}

// A table's grid is, pixel for pixel, one stroke of every drawn cell's own
// bottom and right line after the top and left edge, each from its top or
// left end: dashed or solid, at odd and even widths, with rows and columns
// of no height or width, spans, empty cells and a fill.
TEST(Elements, TableGridIsEveryCellsOwnLines) {
    // The lines as the table's cells give them, stroked at once.
    auto strokeEveryCell = [](const KTable& table, cairo_t* cr) {
        // Prefix sums in 64 bits: top[i] is row i's upper edge, and top.back() is the total
        // height. A cell ending at row r + rowspan looks up its bottom edge directly.
        std::vector<int64_t> top{0}, left{0};
        for (int v : table.m_vecRowHeightsDots)
            top.push_back(top.back() + v);
        for (int v : table.m_vecColWidthsDots)
            left.push_back(left.back() + v);
        cairo_save(cr);
        // Together with the -0.5 in line(), a coordinate n lands on the pixel edge n - 1. This
        // matches the box rule that a shape starts one dot before its position.
        cairo_translate(cr, table.m_nXDots - 0.5, table.m_nYDots - 0.5);
        if (table.m_nFill >= 0) {
            cairo_rectangle(cr, -0.5, -0.5, static_cast<double>(left.back()), static_cast<double>(top.back()));
            // The table's fill 0xFF0000 is expected to read back as blue, the reverse of the
            // template byte order seen at the red box above.
            cairo_set_source_rgb(cr, 0, 0, 1);
            cairo_fill(cr);
        }
        auto line = [cr](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
            cairo_move_to(cr, x1 - 0.5, y1 - 0.5);
            cairo_line_to(cr, x2 - 0.5, y2 - 0.5);
        };
        // The top and left edges are drawn once, as whole lines. Every other line comes from a
        // cell.
        line(0, 0, left.back(), 0);
        line(0, 0, 0, top.back());
        for (int r = 0; r < table.m_nRows; ++r)
            for (int c = 0; c < table.m_nCols; ++c) {
                // Cells are stored row by row, so the cell at row r and column c is at index r ×
                // columns + c.
                const KTableCell& cell = table.m_vecCells[static_cast<size_t>(r * table.m_nCols + c)];
                if (cell.empty)
                    continue;
                // A span ending at the last row or column indexes the final prefix sum, which the
                // generator below keeps in range.
                const int64_t bottom = top[r + cell.rowspan], right = left[c + cell.colspan];
                // Each segment starts at its left or top end. Cairo restarts the dash pattern at
                // each move_to, so the direction decides where each dash falls.
                line(left[c], bottom, right, bottom);
                line(right, top[r], right, bottom);
            }
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_set_line_width(cr, table.m_nThicknessDots);
        // The stroke happens only when SetDashStyle accepts the style and thickness. At thickness
        // 0 the grid then adds nothing.
        if (SetDashStyle(cr, table.m_nStyle, table.m_nThicknessDots))
            cairo_stroke(cr);
        cairo_restore(cr);
        // The path is not part of the state that cairo_restore brings back. Clearing it keeps a
        // skipped stroke's path from carrying over.
        cairo_new_path(cr);
    };
    // A fixed seed makes the same 60 tables every run, so a failure is reproducible from its
    // trace.
    std::mt19937 random(11);
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int k = 0; k < 60; ++k) {
        KTableProps props;
        props.x = pick(2, 9);
        props.y = pick(2, 9);
        props.thickness = pick(0, 5);
        // Styles cycle through 0 to 4, so every dashed style and solid lines appear at every
        // thickness over the run.
        props.style = k % 5;
        props.color = 0x0000FF;
        // A fill is set on every seventh table, starting with the first.
        props.fill = k % 7 == 0 ? 0xFF0000 : -1;
        // Up to 9 × 14 dots plus the offset can run past the 120-dot bitmap. Both renderings clip
        // the same way.
        const int rows = pick(1, 9), columns = pick(1, 9);
        // Many rows and columns of no size, so that lines fall on one another.
        for (int i = 0; i < rows; ++i)
            props.rows.push_back(pick(0, 2) == 0 ? 0 : pick(1, 14));
        for (int i = 0; i < columns; ++i)
            props.columns.push_back(pick(0, 2) == 0 ? 0 : pick(1, 14));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                props.cells.push_back(KTableCell{pick(1, rows - r), pick(1, columns - c), pick(0, 5) == 0});
        // Built at 2540 dpi, so the heights and widths in dots equal those in props.
        const KTable table(Paper(), props);
        SCOPED_TRACE("table " + std::to_string(k) + ": style " + std::to_string(props.style) + ", thickness " +
                     std::to_string(props.thickness));
        const auto drawn = Render({&table});
        auto expected = Bitmap::Create(120, 120, platform::PixelFormat::Format32bppArgb);
        expected->Fill(0xFF);
        {
            BitmapCanvas canvas(*expected);
            strokeEveryCell(table, canvas.Context());
        }
        // Every differing pixel is counted, and any count other than zero fails. Dash phase,
        // overlap and anti-aliasing must all match exactly.
        int differ = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
                differ += Rgb(*drawn, x, y) != Rgb(*expected, x, y);
        EXPECT_EQ(differ, 0);
    }
}

TEST(Elements, PathScaledIntoItsBox) {
    // Color 255 draws as 0xFF0000, as in the zero-thickness test.
    auto context = Load(R"([
        {"type": 11, "x": 10, "y": 10, "width": 40, "height": 40, "color": 255,
         "data": {"width": 100.0, "height": 100.0, "points": [{"type": 5, "x": 0.0, "y": 0.0, "width": 50.0, "height": 50.0}]}},
        {"type": 11, "x": 60, "y": 10, "width": 40, "height": 20,
         "data": {"width": 10.0, "height": 10.0, "points": [
            {"type": 0, "x": 0.0, "y": 0.0}, {"type": 1, "x": 10.0, "y": 0.0}, {"type": 2, "x1": 10.0, "y1": 10.0, "x2": 0.0, "y2": 10.0},
            {"type": 3, "x1": 0.0, "y1": 5.0, "x2": 0.0, "y2": 5.0, "x3": 0.0, "y3": 0.0}, {"type": 4}, {"type": 9}]}},
        {"type": 11, "x": 60, "y": 60, "width": 40, "height": 20, "orient": 90,
         "data": {"width": 40.0, "height": 20.0, "points": [{"type": 5, "x": 0.0, "y": 0.0, "width": 40.0, "height": 20.0}]}}])");
    ASSERT_EQ(context->m_elements.size(), 3u);
    // The data space fills the box: the shape takes its top-left quarter.
    auto bitmap = Render({context->m_elements[0].get()});
    // The 100 × 100 data maps onto a 40 × 40 box, so the 50 × 50 shape becomes 20 × 20 dots
    // covering pixels 9 to 28.
    EXPECT_EQ(Rgb(*bitmap, 15, 15), 0xFF0000u);
    EXPECT_EQ(Rgb(*bitmap, 28, 28), 0xFF0000u);
    ExpectPixels(*bitmap, {{35, 35, false}, {31, 15, false}, {15, 31, false}}, "half of the data space");

    // The 10 × 10 data is scaled 4 across and 2 down. Point type 9 is unknown to the reader but
    // does not stop the shape from drawing.
    bitmap = Render({context->m_elements[1].get()});
    ExpectPixels(*bitmap, {{62, 12, true}, {95, 12, true}, {70, 25, true}, {105, 12, false}}, "curves");

    // The data size equals the box size, so the scale is 1. Turned clockwise about (59.5, 59.5),
    // the shape lies at x 39.5..59.5 and y 59.5..99.5.
    bitmap = Render({context->m_elements[2].get()});
    ExpectPixels(*bitmap, {{50, 75, true}, {42, 95, true}, {65, 75, false}, {50, 55, false}}, "orient 90");
}
