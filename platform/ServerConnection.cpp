#include "platform/ServerConnection.h"

namespace platform {

namespace {

// How often a waiting connection looks at the clock.
constexpr double kWaitStepSeconds = 0.1;

const char* NoPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

}  // namespace

ServerConnection::ServerConnection(ServerWait& wait, int& result) : m_wait(wait)
{
    if (m_wait.m_nLeftMs <= 0) {
        result = kJobNoAnswer;
        return;
    }
    // A server that wants a password is refused one: the library would ask
    // on the terminal, if there is one, and wait there for an answer. (The
    // local server's own credentials are still offered.)
    cupsSetPasswordCB2(NoPassword, nullptr);
    const Clock::time_point start = Clock::now();
    m_pHttp =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, m_wait.m_nLeftMs, nullptr);
    Charge(start);
    if (!m_pHttp) {
        result = m_wait.m_nLeftMs <= 0 ? kJobNoAnswer : kJobNoPrinter;
        return;
    }
    httpSetTimeout(m_pHttp, kWaitStepSeconds, &ServerConnection::OnTimeout, this);
    result = kJobOk;
}

ServerConnection::~ServerConnection()
{
    if (m_pHttp)
        httpClose(m_pHttp);
}

void ServerConnection::Charge(Clock::time_point start)
{
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    m_wait.m_nLeftMs = took >= m_wait.m_nLeftMs ? 0 : m_wait.m_nLeftMs - static_cast<int>(took);
}

int ServerConnection::OnTimeout(http_t*, void* self)
{
    ServerConnection* connection = static_cast<ServerConnection*>(self);
    if (Clock::now() < connection->m_deadline)
        return 1;  // wait on
    connection->m_bRanOut = true;
    return 0;
}

}  // namespace platform
