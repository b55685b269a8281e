#include "platform/ServerConnection.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// The library takes no timeout of 0.
constexpr double kMinWaitSeconds = 0.001;
// What the server must take of the send queue to count as progress, so that
// a server that takes a byte now and then still counts as silent.
constexpr int kProgressBytes = 4096;
// How often the watch looks at the calls in progress: how late past its
// deadline a call may end, and how soon a drained send queue counts.
constexpr auto kWatchStep = std::chrono::milliseconds(50);

thread_local std::string t_strLastReason;

const char* NoPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

// One thread looks on every call in progress, on every connection, and cuts
// the connection of a call whose deadline passed or whose abort was set.
// Never destroyed: calls may be in progress at exit.
class Watch {
public:
    static Watch& Instance()
    {
        static Watch& watch = *new Watch;
        return watch;
    }

    std::mutex m_lock;  // guards the calls and their connections' watch fields

    // Under m_lock.
    void Add(ServerConnection* connection)
    {
        m_calls.push_back(connection);
        m_wake.notify_one();
    }
    void Remove(ServerConnection* connection) { std::erase(m_calls, connection); }

private:
    Watch()
    {
        // Without the thread the library's own timeouts still end silent
        // waits; only what arrives without end goes unwatched.
        try {
            std::thread([this] { Run(); }).detach();
        } catch (const std::system_error&) {
        }
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (m_calls.empty()) {
                m_wake.wait(lock);
                continue;
            }
            m_wake.wait_for(lock, kWatchStep);
            const auto now = std::chrono::steady_clock::now();
            for (ServerConnection* call : m_calls)
                call->CheckLocked(now);
        }
    }

    std::condition_variable m_wake;
    std::vector<ServerConnection*> m_calls;
};

bool SameSocket(int a, int b)
{
    struct stat first {}, second {};
    return a >= 0 && b >= 0 && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

ServerConnection::ServerConnection(ServerWait& wait, int& result) : m_wait(wait)
{
    if (m_wait.m_pAbort && m_wait.m_pAbort->load()) {
        result = kJobAborted;
        return;
    }
    if (m_wait.m_nLeftMs <= 0) {
        result = kJobNoAnswer;
        return;
    }
    // A server that wants a password is refused one: the library would ask
    // on the terminal, if there is one, and wait there for an answer. (The
    // local server's own credentials are still offered.)
    cupsSetPasswordCB2(NoPassword, nullptr);
    const Clock::time_point start = Clock::now();
    const int waitMs = m_wait.m_nLeftMs;
    // The library bounds the connect itself; the watch cancels it once the
    // abort is set.
    Watch& watch = Watch::Instance();
    {
        std::lock_guard<std::mutex> lock(watch.m_lock);
        m_bConnecting = true;
        watch.Add(this);
    }
    m_pHttp = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, waitMs, &m_nCancel);
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(watch.m_lock);
        watch.Remove(this);
        m_bConnecting = false;
        cancelled = m_nCancel != 0;
    }
    const bool ranOut = Clock::now() - start >= std::chrono::milliseconds(waitMs);
    Charge(start);
    if (cancelled || (m_wait.m_pAbort && m_wait.m_pAbort->load())) {
        if (m_pHttp)
            httpClose(m_pHttp);
        m_pHttp = nullptr;
        result = kJobAborted;
        return;
    }
    if (!m_pHttp) {
        result = ranOut ? kJobNoAnswer : kJobNoServer;
        return;
    }
    result = kJobOk;
}

ServerConnection::~ServerConnection()
{
    if (m_pHttp)
        httpClose(m_pHttp);
    if (m_nWatchFd >= 0)
        ::close(m_nWatchFd);
}

const std::string& ServerConnection::LastReason()
{
    return t_strLastReason;
}

void ServerConnection::SetLastReason(std::string reason)
{
    t_strLastReason = std::move(reason);
}

void ServerConnection::SetLastReason(ipp_t* answer)
{
    ipp_attribute_t* message = ippFindAttribute(answer, "status-message", IPP_TAG_TEXT);
    const char* text = message ? ippGetString(message, 0, nullptr) : nullptr;
    SetLastReason(text && *text ? text : ippErrorString(ippGetStatusCode(answer)));
}

void ServerConnection::StartWaiting(Clock::time_point start)
{
    // The descriptor follows the library's socket, should it have connected
    // anew since the last call.
    const int fd = httpGetFd(m_pHttp);
    if (!SameSocket(m_nWatchFd, fd)) {
        if (m_nWatchFd >= 0)
            ::close(m_nWatchFd);
        m_nWatchFd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    }
    const Clock::time_point deadline = start + std::chrono::milliseconds(m_wait.m_nLeftMs);
    Watch& watch = Watch::Instance();
    std::lock_guard<std::mutex> lock(watch.m_lock);
    m_deadline = deadline;
    m_bRanOut = false;
    m_bAborted = false;
    m_nQueued = 0;
    if (ioctl(m_nWatchFd, SIOCOUTQ, &m_nQueued) != 0)
        m_nQueued = 0;
    m_nQueuedMark = m_nQueued;
    WaitUntilDeadline(start, deadline);
    watch.Add(this);
}

ServerConnection::Ending ServerConnection::StopWaiting()
{
    Watch& watch = Watch::Instance();
    std::lock_guard<std::mutex> lock(watch.m_lock);
    watch.Remove(this);
    if (m_bAborted)
        return Ending::kAborted;
    if (m_bRanOut)
        return Ending::kRanOut;
    return Clock::now() >= m_deadline ? Ending::kPastDeadline : Ending::kInTime;
}

bool ServerConnection::CheckLocked(Clock::time_point now)
{
    if (m_bConnecting) {
        // The library reads the flag between its steps of a tenth of a
        // second.
        if (m_wait.m_pAbort && m_wait.m_pAbort->load())
            std::atomic_ref<int>(m_nCancel).store(1);
        return true;
    }
    if (m_bRanOut || m_bAborted)
        return false;
    if (m_wait.m_pAbort && m_wait.m_pAbort->load())
        m_bAborted = true;
    else if (m_wait.m_bSilence && Drained())
        m_deadline = now + std::chrono::milliseconds(m_wait.m_nLeftMs);
    if (!m_bAborted && now < m_deadline)
        return true;
    m_bRanOut = !m_bAborted;
    // The call in progress sees the connection end, whatever it waits on.
    if (m_nWatchFd >= 0)
        ::shutdown(m_nWatchFd, SHUT_RDWR);
    return false;
}

void ServerConnection::WaitUntilDeadline(Clock::time_point now, Clock::time_point deadline)
{
    const double left = std::chrono::duration<double>(deadline - now).count();
    httpSetTimeout(m_pHttp, std::max(left, kMinWaitSeconds), &ServerConnection::OnTimeout, this);
}

bool ServerConnection::Drained()
{
    int queued = 0;
    if (ioctl(m_nWatchFd, SIOCOUTQ, &queued) != 0)
        return false;
    // More written since: the steps count from there.
    if (queued > m_nQueued)
        m_nQueuedMark = queued;
    m_nQueued = queued;
    if (m_nQueuedMark - queued < kProgressBytes && !(queued == 0 && m_nQueuedMark > 0))
        return false;
    m_nQueuedMark = queued;
    return true;
}

bool ServerConnection::Broken() const
{
    if (httpGetStatus(m_pHttp) == HTTP_STATUS_ERROR)
        return true;
    switch (httpError(m_pHttp)) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ESHUTDOWN:
        return true;
    default:
        break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (m_nWatchFd >= 0 && ::getsockopt(m_nWatchFd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0)
        return true;
    pollfd p{m_nWatchFd, POLLIN, 0};
    return m_nWatchFd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

void ServerConnection::Charge(Clock::time_point start)
{
    if (m_wait.m_bSilence)
        return;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    m_wait.m_nLeftMs = took >= m_wait.m_nLeftMs ? 0 : m_wait.m_nLeftMs - static_cast<int>(took);
}

int ServerConnection::OnTimeout(http_t*, void* self)
{
    ServerConnection* connection = static_cast<ServerConnection*>(self);
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(Watch::Instance().m_lock);
    if (!connection->CheckLocked(now))
        return 0;
    connection->WaitUntilDeadline(now, connection->m_deadline);
    return 1;  // wait on
}

}  // namespace platform
