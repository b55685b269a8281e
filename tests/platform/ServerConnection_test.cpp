// Calls on a print server that wants a password: nobody is asked for one.
// With a terminal at hand ("Velmorad /run" in a console, the tool started
// from one), a prompt there would hold the call until someone typed.
#include "platform/PrintJob.h"
#include "platform/PrinterList.h"
#include "support/Loopback.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A print server on loopback that answers every request with a demand for a
// password. It listens at once and answers once Start is called, so that a
// child can be forked before any thread runs.
class PasswordServer {
public:
    PasswordServer()
    {
        uint16_t port = 0;
        m_nListen = testsupport::ListenLoopback(port);
        m_strHost = "127.0.0.1:" + std::to_string(port);
    }
    void Start() { m_thread = std::thread([this] { Serve(); }); }
    ~PasswordServer()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_nListen >= 0)
            close(m_nListen);
    }
    bool Ok() const { return m_nListen >= 0; }
    const std::string& Host() const { return m_strHost; }

private:
    // Whether fd has something to read within a tenth of a second.
    static bool Readable(int fd)
    {
        pollfd pfd{fd, POLLIN, 0};
        return poll(&pfd, 1, 100) > 0;
    }

    void Serve()
    {
        const std::string answer =
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"CUPS\"\r\nContent-Length: 0\r\n\r\n";
        while (!m_bStop) {
            if (!Readable(m_nListen))
                continue;
            const int connection = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            std::string bytes;
            char buffer[4096];
            for (ssize_t n = 1; !m_bStop && n > 0;) {
                if (!Readable(connection))
                    continue;
                n = recv(connection, buffer, sizeof buffer, 0);
                bytes.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
                // Each whole request (headers and a body of Content-Length) gets the demand.
                for (std::size_t end; (end = bytes.find("\r\n\r\n")) != std::string::npos;) {
                    const std::size_t at = bytes.find("Content-Length: ");
                    const std::size_t body = at < end ? std::stoul(bytes.substr(at + 16)) : 0;
                    if (bytes.size() < end + 4 + body)
                        break;
                    send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
                    bytes.erase(0, end + 4 + body);
                }
            }
            close(connection);
        }
    }

    int m_nListen = -1;
    std::string m_strHost;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// What a child on a terminal of its own (a new pseudo-terminal, its
// controlling terminal and its standard input and output, as for a program
// started in a console) showed there while it made the call on a print
// server that wants a password: up to its end, or up to the first thing
// shown, after which it may wait for an answer (it is then ended). ok: the
// call returned true.
struct OnTerminal {
    std::string m_strShown;
    bool m_bOk = false;
};

OnTerminal CallOnATerminal(const std::function<bool()>& call)
{
    OnTerminal result;
    PasswordServer server;
    EXPECT_TRUE(server.Ok());
    int master = -1;
    int terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0)
            _exit(2);
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(terminal, fd);
        cupsSetServer(server.Host().c_str());
        _exit(call() ? 0 : 1);
    }
    close(terminal);
    server.Start();
    // Once the child has ended, its terminal reads as closed.
    for (int i = 0; i < 600 && pid > 0 && result.m_strShown.empty(); ++i) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.m_strShown.append(buffer, static_cast<std::size_t>(n));
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        result.m_bOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    close(master);
    return result;
}

TEST(ServerConnection, AServerThatWantsAPasswordIsRefusedWithoutAskingAnyone)
{
    const struct {
        const char* m_szName;
        std::function<bool()> m_call;
    } cases[] = {
        {"a queue looked up",
         [] {
             platform::ServerWait wait{10000};
             platform::PrintQueue queue;
             return queue.Open("Remote", wait) == platform::kJobNoPrinter;
         }},
        {"the printer listing",
         [] {
             std::vector<std::string> names;
             return platform::ListPrinters(names, 10000) == platform::kPrinterListFailed;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szName);
        const OnTerminal result = CallOnATerminal(c.m_call);
        EXPECT_EQ(result.m_strShown, "");
        EXPECT_TRUE(result.m_bOk);
    }
}

}  // namespace
