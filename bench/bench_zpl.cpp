// ZPL encoding of the shipping label (bench/ShippingLabel.h) against the
// reference of bench/Reference.h: cairo filling the paths of every element
// that ZPL sends as a graphic (the texts, the rounded and the filled box as
// the page draws them, the dashed line as the page strokes it, the picture)
// on surfaces of the graphics' sizes, and the one-bit pack. Solid lines,
// plain boxes and both symbols are native ZPL commands and need no raster in
// either.
//
//   ZplLabel  one label alone: a print command of a single record
//   ZplJob    a job of many records on one label context, per label
//   ZplPath   a label of a path whose track crosses itself over and over
//             (points, and the sheet's rows and columns), against the
//             page's fill of it in each cell and the one-bit pack of that
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <json/reader.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Compare.h"
#include "Reference.h"
#include "ShippingLabel.h"
#include "graphics/Canvas.h"
#include "graphics/GlyphCoverage.h"
#include "graphics/PathText.h"
#include "label/DashStyle.h"
#include "label/KBox.h"
#include "printout/RasterFallback.h"
#include "support/ElementJson.h"
#include "support/LabelPackage.h"
#include "support/ZplGraphic.h"

using namespace vantik;

namespace {

constexpr int kRecords = 64;

const std::vector<std::string>& Records() {
    static const std::vector<std::string> records = [] {
        std::vector<std::string> r;
        for (int i = 0; i < kRecords; ++i)
            r.push_back(shipping::Record(i));
        return r;
    }();
    return records;
}

// The text's outline as the ZPL graphic of the element fills it.
bench::RasterItem TextItem(const KLabel& label, const std::string& text) {
    std::unique_ptr<PathLib::PathText> layout;
    const int alignHor = label.m_nAlignHov == 1 || label.m_nAlignHov == 2 ? label.m_nAlignHov : 0;
    if (auto* single = dynamic_cast<const KLabelSingleLine*>(&label)) {
        auto l = std::make_unique<PathLib::PathTextSingleLine>(label.m_pFont);
        l->SetParams(text.c_str(), label.m_bAutoSize, single->m_bAutoScale, label.m_bBold, label.m_bItalic,
                     label.m_bUnderline, label.m_bStrikeout, label.m_nFontSizeDots, label.m_nWidthDots,
                     label.m_nHeightDots, alignHor);
        layout = std::move(l);
    } else {
        auto* multi = dynamic_cast<const KLabelMultiLine*>(&label);
        auto l = std::make_unique<PathLib::PathTextMultiLine>(label.m_pFont);
        const int alignVer = multi->m_nAlignVer == 1 || multi->m_nAlignVer == 2 ? multi->m_nAlignVer : 0;
        l->SetParams(text.c_str(), label.m_bAutoSize, label.m_bBold, label.m_bItalic, label.m_bUnderline,
                     label.m_bStrikeout, label.m_nFontSizeDots, label.m_nWidthDots, label.m_nHeightDots, alignHor,
                     alignVer);
        layout = std::move(l);
    }
    bench::CairoPath path = bench::CapturePath([&](cairo_t* cr) {
        cairo_translate(cr, 0.5, 0.5);
        Canvas canvas(cairo_reference(cr));
        canvas.AddPath(layout->m_path);
    });
    // The graphic holds the laid-out box and every glyph's ink beyond it,
    // cut to the element's box unless the text sizes itself.
    int left = 0, top = 0;
    int right = static_cast<int>(std::floor(layout->m_dBoxWidth + 0.5));
    int bottom = static_cast<int>(std::floor(layout->m_dBoxHeight + 0.5));
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, 0.5, 0.5);
        cairo_append_path(cr, path.get());
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
        cairo_user_to_device(cr, &x1, &y1);
        cairo_user_to_device(cr, &x2, &y2);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        if (x2 > x1 && y2 > y1) {
            left = std::min(left, static_cast<int>(std::floor(x1)));
            top = std::min(top, static_cast<int>(std::floor(y1)));
            right = std::max(right, static_cast<int>(std::ceil(x2)));
            bottom = std::max(bottom, static_cast<int>(std::ceil(y2)));
        }
    }
    if (!label.m_bAutoSize) {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, label.m_nWidthDots);
        bottom = std::min(bottom, label.m_nHeightDots);
    }
    bench::RasterItem item;
    item.width = right - left;
    item.height = bottom - top;
    item.otsu = true;
    item.draw = [path, left, top](cairo_t* cr) {
        cairo_translate(cr, 0.5 - left, 0.5 - top);
        cairo_append_path(cr, path.get());
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_fill(cr);
    };
    return item;
}

// A graphic of the label and whether it changes with the record.
struct ZplItem {
    bench::RasterItem raster;
    bool bound = false;
};

// What ZPL rasterises of the label bound to the record, in the order of the
// graphics in ZPL's output.
std::vector<ZplItem> ZplRasterItems(const BTLContext& context, const std::string& recordText) {
    Json::Value record;
    Json::Reader().parse(recordText, record);
    std::vector<ZplItem> items;
    auto add = [&items](bench::RasterItem item, bool bound = false) { items.push_back({std::move(item), bound}); };
    for (const auto& element : context.m_elements) {
        if (auto* label = dynamic_cast<const KLabel*>(element.get())) {
            const bool bound = !label->m_strDataSource.empty();
            const std::string text = bound ? record[label->m_strDataSource].asString() : label->m_strTemplateText;
            add(TextItem(*label, text), bound);
        } else if (auto* box = dynamic_cast<const KBox*>(element.get())) {
            // The shapes as the page draws them: the outline filled (with a
            // fill) and stroked, from half a dot up and left of the box's
            // corner, on a surface that holds the outer half of the stroke.
            if (box->m_nFill >= 0 || box->m_nCornerDots > 0) {
                const double w = box->m_nWidthDots, h = box->m_nHeightDots, r = box->m_nCornerDots;
                const int t = box->m_nThicknessDots;
                const bool fill = box->m_nFill >= 0;
                const double half = t / 2.0;
                const int left = static_cast<int>(std::floor(-1 - half)), top = left;
                const int right = static_cast<int>(std::ceil(w - 1 + half));
                const int bottom = static_cast<int>(std::ceil(h - 1 + half));
                add({right - left, bottom - top, false, false, [w, h, r, t, fill, left, top](cairo_t* cr) {
                         cairo_translate(cr, -0.5 - left, -0.5 - top);
                         if (r > 0)
                             AddRoundedOutline(cr, w, h, r);
                         else
                             cairo_rectangle(cr, -0.5, -0.5, w, h);
                         cairo_set_source_rgb(cr, 0, 0, 0);
                         if (fill)
                             cairo_fill_preserve(cr);
                         if (t > 0) {
                             cairo_set_line_width(cr, t);
                             cairo_stroke(cr);
                         }
                     }});
            }
        } else if (auto* line = dynamic_cast<const KLine*>(element.get())) {
            if (line->m_nStyle != 0) {
                // The page's stroke along the row a dot up and left of the
                // line's points, on a surface of the dots it touches: from the
                // dot before its start, an even width's half-covered rows too.
                const int length = std::abs(line->m_nX2Dots - line->m_nX1Dots);
                const int t = line->m_nThicknessDots;
                const int style = line->m_nStyle;
                const int top = static_cast<int>(std::floor(-0.5 - t / 2.0));
                const int bottom = static_cast<int>(std::ceil(-0.5 + t / 2.0));
                add({length + 1, bottom - top, false, false, [length, t, style, top](cairo_t* cr) {
                         cairo_move_to(cr, 0.5, -0.5 - top);
                         cairo_line_to(cr, length + 0.5, -0.5 - top);
                         cairo_set_source_rgb(cr, 0, 0, 0);
                         SetDashStyle(cr, style, t);
                         cairo_set_line_width(cr, t);
                         cairo_stroke(cr);
                     }});
            }
        } else if (auto* image = dynamic_cast<const KImage*>(element.get())) {
            cairo_surface_t* picture = image->m_pImage->m_pSurface;
            const double sx = static_cast<double>(image->m_nWidthDots) / image->m_pImage->m_nWidth;
            const double sy = static_cast<double>(image->m_nHeightDots) / image->m_pImage->m_nHeight;
            const int w = image->m_pImage->m_nWidth, h = image->m_pImage->m_nHeight;
            // A picture bound to the record would be decoded beforehand as well.
            add({image->m_nWidthDots, image->m_nHeightDots, true, true, [picture, sx, sy, w, h](cairo_t* cr) {
                                 cairo_scale(cr, sx, sy);
                                 cairo_set_source_surface(cr, picture, 0, 0);
                                 cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
                                 cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                                 cairo_rectangle(cr, 0, 0, w, h);
                                 cairo_fill(cr);
                             }});
        }
    }
    return items;
}

struct Setup {
    BTLContext context;
    std::vector<std::vector<ZplItem>> reference;  // per record

    Setup() {
        shipping::BuildLabel(context, true);
        context.m_bReplayUnbound = true;  // as Load leaves a template
        for (const std::string& record : Records())
            reference.push_back(ZplRasterItems(context, record));
    }
};

// The graphics of a label; in a job only those that change with the record,
// the others being packed once for the job as ours keeps them.
__attribute__((noinline)) void RunReference(const std::vector<ZplItem>& items, bool job,
                                            bench::RasterScratch& scratch) {
    for (const ZplItem& item : items)
        if (item.bound || !job)
            bench::Rasterise(item.raster, scratch);
}

// Apart, so that a profiler can tell ours from the reference.
__attribute__((noinline)) int EncodeLabel(BTLContext& context, const std::string& record, std::vector<uint8_t>& out) {
    return context.Encode(false, 1, record.c_str(), &out);
}

// Labels one record after the other: each in a label context of its own (a
// print command of one record), or all in one (a job).
void Labels(benchmark::State& state, bool job) {
    if (!shipping::OpenFont()) {
        state.SkipWithError("the embedded font does not open");
        return;
    }
    Setup setup;
    bench::RasterScratch scratch;
    std::vector<uint8_t> out;
    // The job's first label encodes what binds nothing; the reference packs it
    // once likewise, before timing.
    if (job && EncodeLabel(setup.context, Records()[0], out) != 0) {
        state.SkipWithError("encoding failed");
        return;
    }
    int i = 0;
    {
        bench::Comparison compare(state);
        for (auto _ : state) {
            const int r = i++ % kRecords;
            compare.Reference([&] { RunReference(setup.reference[r], job, scratch); });
            std::unique_ptr<BTLContext> alone;
            if (!job) {
                alone = std::make_unique<BTLContext>();
                shipping::BuildLabel(*alone, true);
                alone->m_bReplayUnbound = true;
            }
            compare.Ours([&] {
                if (EncodeLabel(job ? setup.context : *alone, Records()[r], out) != 0)
                    state.SkipWithError("encoding failed");
            });
        }
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_ZplLabel(benchmark::State& state) {
    Labels(state, false);
}
BENCHMARK(BM_ZplLabel)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ZplJob(benchmark::State& state) {
    Labels(state, true);
}
BENCHMARK(BM_ZplJob)->Unit(benchmark::kMillisecond)->UseManualTime();

// A label of 100 x 100 mm at 203 dpi holding a path whose closed track of
// points wanders over the whole label, at most 40 dots a step, on a sheet of
// side x side cells, each with a record of its own.
struct PathSheet {
    std::vector<uint8_t> package;
    std::string records;
    int cells = 1;

    PathSheet(int points, int side) : cells(side * side) {
        const std::string path = testsupport::WanderingPathJson(0, 0, 10000, 10000, points, 800, 40, 17);
        package = testsupport::LabelPackage(R"({"version": 1, "paper": {"dpi": 203, "language": "ZPL", "row": )" +
                                            std::to_string(side) + R"(, "column": )" + std::to_string(side) +
                                            R"(, "width": 10000, "height": 10000, "elements": [)" + path + "]}}");
        // A single label takes one record, a sheet an array of them.
        records = cells == 1 ? "{}" : "[";
        for (int i = 0; cells > 1 && i < cells; ++i)
            records += i ? ", {}" : "{}";
        if (cells > 1)
            records += "]";
    }

    bool Load(BTLContext& context) const {
        return context.Load(package.data(), package.size()) == kLoadOk && context.m_elements.size() == 1;
    }

    // The page's fill of the path in one cell, on a surface of the graphic's
    // size (laid out beforehand as ours places it, cut to the label),
    // reduced at half grey.
    static bench::RasterItem Reference(const BTLContext& context) {
        const KElement& path = *context.m_elements[0];
        POINT corner;
        BitmapPtr picture = RasterizeElement(path, corner);
        bench::RasterItem item;
        if (!picture)
            return item;
        RECT box;
        path.GetBounds(box);
        const int left = std::max(0, box.left + corner.x), top = std::max(0, box.top + corner.y);
        item.width = std::min(context.m_paper.m_nWidthDots, box.left + corner.x + picture->Width()) - left;
        item.height = std::min(context.m_paper.m_nHeightDots, box.top + corner.y + picture->Height()) - top;
        item.draw = [&path, left, top](cairo_t* cr) {
            cairo_translate(cr, -left, -top);
            Canvas canvas(cairo_reference(cr));
            path.Draw(canvas);
        };
        return item;
    }
};

void BM_ZplPath(benchmark::State& state) {
    const PathSheet sheet(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    BTLContext drawn;
    if (!sheet.Load(drawn)) {
        state.SkipWithError("the template does not load");
        return;
    }
    const bench::RasterItem reference = PathSheet::Reference(drawn);
    bench::RasterScratch scratch;
    std::vector<uint8_t> out;
    {
        bench::Comparison compare(state);
        for (auto _ : state) {
            BTLContext context;  // a print command of its own
            if (!sheet.Load(context)) {
                state.SkipWithError("the template does not load");
                break;
            }
            compare.Reference([&] {
                for (int i = 0; i < sheet.cells; ++i)
                    bench::Rasterise(reference, scratch);
            });
            compare.Ours([&] {
                if (EncodeLabel(context, sheet.records, out) != 0)
                    state.SkipWithError("encoding failed");
            });
        }
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_ZplPath)
    ->Args({150000, 1})
    ->Args({240000, 1})
    ->Args({150000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Every graphic of the path's sheet is the reference's fill of its cell.
bool PathDotsAreOurs() {
    const PathSheet sheet(20000, 2);
    BTLContext context;
    std::vector<uint8_t> out;
    if (!sheet.Load(context) || EncodeLabel(context, sheet.records, out) != 0)
        return bench::CheckFailed("the path's sheet does not encode");
    BTLContext drawn;
    sheet.Load(drawn);
    bench::RasterScratch scratch;
    bench::Rasterise(PathSheet::Reference(drawn), scratch);
    const std::string text(out.begin(), out.end());
    int graphics = 0;
    for (size_t at = 0; (at = text.find("~DGR:", at)) != std::string::npos; ++graphics) {
        const testsupport::ZplGraphic graphic = testsupport::DecodeZplGraphic(text, at);
        if (!graphic.ok || graphic.bytes != scratch.bits)
            return bench::CheckFailed("a graphic of the path's sheet is not the reference's fill");
        at = graphic.end;
    }
    return graphics == sheet.cells ? true : bench::CheckFailed("the path's sheet has a graphic a cell");
}

// Every graphic of our ZPL, label alone and in a job, holds the reference's
// dots, in the same order.
bool ReferenceDotsAreOursOnce() {
    Setup setup;
    bench::RasterScratch scratch;
    for (int r = 0; r < bench::CheckedRecords(kRecords); ++r) {
        BTLContext alone;
        shipping::BuildLabel(alone, true);
        std::vector<uint8_t> label, inJob;
        if (EncodeLabel(alone, Records()[r], label) != 0 || EncodeLabel(setup.context, Records()[r], inJob) != 0)
            return bench::CheckFailed("encoding failed");
        if (label != inJob)
            return bench::CheckFailed("a label in a job differs from the label alone");
        const std::string text(label.begin(), label.end());
        size_t at = 0;
        size_t graphics = 0;
        for (; (at = text.find("~DGR:", at)) != std::string::npos; ++graphics) {
            const testsupport::ZplGraphic graphic = testsupport::DecodeZplGraphic(text, at);
            if (!graphic.ok)
                return bench::CheckFailed("a graphic of ours does not decode");
            if (graphics >= setup.reference[r].size())
                return bench::CheckFailed("ours sends more graphics than the reference draws");
            bench::Rasterise(setup.reference[r][graphics].raster, scratch);
            if (graphic.bytes != scratch.bits)
                return bench::CheckFailed("the reference's dots of graphic " + std::to_string(graphics) +
                                          " of record " + std::to_string(r) + " differ from ours");
            at = graphic.end;
        }
        if (graphics != setup.reference[r].size())
            return bench::CheckFailed("ours sends fewer graphics than the reference draws");
    }
    return true;
}

bool ReferenceDotsAreOurs() {
    return shipping::CheckedWithAndWithoutReuse(ReferenceDotsAreOursOnce) && PathDotsAreOurs();
}

}  // namespace

BENCH_MAIN_CHECKED(ReferenceDotsAreOurs)
