#include "support/CupsServer.h"

#include "support/Fixtures.h"
#include "support/Loopback.h"

#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

// Passed to posix_spawn so cupsd inherits the test's environment.
extern char** environ;

namespace testsupport {

namespace {

// True once the server's socket takes a connection, which is closed at once.
bool CanConnect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path)
        return false;
    path.copy(addr.sun_path, path.size());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Accepts one connection within timeoutMs; -1 when none comes.
int AcceptWithin(int listener, int timeoutMs) {
    // Returns -1 on timeout or when accept fails.
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Everything the connection sends until it closes or idles for timeoutMs.
std::string ReadAndClose(int fd, int timeoutMs) {
    // Reads until end of file, an error, or timeoutMs of silence between reads, so the total may
    // exceed timeoutMs; the fd is closed in every case.
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

// On any early return m_bReady stays false. On a mkdtemp failure m_strDir stays empty and the
// destructor deletes nothing.
CupsServer::CupsServer(const std::vector<Queue>& queues, int maxJobs) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-cups-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's buffer.
    if (!mkdtemp(pattern.data()))
        return;
    m_strDir = pattern;
    // The backends run as the server's own user; they must reach the spool.
    ::chmod(m_strDir.c_str(), 0755);
    for (const char* sub : {"/spool", "/spool/tmp", "/cache", "/state"})
        ::mkdir((m_strDir + sub).c_str(), 0755);
    m_strSocket = m_strDir + "/cups.sock";
    const std::string& sock = m_strSocket;

    // cupsd listens only on the socket path; MaxJobs is written only when maxJobs is positive. The
    // default policy allows every operation, which DeleteQueue relies on.
    std::ofstream(m_strDir + "/cupsd.conf") << "LogLevel debug\n"
                                               "Listen " << sock << "\n"
                                               "Browsing No\nWebInterface No\nDefaultAuthType None\n"
                                               "PreserveJobHistory No\nPreserveJobFiles No\n"
                                               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                               "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                               "    Allow all\n  </Limit>\n</Policy>\n"
                                            << (maxJobs > 0 ? "MaxJobs " + std::to_string(maxJobs) + "\n" : "");
    // Every file it writes goes into its folder: left to their defaults, the
    // list of queues (Printcap) and the certificates would land in the
    // machine's /run/cups and /etc/cups.
    std::ofstream(m_strDir + "/cups-files.conf")
        << "ServerRoot " << m_strDir << "\nRequestRoot " << m_strDir << "/spool\nTempDir " << m_strDir
        << "/spool/tmp\nCacheDir " << m_strDir << "/cache\nStateDir " << m_strDir << "/state\nErrorLog "
        << m_strDir << "/error_log\nAccessLog " << m_strDir << "/access_log\nPageLog " << m_strDir
        << "/page_log\nPrintcap " << m_strDir << "/printcap\nServerKeychain " << m_strDir
        << "/ssl\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice No\n";
    std::ostringstream printers;
    for (const Queue& queue : queues) {
        uint16_t port = 0;
        // If any listener fails, the constructor returns before printers.conf is written or cupsd
        // starts.
        const int listener = ListenLoopback(port);
        if (listener < 0)
            return;
        // m_names and m_listeners are parallel, indexed together by ListenerOf and ReceiveAnyJob.
        m_names.push_back(queue.name);
        m_listeners.push_back(listener);
        printers << "<Printer " << queue.name << ">\nInfo " << queue.name << "\nDeviceURI socket://127.0.0.1:"
                 << port << "\nState Idle\nAccepting " << (queue.accepting ? "Yes" : "No")
                 << "\nShared No\nJobSheets none none\nOpPolicy default\nErrorPolicy abort-job\n</Printer>\n";
    }
    std::ofstream(m_strDir + "/printers.conf") << printers.str();

    const std::string conf = m_strDir + "/cupsd.conf";
    const std::string files = m_strDir + "/cups-files.conf";
    // -f keeps cupsd in the foreground, so pid is cupsd itself and the destructor's waitpid reaps
    // it; -c and -s name the two config files.
    const char* argv[] = {"/usr/sbin/cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return;
    m_nPid = pid;
    // The client library keeps its server per thread once asked: set both.
    ::setenv("CUPS_SERVER", sock.c_str(), 1);
    cupsSetServer(sock.c_str());
    // Up to 200 tries, 50 ms apart, about ten seconds.
    for (int i = 0; i < 200 && !m_bReady; ++i) {
        m_bReady = CanConnect(sock);
        if (!m_bReady)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

CupsServer::~CupsServer() {
    // SIGTERM, then a blocking wait, so the socket and folder are free before remove_all.
    if (m_nPid > 0) {
        ::kill(m_nPid, SIGTERM);
        int status = 0;
        ::waitpid(m_nPid, &status, 0);
    }
    for (int fd : m_listeners)
        ::close(fd);
    ::unsetenv("CUPS_SERVER");
    // Later tests on this thread fall back to the default server.
    cupsSetServer(nullptr);
    std::error_code ec;
    if (!m_strDir.empty())
        std::filesystem::remove_all(m_strDir, ec);
}

std::string CupsServer::Log() const {
    // The server's error log, written at LogLevel debug.
    return ReadFileText(m_strDir + "/error_log");
}

int CupsServer::ListenerOf(const std::string& queue) const {
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == queue)
            return m_listeners[i];
    return -1;
}

// Empty when the queue is unknown, no connection comes in time, or the backend sends nothing;
// timeoutMs bounds both the accept and each silence.
std::string CupsServer::ReceiveJob(const std::string& queue, int timeoutMs) {
    const int listener = ListenerOf(queue);
    const int fd = listener < 0 ? -1 : AcceptWithin(listener, timeoutMs);
    return fd < 0 ? std::string() : ReadAndClose(fd, timeoutMs);
}

// One poll over every listener; the first ready one, in queue order, is read, and queue names it.
// queue stays empty when nothing is accepted.
std::string CupsServer::ReceiveAnyJob(int timeoutMs, std::string& queue) {
    std::vector<pollfd> polls;
    for (int fd : m_listeners)
        polls.push_back({fd, POLLIN, 0});
    queue.clear();
    if (::poll(polls.data(), polls.size(), timeoutMs) <= 0)
        return {};
    for (size_t i = 0; i < polls.size(); ++i) {
        if (!(polls[i].revents & POLLIN))
            continue;
        const int fd = ::accept4(polls[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return {};
        queue = m_names[i];
        // The backend may pause between its writes; only a long silence ends a job.
        return ReadAndClose(fd, 30000);
    }
    return {};
}

// Only checks that a backend connected; the connection is closed unread.
bool CupsServer::AnyJob(const std::string& queue, int timeoutMs) {
    const int listener = ListenerOf(queue);
    const int fd = listener < 0 ? -1 : AcceptWithin(listener, timeoutMs);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int CupsServer::ActiveJobs(const std::string& queue) const {
    // Port 0 with the socket path, blocking, 5000 ms timeout.
    http_t* http = httpConnect2(m_strSocket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000,
                                nullptr);
    if (!http)
        return -1;
    cups_job_t* jobs = nullptr;
    // -1 when the connect fails, otherwise what cupsGetJobs2 returns.
    const int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return count;
}

bool CupsServer::DeleteQueue(const std::string& queue) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    // Uses the default connection that cupsSetServer pointed at this server.
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/admin/"));
    // Any successful-ok status, up to ok-conflicting, counts as success.
    return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

}  // namespace testsupport
