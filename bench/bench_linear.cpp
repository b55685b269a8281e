// Drawing each linear symbology as a path, next to Zint encoding the same data.
#include "graphics/LinearBarcode.h"

#include <benchmark/benchmark.h>
#include <zint.h>

#include <string>

namespace {

struct Symbology {
    const char* type;
    const char* text;
    int zintSymbology;
    const char* zintData;  // Zint's form of the same data where it differs
};

const Symbology kSymbologies[] = {
    {"Codabar", "31117013206375", BARCODE_CODABAR, "A31117013206375B"},
    {"Code 11", "123-4567", BARCODE_CODE11, nullptr},
    {"Code 39", "LABEL-2026", BARCODE_CODE39, nullptr},
    {"Code 39 Extended", "Label-2026", BARCODE_EXCODE39, nullptr},
    {"Code 93", "LABEL-2026", BARCODE_CODE93, nullptr},
    {"Code 93 Extended", "Label-2026", BARCODE_CODE93, nullptr},
    {"Code 128", "Label 2026-0042", BARCODE_CODE128, nullptr},
    {"Code 128 A", "LABEL 2026-0042", BARCODE_CODE128, nullptr},
    {"Code 128 B", "Label 2026-0042", BARCODE_CODE128B, nullptr},
    {"Code 128 C", "20260042123456", BARCODE_CODE128, nullptr},
    {"EAN 8", "9638507", BARCODE_EANX, nullptr},
    {"EAN 13", "590123412345", BARCODE_EANX, nullptr},
    {"Interleaved 2 of 5", "1234567", BARCODE_C25INTER, nullptr},
    {"Standard 2 of 5", "1234567", BARCODE_C25IND, nullptr},
    {"Plessey", "1234567", BARCODE_MSI_PLESSEY, nullptr},
    {"UPC A", "03600029145", BARCODE_UPCA, nullptr},
    {"UPC E", "0425261", BARCODE_UPCE, nullptr},
    {"Postnet", "12345678901", BARCODE_POSTNET, nullptr},
};

void DrawOurs(benchmark::State& state, const Symbology& s)
{
    const int fontSize = 9;
    {
        PathLib::PathData path;
        BarcodeSize size;
        if (!DrawLinearBarcode(path, size, &fontSize, s.type, s.text, 3, 120, 1, true, false, 2.5f)) {
            state.SkipWithError("not drawn");
            return;
        }
    }
    for (auto _ : state) {
        PathLib::PathData path;
        BarcodeSize size;
        const bool ok = DrawLinearBarcode(path, size, &fontSize, s.type, s.text, 3, 120, 1, true,
                                          false, 2.5f);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(path.m_nodes.data());
    }
}

void EncodeZint(benchmark::State& state, const Symbology& s)
{
    const std::string data = s.zintData ? s.zintData : s.text;
    {
        zint_symbol* symbol = ZBarcode_Create();
        symbol->symbology = s.zintSymbology;
        const int rc = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<int>(data.size()));
        ZBarcode_Delete(symbol);
        if (rc >= ZINT_ERROR) {
            state.SkipWithError("Zint refused the data");
            return;
        }
    }
    for (auto _ : state) {
        zint_symbol* symbol = ZBarcode_Create();
        symbol->symbology = s.zintSymbology;
        const int rc = ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<int>(data.size()));
        benchmark::DoNotOptimize(rc);
        ZBarcode_Delete(symbol);
    }
}

const bool kRegistered = [] {
    for (const Symbology& s : kSymbologies) {
        benchmark::RegisterBenchmark((std::string("Draw/") + s.type).c_str(), DrawOurs, s);
        benchmark::RegisterBenchmark((std::string("Zint/") + s.type).c_str(), EncodeZint, s);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
