// The pages of a PDF file as pixels, rasterised by pdftoppm (poppler-utils).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct GrayPage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // one byte per pixel (R, G, B in colour), rows top-down, 0 black
};

// Every page of the file at dpi dots per inch, in order, in grey or in
// colour; empty when the file cannot be rasterised.
std::vector<GrayPage> RasterisePdf(const std::string& pdf, int dpi, bool colour = false);

}  // namespace testsupport
