#include "service/LoginMessage.h"

#include "label/Encoding.h"
#include "label/JsonWrite.h"

#include <json/value.h>

std::string g_strLoginMessage;

namespace {

// The configuration's texts are bytes as the file holds them; the server
// refuses a message that is not UTF-8, so what is not becomes U+FFFD.
std::string Utf8Text(const std::string& text)
{
    return WideToUtf8(Utf8ToWide(text));
}

}  // namespace

std::string BuildLoginMessage(const std::string& machineId, const std::string& serviceName,
                              const std::string& account, const std::string& passwordMd5,
                              const std::vector<LoginPrinter>& printers)
{
    Json::Value message(Json::objectValue);
    message["type"] = 200;
    message["id"] = Utf8Text(machineId);
    message["name"] = Utf8Text(serviceName);
    message["account"] = Utf8Text(account);
    message["password"] = passwordMd5;
    Json::Value& list = message["printers"] = Json::Value(Json::arrayValue);
    for (const LoginPrinter& printer : printers) {
        Json::Value entry(Json::objectValue);
        entry["type"] = printer.m_strType;
        entry["name"] = Utf8Text(printer.m_strName);
        entry["desc"] = Utf8Text(printer.m_strDesc);
        list.append(std::move(entry));
    }
    return vantik::StyledJson(message);
}
