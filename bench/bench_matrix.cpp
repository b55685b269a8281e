// QR Code, PDF417 and Data Matrix: our encoders and drawings next to Zint
// (and libqrencode for QR) encoding the same data in the same run.
#include "graphics/MatrixBarcode.h"
#include "graphics/Pdf417Encoder.h"
#include "graphics/QrEncoder.h"

#include <benchmark/benchmark.h>
#include <qrencode.h>
#include <zint.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <iec16022ecc200.h>
}

namespace {

// 200 bytes in byte mode: version 10 at level M holds 213.
const std::string kQrText = [] {
    std::string s;
    while (s.size() < 200)
        s += "label print service, byte mode; ";
    s.resize(200);
    return s;
}();

const std::string kPdfText =
    "Consignment 4006381333931 to Velmora Labs, Dock 7, bay 12; handle with care. "
    "Weight 12.5 kg, 3 parcels. Contact: dispatch@example.org / +49 30 1234567.";

const std::string kDmText = "SN 0042-2026-12-12 LOT A17/B LBL Velmora 0123456789";

void QrOurs(benchmark::State& state)
{
    for (auto _ : state) {
        auto qr = std::make_unique<QrEncoder>();
        if (!qr->Encode(1, 10, false, -1, kQrText.c_str()) || qr->m_nVersion != 10) {
            state.SkipWithError("not encoded");
            return;
        }
        benchmark::DoNotOptimize(qr->m_modules[0][0]);
    }
}
BENCHMARK(QrOurs);

void QrOursDrawn(benchmark::State& state)
{
    for (auto _ : state) {
        PathLib::PathData path;
        BarcodeSize size;
        if (!DrawQrCode(path, size, kQrText.c_str(), 1, 1, 1, 10, false, -1)) {
            state.SkipWithError("not drawn");
            return;
        }
        benchmark::DoNotOptimize(path.m_nodes.data());
    }
}
BENCHMARK(QrOursDrawn);

void QrZint(benchmark::State& state)
{
    for (auto _ : state) {
        zint_symbol* sym = ZBarcode_Create();
        sym->symbology = BARCODE_QRCODE;
        sym->input_mode = DATA_MODE;
        sym->option_1 = 2;  // M
        sym->option_2 = 10;
        const int rc = ZBarcode_Encode(sym, reinterpret_cast<const unsigned char*>(kQrText.data()),
                                       static_cast<int>(kQrText.size()));
        benchmark::DoNotOptimize(sym->encoded_data[0][0]);
        ZBarcode_Delete(sym);
        if (rc >= ZINT_ERROR) {
            state.SkipWithError("zint failed");
            return;
        }
    }
}
BENCHMARK(QrZint);

void QrLibqrencode(benchmark::State& state)
{
    for (auto _ : state) {
        QRcode* code = QRcode_encodeString8bit(kQrText.c_str(), 10, QR_ECLEVEL_M);
        if (code == nullptr || code->version != 10) {
            state.SkipWithError("libqrencode failed");
            return;
        }
        benchmark::DoNotOptimize(code->data[0]);
        QRcode_free(code);
    }
}
BENCHMARK(QrLibqrencode);

void Pdf417Ours(benchmark::State& state)
{
    Pdf417Encoder encoder;
    auto params = std::make_unique<Pdf417Params>();
    for (auto _ : state) {
        params->text = kPdfText.c_str();
        params->lenText = -1;
        params->codeColumns = 0;
        params->errorLevel = -1;
        params->options = Pdf417Params::kInvertBits;
        encoder.Encode(*params);
        if (params->error != 0) {
            state.SkipWithError("not encoded");
            return;
        }
        benchmark::DoNotOptimize(params->outBits.data());
    }
}
BENCHMARK(Pdf417Ours);

void Pdf417OursDrawn(benchmark::State& state)
{
    for (auto _ : state) {
        PathLib::PathData path;
        BarcodeSize size;
        if (!DrawPdf417(path, size, kPdfText.c_str(), 1, 1)) {
            state.SkipWithError("not drawn");
            return;
        }
        benchmark::DoNotOptimize(path.m_nodes.data());
    }
}
BENCHMARK(Pdf417OursDrawn);

void Pdf417Zint(benchmark::State& state)
{
    for (auto _ : state) {
        zint_symbol* sym = ZBarcode_Create();
        sym->symbology = BARCODE_PDF417;
        sym->input_mode = DATA_MODE;
        const int rc = ZBarcode_Encode(sym, reinterpret_cast<const unsigned char*>(kPdfText.data()),
                                       static_cast<int>(kPdfText.size()));
        benchmark::DoNotOptimize(sym->encoded_data[0][0]);
        ZBarcode_Delete(sym);
        if (rc >= ZINT_ERROR) {
            state.SkipWithError("zint failed");
            return;
        }
    }
}
BENCHMARK(Pdf417Zint);

void DataMatrixIec16022(benchmark::State& state)
{
    for (auto _ : state) {
        const int n = static_cast<int>(kDmText.size());
        char* encoding = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
        memset(encoding, 'A', static_cast<size_t>(n));
        encoding[n] = '\0';
        int w = 0, h = 0, len = 0, max = 0, ecc = 0;
        unsigned char* grid = iec16022ecc200(&w, &h, &encoding, n,
                                             reinterpret_cast<unsigned char*>(const_cast<char*>(kDmText.c_str())),
                                             &len, &max, &ecc);
        free(encoding);
        if (grid == nullptr) {
            state.SkipWithError("iec16022 failed");
            return;
        }
        benchmark::DoNotOptimize(grid[0]);
        free(grid);
    }
}
BENCHMARK(DataMatrixIec16022);

void DataMatrixOursDrawn(benchmark::State& state)
{
    for (auto _ : state) {
        PathLib::PathData path;
        BarcodeSize size;
        if (!DrawDataMatrix(path, size, kDmText.c_str(), 1, 1)) {
            state.SkipWithError("not drawn");
            return;
        }
        benchmark::DoNotOptimize(path.m_nodes.data());
    }
}
BENCHMARK(DataMatrixOursDrawn);

void DataMatrixZint(benchmark::State& state)
{
    for (auto _ : state) {
        zint_symbol* sym = ZBarcode_Create();
        sym->symbology = BARCODE_DATAMATRIX;
        sym->input_mode = DATA_MODE;
        const int rc = ZBarcode_Encode(sym, reinterpret_cast<const unsigned char*>(kDmText.data()),
                                       static_cast<int>(kDmText.size()));
        benchmark::DoNotOptimize(sym->encoded_data[0][0]);
        ZBarcode_Delete(sym);
        if (rc >= ZINT_ERROR) {
            state.SkipWithError("zint failed");
            return;
        }
    }
}
BENCHMARK(DataMatrixZint);

}  // namespace

BENCHMARK_MAIN();
