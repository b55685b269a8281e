// The login message that the service sends after every connect to the
// address server: built once at start-up, read-only afterwards.
#pragma once

#include <string>
#include <vector>

// One announced port or printer; all texts UTF-8.
struct LoginPrinter {
    std::string m_strType;  // "LPT", "USB", "COM" or "LOCAL"
    std::string m_strName;  // the section name
    std::string m_strDesc;  // the section's description
};

// The styled JSON text of {"type": 200, "id", "name", "account", "password",
// "printers"}, printers in the order given; bytes of the texts that are not
// UTF-8 go out as U+FFFD.
std::string BuildLoginMessage(const std::string& machineId, const std::string& serviceName,
                              const std::string& account, const std::string& passwordMd5,
                              const std::vector<LoginPrinter>& printers);

// Set by start-up before the address-server thread starts.
extern std::string g_strLoginMessage;
