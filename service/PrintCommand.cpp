#include "service/PrintThread.h"

#include "label/BTLContext.h"
#include "label/Encoding.h"
#include "label/JsonRead.h"
#include "label/JsonWrite.h"
#include "service/DataService.h"
#include "service/JsonText.h"
#include "service/Log.h"
#include "service/PrintParams.h"
#include "service/Startup.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

enum class MemberKind { String, Integer, Records };

struct RequiredMember {
    const char* m_szName;
    MemberKind m_kind;
    int m_nCode;
    const wchar_t* m_szMessage;
};

// In the order they are checked; the first failure decides the code.
const RequiredMember kRequiredMembers[] = {
    {"id", MemberKind::String, kCommandBadId, L"打印失败：id不能为空或格式不正确！"},
    {"name", MemberKind::String, kCommandBadName, L"打印失败：name不能为空或格式不正确！"},
    {"printer", MemberKind::String, kCommandBadPrinter, L"打印失败：printer不能为空或格式不正确！"},
    {"default", MemberKind::Integer, kCommandBadDefault, L"打印失败：default不能为空或格式不正确！"},
    {"unique", MemberKind::Integer, kCommandBadUnique, L"打印失败：unique不能为空或格式不正确！"},
    {"copies", MemberKind::Integer, kCommandBadCopies, L"打印失败：copies不能为空或格式不正确！"},
    {"data", MemberKind::Records, kCommandBadData, L"打印失败：data不能为空或格式不正确！"},
    {"label", MemberKind::String, kCommandBadLabel, L"打印失败：label不能为空或格式不正确！"},
};

bool HasKind(const Json::Value* value, MemberKind kind)
{
    if (!value)
        return false;
    switch (kind) {
    case MemberKind::String: return value->isString();
    case MemberKind::Integer: return vantik::IsJsonInt(*value);
    case MemberKind::Records: return value->isNull() || value->isArray() || value->isObject();
    }
    return false;
}

bool Reject(PrintResult& result, int code, const wchar_t* message)
{
    result.m_nRet = code;
    result.m_strMsg = message;
    return false;
}

}  // namespace

bool ValidatePrintCommand(const std::string& command, Json::Value& root, PrintResult& result)
{
    if (!ParseJsonText(command.data(), command.size(), root) || !(root.isObject() || root.isNull()))
        return Reject(result, kCommandNotJson, L"打印失败: 数据包格式不正确");
    for (const RequiredMember& member : kRequiredMembers) {
        if (!HasKind(vantik::JsonMember(root, member.m_szName), member.m_kind))
            return Reject(result, member.m_nCode, member.m_szMessage);
    }
    return true;
}

int PrintIntervalOf(const Json::Value& command)
{
    int interval = g_nInterval.load();
    if (const Json::Value* given = command.isObject() ? vantik::JsonMember(command, "interval") : nullptr;
        given && vantik::IsJsonInt(*given))
        interval = given->asInt();
    return std::clamp(interval, 0, kMaxPrintIntervalMs);
}

bool GroupRecordsIntoPages(int perPage, const Json::Value& data, Json::Value& pages)
{
    if (!pages.isArray())
        pages = Json::Value(Json::arrayValue);
    const auto isRecord = [](const Json::Value& value) { return value.isNull() || value.isObject(); };
    if (isRecord(data)) {
        if (pages.size() >= kMaxPagesPerCommand)
            return false;
        if (perPage < 2) {
            pages.append(data);
        } else {
            Json::Value page(Json::arrayValue);
            page.append(data);
            pages.append(std::move(page));
        }
        return true;
    }
    if (!data.isArray())
        return false;
    const Json::ArrayIndex count = data.size();
    if (perPage < 2) {
        for (Json::ArrayIndex i = 0; i < count; ++i) {
            if (!isRecord(data[i]) || pages.size() >= kMaxPagesPerCommand)
                return false;
            pages.append(data[i]);
        }
        return true;
    }
    for (Json::ArrayIndex i = 0; i < count; ++i)
        if (!isRecord(data[i]))
            return false;
    const Json::ArrayIndex step = static_cast<Json::ArrayIndex>(perPage);
    if ((count + step - 1) / step > kMaxPagesPerCommand - std::min(pages.size(), kMaxPagesPerCommand))
        return false;
    for (Json::ArrayIndex first = 0; first < count; first += step) {
        Json::Value page(Json::arrayValue);
        for (Json::ArrayIndex i = first; i < count && i - first < step; ++i)
            page.append(data[i]);
        pages.append(std::move(page));
    }
    return true;
}

bool ExecutePrintCommand(const std::string& command, PrintResult& result)
{
    Json::Value root;
    if (!ValidatePrintCommand(command, root, result))
        return false;

    const int interval = PrintIntervalOf(root);

    std::vector<uint8_t> package;
    {
        const std::string& label = root["label"].asString();
        Base64Decode(label.data(), static_cast<std::ptrdiff_t>(label.size()), package);
    }
    // The text is no longer needed; a large package should not be held twice.
    root.removeMember("label");
    vantik::BTLContext context;
    if (context.Load(package.data(), package.size()) != vantik::kLoadOk)
        return Reject(result, kCommandBadTemplate, context.m_strLastError.c_str());
    package.clear();
    package.shrink_to_fit();

    const int copies = root["copies"].asInt();
    const int unique = root["unique"].asInt();
    const int useDefault = root["default"].asInt();
    const std::wstring labelId = Utf8ToWide(root["id"].asString());
    std::wstring dataId;
    if (const Json::Value* given = vantik::JsonMember(root, "dataid"); given && given->isString())
        dataId = Utf8ToWide(given->asString());
    int mode = 0;
    if (const Json::Value* given = vantik::JsonMember(root, "mode"); given && vantik::IsJsonInt(*given))
        mode = given->asInt();

    CPrintParams* port = g_PrintParamsMap.Find(root["printer"].asString());
    if (!port)
        return Reject(result, kCommandUnknownPrinter, L"未知打印机类型！");

    std::string flow;
    context.MakeFlowDataSource(flow);
    std::wstring primaryKey;
    context.GetPrimaryKey(primaryKey);

    const int perPage = std::max(context.m_paper.m_nRows, 1) * std::max(context.m_paper.m_nColumns, 1);
    Json::Value pages(Json::arrayValue);
    if (!GroupRecordsIntoPages(perPage, root["data"], pages)) {
        WriteLog(0, Utf8ToWide(vantik::StyledJson(pages)) + L"\r\n");
        return Reject(result, kCommandBadPages, L"打印数据格式不正确！");
    }

    Json::Value items(Json::arrayValue);
    int failed = 0;
    {
        std::lock_guard<std::mutex> portLock(port->m_cs);
        for (Json::ArrayIndex i = 0; i < pages.size(); ++i) {
            const std::string page = vantik::StyledJson(pages[i]);
            Json::Value item(Json::objectValue);
            item["index"] = Json::UInt(i);
            std::string printData;
            const int uploaded = vantik::DataService::PrintLabel(
                labelId, dataId, mode, copies, primaryKey, unique, flow.data(), flow.size(), page.data(),
                page.size(), printData);
            if (uploaded != 0) {
                ++failed;
                item["ret"] = uploaded;
                item["msg"] = WideToUtf8(vantik::DataService::m_strLastError);
            } else {
                const int printed = port->Print(&context, useDefault, copies, printData.c_str(), printData.size());
                if (printed != 0) {
                    ++failed;
                    item["ret"] = printed;
                    item["msg"] = WideToUtf8(context.m_strLastError);
                } else {
                    item["ret"] = 0;
                    item["msg"] = "打印成功";
                    if (interval > 0)
                        port->m_hEvent.Wait(interval);
                }
            }
            items.append(std::move(item));
        }
    }

    const int count = static_cast<int>(pages.size());
    result.m_strMsg = L"共打印" + std::to_wstring(count) + L"条记录，成功" + std::to_wstring(count - failed)
                      + L"，失败" + std::to_wstring(failed);
    if (failed > 0)
        WriteLog(0, Utf8ToWide(vantik::StyledJson(items)) + L"\r\n");
    result.m_nRet = 0;
    result.m_data = std::move(items);
    return true;
}
