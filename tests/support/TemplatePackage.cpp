#include "support/TemplatePackage.h"

#include <algorithm>
#include <map>

#include "graphics/Canvas.h"
#include "support/LabelPackage.h"

namespace testsupport {

std::vector<uint8_t> MakeTemplatePackage(const std::string& elements, int dpi, int widthMm, int heightMm,
                                         const std::vector<std::vector<uint8_t>>& pictures) {
    const std::string json = "{\"version\": 1, \"paper\": {\"width\": " + std::to_string(widthMm * 100) +
                             ", \"height\": " + std::to_string(heightMm * 100) + ", \"dpi\": " + std::to_string(dpi) +
                             ", \"images\": " + std::to_string(pictures.size()) +
                             ", \"language\": \"ZPL\", \"elements\": [" + elements + "]}}";
    std::map<int, std::vector<uint8_t>> numbered;
    for (size_t i = 0; i < pictures.size(); ++i)
        numbered.emplace(static_cast<int>(i + 1), pictures[i]);
    return LabelPackage(json, numbered);
}

GreyImage BitmapToGrey(const platform::Bitmap& bitmap, int quiet) {
    GreyImage image;
    image.width = bitmap.Width() + 2 * quiet;
    image.height = bitmap.Height() + 2 * quiet;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 255);
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            uint32_t argb = 0;
            bitmap.GetPixel(x, y, argb);
            const int grey = (((argb >> 16) & 0xFF) * 299 + ((argb >> 8) & 0xFF) * 587 + (argb & 0xFF) * 114) / 1000;
            image.pixels[static_cast<size_t>(y + quiet) * image.width + x + quiet] = static_cast<uint8_t>(grey);
        }
    }
    return image;
}

Placement PlaceTurned(int w, int h, int orient, int quiet) {
    const bool sideways = orient == 90 || orient == 270;
    Placement p;
    p.pageWidth = (sideways ? h : w) + 2 * quiet;
    p.pageHeight = (sideways ? w : h) + 2 * quiet;
    p.x = quiet + (orient == 90 ? h : orient == 180 ? w : 0);
    p.y = quiet + (orient == 180 ? h : orient == 270 ? w : 0);
    return p;
}

std::string PlacedBoxMembers(const Placement& place, int w, int h, int orient) {
    return "\"x\": " + std::to_string(place.x * 10) + ", \"y\": " + std::to_string(place.y * 10) +
           ", \"width\": " + std::to_string(w * 10) + ", \"height\": " + std::to_string(h * 10) +
           ", \"orient\": " + std::to_string(orient);
}

std::unique_ptr<platform::Bitmap> DrawOnWhitePage(const vantik::KElement& element, int width, int height,
                                                  cairo_status_t* status) {
    auto page = platform::Bitmap::Create(width, height, platform::PixelFormat::Format32bppArgb);
    page->Fill(0xFF);
    {
        BitmapCanvas canvas(*page);
        element.Draw(canvas.GetCanvas());
        if (status)
            *status = cairo_status(canvas.Context());
    }
    return page;
}

InkBox FindInk(const GreyImage& image, int threshold) {
    InkBox box;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.pixels[static_cast<size_t>(y) * image.width + x] >= threshold)
                continue;
            if (!box.any) {
                box = InkBox{true, x, y, x + 1, y + 1};
                continue;
            }
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    return box;
}

}  // namespace testsupport
