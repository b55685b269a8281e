#include "support/BarcodeReader.h"

#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

namespace testsupport {

BarcodeReadResult ReadBarcode(const uint8_t* pixels, int width, int height, int rowStride,
                              PixelLayout layout, const BarcodeReadOptions& options)
{
    BarcodeReadResult out;
    if (pixels == nullptr || width <= 0 || height <= 0)
        return out;
    const ZXing::ImageFormat format =
        layout == PixelLayout::Lum ? ZXing::ImageFormat::Lum : ZXing::ImageFormat::BGRX;
    ZXing::ImageView image(pixels, width, height, format, rowStride);

    ZXing::DecodeHints hints;
    if (!options.format.empty()) {
        const ZXing::BarcodeFormat wanted = ZXing::BarcodeFormatFromString(options.format);
        if (wanted == ZXing::BarcodeFormat::None)
            return out;
        hints.setFormats(wanted);
    }
    hints.setTryHarder(true);
    hints.setIsPure(options.pure);
    hints.setTryCode39ExtendedMode(options.code39Extended);
    hints.setValidateCode39CheckSum(options.validateCode39Check);

    const ZXing::Result result = ZXing::ReadBarcode(image, hints);
    if (!result.isValid())
        return out;
    out.valid = true;
    out.format = ZXing::ToString(result.format());
    out.text = result.text();
    const ZXing::ByteArray& bytes = result.bytes();
    out.bytes.assign(bytes.begin(), bytes.end());
    return out;
}

}  // namespace testsupport
