#include "support/ElementJson.h"

#include <gtest/gtest.h>
#include <json/reader.h>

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

}  // namespace testsupport
