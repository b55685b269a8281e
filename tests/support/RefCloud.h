// The reference cloud service (cloud/serve.py) run by a test on free ports,
// with its admin endpoint and a logged-in address-server session.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class RefCloud {
public:
    // Starts the server with these extra arguments (accounts, switches).
    explicit RefCloud(const std::vector<std::string>& args);
    ~RefCloud();
    RefCloud(const RefCloud&) = delete;
    RefCloud& operator=(const RefCloud&) = delete;

    bool Started() const { return m_nHttpPort != 0; }
    uint16_t HttpPort() const { return m_nHttpPort; }
    uint16_t AddressPort() const { return m_nAddressPort; }
    uint16_t AdminPort() const { return m_nAdminPort; }

    // An admin request; the HTTP status (0 when it failed), out the JSON answer.
    int Admin(const std::string& method, const std::string& path, const Json::Value* body,
              Json::Value& out) const;
    // Journal entries of one event, oldest first.
    std::vector<Json::Value> Events(const std::string& event) const;

    // Logs a service in over the address server and keeps the connection
    // open; its "ret", or -1 when no answer came.
    int Login(const std::string& account, const std::string& password,
              const std::string& printer);
    // Announces a job for the printer through the admin endpoint; its HTTP status.
    int Submit(const Json::Value& order, Json::Value& job) const;

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    uint16_t m_nHttpPort = 0;
    uint16_t m_nAddressPort = 0;
    uint16_t m_nAdminPort = 0;
    std::vector<int> m_sessions;
};

}  // namespace testsupport
