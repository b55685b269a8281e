// The bitmap page of the shipping label (bench/ShippingLabel.h), one record
// per page, reduced to black and white, against the reference of
// bench/Reference.h: cairo filling every element's paths directly on an A8
// page (the picture, whose greys A8 cannot hold, on a 24-bit patch of its
// own), the page's Otsu threshold and the one-bit pack. Both end in the
// page's one-bit dots, which the program checks are the same before timing.
//
//   Page      the one-bit page, as a printer that takes the dots gets it
//   PagePdf   the page into a PDF document, as a print queue gets it
//             (printout/PdfDocument.h), against the reference's dots put into
//             cairo's PDF as a one-bit mask
//   PagePdfColour  the colour page into a PDF, against its drawing alone
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "Compare.h"
#include "Reference.h"
#include "ShippingLabel.h"
#include "graphics/Canvas.h"
#include "graphics/GlyphCoverage.h"
#include "printout/PageTarget.h"
#include "printout/PdfDocument.h"

using namespace vantik;

namespace {

constexpr int kRecords = 64;

// What the label bound to a record puts on the page, prepared once: each
// text's and symbol's path in page pixels (and the box a text is cut to),
// the shapes and lines, which draw without any preparation, and the picture
// with the whole pixels around it.
struct PageOp {
    const KElement* element = nullptr;  // drawn by itself: a shape or a line
    bench::CairoPath path;              // else filled
    cairo_rectangle_int_t clip{0, 0, 0, 0};
};

struct RecordedPage {
    std::vector<PageOp> ops;
    const KElement* picture = nullptr;
    cairo_rectangle_int_t pictureArea{0, 0, 0, 0};
};

// A page target that keeps the one-bit page as a printer taking dots would
// (a colour page it takes without a copy).
class DotsTarget : public PageTarget {
public:
    DotsTarget(int width, int height) : m_nWidth(width), m_nHeight(height) {}
    int PrintableWidth() const override { return m_nWidth; }
    int PrintableHeight() const override { return m_nHeight; }
    int ResolutionX() const override { return 203; }
    int ResolutionY() const override { return 203; }
    bool DrawBitmap(const platform::Bitmap& bitmap, int, const PageRect&) override {
        if (bitmap.Format() != platform::PixelFormat::Format1bppIndexed)
            return true;  // a colour page is taken as it is
        const uint8_t* bits = bitmap.Scan0();
        m_bits.assign(bits, bits + static_cast<size_t>(bitmap.Stride()) * static_cast<size_t>(bitmap.Height()));
        return true;
    }
    std::vector<uint8_t> m_bits;

private:
    int m_nWidth;
    int m_nHeight;
};

void Record(BTLContext& context, const std::string& record, RecordedPage& page) {
    DotsTarget none(1, 1);
    context.RenderPage(false, record.c_str(), none, false, false);  // binds the record into the elements
    const KPaper& paper = context.m_paper;
    for (const auto& element : context.m_elements) {
        if (!element->m_bPrintable)
            continue;
        RECT bounds;
        element->GetBounds(bounds);
        const int left = paper.m_nLeftDots + bounds.left, top = paper.m_nTopDots + bounds.top;
        const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
        switch (element->GetType()) {
        case kKindImage:
            // Whole pixels around the picture, whose edges fall on pixel middles.
            page.picture = element.get();
            page.pictureArea = {left - 1, top - 1, width + 2, height + 2};
            break;
        case kKindSingleLineText:
        case kKindMultiLineText:
        case kKindBarcode:
        case kKindBarcode2D: {
            // The element fills its path last and keeps it: taken in page pixels.
            PageOp op;
            op.path = bench::CapturePath([&](cairo_t* cr) {
                cairo_translate(cr, paper.m_nLeftDots, paper.m_nTopDots);
                Canvas canvas(cairo_reference(cr));
                element->Draw(canvas);
                cairo_identity_matrix(cr);
            });
            // Texts are cut to their box (these are neither auto-sized nor turned).
            if (auto* label = dynamic_cast<const KLabel*>(element.get()); label && !label->m_bAutoSize)
                op.clip = {left - 1, top - 1, width, height};
            page.ops.push_back(std::move(op));
            break;
        }
        default: {
            PageOp op;
            op.element = element.get();
            page.ops.push_back(std::move(op));
            break;
        }
        }
    }
}

// The reference's page: every fill on a clear A8 page, where coverage is
// darkness; the picture on a white 24-bit patch, whose greys darken the page
// beneath; then the Otsu threshold of the page and the one-bit pack, dark
// bits 0 as the page's bitmap holds them.
struct PageScratch {
    std::vector<uint8_t> page;
    std::vector<uint8_t> patch;
    std::vector<uint8_t> bits;
};

__attribute__((noinline)) void ReferencePage(const RecordedPage& recorded, int left, int top, int width,
                                             int height, PageScratch& scratch) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    scratch.page.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    cairo_surface_t* page =
        cairo_image_surface_create_for_data(scratch.page.data(), CAIRO_FORMAT_A8, width, height, stride);
    cairo_t* cr = cairo_create(page);
    for (const PageOp& op : recorded.ops) {
        if (op.element) {
            cairo_save(cr);
            cairo_translate(cr, left, top);
            Canvas canvas(cairo_reference(cr));
            op.element->Draw(canvas);
            canvas.Destroy();
            cairo_restore(cr);
            continue;
        }
        cairo_save(cr);
        if (op.clip.width > 0) {
            cairo_rectangle(cr, op.clip.x, op.clip.y, op.clip.width, op.clip.height);
            cairo_clip(cr);
        }
        cairo_new_path(cr);
        cairo_append_path(cr, op.path.get());
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(page);
    cairo_surface_destroy(page);

    const cairo_rectangle_int_t& area = recorded.pictureArea;
    if (recorded.picture) {
        const int patchStride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, area.width);
        scratch.patch.assign(static_cast<size_t>(patchStride) * static_cast<size_t>(area.height), 0xFF);
        cairo_surface_t* patch = cairo_image_surface_create_for_data(scratch.patch.data(), CAIRO_FORMAT_RGB24,
                                                                     area.width, area.height, patchStride);
        {
            Canvas canvas(cairo_create(patch));
            cairo_translate(canvas.Context(), left - area.x, top - area.y);
            recorded.picture->Draw(canvas);
        }
        cairo_surface_flush(patch);
        cairo_surface_destroy(patch);
        for (int y = 0; y < area.height; ++y) {
            const auto* in = reinterpret_cast<const uint32_t*>(scratch.patch.data() + y * patchStride);
            uint8_t* out = scratch.page.data() + static_cast<size_t>(area.y + y) * stride + area.x;
            for (int x = 0; x < area.width; ++x) {
                const uint32_t c = in[x];
                const unsigned grey = static_cast<unsigned>(bench::Grey((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
                // Grey over the page's own grey, as paint darkens paper.
                const unsigned t = (255u - out[x]) * grey + 128;
                out[x] = static_cast<uint8_t>(255u - ((t + (t >> 8)) >> 8));
            }
        }
    }

    int64_t bins[256];
    bench::CountCoverage(scratch.page.data(), width, height, stride, bins);
    bench::PackCoverage(scratch.page.data(), width, height, stride, bench::OtsuThreshold(bins), false, scratch.bits);
    benchmark::DoNotOptimize(scratch.bits.data());
}

// Apart, so that a profiler can tell ours from the reference.
__attribute__((noinline)) int RenderOnePage(BTLContext& context, const std::string& record, PageTarget& target) {
    return context.RenderPage(false, record.c_str(), target, false, true);
}

struct Setup {
    BTLContext context;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::string> records;
    std::vector<RecordedPage> reference;

    explicit Setup(int count) : reference(static_cast<size_t>(count)) {
        shipping::BuildLabel(context, true);
        left = context.m_paper.m_nLeftDots;
        top = context.m_paper.m_nTopDots;
        width = static_cast<int>(context.m_paper.SheetWidthDots());
        height = static_cast<int>(context.m_paper.SheetHeightDots());
        for (int i = 0; i < count; ++i) {
            records.push_back(shipping::Record(i));
            Record(context, records.back(), reference[static_cast<size_t>(i)]);
        }
    }
};

void BM_Page(benchmark::State& state) {
    if (!shipping::OpenFont()) {
        state.SkipWithError("the embedded font does not open");
        return;
    }
    Setup setup(kRecords);
    DotsTarget target(setup.width, setup.height);
    PageScratch scratch;
    int i = 0;
    {
        bench::Comparison compare(state);
        for (auto _ : state) {
            const size_t r = static_cast<size_t>(i++ % kRecords);
            compare.Reference([&] { ReferencePage(setup.reference[r], setup.left, setup.top, setup.width, setup.height, scratch); });
            compare.Ours([&] {
                if (RenderOnePage(setup.context, setup.records[r], target) != 0)
                    state.SkipWithError("page failed");
            });
        }
    }
}
BENCHMARK(BM_Page)->Unit(benchmark::kMillisecond)->UseManualTime();

// A PDF document that goes nowhere, as a print job's stream would take it.
struct PdfSink {
    size_t bytes = 0;
    static cairo_status_t Write(void* closure, const unsigned char*, unsigned int length) {
        static_cast<PdfSink*>(closure)->bytes += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

// The reference's dots as a one-bit stencil mask on the PDF page: cairo's
// A1 pixels are bit 1 opaque and least significant bit first.
__attribute__((noinline)) void ReferencePdfPage(const PageScratch& page, int width, int height,
                                                cairo_surface_t* pdf, std::vector<uint8_t>& a1) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A1, width);
    const int rowBytes = (width + 31) / 32 * 4;
    a1.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < (width + 7) / 8; ++x) {
            uint8_t b = static_cast<uint8_t>(~page.bits[static_cast<size_t>(y * rowBytes + x)]);
            b = static_cast<uint8_t>((b * 0x0202020202ULL & 0x010884422010ULL) % 1023);  // bit reversal
            a1[static_cast<size_t>(y * stride + x)] = b;
        }
    cairo_surface_t* mask =
        cairo_image_surface_create_for_data(a1.data(), CAIRO_FORMAT_A1, width, height, stride);
    cairo_t* cr = cairo_create(pdf);
    cairo_scale(cr, 72.0 / 203, 72.0 / 203);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_destroy(cr);
    cairo_surface_destroy(mask);
    cairo_surface_show_page(pdf);
}

// Pages of one document, per page.
void BM_PagePdf(benchmark::State& state) {
    if (!shipping::OpenFont()) {
        state.SkipWithError("the embedded font does not open");
        return;
    }
    Setup setup(kRecords);
    const double widthPt = setup.width * 72.0 / 203, heightPt = setup.height * 72.0 / 203;
    PdfSink oursSink, referenceSink;
    std::unique_ptr<PdfDocument> ours =
        CreatePdfDocument(PdfSink::Write, &oursSink, setup.width, setup.height, 203, 203, false);
    cairo_surface_t* reference =
        cairo_pdf_surface_create_for_stream(PdfSink::Write, &referenceSink, widthPt, heightPt);
    PageScratch scratch;
    std::vector<uint8_t> a1;
    int i = 0;
    {
        bench::Comparison compare(state);
        for (auto _ : state) {
            const size_t r = static_cast<size_t>(i++ % kRecords);
            compare.Reference([&] {
                ReferencePage(setup.reference[r], setup.left, setup.top, setup.width, setup.height, scratch);
                ReferencePdfPage(scratch, setup.width, setup.height, reference, a1);
            });
            compare.Ours([&] {
                if (RenderOnePage(setup.context, setup.records[r], ours->Page()) != 0)
                    state.SkipWithError("page failed");
                ours->ShowPage();
            });
        }
        // What the documents' ends cost is the pages' too.
        compare.Reference([&] { cairo_surface_finish(reference); });
        compare.Ours([&] { ours->Finish(); });
    }
    state.counters["pdf_bytes"] = benchmark::Counter(static_cast<double>(oursSink.bytes), benchmark::Counter::kAvgIterations);
    cairo_surface_destroy(reference);
}
BENCHMARK(BM_PagePdf)->Unit(benchmark::kMillisecond)->UseManualTime();

// The colour page into a PDF, against the same page drawn for a target that
// takes its pixels as they are: x_ref is what the document costs on top of
// the drawing (cairo reduces the page to grey and deflates it).
void BM_PagePdfColour(benchmark::State& state) {
    if (!shipping::OpenFont()) {
        state.SkipWithError("the embedded font does not open");
        return;
    }
    Setup setup(kRecords);
    PdfSink sink;
    std::unique_ptr<PdfDocument> pdf =
        CreatePdfDocument(PdfSink::Write, &sink, setup.width, setup.height, 203, 203, false);
    DotsTarget pixels(setup.width, setup.height);
    int i = 0;
    {
        bench::Comparison compare(state);
        for (auto _ : state) {
            const std::string& record = setup.records[static_cast<size_t>(i++ % kRecords)];
            compare.Reference([&] { setup.context.RenderPage(false, record.c_str(), pixels, false, false); });
            compare.Ours([&] {
                if (setup.context.RenderPage(false, record.c_str(), pdf->Page(), false, false) != 0)
                    state.SkipWithError("page failed");
                pdf->ShowPage();
            });
        }
        compare.Ours([&] { pdf->Finish(); });
    }
    state.counters["pdf_bytes"] = benchmark::Counter(static_cast<double>(sink.bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PagePdfColour)->Unit(benchmark::kMillisecond)->UseManualTime();

// The reference's one-bit page is ours, record by record.
bool ReferenceDotsAreOursOnce() {
    Setup setup(bench::CheckedRecords(kRecords));
    DotsTarget target(setup.width, setup.height);
    PageScratch scratch;
    for (size_t r = 0; r < setup.records.size(); ++r) {
        if (RenderOnePage(setup.context, setup.records[r], target) != 0)
            return bench::CheckFailed("page failed");
        ReferencePage(setup.reference[r], setup.left, setup.top, setup.width, setup.height, scratch);
        if (target.m_bits.size() != scratch.bits.size())
            return bench::CheckFailed("the reference's page has another size");
        int differ = 0;
        for (size_t k = 0; k < scratch.bits.size(); ++k)
            differ += __builtin_popcount(static_cast<unsigned>(target.m_bits[k] ^ scratch.bits[k]));
        if (differ != 0)
            return bench::CheckFailed(std::to_string(differ) + " dots of the reference's page of record " +
                                      std::to_string(r) + " differ from ours");
    }
    return true;
}

bool ReferenceDotsAreOurs() {
    return shipping::CheckedWithAndWithoutReuse(ReferenceDotsAreOursOnce);
}

}  // namespace

BENCH_MAIN_CHECKED(ReferenceDotsAreOurs)
