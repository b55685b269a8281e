// Drawing each linear symbology with its human-readable line as a path,
// against Zint encoding and drawing the same symbol with its text as vectors
// in the same run, on one Zint symbol cleared between draws as a program that
// draws many would keep it. Time is 64 symbols of ours; x_ref is ours over
// Zint's. Before timing, the program checks that Zint's bars are ours.
#include "graphics/LinearBarcode.h"

#include <benchmark/benchmark.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Compare.h"

namespace {

struct Symbology {
    const char* type;
    const char* text;
    int zintSymbology;
    const char* zintData;  // Zint's form of the same data where it differs
    // Zint's wide-to-narrow ratio, which ours is given to draw the same
    // symbol, and its option that adds the check characters ours adds.
    float wideRatio = 3.0f;
    int zintOption2 = 0;
};

const Symbology kSymbologies[] = {
    {"Codabar", "31117013206375", BARCODE_CODABAR, "A31117013206375B", 2.0f, 0},
    {"Code 11", "123-4567", BARCODE_CODE11, nullptr, 3.0f, 1},
    {"Code 39", "LABEL-2026", BARCODE_CODE39, nullptr, 2.0f, 1},
    {"Code 39 Extended", "Label-2026", BARCODE_EXCODE39, nullptr, 2.0f, 1},
    {"Code 93", "LABEL-2026", BARCODE_CODE93, nullptr},
    {"Code 93 Extended", "Label-2026", BARCODE_CODE93, nullptr},
    {"Code 128", "Label 2026-0042", BARCODE_CODE128, nullptr},
    // A control character first, so that Zint too starts in code set A.
    {"Code 128 A", "\tLABEL 202-600-42", BARCODE_CODE128, nullptr},
    {"Code 128 B", "Label 2026-0042", BARCODE_CODE128B, nullptr},
    {"Code 128 C", "20260042123456", BARCODE_CODE128, nullptr},
    {"EAN 8", "9638507", BARCODE_EANX, nullptr},
    {"EAN 13", "590123412345", BARCODE_EANX, nullptr},
    {"Interleaved 2 of 5", "1234567", BARCODE_C25INTER, nullptr, 3.0f, 1},
    {"Standard 2 of 5", "1234567", BARCODE_C25IND, nullptr, 3.0f, 1},
    {"Plessey", "1234567", BARCODE_MSI_PLESSEY, nullptr, 3.0f, 1},
    {"UPC A", "03600029145", BARCODE_UPCA, nullptr},
    {"UPC E", "0425261", BARCODE_UPCE, nullptr},
    {"Postnet", "12345678901", BARCODE_POSTNET, nullptr},
};

// Runs f this many times per timed turn: a symbol takes microseconds, far
// more than the clock's own cost.
constexpr int kBatch = 64;

bool DrawSymbol(const Symbology& s) {
    const int fontSize = 9;
    PathLib::PathData path;
    BarcodeSize size;
    const bool ok = DrawLinearBarcode(path, size, &fontSize, s.type, s.text, 3, 120, 1, true, false, s.wideRatio);
    benchmark::DoNotOptimize(path.m_nodes.data());
    return ok;
}

using ZintSymbol = std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)>;

ZintSymbol NewZintSymbol(const Symbology& s) {
    ZintSymbol symbol(ZBarcode_Create(), ZBarcode_Delete);
    symbol->symbology = s.zintSymbology;
    symbol->height = 40;  // 120 dots at 3 dots a module
    symbol->show_hrt = 1;
    symbol->option_2 = s.zintOption2;
    return symbol;
}

// Zint encoding the symbol and laying out its bars and text as vectors.
bool DrawZintSymbol(zint_symbol* symbol, const std::string& data) {
    ZBarcode_Clear(symbol);
    const int rc = ZBarcode_Encode_and_Buffer_Vector(symbol, reinterpret_cast<const unsigned char*>(data.data()),
                                                     static_cast<int>(data.size()), 0);
    benchmark::DoNotOptimize(symbol->vector);
    return rc < ZINT_ERROR;
}

// Our drawing of the symbol with its human-readable line, against Zint
// encoding and drawing the same symbol with its text.
void Linear(benchmark::State& state, const Symbology& s) {
    const std::string data = s.zintData ? s.zintData : s.text;
    ZintSymbol symbol = NewZintSymbol(s);
    if (!DrawSymbol(s) || !DrawZintSymbol(symbol.get(), data)) {
        state.SkipWithError("not drawn");
        return;
    }
    bench::Comparison compare(state);
    for (auto _ : state) {
        compare.Reference([&] {
            for (int i = 0; i < kBatch; ++i)
                DrawZintSymbol(symbol.get(), data);
        });
        compare.Ours([&] {
            for (int i = 0; i < kBatch; ++i)
                DrawSymbol(s);
        });
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// A symbol's bars from left to right: where each starts and ends, and
// whether it is a tall one, in units of the narrowest bar or space.
struct Bar {
    double left, right;
    bool tall;
};

std::string BarPattern(std::vector<Bar> bars) {
    if (bars.empty())
        return "";
    std::sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.left < b.left; });
    // A wide bar may be drawn as modules side by side.
    std::vector<Bar> merged{bars[0]};
    for (size_t i = 1; i < bars.size(); ++i) {
        if (bars[i].left <= merged.back().right + 1e-6 && bars[i].tall == merged.back().tall)
            merged.back().right = std::max(merged.back().right, bars[i].right);
        else
            merged.push_back(bars[i]);
    }
    bars = std::move(merged);
    double narrowest = bars[0].right - bars[0].left;
    for (size_t i = 0; i < bars.size(); ++i) {
        narrowest = std::min(narrowest, bars[i].right - bars[i].left);
        if (i + 1 < bars.size())
            narrowest = std::min(narrowest, bars[i + 1].left - bars[i].right);
    }
    // Widths in narrowest units, to the half unit that wide-to-narrow ratios need.
    auto units = [narrowest](double width) { return std::to_string(std::lround(2 * width / narrowest)); };
    std::string pattern;
    for (size_t i = 0; i < bars.size(); ++i) {
        pattern += (bars[i].tall ? "B" : "b") + units(bars[i].right - bars[i].left);
        if (i + 1 < bars.size())
            pattern += " " + units(bars[i + 1].left - bars[i].right) + " ";
    }
    return pattern;
}

std::vector<Bar> OurBars(const Symbology& s) {
    const int fontSize = 9;
    PathLib::PathData path;
    BarcodeSize size;
    DrawLinearBarcode(path, size, &fontSize, s.type, s.text, 3, 120, 1, true, false, s.wideRatio);
    std::vector<Bar> bars;
    double tallest = 0;
    for (const auto& node : path.m_nodes)
        if (node->m_nType == PathLib::kRect)
            tallest = std::max(tallest, static_cast<const PathLib::PathNodeRect&>(*node).height);
    for (const auto& node : path.m_nodes)
        if (node->m_nType == PathLib::kRect) {
            const auto& r = static_cast<const PathLib::PathNodeRect&>(*node);
            bars.push_back({r.x, r.x + r.width, r.height > 0.75 * tallest});
        }
    return bars;
}

std::vector<Bar> ZintBars(const Symbology& s) {
    const std::string data = s.zintData ? s.zintData : s.text;
    ZintSymbol symbol = NewZintSymbol(s);
    std::vector<Bar> bars;
    if (!DrawZintSymbol(symbol.get(), data))
        return bars;
    double tallest = 0;
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next)
        tallest = std::max(tallest, static_cast<double>(r->height));
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next)
        bars.push_back({r->x, r->x + r->width, r->height > 0.75 * tallest});
    return bars;
}

// Zint draws the bars we draw, symbology by symbology.
bool ZintBarsAreOurs() {
    bool same = true;
    for (const Symbology& s : kSymbologies) {
        const std::string ours = BarPattern(OurBars(s));
        const std::string zint = BarPattern(ZintBars(s));
        if (ours.empty() || ours != zint) {
            size_t from = 0;
            while (from < ours.size() && from < zint.size() && ours[from] == zint[from])
                ++from;
            from = from > 40 ? from - 40 : 0;
            same = bench::CheckFailed(std::string(s.type) + ": from element " + std::to_string(from) +
                                      " Zint draws\n  " + zint.substr(from, 120) + "\nwhere we draw\n  " +
                                      ours.substr(from, 120));
        }
    }
    return same;
}

const bool kRegistered = [] {
    for (const Symbology& s : kSymbologies)
        benchmark::RegisterBenchmark(s.type, Linear, s)->UseManualTime();
    return true;
}();

}  // namespace

BENCH_MAIN_CHECKED(ZintBarsAreOurs)
