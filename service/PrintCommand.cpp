#include "service/PrintThread.h"

#include "label/JsonRead.h"

#include <json/reader.h>

#include <memory>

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
    Json::CharReaderBuilder builder;
    builder["allowComments"] = false;
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    root = Json::Value();
    std::string errors;
    const char* begin = command.data();
    if (!reader->parse(begin, begin + command.size(), &root, &errors)
        || !(root.isObject() || root.isNull()))
        return Reject(result, kCommandNotJson, L"打印失败: 数据包格式不正确");
    for (const RequiredMember& member : kRequiredMembers) {
        if (!HasKind(vantik::JsonMember(root, member.m_szName), member.m_kind))
            return Reject(result, member.m_nCode, member.m_szMessage);
    }
    return true;
}

bool ExecutePrintCommand(const std::string& command, PrintResult& result)
{
    Json::Value root;
    if (!ValidatePrintCommand(command, root, result))
        return false;
    // No port objects exist yet, so no printer name can be found.
    return Reject(result, kCommandUnknownPrinter, L"未知打印机类型！");
}
