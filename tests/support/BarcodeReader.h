// Reads barcodes back from pixels with ZXing-C++, so tests can check that
// what we draw is what a real reader sees.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

enum class PixelLayout {
    Lum,   // one byte per pixel, 0 black
    BGRA,  // four bytes per pixel: B, G, R, A (the platform bitmap layout)
};

struct BarcodeReadOptions {
    // ZXing format name ("Code128", "EAN-13", "QRCode", ...); empty tries every format.
    std::string format;
    bool code39Extended = false;       // decode Code 39 full ASCII
    bool validateCode39Check = false;  // verify and strip the Code 39 check character
    bool pure = false;                 // the image holds one axis-aligned symbol only
};

struct BarcodeReadResult {
    bool valid = false;
    std::string format;  // ZXing's name of the format it found
    std::string text;    // decoded content as UTF-8
    std::string bytes;   // decoded content as raw bytes
};

// Decodes one barcode from the image; valid is false when nothing was found.
BarcodeReadResult ReadBarcode(const uint8_t* pixels, int width, int height, int rowStride,
                              PixelLayout layout, const BarcodeReadOptions& options = {});

}  // namespace testsupport
