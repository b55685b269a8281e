#include "support/CloudCommand.h"

#include "label/Encoding.h"
#include "service/DataService.h"
#include "service/Md5.h"
#include "service/PrintParams.h"
#include "support/Base64.h"
#include "support/LabelPackage.h"

#include <json/value.h>
#include <json/writer.h>

#include <memory>

namespace testsupport {

namespace {

const char kLine[] = R"({"type": 1, "x1": 0, "y1": 0, "x2": 5000, "y2": 0, "thickness": 100})";

}  // namespace

CommandCloud::CommandCloud() : m_cloud({"--account", "acme:secret"}) {}

::testing::AssertionResult CommandCloud::Ready(const std::string& printer)
{
    if (!m_cloud.Started())
        return ::testing::AssertionFailure() << "the reference cloud did not start";
    if (const int login = m_cloud.Login("acme", "secret", printer); login != 0)
        return ::testing::AssertionFailure() << "login answered " << login;
    Json::Value order(Json::objectValue), job;
    order["printer"] = printer;
    order["label_base64"] = "UEsDBA==";
    order["id"] = "L1";
    if (const int status = m_cloud.Submit(order, job); status != 200)
        return ::testing::AssertionFailure() << "the job was not announced: " << status << " " << job;
    vantik::DataService::Init(L"127.0.0.1", m_cloud.HttpPort(), "acme", Md5("secret").HexDigest());
    return ::testing::AssertionSuccess();
}

std::size_t CommandCloud::Uploads() const
{
    return m_cloud.Events("upload").size();
}

::testing::AssertionResult AddSystemPrinters(std::initializer_list<SystemPrinter> printers)
{
    for (const SystemPrinter& printer : printers) {
        const std::string name = WideToUtf8(printer.m_szName);
        if (!g_PrintParamsMap.Find(name))
            g_PrintParamsMap.Add(printer.m_szName,
                                 std::make_unique<CParamPrinter>(printer.m_szQueue, printer.m_nLangSet, 0, 0));
        const auto* added = dynamic_cast<const CParamPrinter*>(g_PrintParamsMap.Find(name));
        if (!added || added->m_strName != printer.m_szQueue || added->m_nLangSet != printer.m_nLangSet)
            return ::testing::AssertionFailure() << name << " is another printer in the table";
    }
    return ::testing::AssertionSuccess();
}

std::string OneLineLabel()
{
    return Base64Encode(LabelPackage(
        R"({"version": 1, "paper": {"width": 5000, "height": 3000, "dpi": 203, "language": "ZPL", "elements": [)" +
        std::string(kLine) + "]}}"));
}

std::string OneLineCommand(const std::string& printer, int pages, int interval)
{
    std::string data;
    for (int page = 0; page < pages; ++page)
        data += page == 0 ? "{}" : ",{}";
    return R"({"id":"L1","name":"n","printer":")" + printer + R"(","default":0,"unique":0,"copies":1,"interval":)" +
           std::to_string(interval) + R"(,"data":[)" + data + R"(],"label":")" + OneLineLabel() + "\"}";
}

}  // namespace testsupport
