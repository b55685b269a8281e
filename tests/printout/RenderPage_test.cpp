#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "label/BTLContext.h"
#include "platform/Bitmap.h"
#include "printout/PageTarget.h"
#include "printout/RasterFallback.h"
#include "support/BarcodeReader.h"
#include "support/Base64.h"
#include "support/EncodeLabel.h"
#include "support/Fixtures.h"
#include "support/LabelPackage.h"
#include "support/PdfPages.h"
#include "support/TempDir.h"

using namespace vantik;

namespace {

void Load(BTLContext& context, const std::string& kiv, const std::map<int, std::vector<uint8_t>>& pictures = {}) {
    ASSERT_TRUE(testsupport::OpenEmbeddedFont());
    const std::vector<uint8_t> package = testsupport::LabelPackage(kiv, pictures);
    ASSERT_EQ(context.Load(package.data(), package.size()), 0) << kiv;
}

// A template at 254 dpi, where one dot is 10 template units.
std::string Kiv(const std::string& elements, int width, int height, const std::string& paperExtra = "") {
    return R"({"version": 1, "paper": {"width": )" + std::to_string(width) + R"(, "height": )" +
           std::to_string(height) + R"(, "dpi": 254, "language": "ZPL")" + paperExtra + R"(, "elements": [)" +
           elements + "]}}";
}

// A filled box in dots.
std::string Box(int x, int y, int w, int h, int fill = 0) {
    return R"({"type": 3, "x": )" + std::to_string(x * 10) + R"(, "y": )" + std::to_string(y * 10) +
           R"(, "width": )" + std::to_string(w * 10) + R"(, "height": )" + std::to_string(h * 10) +
           R"(, "thickness": 0, "fill": )" + std::to_string(fill) + "}";
}

// The printer's page: an image surface painted a colour no label uses, so
// what the page covers shows.
constexpr uint32_t kDeviceColour = 0xFF0000;

struct Device {
    Device(int width, int height) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        target = std::make_unique<CairoPageTarget>(surface, width, height, 254, 254);
    }
    ~Device() { cairo_surface_destroy(surface); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int Width() const { return cairo_image_surface_get_width(surface); }
    int Height() const { return cairo_image_surface_get_height(surface); }
    uint32_t Rgb(int x, int y) const {
        cairo_surface_flush(surface);
        const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }
    int Grey(int x, int y) const {
        const uint32_t c = Rgb(x, y);
        return GreyOf(c >> 16, (c >> 8) & 0xFF, c & 0xFF);
    }
    // Grey copy of a rectangle inside a white quiet border, for the reader.
    std::vector<uint8_t> GreyCrop(int x, int y, int w, int h, int quiet) const {
        const int cw = w + 2 * quiet;
        std::vector<uint8_t> out(static_cast<size_t>(cw) * (h + 2 * quiet), 255);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                out[static_cast<size_t>(j + quiet) * cw + i + quiet] = static_cast<uint8_t>(Grey(x + i, y + j));
        return out;
    }
    // Bounds of the pixels the page covered: x, y, width, height.
    std::vector<int> Covered() const {
        int left = Width(), top = Height(), right = -1, bottom = -1;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                if (Rgb(x, y) != kDeviceColour) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        return {left, top, right - left + 1, bottom - top + 1};
    }

    cairo_surface_t* surface;
    std::unique_ptr<CairoPageTarget> target;
};

}  // namespace

// A 2 x 2 sheet: every cell lands at its place with the record of its index
// bound into a barcode and a picture, falling back where a member is
// missing; cells without a record stay blank, as the encoders leave them.
TEST(RenderPage, CellsTakeTheirRecords) {
    // Label 300 x 120 dots; margins 10, 20, 30, 40 and gaps 50, 60 dots.
    const std::string paper =
        R"(, "row": 2, "column": 2, "left": 100, "top": 200, "right": 300, "bottom": 400,)"
        R"( "colspacing": 500, "rowspacing": 600, "images": 1)";
    const std::string elements =
        R"({"type": 9, "x": 200, "y": 100, "width": 2000, "height": 800, "pixelWidth": 2, "pixelHeight": 500,)"
        R"( "codeType": "Code 128", "text": "TPL", "dataSource": "sku"},)"
        R"({"type": 6, "x": 2500, "y": 100, "width": 400, "height": 400, "src": 1, "dataSource": "pic"},)" +
        Box(290, 110, 10, 10);
    const std::string green = testsupport::Base64Encode(testsupport::MakePng(4, 4, 0x00FF00));
    const std::map<int, std::vector<uint8_t>> pictures = {{1, testsupport::MakePng(4, 4, 0x0000FF)}};
    constexpr uint32_t kWhite = 0xFFFFFF, kGreen = 0x00FF00, kBlue = 0x0000FF;
    const std::string r0 = R"({"sku": "A-0", "pic": ")" + green + R"("})";
    const std::string three = "[" + r0 + R"(, {"sku": "A-1"}, {"sku": "A-2", "pic": ""}])";
    struct Case {
        const char* name;
        std::string data;
        bool useDefault;
        int filled;                      // cells with a record
        std::vector<std::string> texts;  // per cell, "" for no barcode
        std::vector<uint32_t> pictures;  // per cell, colour of the picture area
    };
    const Case cases[] = {
        {"three records", three, false, 3, {"A-0", "A-1", "A-2", ""}, {kGreen, kWhite, kWhite, kWhite}},
        {"three records, defaults", three, true, 3, {"A-0", "A-1", "A-2", ""}, {kGreen, kBlue, kBlue, kWhite}},
        {"one object", r0, false, 1, {"A-0", "", "", ""}, {kGreen, kWhite, kWhite, kWhite}},
        {"no data, defaults", "", true, 0, {"", "", "", ""}, {kWhite, kWhite, kWhite, kWhite}},
        // An empty member binds the empty text, which prints nothing, as the
        // printer languages print it; a null one falls back.
        {"empty member, defaults", R"([{"sku": ""}, {"sku": null}])", true, 2, {"", "TPL", "", ""},
         {kBlue, kBlue, kWhite, kWhite}},
        {"empty member", R"([{"sku": ""}, {"sku": "B"}])", false, 2, {"", "B", "", ""},
         {kWhite, kWhite, kWhite, kWhite}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BTLContext context;
        Load(context, Kiv(elements, 3000, 1200, paper), pictures);
        Device device(700, 400);  // the page is 690 x 360
        ASSERT_EQ(context.RenderPage(c.useDefault, c.data.c_str(), *device.target, false, false), 0);
        EXPECT_EQ(device.Covered(), (std::vector<int>{0, 0, 690, 360}));
        for (int cell = 0; cell < 4; ++cell) {
            SCOPED_TRACE(cell);
            const int x = 10 + (cell % 2) * 350;
            const int y = 20 + (cell / 2) * 180;
            // The corner marker sits inside a filled cell; the gap beyond it stays white.
            EXPECT_EQ(device.Rgb(x + 295, y + 115), cell < c.filled ? 0u : kWhite);
            EXPECT_EQ(device.Rgb(x + 300, y + 115), kWhite);
            EXPECT_EQ(device.Rgb(x + 295, y + 120), kWhite);
            EXPECT_EQ(device.Rgb(x + 270, y + 30), c.pictures[static_cast<size_t>(cell)]);

            const auto grey = device.GreyCrop(x, y, 240, 100, 20);
            testsupport::BarcodeReadOptions options;
            options.format = "Code128";
            const auto read =
                testsupport::ReadBarcode(grey.data(), 280, 140, 280, testsupport::PixelLayout::Lum, options);
            EXPECT_EQ(read.valid ? read.text : "", c.texts[static_cast<size_t>(cell)]);
        }
    }
}

// Dot for dot the page's top-left corner lies at the device origin and a
// turned page moves its pixels exactly; fit to page scales the turned page
// to the printable area and centres it.
// Pages drawn one after another on one label context show only their own
// records, in colour (the page's memory serves the next page) and in black
// and white, and the same as each drawn on a context of its own.
TEST(RenderPage, EachPageShowsItsOwnRecordOnly) {
    const std::string kiv = Kiv(R"({"type": 9, "x": 100, "y": 100, "width": 1600, "height": 600, "pixelWidth": 2,)"
                                R"( "pixelHeight": 500, "codeType": "Code 128", "text": "X", "dataSource": "code"})",
                                2000, 1000);
    const char* records[] = {R"({"code": "WIDE-WIDE-WIDE-1"})", R"({"code": "N2"})", R"({"code": "WIDE-3"})"};
    for (const bool blackAndWhite : {false, true}) {
        SCOPED_TRACE(blackAndWhite ? "black and white" : "colour");
        BTLContext shared;
        Load(shared, kiv);
        for (const char* record : records) {
            SCOPED_TRACE(record);
            BTLContext alone;
            Load(alone, kiv);
            Device afterOthers(200, 100), byItself(200, 100);
            ASSERT_EQ(shared.RenderPage(false, record, *afterOthers.target, false, blackAndWhite), 0);
            ASSERT_EQ(alone.RenderPage(false, record, *byItself.target, false, blackAndWhite), 0);
            int differ = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 200; ++x)
                    differ += afterOthers.Rgb(x, y) != byItself.Rgb(x, y);
            EXPECT_EQ(differ, 0);
        }
    }
}

TEST(RenderPage, Placement) {
    // A 400 x 240 dot page with a 20-dot marker in its top-left corner.
    const std::string elements =
        Box(0, 0, 20, 20) + "," + Box(100, 50, 150, 100, 0x808080) + "," + Box(300, 200, 37, 11, 0x4080C0);
    struct Case {
        int rotate;
        bool fit;
        std::vector<int> covered;  // x, y, width, height on a 480 x 660 device
        int markerX, markerY;      // the marker's centre there
    };
    const Case cases[] = {
        {0, false, {0, 0, 400, 240}, 10, 10},
        {90, false, {0, 0, 240, 400}, 230, 10},
        {180, false, {0, 0, 400, 240}, 390, 230},
        {270, false, {0, 0, 240, 400}, 10, 390},
        // min(480 / 400, 660 / 240) = 1.2: 480 x 288, centred down the page.
        {0, true, {0, 186, 480, 288}, 12, 198},
        {180, true, {0, 186, 480, 288}, 468, 462},
        // min(480 / 240, 660 / 400) = 1.65: 396 x 660, centred across.
        {90, true, {42, 0, 396, 660}, 421, 16},
        {270, true, {42, 0, 396, 660}, 58, 643},
        // Turns other than a quarter, half or three quarters print unturned.
        {-90, false, {0, 0, 400, 240}, 10, 10},
    };
    std::unique_ptr<Device> upright;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotate) + (c.fit ? " fit" : ""));
        BTLContext context;
        Load(context, Kiv(elements, 4000, 2400));
        context.m_paper.m_nRotate = c.rotate;
        auto device = std::make_unique<Device>(480, 660);
        ASSERT_EQ(context.RenderPage(false, nullptr, *device->target, c.fit, false), 0);
        EXPECT_EQ(device->Covered(), c.covered);
        EXPECT_EQ(device->Rgb(c.markerX, c.markerY), 0u);
        if (c.rotate == 0 && !c.fit) {
            upright = std::move(device);
            continue;
        }
        if (c.fit || !upright)
            continue;
        // Every pixel of the turned page is the upright page's pixel.
        int mismatches = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 400; ++x) {
                const int tx = c.rotate == 90 ? 239 - y : c.rotate == 180 ? 399 - x : c.rotate == 270 ? y : x;
                const int ty = c.rotate == 90 ? x : c.rotate == 180 ? 239 - y : c.rotate == 270 ? 399 - x : y;
                mismatches += device->Rgb(tx, ty) != upright->Rgb(x, y);
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// Black and white prints a pixel black exactly when its grey lies below the
// page's Otsu threshold; a page of one grey prints white.
TEST(RenderPage, BlackAndWhite) {
    const std::string shades = Box(0, 0, 20, 20) + "," + Box(40, 0, 20, 20, 0x404040) + "," +
                               Box(80, 0, 20, 20, 0xA0A0A0) + "," + Box(120, 0, 20, 20, 0xE0E0E0);
    const std::string uniform = Box(0, 0, 210, 110, 0x808080);  // past the label on every side
    for (const std::string& elements : {shades, uniform}) {
        BTLContext colourContext, monoContext;
        Load(colourContext, Kiv(elements, 2000, 1000));
        Load(monoContext, Kiv(elements, 2000, 1000));
        Device colour(200, 100), mono(200, 100);
        ASSERT_EQ(colourContext.RenderPage(false, nullptr, *colour.target, false, false), 0);
        ASSERT_EQ(monoContext.RenderPage(false, nullptr, *mono.target, false, true), 0);

        auto page = platform::Bitmap::Create(200, 100, platform::PixelFormat::Format32bppArgb);
        ASSERT_TRUE(page);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const uint32_t c = colour.Rgb(x, y);
                uint8_t* p = page->Row(y) + x * 4;
                p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF, p[3] = 0xFF;
            }
        const int threshold = OtsuThreshold(*page);
        int wrong = 0, black = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const uint32_t expected = colour.Grey(x, y) < threshold ? 0 : 0xFFFFFF;
                wrong += mono.Rgb(x, y) != expected;
                black += expected == 0;
            }
        EXPECT_EQ(wrong, 0);
        if (elements == uniform) {
            EXPECT_EQ(colour.Grey(100, 50), 128);
            EXPECT_EQ(black, 0);
        } else {
            EXPECT_EQ(mono.Rgb(10, 10), 0u);         // black stays black
            EXPECT_EQ(mono.Rgb(130, 10), 0xFFFFFFu);  // the lightest grey goes white
            EXPECT_GT(black, 400);
        }
    }
}

// Failures set the code and text, draw nothing and never allocate an absurd
// page; success clears the last error.
TEST(RenderPage, ResultCodes) {
    struct Case {
        const char* name;
        std::string kiv;
        int code;
        const wchar_t* text;
    };
    const std::string box = Box(0, 0, 10, 10);
    const Case cases[] = {
        {"no elements", Kiv("", 2000, 1000), -1, L"没有打印元素"},
        {"side beyond the bitmap limit", Kiv(box, 400000, 1000), -2, L"创建位图失败"},
        {"sheet beyond the bitmap limit", Kiv(box, 2000, 1000, R"(, "column": 100, "colspacing": 30000)"), -2,
         L"创建位图失败"},
        {"bytes beyond the bitmap limit", Kiv(box, 300000, 300000), -2, L"创建位图失败"},
        {"drawn", Kiv(box, 2000, 1000), 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BTLContext context;
        Load(context, c.kiv);
        context.m_nResult = 7;
        context.m_strLastError = L"earlier";
        Device device(50, 50);
        EXPECT_EQ(context.RenderPage(true, "[{}]", *device.target, true, true), c.code);
        EXPECT_EQ(context.m_nResult, c.code);
        EXPECT_EQ(context.m_strLastError, c.text);
        EXPECT_EQ(device.Rgb(25, 25) == kDeviceColour, c.code != 0);
    }
}

// On a PDF page a device pixel is one dot at the target's resolution: the
// page rasterised back at that resolution holds the label at its size in
// dots, and its barcode reads.
TEST(RenderPage, PdfPageKeepsTheSizeInDots) {
    const std::string elements =
        R"({"type": 9, "x": 200, "y": 100, "width": 2000, "height": 800, "pixelWidth": 2, "pixelHeight": 500,)"
        R"( "codeType": "Code 128", "text": "PDF-7"},)" +
        Box(280, 100, 20, 20);
    BTLContext context;
    Load(context, Kiv(elements, 3000, 1200));
    testsupport::TempDir dir;
    const std::string pdf = dir.File("page.pdf");
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 300 * 72.0 / 254, 120 * 72.0 / 254);
    {
        CairoPageTarget target(surface, 300, 120, 254, 254);
        ASSERT_EQ(context.RenderPage(false, nullptr, target, false, true), 0);
    }
    cairo_surface_finish(surface);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    const std::vector<testsupport::GrayPage> pages = testsupport::RasterisePdf(pdf, 254);
    ASSERT_EQ(pages.size(), 1u);
    const int width = pages[0].width, height = pages[0].height;
    ASSERT_EQ(width, 300);
    ASSERT_EQ(height, 120);
    const uint8_t* pixels = pages[0].pixels.data();
    EXPECT_LT(pixels[110 * width + 290], 64);   // the marker
    EXPECT_GT(pixels[110 * width + 275], 192);  // white beside it

    std::vector<uint8_t> quiet(static_cast<size_t>(width + 40) * (height + 40), 255);
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels + y * width, width, quiet.begin() + (y + 20) * (width + 40) + 20);
    const auto read = testsupport::ReadBarcode(quiet.data(), width + 40, height + 40, width + 40,
                                               testsupport::PixelLayout::Lum);
    EXPECT_TRUE(read.valid);
    EXPECT_EQ(read.text, "PDF-7");
}
