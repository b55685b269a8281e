/*
 * Validates and carries out one print command. ValidatePrintCommand outlines the JSON text,
 * keeping only the named members, and checks the required ones in table order; scalar members go
 * into m_head, while data and label stay as spans of the original text. ExecutePrintCommand then
 * loads the template, finds the port, and lets GroupRecordsIntoPages cut the records into pages of
 * rows×columns records. For each page it uploads through DataService, then prints. A failed page
 * does not end the command: each page yields an item with its code, and the result carries all
 * items and a count summary.
 */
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

enum class MemberKind { String, Integer, Records, Template };

struct RequiredMember {
    const char* m_szName;
    MemberKind m_kind;
    // Result code given when this member is the first to fail.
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
    {"label", MemberKind::Template, kCommandBadLabel, L"打印失败：label不能为空或格式不正确！"},
};

// Reads a member of its kind: values into the head, the records and the
// template as spans. False when the member is missing or has another type.
bool ReadMember(const JsonOutline& outline, const char* name, MemberKind kind, PrintCommand& parsed)
{
    switch (kind) {
    case MemberKind::String: {
        std::string text;
        if (!ReadOutlineString(outline, name, text))
            return false;
        parsed.m_head[name] = std::move(text);
        return true;
    }
    case MemberKind::Integer: {
        int value = 0;
        if (!ReadOutlineInt(outline, name, value))
            return false;
        parsed.m_head[name] = value;
        return true;
    }
    case MemberKind::Records: {
        const JsonSpan* span = outline.Member(name);
        // The records may be a single object, null or an array; any other type fails with
        // kCommandBadData.
        if (!span || !(span->IsNull() || span->IsArray() || span->IsObject()))
            return false;
        parsed.m_data = *span;
        return true;
    }
    case MemberKind::Template: {
        const JsonSpan* span = outline.Member(name);
        if (!span || !span->IsString())
            return false;
        parsed.m_label = *span;
        return true;
    }
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// Always returns false, so callers can return its call directly.
bool Reject(PrintResult& result, int code, const wchar_t* message)
{
    result.m_nRet = code;
    result.m_strMsg = message;
    return false;
}

// A command too large to print: refused before any page, with a reply.
bool RejectWithReply(PrintResult& result, const wchar_t* message)
{
    result.m_nRet = kCommandBadPages;
    result.m_strMsg = message;
    // An empty array in m_data and m_bReply set are what set this refusal apart from those made by
    // Reject.
    result.m_data = Json::Value(Json::arrayValue);
    result.m_bReply = true;
    return false;
}

}  // namespace

bool ValidatePrintCommand(const std::string& command, PrintCommand& parsed, PrintResult& result)
{
    // Resetting first leaves nothing from an earlier command when validation stops early.
    parsed = PrintCommand();
    // Optional members are taken only when of their type.
    const std::pair<const char*, MemberKind> optional[] = {
        {"interval", MemberKind::Integer}, {"dataid", MemberKind::String}, {"mode", MemberKind::Integer}};
    JsonOutline outline;
    for (const RequiredMember& member : kRequiredMembers)
        outline.Keep(member.m_szName);
    for (const auto& member : optional)
        outline.Keep(member.first);
    // A null root passes this check but then fails at the first required member, "id", with
    // kCommandBadId.
    if (!OutlineJsonText(command, outline) || !(outline.m_root.IsObject() || outline.m_root.IsNull()))
        return Reject(result, kCommandNotJson, L"打印失败: 数据包格式不正确");
    parsed.m_head = Json::Value(Json::objectValue);
    for (const RequiredMember& member : kRequiredMembers)
        if (!ReadMember(outline, member.m_szName, member.m_kind, parsed))
            return Reject(result, member.m_nCode, member.m_szMessage);
    // Failures here are ignored, so a mistyped optional member stays out of m_head as though it
    // were absent.
    for (const auto& [name, kind] : optional)
        ReadMember(outline, name, kind, parsed);
    return true;
}

int PrintIntervalOf(const Json::Value& command)
{
    // Falls back to the service-wide interval when the command gives none or a non-integer.
    int interval = g_nInterval.load();
    if (const Json::Value* given = command.isObject() ? vantik::JsonMember(command, "interval") : nullptr;
        given && vantik::IsJsonInt(*given))
        interval = given->asInt();
    // Example: -5 becomes 0, meaning no wait, and anything above kMaxPrintIntervalMs becomes that
    // maximum.
    return std::clamp(interval, 0, kMaxPrintIntervalMs);
}

std::string PrintPages::Text(std::size_t index) const
{
    Json::Value page;
    const std::string_view records = m_pages[index].m_text;
    // A page of one record is parsed as it stands. A longer page's span runs from its first record
    // to its last, commas included, so brackets turn it into an array: {"a":1},{"a":2} becomes
    // [{"a":1},{"a":2}], two characters longer.
    if (m_nPerPage < 2)
        ParseJsonText(records.data(), records.size(), page);
    else
        ParseJsonText(("[" + std::string(records) + "]").c_str(), records.size() + 2, page);
    return vantik::StyledJson(page);
}

bool GroupRecordsIntoPages(int perPage, const PrintCommand& command, PrintPages& pages)
{
    pages.m_nPerPage = perPage;
    pages.m_nCount = 0;
    pages.m_pages.clear();
    const auto isRecord = [](const JsonSpan& value) { return value.IsNull() || value.IsObject(); };
    // A single object or null makes one page of one record, whatever perPage is.
    if (isRecord(command.m_data)) {
        pages.m_pages.push_back(command.m_data);
        pages.m_nCount = 1;
        return true;
    }
    if (!command.m_data.IsArray())
        return false;
    // A perPage of 0 or less still gives one record per page.
    const std::size_t step = static_cast<std::size_t>(std::max(perPage, 1));
    std::size_t records = 0;
    bool bRecords = true;
    ForEachJsonElement(command.m_data.m_text, [&](const JsonSpan& record) {
        bRecords = bRecords && isRecord(record);
        // Every step-th record opens a page. With step 3 and 7 records, records 0, 3 and 6 open
        // pages, giving pages of 3, 3 and 1 records.
        if (records++ % step == 0) {
            // m_nCount goes on counting past the limit, while spans stop at kMaxPagesPerCommand +
            // 1. That is enough for the caller to see that the command is too large without
            // storing every page.
            if (++pages.m_nCount <= kMaxPagesPerCommand + 1)
                pages.m_pages.push_back(record);
        } else if (pages.m_nCount <= kMaxPagesPerCommand + 1) {
            // The page runs on to this record's end.
            JsonSpan& page = pages.m_pages.back();
            const char* begin = page.m_text.data();
            // Works because every record span points into the same data text, so the page span
            // also covers the separators between records.
            page.m_text = std::string_view(begin, static_cast<std::size_t>(record.m_text.data() - begin) + record.m_text.size());
            page.m_nNodes += record.m_nNodes;
        }
    });
    // Pages are built even when some element is not an object or null; only the false result
    // reports it.
    return bRecords;
}

void DecodeTemplatePackage(const PrintCommand& command, std::vector<uint8_t>& package)
{
    Json::Value label;
    // The label member is a JSON string; parsing it undoes its escapes before the Base64 text is
    // decoded.
    ParseJsonSpan(command.m_label, label);
    const std::string& text = label.asString();
    Base64Decode(text.data(), static_cast<std::ptrdiff_t>(text.size()), package);
}

bool ExecutePrintCommand(const std::string& command, PrintResult& result)
{
    PrintCommand parsed;
    if (!ValidatePrintCommand(command, parsed, result))
        return false;
    const Json::Value& head = parsed.m_head;

    const int interval = PrintIntervalOf(head);

    std::vector<uint8_t> package;
    DecodeTemplatePackage(parsed, package);
    vantik::BTLContext context;
    // A template that does not load ends the command with the load result's text, before any port
    // is looked up.
    if (const int loaded = context.Load(package.data(), package.size()); loaded != vantik::kLoadOk)
        return Reject(result, kCommandBadTemplate, vantik::LoadResultText(loaded));
    package.clear();
    package.shrink_to_fit();

    // These members are present with integer values, because validation succeeded.
    const int copies = head["copies"].asInt();
    const int unique = head["unique"].asInt();
    const int useDefault = head["default"].asInt();
    const std::wstring labelId = Utf8ToWide(head["id"].asString());
    std::wstring dataId;
    if (const Json::Value* given = vantik::JsonMember(head, "dataid"))
        dataId = Utf8ToWide(given->asString());
    int mode = 0;
    if (const Json::Value* given = vantik::JsonMember(head, "mode"))
        mode = given->asInt();

    // The port is looked up by the command's UTF-8 printer name, the form in which the map stores
    // its keys.
    CPrintParams* port = g_PrintParamsMap.Find(head["printer"].asString());
    if (!port)
        return Reject(result, kCommandUnknownPrinter, L"未知打印机类型！");

    std::string flow;
    context.MakeFlowDataSource(flow);
    std::wstring primaryKey;
    context.GetPrimaryKey(primaryKey);

    // Example: 2 rows and 3 columns give 6 records per page; a paper with 0 rows or columns counts
    // each as 1.
    const int perPage = std::max(context.m_paper.m_nRows, 1) * std::max(context.m_paper.m_nColumns, 1);
    PrintPages pages;
    if (!GroupRecordsIntoPages(perPage, parsed, pages)) {
        // The records are the customer's: the log names the command only.
        WriteLogFormat(0, L"打印数据格式不正确: id=%s, 共%d字节\r\n", LogSafeText(labelId).c_str(),
                       static_cast<int>(command.size()));
        return Reject(result, kCommandBadPages, L"打印数据格式不正确！");
    }
    // Refused before any progress, port hold or upload begins.
    if (pages.Count() > kMaxPagesPerCommand)
        return RejectWithReply(result, L"打印失败：打印数据超过10000页！");
    // One node more than the page holds must fit, leaving room for the array that Text wraps
    // around a page of several records.
    for (std::size_t i = 0; i < pages.Count(); ++i)
        if (pages.Nodes(i) + 1 > vantik::kMaxPageJsonNodes)
            return RejectWithReply(result, L"打印失败：单页打印数据过大！");

    Json::Value items(Json::arrayValue);
    int failed = 0;
    {
        // progress, held and cloud live for exactly the loop, so they end before the summary is
        // built.
        PrintProgress progress(head["printer"].asString(), labelId, pages.Count());
        const CPortCommand held(*port, labelId, pages.Count());
        // The command's pages go over one connection; a stop ends an upload
        // in progress as it ends a page's printing.
        vantik::DataConnection cloud(&g_bPrintAborted);
        for (std::size_t i = 0; i < pages.Count(); ++i) {
            Json::Value item(Json::objectValue);
            item["index"] = Json::UInt(i);
            // Moves item into items, so nothing may touch item after a call; the continue that
            // follows each call keeps to this.
            const auto fail = [&](int code, const std::wstring& text) {
                ++failed;
                item["ret"] = code;
                item["msg"] = WideToUtf8(text);
                items.append(std::move(item));
            };
            // Once the service stops no page starts; a page that cannot
            // print (its copies, or a command its queue failed) fails before
            // its upload, so that the cloud records no print that cannot be.
            if (g_bPrintStopping) {
                progress.PageStopped();
                fail(kPageStopped, kPageStoppedText);
                continue;
            }
            // A refused page keeps the context's error text as its message.
            if (const int refused = port->RefusePage(&context, copies); refused != 0) {
                fail(refused, context.m_strLastError);
                continue;
            }
            // The port's hold is given the page index before that page's upload starts.
            held.Page(i);
            const std::string page = pages.Text(i);
            std::string printData;
            const int uploaded = vantik::DataService::PrintLabel(
                labelId, dataId, mode, copies, primaryKey, unique, flow.data(), flow.size(), page.data(),
                page.size(), printData, &cloud);
            // An upload that failed while the connection was aborted counts as stopped, not as an
            // upload error.
            if (uploaded != 0 && cloud.Aborted()) {
                // Not printed, though the cloud may have the upload.
                progress.PageStopped();
                fail(kPageStopped, kPageStoppedText);
                continue;
            }
            if (uploaded != 0) {
                fail(uploaded, vantik::DataService::m_strLastError);
                continue;
            }
            const int printed = port->Print(&context, useDefault, copies, printData.c_str(), printData.size());
            // A failed print while g_bPrintAborted is set reads as a stop, whatever code the port
            // returned.
            if (printed != 0 && g_bPrintAborted) {
                // The page in flight gave up when the service stopped.
                progress.PageStopped();
                fail(kPageStopped, kPageStoppedText);
                continue;
            }
            if (printed != 0) {
                fail(printed, context.m_strLastError);
                continue;
            }
            item["ret"] = 0;
            item["msg"] = "打印成功";
            items.append(std::move(item));
            progress.PagePrinted();
            // The wait follows each printed page, the last one included; failed pages skip it.
            if (interval > 0)
                port->m_hEvent.Wait(interval);
        }
    }

    const int count = static_cast<int>(pages.Count());
    // Example: 10 pages with 2 failures give 共打印10条记录，成功8，失败2.
    result.m_strMsg = L"共打印" + std::to_wstring(count) + L"条记录，成功" + std::to_wstring(count - failed)
                      + L"，失败" + std::to_wstring(failed);
    // Only commands with failures log their items, which hold codes and messages but no record
    // data.
    if (failed > 0)
        WriteLog(0, Utf8ToWide(vantik::StyledJson(items)) + L"\r\n");
    // The command itself succeeds once its pages were attempted; each page's outcome is in m_data.
    result.m_nRet = 0;
    result.m_data = std::move(items);
    return true;
}
