#include "support/PdfPages.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace testsupport {

std::vector<GrayPage> RasterisePdf(const std::string& pdf, int dpi, bool colour) {
    std::vector<GrayPage> pages;
    TempDir dir;
    const std::string command = "pdftoppm -r " + std::to_string(dpi) + (colour ? " '" : " -gray '") + pdf + "' '" +
                                dir.File("page") + "'";
    if (std::system(command.c_str()) != 0)
        return pages;
    // page-1.pgm, page-2.pgm, ..., the numbers padded to one width.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const std::string pgm = ReadFileText(file);
        GrayPage page;
        int maxValue = 0, offset = 0;
        const size_t channels = colour ? 3 : 1;
        if (std::sscanf(pgm.c_str(), colour ? "P6 %d %d %d%n" : "P5 %d %d %d%n", &page.width, &page.height,
                        &maxValue, &offset) != 3 ||
            maxValue != 255 || page.width <= 0 || page.height <= 0 ||
            pgm.size() < static_cast<size_t>(offset) + 1 + channels * page.width * page.height)
            return {};
        page.pixels.assign(pgm.begin() + offset + 1,
                           pgm.begin() + offset + 1 + static_cast<std::ptrdiff_t>(channels * page.width * page.height));
        pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace testsupport
