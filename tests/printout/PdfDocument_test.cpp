#include "printout/PdfDocument.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "support/Fixtures.h"
#include "support/PdfPages.h"
#include "support/TempDir.h"

using namespace vantik;
using platform::Bitmap;
using platform::PixelFormat;

namespace {

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A page of width x height whose pixels pixel(x, y, p) sets (B, G, R, A).
std::unique_ptr<Bitmap> Page(int width, int height, const std::function<void(int, int, uint8_t*)>& pixel) {
    auto page = Bitmap::Create(width, height, PixelFormat::Format32bppArgb, 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixel(x, y, page->Row(y) + 4 * x);
    return page;
}

// A drawn label's greys: black marks, a frame, edges half covered, a band
// of every grey.
void Label(int x, int y, uint8_t* p) {
    uint8_t grey = 255;
    if (x == 0 || y == 0 || x % 17 == 3)
        grey = 0;
    else if (x % 17 == 4)
        grey = 128;
    else if (y > 20 && y < 30)
        grey = static_cast<uint8_t>(x * 5);
    p[0] = p[1] = p[2] = grey;
}

}  // namespace

// Pages printed dot for dot are the PDF's own, not cairo's; a reader shows
// them as it shows cairo's: the same dots, in colour, grey, black and white
// or as a one-bit page's stencil, turned each way, on a page larger or
// smaller than the picture, at whole and at odd point sizes, page after page.
TEST(PdfDocument, DotForDotPagesShowAsCairosDo) {
    auto colour = Page(61, 43, [](int x, int y, uint8_t* p) {
        Label(x, y, p);
        if (x > 30 && y > 30)
            p[2] = 200;  // red
    });
    auto seeThrough = Page(61, 43, [](int x, int y, uint8_t* p) {
        Label(x, y, p);
        p[3] = static_cast<uint8_t>(y * 6);
    });
    auto blackAndWhite = Page(61, 43, [](int x, int y, uint8_t* p) { p[0] = p[1] = p[2] = (x * y) % 5 ? 255 : 0; });
    auto oneBit = Bitmap::Create(61, 43, PixelFormat::Format1bppIndexed, 0xFF);
    for (int y = 0; y < 43; ++y)
        oneBit->Row(y)[y % 8] = static_cast<uint8_t>(0x0F ^ y);
    const struct {
        const char* what;
        const Bitmap* page;
    } pages[] = {
        {"a grey label", Page(61, 43, Label).release()},
        {"in colour", colour.get()},
        {"see-through pixels", seeThrough.get()},
        {"black and white pixels", blackAndWhite.get()},
        {"a one-bit page", oneBit.get()},
    };
    std::unique_ptr<const Bitmap> owned(pages[0].page);
    const struct { int width, height, dpi; } printers[] = {{61, 61, 203}, {90, 70, 300}, {40, 30, 254}, {72, 72, 72}};
    testsupport::TempDir dir;
    for (const auto& page : pages)
        for (const auto& printer : printers) {
            SCOPED_TRACE(std::string(page.what) + ", " + std::to_string(printer.width) + " x " +
                         std::to_string(printer.height) + " at " + std::to_string(printer.dpi) + " dpi");
            std::string ours, cairos;
            auto document =
                CreatePdfDocument(Append, &ours, printer.width, printer.height, printer.dpi, printer.dpi, false);
            ASSERT_TRUE(document);
            cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
                Append, &cairos, printer.width * 72.0 / printer.dpi, printer.height * 72.0 / printer.dpi);
            for (int turns = 0; turns < 4; ++turns) {
                const bool sideways = turns % 2 == 1;
                const PageRect dest{0, 0, static_cast<double>(sideways ? page.page->Height() : page.page->Width()),
                                    static_cast<double>(sideways ? page.page->Width() : page.page->Height())};
                EXPECT_TRUE(document->Page().DrawBitmap(*page.page, turns, dest));
                document->ShowPage();
                EXPECT_TRUE(CairoPageTarget(surface, printer.width, printer.height, printer.dpi, printer.dpi)
                                .DrawBitmap(*page.page, turns, dest));
                cairo_surface_show_page(surface);
            }
            EXPECT_TRUE(document->Finish());
            cairo_surface_finish(surface);
            cairo_surface_destroy(surface);
            testsupport::WriteFileBytes(dir.File("ours.pdf"), ours);
            testsupport::WriteFileBytes(dir.File("cairo.pdf"), cairos);
            const auto shown = testsupport::RasterisePdf(dir.File("ours.pdf"), printer.dpi, true);
            const auto expected = testsupport::RasterisePdf(dir.File("cairo.pdf"), printer.dpi, true);
            ASSERT_EQ(expected.size(), 4u);
            ASSERT_EQ(shown.size(), expected.size());
            for (size_t k = 0; k < shown.size(); ++k) {
                EXPECT_EQ(shown[k].width, expected[k].width);
                EXPECT_EQ(shown[k].height, expected[k].height);
                EXPECT_TRUE(shown[k].pixels == expected[k].pixels) << "turned " << k << " times";
            }
        }
}

// A document whose bytes cannot be written stops and says so, and so does
// one asked for a page that is not dot for dot; a scaled page goes through
// cairo.
TEST(PdfDocument, FailuresAndScaledPages) {
    auto page = Page(20, 10, Label);
    const PageRect dotForDot{0, 0, 20, 10}, stretched{0, 0, 40, 20};
    auto refuse = [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_WRITE_ERROR; };
    auto failing = CreatePdfDocument(refuse, nullptr, 20, 10, 203, 203, false);
    ASSERT_TRUE(failing);
    failing->Page().DrawBitmap(*page, 0, dotForDot);
    failing->ShowPage();
    EXPECT_FALSE(failing->Finish());

    std::string ours;
    auto document = CreatePdfDocument(Append, &ours, 40, 20, 203, 203, false);
    EXPECT_FALSE(document->Page().DrawBitmap(*page, 0, stretched));
    document->ShowPage();
    EXPECT_FALSE(document->Finish());
    std::string cairos;
    auto scaled = CreatePdfDocument(Append, &cairos, 40, 20, 203, 203, true);
    EXPECT_TRUE(scaled->Page().DrawBitmap(*page, 0, stretched));
    scaled->ShowPage();
    EXPECT_TRUE(scaled->Finish());
    EXPECT_NE(cairos.find("cairo"), std::string::npos);
    EXPECT_FALSE(CreatePdfDocument(Append, &ours, 0, 20, 203, 203, false));
}
