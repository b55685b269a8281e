// Linear barcode drawing: every symbology a reader here knows is drawn into a
// bitmap and decoded back; the layouts' measures are checked on the path.
#include "graphics/LinearBarcode.h"

#include "graphics/Canvas.h"
#include "platform/Bitmap.h"
#include "support/BarcodeReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

using PathLib::PathData;
using PathLib::PathNodeRect;

// Holds what one DrawLinearBarcode call gives back: whether it took the type and text, the path it
// built and the size it reported.
struct Drawn {
    bool ok = false;
    PathData path;
    BarcodeSize size;
};

// Passes the arguments on in DrawLinearBarcode's own order, where style comes before showText and
// above. The defaults are m = 2, bars 60 dots high, no text, style 1, text below and a
// wide-to-narrow ratio of 3; a null fontSize passes no size at all.
Drawn Draw(const char* type, const std::string& text, int m = 2, int barHeight = 60,
           bool showText = false, int style = 1, bool above = false, float ratio = 3.0f,
           const int* fontSize = nullptr)
{
    Drawn d;
    d.ok = DrawLinearBarcode(d.path, d.size, fontSize, type, text.c_str(), m, barHeight, style,
                             showText, above, ratio);
    return d;
}

// Fills the path black on white with a quiet zone of 20 modules, bars on
// whole pixels, and decodes it.
testsupport::BarcodeReadResult DrawAndRead(const Drawn& d, int m,
                                           const testsupport::BarcodeReadOptions& options)
{
    // Twenty modules of white on each side give the reader room to find the first and last bar; at
    // m = 3 the bitmap is 120 dots wider and higher than the barcode.
    const int quiet = 20 * m;
    auto bitmap = platform::Bitmap::Create(static_cast<int>(d.size.width) + 2 * quiet,
                                           static_cast<int>(d.size.height) + 2 * quiet,
                                           platform::PixelFormat::Format32bppArgb);
    // A default result goes back when the bitmap or its canvas cannot be made, so the test's check
    // on valid stops there.
    if (!bitmap)
        return {};
    bitmap->Fill(0xFF);
    {
        BitmapCanvas canvas(*bitmap);
        if (!canvas.Ok())
            return {};
        // The canvas puts dot positions on pixel centres; undo that so every
        // module covers whole pixels.
        cairo_translate(canvas.Context(), quiet + 0.5, quiet + 0.5);
        canvas.GetCanvas().AddPath(d.path);
        cairo_set_source_rgb(canvas.Context(), 0, 0, 0);
        cairo_fill(canvas.Context());
    }
    // Format32bppArgb stores each pixel's bytes as B, G, R, A in memory on little-endian machines,
    // which is why the reader is told BGRA.
    return testsupport::ReadBarcode(bitmap->Scan0(), bitmap->Width(), bitmap->Height(),
                                    bitmap->Stride(), testsupport::PixelLayout::BGRA, options);
}

// decoded differs from text where the drawer appends a check digit, as EAN 8 "9638507" reads back
// as "96385074".
struct ReadCase {
    const char* type;
    std::string text;
    const char* format;  // ZXing's name
    std::string decoded;
    bool showText;
};

TEST(LinearBarcode, ReadersDecodeWhatWeDraw)
{
    const ReadCase cases[] = {
        {"Codabar", "31117013206375", "Codabar", "31117013206375", false},
        {"Codabar", "-$:/.+0", "Codabar", "-$:/.+0", true},
        {"Code 39", "CODE39", "Code39", "CODE39", false},
        {"Code 39", "A-. $/+%9", "Code39", "A-. $/+%9", true},
        {"Code 39 Extended", "code39 Ext!", "Code39", "code39 Ext!", false},
        {"Code 39 Extended", "a\x01{~", "Code39", "a\x01{~", false},
        {"Code 93", "TEST93", "Code93", "TEST93", false},
        {"Code 93", "CODE 93 $/+%", "Code93", "CODE 93 $/+%", true},
        {"Code 93", "CJI", "Code93", "CJI", false},  // C and K are both shift characters
        {"Code 93", "DJG", "Code93", "DJG", false},
        {"Code 93 Extended", "Hello, world!", "Code93", "Hello, world!", false},
        {"Code 93 Extended", "a", "Code93", "a", false},
        {"Code 128", "A12B", "Code128", "A12B", false},
        {"Code 128", "123456", "Code128", "123456", true},
        {"Code 128", "Label-2026 item 7", "Code128", "Label-2026 item 7", false},
        {"Code 128 A", "HELLO\tWORLD", "Code128", "HELLO\tWORLD", false},
        {"Code 128 B", "Hello~\x7f", "Code128", "Hello~\x7f", false},
        {"Code 128 C", "0123456789", "Code128", "0123456789", true},
        {"EAN 8", "9638507", "EAN-8", "96385074", true},
        {"EAN 13", "590123412345", "EAN-13", "5901234123457", true},
        {"EAN 13", "400638133393", "EAN-13", "4006381333931", false},
        {"UPC A", "03600029145", "UPC-A", "036000291452", true},
        {"UPC A", "036000291452", "UPC-A", "036000291452", false},
        {"UPC E", "0425261", "UPC-E", "04252614", true},
        {"UPC E", "1234567", "UPC-E", "12345670", false},
        {"Interleaved 2 of 5", "1234567", "ITF", "12345670", false},
        {"Interleaved 2 of 5", "12345678", "ITF", "12345678", true},
    };
    // Each case is drawn at two module widths with bars 30 modules high, so a layout error that
    // only shows at one scale still fails.
    for (const ReadCase& c : cases) {
        for (int m : {2, 3}) {
            SCOPED_TRACE(std::string(c.type) + " \"" + c.text + "\" m=" + std::to_string(m));
            const Drawn d = Draw(c.type, c.text, m, 30 * m, c.showText);
            ASSERT_TRUE(d.ok);
            testsupport::BarcodeReadOptions options;
            options.format = c.format;
            // Only the Extended type is read in full ASCII mode; plain Code 39 must decode as its
            // bare characters.
            options.code39Extended = std::string(c.type) == "Code 39 Extended";
            // Every Code 39 drawing carries a check character, so the reader is asked to verify it
            // and would fail on a wrong one.
            options.validateCode39Check = std::string(c.format) == "Code39";
            const auto read = DrawAndRead(d, m, options);
            ASSERT_TRUE(read.valid);
            EXPECT_EQ(read.format, c.format);
            EXPECT_EQ(read.bytes, c.decoded);
        }
    }
}

// Names must match exactly, in case, spacing and trailing blanks; any rejected name or text
// returns false and leaves the path and size as they were.
TEST(LinearBarcode, UnknownNamesAndRejectedTextsLeaveThePathAlone)
{
    const struct {
        const char* type;
        const char* text;
    } cases[] = {
        {"code 39", "ABC"}, {"Code39", "ABC"}, {"Code 39 ", "ABC"}, {"QR Code", "ABC"},
        {"", "ABC"},
        {"Code 39", "abc"}, {"Code 39", ""}, {"Code 39 Extended", "\xE4\xB8\xAD"},
        {"Code 93", "a"}, {"Code 93 Extended", "\xC3\xA9"},
        {"Code 128", "\xE4\xB8\xAD\xE6\x96\x87"}, {"Code 128", "A\tB"}, {"Code 128", ""},
        {"Code 128 A", "a"}, {"Code 128 B", "\t"}, {"Code 128 B", "\xFF"},
        {"Code 128 C", "12345"},
        {"EAN 8", "12345678"}, {"EAN 13", "5901234123457"}, {"UPC A", "036000291459"},
        {"UPC E", "2425261"}, {"UPC E", "042526x"},
        {"Interleaved 2 of 5", "12a"}, {"Standard 2 of 5", ""}, {"Codabar", "A123B"},
        {"Code 11", "12a"}, {"Plessey", "12x"}, {"Postnet", "123-4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " \"" + c.text + "\"");
        PathData path;
        // The path already holds one rectangle and the size holds known numbers, so any write made
        // before the rejection would show.
        path.AddRect(1, 2, 3, 4);
        BarcodeSize size{11, 12};
        EXPECT_FALSE(DrawLinearBarcode(path, size, nullptr, c.type, c.text, 3, 60, 1, true, false,
                                       2.0f));
        ASSERT_EQ(path.m_nodes.size(), 1u);
        EXPECT_EQ(size.width, 11);
        EXPECT_EQ(size.height, 12);
    }
    PathData path;
    BarcodeSize size;
    // A null type or a null text is refused just as an unknown one is.
    EXPECT_FALSE(DrawLinearBarcode(path, size, nullptr, nullptr, "1", 3, 60, 1, true, false, 2));
    EXPECT_FALSE(DrawLinearBarcode(path, size, nullptr, "Code 128", nullptr, 3, 60, 1, true, false, 2));

    // Texts are taken up to the length limit, not beyond.
    const std::string longest(kMaxLinearTextBytes, '7');
    // At m = 1 a text of exactly kMaxLinearTextBytes is still drawn.
    EXPECT_TRUE(DrawLinearBarcode(path, size, nullptr, "Code 128", longest.c_str(), 1, 60, 1, false, false, 2));
    const std::string tooLong = longest + "7";
    // One byte more is refused across several symbologies, and the fresh path stays empty.
    for (const char* type : {"Code 128", "Code 39", "Postnet", "Codabar"}) {
        PathData untouched;
        EXPECT_FALSE(DrawLinearBarcode(untouched, size, nullptr, type, tooLong.c_str(), 1, 60, 1, false, false, 2))
            << type;
        EXPECT_TRUE(untouched.m_nodes.empty());
    }
}

// Rectangles of the path (bars); glyph outlines are left out.
std::vector<const PathNodeRect*> Bars(const PathData& path)
{
    // Bars are the kRect nodes; the text's glyph outlines are nodes of other types, so comparing
    // counts tells whether any glyphs were drawn.
    std::vector<const PathNodeRect*> bars;
    for (const auto& node : path.m_nodes)
        if (node->m_nType == PathLib::kRect)
            bars.push_back(static_cast<const PathNodeRect*>(node.get()));
    return bars;
}

// Every one of the eighteen names draws at least one bar with its text shown, and the path's
// bounds stay inside the reported size.
TEST(LinearBarcode, AllEighteenNamesDraw)
{
    const struct {
        const char* type;
        const char* text;
    } cases[] = {
        {"Codabar", "123"}, {"Code 11", "123-45"}, {"Code 39", "ABC"},
        {"Code 39 Extended", "abc"}, {"Code 93", "ABC"}, {"Code 93 Extended", "abc"},
        {"Code 128", "abc"}, {"Code 128 A", "ABC"}, {"Code 128 B", "abc"},
        {"Code 128 C", "1234"}, {"EAN 8", "1234567"}, {"EAN 13", "123456789012"},
        {"Interleaved 2 of 5", "1234"}, {"Standard 2 of 5", "1234"}, {"Plessey", "1234"},
        {"UPC A", "12345678901"}, {"UPC E", "0123456"}, {"Postnet", "12345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Drawn d = Draw(c.type, c.text, 3, 60, true, 1);
        ASSERT_TRUE(d.ok);
        EXPECT_FALSE(Bars(d.path).empty());
        RectD bounds;
        ASSERT_TRUE(d.path.GetBounds(bounds));
        EXPECT_GE(bounds.x, 0);
        EXPECT_GE(bounds.y, 0);
        // The 1e-9 allowance absorbs floating-point error in the bounds of glyph curves.
        EXPECT_LE(bounds.x + bounds.width, d.size.width + 1e-9);
        EXPECT_LE(bounds.y + bounds.height, d.size.height + 1e-9);
    }
}

// Sizes and bar tops of the module and element layouts.
TEST(LinearBarcode, TextHeightBarHeightAndTextPlace)
{
    // The font size is passed by pointer, so the sizes live in named constants whose addresses the
    // table can hold.
    const int six = 6, seven = 7, twenty = 20, twentyOne = 21;
    const struct {
        const char* type;
        const int* fontSize;
        int barHeight;
        bool show;
        int style;
        bool above;
        double height;  // in dots, m = 3
        double barTop;
        double barHeight_;
    } cases[] = {
        {"Code 128", nullptr, 10, false, 1, false, 27, 0, 27},  // bars never below 9m
        {"Code 128", nullptr, 60, true, 1, false, 60 + 27, 0, 60},
        {"Code 128", &six, 60, true, 1, false, 60 + 27, 0, 60},
        {"Code 128", &twentyOne, 60, true, 1, false, 60 + 27, 0, 60},
        {"Code 128", &seven, 60, true, 1, false, 60 + 21, 0, 60},
        {"Code 128", &twenty, 10, true, 1, true, 60 + 60, 60, 60},
        {"Code 128", nullptr, 60, true, 7, true, 60 + 27, 27, 60},  // room kept, no glyphs
        {"Code 39", &twenty, 60, true, 0, true, 60 + 60, 60, 60},
        {"Code 39", nullptr, 10, true, 3, false, 27 + 27, 0, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " style " + std::to_string(c.style));
        // All cases draw "AB" at m = 3 with ratio 2. For example, Code 128 with bars asked at 10
        // and no text still gets bars 27 high, which is 9 modules; with text above at font 20, the
        // bars start at 60, below the 60-dot text band.
        const Drawn d = Draw(c.type, "AB", 3, c.barHeight, c.show, c.style, c.above, 2.0f, c.fontSize);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.size.height, c.height);
        for (const PathNodeRect* bar : Bars(d.path)) {
            EXPECT_EQ(bar->y, c.barTop);
            EXPECT_EQ(bar->height, c.barHeight_);
        }
        // Glyphs appear only when text is shown and the style is 0 to 3; style 7 keeps the text
        // band's height but draws nothing in it.
        const bool glyphs = Bars(d.path).size() != d.path.m_nodes.size();
        EXPECT_EQ(glyphs, c.show && c.style >= 0 && c.style <= 3);
    }
}

// Start, A, check and stop make 12 wide and 24 narrow elements plus 3 one-module gaps, so the
// width is 12·wide + 27·3; at ratio 2 that is 72 + 81 = 153.
TEST(LinearBarcode, WideElementsAndModuleWidths)
{
    // Code 39 "A" with its check character: 4 characters of 3 wide and 6
    // narrow elements, 3 gaps; m = 3.
    const struct {
        float ratio;
        double wide;
    } cases[] = {{2.0f, 6}, {2.5f, 8}, {3.0f, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        const Drawn d = Draw("Code 39", "A", 3, 60, false, 1, false, c.ratio);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.size.width, 12 * c.wide + (24 + 3) * 3);
        std::set<double> widths;
        for (const PathNodeRect* bar : Bars(d.path))
            widths.insert(bar->width);
        // Each bar is either one narrow module or one wide element; no two touching elements merge
        // into a wider rectangle.
        EXPECT_EQ(widths, (std::set<double>{3, c.wide}));
    }
    // Module layout: one rectangle per bar module, never merged.
    const Drawn d = Draw("Code 128 B", "ABC", 2);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.size.width, 68 * 2);
    // One rectangle per dark module, each 2 wide at an even x, so adjacent modules are never
    // joined.
    for (const PathNodeRect* bar : Bars(d.path)) {
        EXPECT_EQ(bar->width, 2);
        EXPECT_EQ(std::fmod(bar->x, 2), 0);
    }
}

// When text is shown, EAN 13, UPC A and UPC E leave 7 modules (21 dots) on the left for the
// leading digit, so x0 shifts the bars by that much; EAN 8 starts at 0.
TEST(LinearBarcode, EanAndUpcLayouts)
{
    // m = 3: t = 27, half = 14, H = 60.
    const struct {
        const char* type;
        const char* text;
        bool show;
        double width;
        double height;
        double x0;
        std::set<double> fullModules;  // a sample of full-height modules
        double shortModule;            // a module of a shortened digit bar
    } cases[] = {
        {"EAN 8", "9638507", true, 67 * 3, 74, 0, {0, 2, 32, 64, 66}, 6},
        {"EAN 13", "590123412345", true, 102 * 3, 74, 21, {0, 2, 46, 48, 92, 94}, 6},
        {"EAN 13", "590123412345", false, 95 * 3, 60, 0, {0, 2, 46, 48, 92, 94}, 6},
        {"UPC A", "03600029145", true, 109 * 3, 74, 21, {0, 2, 6, 46, 48, 86, 92, 94}, 12},
        {"UPC E", "0425261", true, 65 * 3, 74, 21, {0, 2, 46, 48, 50}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.show ? " with text" : ""));
        const Drawn d = Draw(c.type, c.text, 3, 60, c.show);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.size.width, c.width);
        EXPECT_EQ(d.size.height, c.height);
        bool sawShort = false;
        std::set<double> full;
        for (const PathNodeRect* bar : Bars(d.path)) {
            // The module index counts from the symbol's first bar, so the full-height guard
            // modules can be named as in the symbology's layout.
            const double module = (bar->x - c.x0) / 3;
            EXPECT_EQ(bar->y, 0);
            // Guard bars run the full 60; digit bars stop at 46, which is 60 minus the 14-dot half
            // text height, leaving room for the digits below.
            EXPECT_TRUE(bar->height == 60 || bar->height == 46) << module;
            if (bar->height == 60)
                full.insert(module);
            if (module == c.shortModule)
                sawShort = bar->height == 46;
        }
        for (double module : c.fullModules)
            EXPECT_TRUE(full.count(module)) << module;
        EXPECT_TRUE(sawShort);
        // Glyph nodes exist exactly when the text is shown.
        EXPECT_EQ(Bars(d.path).size() != d.path.m_nodes.size(), c.show);
    }
}

TEST(LinearBarcode, PostnetBars)
{
    // 11 digits and the correction digit: 62 bars, 123 modules wide.
    const Drawn d = Draw("Postnet", "12345678901", 2, 60, true);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.size.width, 123 * 2);
    // Postnet's height is fixed at 18 dots and does not follow the 60 asked for.
    EXPECT_EQ(d.size.height, 18);
    const auto bars = Bars(d.path);
    ASSERT_EQ(bars.size(), 62u);
    EXPECT_EQ(bars.size(), d.path.m_nodes.size());
    // Frame bars full; digit 1 is "00011".
    EXPECT_EQ(bars[0]->height, 18);
    // The first bar of digit 1 is short: 8 dots high at y = 10, so it ends on the same bottom line
    // as the full bars.
    EXPECT_EQ(bars[1]->y, 10);
    EXPECT_EQ(bars[1]->height, 8);
    EXPECT_EQ(bars[4]->height, 18);
    // The last frame bar sits on module 122, x = 244 at m = 2, because bars fall on every other
    // module.
    EXPECT_EQ(bars[61]->x, 244);
}

}  // namespace
