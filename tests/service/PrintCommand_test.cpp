#include "service/PrintParams.h"
#include "service/PrintThread.h"
#include "service/Startup.h"

#include "service/DataService.h"
#include "support/Base64.h"
#include "support/MemoryUse.h"
#include "support/LabelPackage.h"
#include "support/ServiceLog.h"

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

// A valid command around data, with the template given.
std::string Command(const std::string& data, const std::string& label = "UEsDBA==")
{
    return R"({"id":"L1","name":"n","printer":"LPT1","default":0,"unique":0,"copies":1,"data":)" + data +
           R"(,"label":")" + label + "\"}";
}

TEST(GroupRecordsIntoPages, PagesBySheetSize)
{
    struct Case {
        int m_nPerPage;
        const char* m_szData;
        bool m_bOk;
        const char* m_szPages;  // the pages' texts parsed, as an array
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
        {2, " [ {\"s\" : \"a]b\\\"\" } ,\n{} ]", true, "[[{\"s\":\"a]b\\\"\"},{}]]"},
        // A record of another type refuses the grouping before any page.
        {1, R"([{"a":1},5,{"b":2}])", false, "[]"},
        {1, R"([[{"a":1}]])", false, "[]"},
        {4, R"([{"a":1},{"b":2},"x"])", false, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_nPerPage) + " " + c.m_szData);
        const std::string text = Command(c.m_szData);
        PrintCommand command;
        PrintResult result;
        ASSERT_TRUE(ValidatePrintCommand(text, command, result));
        PrintPages pages;
        EXPECT_EQ(GroupRecordsIntoPages(c.m_nPerPage, command, pages), c.m_bOk);
        if (!c.m_bOk)
            continue;
        Json::Value made(Json::arrayValue);
        for (std::size_t i = 0; i < pages.Count(); ++i)
            made.append(Parse(pages.Text(i)));
        EXPECT_EQ(made, Parse(c.m_szPages));
    }
}

// n empty records.
std::string Records(std::size_t n)
{
    std::string records = "[";
    for (std::size_t i = 0; i < n; ++i)
        records += i ? ",{}" : "{}";
    return records + "]";
}

// A record of about n values.
std::string LargeRecord(std::size_t n)
{
    std::string record = R"([{"v":[0)";
    for (std::size_t i = 1; i < n; ++i)
        record += ",0";
    return record + "]}]";
}

// A template of rows x columns labels.
std::string Template(int rows, int columns)
{
    return testsupport::Base64Encode(testsupport::LabelPackage(
        R"({"version": 1, "paper": {"width": 5000, "height": 3000, "dpi": 203, "language": "ZPL",)"
        R"( "row": )" + std::to_string(rows) + R"(, "column": )" + std::to_string(columns) + R"(, "elements": []}})"));
}

void AddPort()
{
    static const bool added = g_PrintParamsMap.Add(L"LPT1", std::make_unique<CParamLPT>(L"LPT1"));
    ASSERT_TRUE(added || g_PrintParamsMap.Find("LPT1"));
}

TEST(PrintCommand, TooLargeToPrintIsRefusedWithAReplyInLittleMemory)
{
    AddPort();
    struct Case {
        const char* m_szName;
        std::string m_strCommand;
        const wchar_t* m_szMsg;
    };
    const Case cases[] = {
        {"one page too many", Command(Records(kMaxPagesPerCommand + 1), Template(1, 1)),
         L"打印失败：打印数据超过10000页！"},
        {"a sheet too many", Command(Records(4 * kMaxPagesPerCommand + 1), Template(2, 2)),
         L"打印失败：打印数据超过10000页！"},
        {"many pages of tiny records", Command(Records(1u << 20), Template(1, 1)),
         L"打印失败：打印数据超过10000页！"},
        {"one page of too many values", Command(LargeRecord(vantik::kMaxPageJsonNodes), Template(2, 2)),
         L"打印失败：单页打印数据过大！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        const testsupport::MemoryUse usage = testsupport::MeasureMemory([&] {
            PrintResult result;
            return !ExecutePrintCommand(c.m_strCommand, result) && result.m_nRet == kCommandBadPages &&
                   result.m_bReply && result.m_strMsg == c.m_szMsg && result.m_data == Json::Value(Json::arrayValue);
        });
        EXPECT_TRUE(usage.m_bOk);
        // The command's own text is held by the caller; a page list of the
        // largest allowed command, and the template, cost the megabyte.
        EXPECT_LT(usage.m_nPeak, 4 * c.m_strCommand.size() + (1u << 20));
    }
}

TEST(PrintCommand, RecordsThatDoNotSplitAreLoggedByIdAndSizeOnly)
{
    AddPort();
    testsupport::TakeLogEntries();
    const std::string command = Command(R"([{"name":"张三","phone":"13800000000"},5])", Template(1, 1));
    PrintResult result;
    EXPECT_FALSE(ExecutePrintCommand(command, result));
    EXPECT_EQ(result.m_nRet, kCommandBadPages);
    EXPECT_FALSE(result.m_bReply);
    EXPECT_EQ(testsupport::TakeLogEntries(),
              std::vector<std::wstring>{L"打印数据格式不正确: id=L1, 共" + std::to_wstring(command.size()) + L"字节\r\n"});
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
    AddPort();
    const std::string good = Template(2, 2);
    const std::string notZip = testsupport::Base64Encode({'n', 'o', 't', ' ', 'z', 'i', 'p'});
    const auto package = [](const std::string& kivJson) {
        return testsupport::Base64Encode(testsupport::LabelPackage(kivJson));
    };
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
        // The load's reason, for the log line (the cloud gets no reply).
        {command("!!!!", "LPT9", "[5]"), kCommandBadTemplate, L"模板加载失败(-101)：不是可读的zip压缩包"},
        {command(notZip, "LPT9", "[5]"), kCommandBadTemplate, L"模板加载失败(-101)：不是可读的zip压缩包"},
        {command(package(""), "LPT9", "[5]"), kCommandBadTemplate,
         L"模板加载失败(-102)：压缩包中没有kiv.json，或它为空或超过16 MB"},
        {command(package("{\"version\": 1, "), "LPT9", "[5]"), kCommandBadTemplate,
         L"模板加载失败(-103)：kiv.json不是有效的JSON对象，或其值超过1000000个"},
        {command(package("{\"version\": 2, \"paper\": {}}"), "LPT9", "[5]"), kCommandBadTemplate,
         L"模板加载失败(-106)：version不是1"},
        {command(package("{\"version\": 1, \"paper\": {\"width\": 99}}"), "LPT9", "[5]"), kCommandBadTemplate,
         L"模板加载失败(-108)：paper的属性无法读取"},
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
