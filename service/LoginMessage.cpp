#include "service/LoginMessage.h"

#include "label/JsonWrite.h"

#include <json/value.h>

std::string g_strLoginMessage;

std::string BuildLoginMessage(const std::string& machineId, const std::string& serviceName,
                              const std::string& account, const std::string& passwordMd5,
                              const std::vector<LoginPrinter>& printers)
{
    Json::Value message(Json::objectValue);
    message["type"] = 200;
    message["id"] = machineId;
    message["name"] = serviceName;
    message["account"] = account;
    message["password"] = passwordMd5;
    Json::Value& list = message["printers"] = Json::Value(Json::arrayValue);
    for (const LoginPrinter& printer : printers) {
        Json::Value entry(Json::objectValue);
        entry["type"] = printer.m_strType;
        entry["name"] = printer.m_strName;
        entry["desc"] = printer.m_strDesc;
        list.append(std::move(entry));
    }
    return vantik::StyledJson(message);
}
