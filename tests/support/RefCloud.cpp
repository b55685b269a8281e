/*
 * Runs a reference cloud server as a child python3 process and talks to it over loopback. The
 * constructor starts the server with every port set to 0, reads the first line it prints as JSON
 * naming the ports it bound, and stores them. Admin sends one HTTP request per call to the admin
 * port, and Events and Submit build on it. Login opens a session on the address port that stays
 * open until destruction. The destructor closes the sessions and the stdout pipe, then stops and
 * reaps the server.
 */
#include "support/RefCloud.h"

#include "service/Md5.h"

#include <json/reader.h>
#include <json/writer.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Bounds each wait in ReceiveUntil: a silent peer ends the read after 20 seconds with whatever
// arrived, not with an error.
constexpr int kTimeoutMs = 20000;

int ConnectLocal(uint16_t port)
{
    // SOCK_CLOEXEC keeps this socket out of any server spawned later.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer fail with an error instead of raising SIGPIPE; a zero
        // or negative return ends the whole send as a failure.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the predicate holds on what came, the peer closes or time runs out.
template <typename Done>
std::string ReceiveUntil(int fd, Done done)
{
    std::string got;
    char buffer[65536];
    // The predicate is checked before the first read, so one that already holds returns an empty
    // string without reading.
    while (!done(got)) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, kTimeoutMs) <= 0)
            break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

bool ParseJson(const std::string& text, Json::Value& out)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Parse errors are discarded; callers only see false.
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

std::string CompactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // Empty indentation writes the value on one line, and emitUTF8 keeps non-ASCII text as raw
    // UTF-8 rather than escapes.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

std::string ServerScript()
{
    return std::string(VELMORA_FIXTURES) + "/../../cloud/serve.py";
}

}  // namespace

RefCloud::RefCloud(const std::vector<std::string>& args)
{
    // Port 0 for each listener lets the server pick free ports, which it then reports on stdout.
    std::vector<std::string> argv = {"python3", ServerScript(), "--address-port", "0",
                                     "--http-port", "0", "--admin-port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    int spawned = posix_spawnp(&m_pid, "python3", &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        m_pid = -1;
        ::close(out[0]);
        return;
    }
    // The server prints one JSON line with the ports it got.
    std::string line = ReceiveUntil(out[0], [](const std::string& s) {
        return s.find('\n') != std::string::npos;
    });
    m_stdout = out[0];  // kept open: the server may print more
    Json::Value ports;
    // Only the text before the first newline is parsed; a missing or malformed line leaves the
    // ports as they were, so later connects fail.
    if (!ParseJson(line.substr(0, line.find('\n')), ports) || !ports.isObject())
        return;
    m_nHttpPort = static_cast<uint16_t>(ports.get("http_port", 0).asUInt());
    m_nAddressPort = static_cast<uint16_t>(ports.get("address_port", 0).asUInt());
    m_nAdminPort = static_cast<uint16_t>(ports.get("admin_port", 0).asUInt());
}

RefCloud::~RefCloud()
{
    for (int fd : m_sessions)
        ::close(fd);
    if (m_stdout >= 0)
        ::close(m_stdout);
    // waitpid reaps the child after SIGTERM so no zombie outlives the fixture.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

int RefCloud::Admin(const std::string& method, const std::string& path, const Json::Value* body,
                    Json::Value& out) const
{
    out = Json::Value();
    int fd = ConnectLocal(m_nAdminPort);
    if (fd < 0)
        return 0;
    const std::string payload = body ? CompactJson(*body) : std::string();
    // Connection: close makes the server end its response by closing, which is why the receive
    // predicate below never holds and reading runs to end of stream or timeout.
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(payload.size()) + "\r\nConnection: close\r\n\r\n" +
                                payload;
    std::string response;
    if (SendAll(fd, request))
        response = ReceiveUntil(fd, [](const std::string&) { return false; });
    ::close(fd);
    int status = 0;
    // For example, "HTTP/1.1 404 Not Found" yields 404; an empty or garbled response yields 0.
    if (std::sscanf(response.c_str(), "HTTP/1.%*d %d", &status) != 1)
        return 0;
    std::size_t head = response.find("\r\n\r\n");
    // The status is returned whether or not the body after the blank line parses as JSON.
    if (head != std::string::npos)
        ParseJson(response.substr(head + 4), out);
    return status;
}

std::vector<Json::Value> RefCloud::Events(const std::string& event) const
{
    std::vector<Json::Value> found;
    Json::Value journal;
    // A status other than 200, or a journal that is not an array, yields an empty list, the same
    // as no matching events.
    if (Admin("GET", "/journal", nullptr, journal) != 200 || !journal.isArray())
        return found;
    for (const Json::Value& entry : journal)
        if (entry.isObject() && entry.get("event", "").asString() == event)
            found.push_back(entry);
    return found;
}

int RefCloud::Login(const std::string& account, const std::string& password,
                    const std::string& printer)
{
    int fd = ConnectLocal(m_nAddressPort);
    if (fd < 0)
        return -1;
    // The socket is kept even when the login fails, so the destructor closes it; a session stays
    // open for the fixture's whole life.
    m_sessions.push_back(fd);
    Json::Value login;
    login["type"] = 200;
    login["id"] = "0f3a2c1e-5b6d-4e7f-8091-a2b3c4d5e6f7";
    login["name"] = "Velmorad";
    login["account"] = account;
    // The server receives the MD5 hex digest of the password, not the password itself.
    login["password"] = Md5(password).HexDigest();
    Json::Value entry;
    entry["type"] = "LPT";
    entry["name"] = printer;
    entry["desc"] = "label printer";
    login["printers"].append(entry);
    // Messages on this port end with a NUL byte, in both directions.
    if (!SendAll(fd, CompactJson(login) + std::string(1, '\0')))
        return -1;
    std::string answer = ReceiveUntil(fd, [](const std::string& s) {
        return s.find('\0') != std::string::npos;
    });
    Json::Value reply;
    // Yields -1 when no NUL arrived, the reply is not a JSON object, or its ret is not an integer;
    // otherwise the server's ret value.
    if (answer.find('\0') == std::string::npos ||
        !ParseJson(answer.substr(0, answer.find('\0')), reply) || !reply.isObject() ||
        !reply["ret"].isInt())
        return -1;
    return reply["ret"].asInt();
}

int RefCloud::Submit(const Json::Value& order, Json::Value& job) const
{
    // Returns the HTTP status, 0 when no answer came; job receives the response body.
    return Admin("POST", "/jobs", &order, job);
}

}  // namespace testsupport
