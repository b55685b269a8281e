// The sample shipping label (samples/shipping) as a template package, and
// records for it: the sample's three in turn, each with a tracking number of
// its own.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/LabelPackage.h"

namespace sample {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Folder() {
    return std::string(VELMORA_SOURCE_DIR) + "/samples/shipping/";
}

// Record i as the JSON text of one page.
inline std::string Record(int i) {
    static const char* const kRecords[] = {
        R"("to_name": "王小明", "to_phone": "138-0013-8000", "to_address": "上海市浦东新区世纪大道 100 号 环球大厦 58 楼 5801 室", "from": "李华 广州市天河区体育西路 191 号", "weight": 2.35, "pieces": "1/1", "route": "SHA-PD-07", "note": "备注：易碎物品，请小心轻放。Fragile, handle with care.")",
        R"("to_name": "Anna Schmidt", "to_phone": "+49 30 1234567", "to_address": "Friedrichstraße 12, 10117 Berlin, Germany", "from": "Velmora Shenzhen Hub", "weight": 0.8, "pieces": "2/3", "route": "BER-INT-02", "note": "Leave at the front desk.")",
        R"("to_name": "陈静", "to_phone": "139-2222-7788", "to_address": "北京市海淀区中关村大街 27 号 中关村大厦 12 层", "from": "王芳 杭州市西湖区文三路 90 号", "weight": 12, "pieces": "1/2", "route": "PEK-HD-11", "note": "工作日派送")",
    };
    char tracking[32];
    std::snprintf(tracking, sizeof tracking, "VM%010d", 2024061801 + i);
    return std::string("{\"tracking\": \"") + tracking + "\", " + kRecords[i % 3] + "}";
}

// The package: kiv.json and its picture.
inline std::vector<uint8_t> SamplePackage() {
    const std::string picture = ReadFile(Folder() + "image/00001.png");
    return testsupport::LabelPackage(ReadFile(Folder() + "kiv.json"),
                                     {{1, std::vector<uint8_t>(picture.begin(), picture.end())}});
}

}  // namespace sample
