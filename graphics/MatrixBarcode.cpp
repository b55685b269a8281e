#include "graphics/MatrixBarcode.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

extern "C" {
#include <iec16022ecc200.h>
}

#include "graphics/Pdf417Encoder.h"
#include "graphics/QrEncoder.h"

namespace {

// iec16022 frees and rebuilds process-wide tables on every call.
std::mutex g_dataMatrixLock;

// The library allocates its grid with malloc.
struct FreeGrid {
    void operator()(unsigned char* grid) const { std::free(grid); }
};

}  // namespace

bool DrawMatrixBarcode(PathLib::PathData& path, BarcodeSize& size, const char* typeName, const char* text,
                       int moduleWidth, int moduleHeight, int qrLevel, int qrVersion, bool qrAutoExtend, int qrMask)
{
    if (typeName == nullptr || text == nullptr)
        return false;
    try {
        if (std::strcmp(typeName, "QR Code") == 0)
            return DrawQrCode(path, size, text, moduleWidth, moduleHeight, qrLevel, qrVersion, qrAutoExtend, qrMask);
        if (std::strcmp(typeName, "PDF 417") == 0)
            return DrawPdf417(path, size, text, moduleWidth, moduleHeight);
        if (std::strcmp(typeName, "Data Matrix") == 0)
            return DrawDataMatrix(path, size, text, moduleWidth, moduleHeight);
    } catch (...) {
        // Only memory exhaustion gets here; no exception leaves the drawing.
    }
    return false;
}

bool MatrixBarcodeSize(BarcodeSize& size, const char* typeName, const char* text, int moduleWidth, int moduleHeight,
                       int qrLevel, int qrVersion, bool qrAutoExtend, int qrMask)
{
    if (typeName != nullptr && std::strcmp(typeName, "QR Code") == 0) {
        // Every symbol has its finder patterns dark.
        const std::unique_ptr<QrEncoder> qr(new (std::nothrow) QrEncoder);
        try {
            if (!qr || !qr->Measure(qrLevel, qrVersion, qrAutoExtend, qrMask, text))
                return false;
        } catch (...) {
            return false;  // out of memory
        }
        size.width = qr->m_nSize * (moduleWidth > 1 ? static_cast<double>(moduleWidth) : 1.0);
        size.height = qr->m_nSize * (moduleHeight > 1 ? static_cast<double>(moduleHeight) : 1.0);
        return true;
    }
    PathLib::PathData path;
    BarcodeSize drawn;
    if (!DrawMatrixBarcode(path, drawn, typeName, text, moduleWidth, moduleHeight, qrLevel, qrVersion, qrAutoExtend,
                           qrMask) ||
        path.Empty())
        return false;
    size = drawn;
    return true;
}

bool DrawQrCode(PathLib::PathData& path, BarcodeSize& size, const char* text, int moduleWidth, int moduleHeight,
                int level, int version, bool autoExtend, int mask)
{
    const double mw = moduleWidth > 1 ? moduleWidth : 1;
    const double mh = moduleHeight > 1 ? moduleHeight : 1;
    auto qr = std::make_unique<QrEncoder>();
    if (!qr->Encode(level, version, autoExtend, mask, text))
        return false;
    const int n = qr->m_nSize;
    path.Clear();
    size.width = n * mw;
    size.height = n * mh;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            if (qr->IsDark(x, y))
                path.m_nodes.push_back(std::make_unique<PathLib::PathNodeRect>(x * mw, y * mh, mw, mh));
    return true;
}

bool DrawDataMatrix(PathLib::PathData& path, BarcodeSize& size, const char* text, int moduleWidth,
                    int moduleHeight)
{
    if (text == nullptr)
        return false;
    const double mw = moduleWidth > 1 ? moduleWidth : 1;
    const double mh = moduleHeight > 1 ? moduleHeight : 1;
    // No symbol holds more than MAXBARCODE bytes (digit pairs in the largest size);
    // the library's buffers are sized for that.
    const size_t n = strnlen(text, MAXBARCODE + 1);
    if (n == 0 || n > MAXBARCODE)
        return false;

    // ASCII encodation for every byte; the library upper-shifts bytes above 127.
    char* encoding = static_cast<char*>(std::malloc(n + 1));
    if (encoding == nullptr)
        return false;
    std::memset(encoding, 'A', n);
    encoding[n] = '\0';

    int width = 0;
    int height = 0;
    int length = 0;
    int maximum = 0;
    int ecc = 0;
    unsigned char* grid = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_dataMatrixLock);
        grid = iec16022ecc200(&width, &height, &encoding, static_cast<int>(n),
                              reinterpret_cast<unsigned char*>(const_cast<char*>(text)), &length, &maximum, &ecc);
    }
    std::free(encoding);
    // Freed however the drawing ends.
    const std::unique_ptr<unsigned char, FreeGrid> owned(grid);
    if (grid == nullptr)
        return false;
    // The library's 144 x 144 symbols interleave their blocks so that readers
    // cannot decode them; a text that needs that size fails like one too long.
    if (width <= 0 || height <= 0 || (width == 144 && height == 144))
        return false;

    path.Clear();
    size.width = width * mw;
    size.height = height * mh;
    // The grid lists its rows from the bottom of the symbol up.
    for (int r = 0; r < height; ++r) {
        const double y = (height - 1 - r) * mh;
        for (int c = 0; c < width; ++c)
            if (grid[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c)] != 0)
                path.m_nodes.push_back(std::make_unique<PathLib::PathNodeRect>(c * mw, y, mw, mh));
    }
    return true;
}
