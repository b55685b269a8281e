#include "service/PrintParams.h"
#include "service/PrintThread.h"
#include "service/Startup.h"

#include "support/Base64.h"
#include "support/LabelPackage.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <memory>
#include <sstream>

namespace {

Json::Value Parse(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    in >> value;
    return value;
}

// n records {"v": i}.
Json::Value Records(int n)
{
    Json::Value records(Json::arrayValue);
    for (int i = 0; i < n; ++i) {
        Json::Value record(Json::objectValue);
        record["v"] = i;
        records.append(std::move(record));
    }
    return records;
}

TEST(GroupRecordsIntoPages, PagesBySheetSize)
{
    struct Case {
        int m_nPerPage;
        const char* m_szData;
        bool m_bOk;
        const char* m_szPages;
    };
    const Case cases[] = {
        {1, "[]", true, "[]"},
        {4, "[]", true, "[]"},
        {1, R"([{"a":1},{"a":2},{"a":3}])", true, R"([{"a":1},{"a":2},{"a":3}])"},
        {1, "null", true, "[null]"},
        {1, R"({"a":1})", true, R"([{"a":1}])"},
        {4, "null", true, "[[null]]"},
        {4, R"({"a":1})", true, R"([[{"a":1}]])"},
        {4, "[{},{},{},{},{\"e\":5}]", true, "[[{},{},{},{}],[{\"e\":5}]]"},
        {2, "[null,{}]", true, "[[null,{}]]"},
        // A record of another type stops one-label grouping where it stands,
        // and refuses a sheet grouping before any page.
        {1, R"([{"a":1},5,{"b":2}])", false, R"([{"a":1}])"},
        {1, R"([[{"a":1}]])", false, "[]"},
        {4, R"([{"a":1},{"b":2},"x"])", false, "[]"},
        {1, "\"text\"", false, "[]"},
        {4, "7", false, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_nPerPage) + " " + c.m_szData);
        Json::Value pages(Json::arrayValue);
        EXPECT_EQ(GroupRecordsIntoPages(c.m_nPerPage, Parse(c.m_szData), pages), c.m_bOk);
        EXPECT_EQ(pages, Parse(c.m_szPages));
    }
}

TEST(GroupRecordsIntoPages, PageCountIsBounded)
{
    const int limit = static_cast<int>(kMaxPagesPerCommand);
    struct Case {
        int m_nPerPage;
        int m_nRecords;
        bool m_bOk;
    };
    const Case cases[] = {
        {1, limit, true},
        {1, limit + 1, false},
        {3, 3 * limit, true},
        {3, 3 * limit + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_nPerPage) + " x " + std::to_string(c.m_nRecords));
        Json::Value pages(Json::arrayValue);
        EXPECT_EQ(GroupRecordsIntoPages(c.m_nPerPage, Records(c.m_nRecords), pages), c.m_bOk);
        EXPECT_LE(pages.size(), kMaxPagesPerCommand);
    }
}

TEST(PrintCommand, IntervalFromTheCommandOrTheConfigurationWithinBounds)
{
    struct Case {
        int m_nConfigured;
        const char* m_szCommand;
        int m_nInterval;
    };
    const Case cases[] = {
        {10, "{}", 10},
        {10, R"({"interval": 250})", 250},
        {10, R"({"interval": 20000})", 10000},
        {10, R"({"interval": -5})", 0},
        {10, R"({"interval": "7"})", 10},
        {10, R"({"interval": 2.5})", 10},
        {10, R"({"interval": 3000000000})", 10},
        {10, R"({"interval": null})", 10},
        // The configured value is not limited where it is read.
        {-3, "{}", 0},
        {50000, "{}", 10000},
        {50000, R"({"interval": 0})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_nConfigured) + " " + c.m_szCommand);
        g_nInterval = c.m_nConfigured;
        EXPECT_EQ(PrintIntervalOf(Parse(c.m_szCommand)), c.m_nInterval);
    }
    g_nInterval = 10;
}

TEST(PrintCommand, RejectsTemplatePrinterAndDataInThatOrder)
{
    static const bool added = g_PrintParamsMap.Add(L"LPT1", std::make_unique<CParamLPT>(L"LPT1"));
    ASSERT_TRUE(added || g_PrintParamsMap.Find("LPT1"));
    const std::string good = testsupport::Base64Encode(testsupport::LabelPackage(
        R"({"version": 1, "paper": {"width": 5000, "height": 3000, "dpi": 203, "language": "ZPL",)"
        R"( "row": 2, "column": 2, "elements": []}})"));
    const std::string notZip = testsupport::Base64Encode({'n', 'o', 't', ' ', 'z', 'i', 'p'});
    auto command = [](const std::string& label, const std::string& printer, const std::string& data) {
        return R"({"id":"L1","name":"n","printer":")" + printer + R"(","default":0,"unique":0,"copies":1,)"
               R"("data":)" + data + R"(,"label":")" + label + "\"}";
    };
    struct Case {
        std::string m_strCommand;
        int m_nCode;
        std::wstring m_strMsg;
    };
    const Case cases[] = {
        {command("!!!!", "LPT9", "[5]"), kCommandBadTemplate, L""},
        {command(notZip, "LPT9", "[5]"), kCommandBadTemplate, L""},
        {command(good, "LPT9", "[5]"), kCommandUnknownPrinter, L"未知打印机类型！"},
        {command(good, "lpt1", "[]"), kCommandUnknownPrinter, L"未知打印机类型！"},
        {command(good, "LPT1", "[{},5]"), kCommandBadPages, L"打印数据格式不正确！"},
        // Nothing to print: executed without an upload.
        {command(good, "LPT1", "[]"), 0, L"共打印0条记录，成功0，失败0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_strCommand.substr(0, 120));
        PrintResult result;
        EXPECT_EQ(ExecutePrintCommand(c.m_strCommand, result), c.m_nCode == 0);
        EXPECT_EQ(result.m_nRet, c.m_nCode);
        EXPECT_EQ(result.m_strMsg, c.m_strMsg);
        if (c.m_nCode == 0) {
            EXPECT_EQ(result.m_data, Json::Value(Json::arrayValue));
        }
    }
}

}  // namespace
