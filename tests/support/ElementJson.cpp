#include "support/ElementJson.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdio>

namespace testsupport {

Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value, false)) << text;
    return value;
}

Json::Value WithMembers(Json::Value base, const std::string& overrides, const std::vector<std::string>& removed) {
    const Json::Value extra = ParseJson("{" + overrides + "}");
    for (const std::string& key : extra.getMemberNames())
        base[key] = extra[key];
    for (const std::string& key : removed)
        base.removeMember(key);
    return base;
}

vantik::KPaperProps PaperAt(int dpi) {
    vantik::KPaperProps paper;
    paper.dpi = dpi;
    return paper;
}

std::string WanderingPathJson(int x, int y, int width, int height, int points, double size, double step,
                              unsigned seed) {
    uint64_t state = seed;
    auto next = [&state] {  // 0..1
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    // A step past an edge of the space comes back off it.
    auto reflect = [size](double v) { return v < 0 ? -v : v > size ? 2 * size - v : v; };
    std::string text = R"({"type": 11, "x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) +
                       R"(, "width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
                       R"(, "data": {"width": )" + std::to_string(size) + R"(, "height": )" + std::to_string(size) +
                       R"(, "points": [)";
    double px = size / 2, py = size / 2;
    char point[96];
    for (int i = 0; i < points; ++i) {
        px = reflect(px + step * (next() - 0.5));
        py = reflect(py + step * (next() - 0.5));
        std::snprintf(point, sizeof point, R"(%s{"type": %d, "x": %.3f, "y": %.3f})", i ? ", " : "", i ? 1 : 0, px,
                      py);
        text += point;
    }
    return text + R"(, {"type": 4}]}})";
}

}  // namespace testsupport
