// A connection of our own to the print server in use (CUPS), for print jobs
// and the printer listing: every wait on it (connecting, sending, each
// answer) is bounded by a ServerWait and ends at the deadline of the call in
// progress, and no one is asked for a password. The library's default
// connection waits a minute for each answer, and a lookup that fails there
// asks again on it.
//
// The library checks a deadline only when a wait of its own runs out, and
// every byte the server sends starts that wait anew: a watch of ours cuts
// the connection at the deadline whatever arrives, so that a call ends then
// in wall time.
#pragma once

#include "platform/PrintJob.h"

#include <cups/cups.h>

#include <chrono>
#include <string>

namespace platform {

// Reasons of our own, where the server gave none (UTF-8, in the words of
// the service's log).
inline constexpr char kReasonUnreadable[] = "打印服务器的应答无法读取";
inline constexpr char kReasonNoJob[] = "打印服务器没有给出任务号";
inline constexpr char kReasonAnsweredEarly[] = "打印服务器在收到整个文档前就答复了";

// What one call on the server came to.
enum class Reply {
    kTaken,    // the server answered that it did what was asked
    kRefused,  // the server answered no (its reason is LastReason())
    kNone,     // no answer came that could be read
};

class ServerConnection {
public:
    // Connects to the print server in use within the wait left, and gives up
    // once the wait's abort is set (kJobAborted); Http() is null when that
    // failed, and result says why.
    ServerConnection(ServerWait& wait, int& result);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    http_t* Http() const { return m_pHttp; }
    // The wait left (or the silence a call may last).
    int WaitLeftMs() const { return m_wait.m_nLeftMs; }

    // One call within the wait: kJobOk when the server took it; failure when
    // it refused; kJobNoAnswer when the wait ran out first; kJobAborted when
    // the wait's abort was set; kJobConnectionLost when the connection broke
    // before an answer could be read; failure too when an answer came that
    // could not be read. A connection that broke or was cut is not used
    // again (the library would connect anew, outside the watch).
    template <class Call>
    int Run(int failure, Call&& call)
    {
        if (m_wait.m_pAbort && m_wait.m_pAbort->load())
            return kJobAborted;
        if (m_bBroken)
            return kJobConnectionLost;
        if (m_wait.m_nLeftMs <= 0)
            return kJobNoAnswer;
        const Clock::time_point start = Clock::now();
        StartWaiting(start);
        const Reply reply = call();
        const Ending ending = StopWaiting();
        Charge(start);
        if (ending == Ending::kAborted) {
            m_bBroken = true;
            return kJobAborted;
        }
        // A call cut short may still report what it found before, such as a
        // status left from an earlier call.
        if (ending == Ending::kRanOut) {
            m_bBroken = true;
            return kJobNoAnswer;
        }
        if (reply == Reply::kTaken)
            return kJobOk;
        // Some of the library's waits end at the timeout without asking
        // OnTimeout.
        if (ending == Ending::kPastDeadline) {
            m_bBroken = true;
            return kJobNoAnswer;
        }
        if (reply == Reply::kRefused)
            return failure;
        if (m_wait.m_nLeftMs <= 0)
            return kJobNoAnswer;
        if (Broken()) {
            m_bBroken = true;
            return kJobConnectionLost;
        }
        SetLastReason(kReasonUnreadable);
        return failure;
    }

    // The reason of the last refusal on this thread, as the server gave it.
    static const std::string& LastReason();
    static void SetLastReason(std::string reason);
    // The reason an answer gives: its status-message, or its status's name.
    static void SetLastReason(ipp_t* answer);

    // For the watch (ServerConnection.cpp), under its lock: whether the call
    // in progress may wait on; when not, the connection is cut.
    bool CheckLocked(std::chrono::steady_clock::time_point now);

private:
    using Clock = std::chrono::steady_clock;
    enum class Ending { kInTime, kPastDeadline, kRanOut, kAborted };

    // The call begins: the deadline is set and the watch looks on.
    void StartWaiting(Clock::time_point start);
    Ending StopWaiting();
    // The connection's timeout: the time left until the deadline. The
    // library waits that long on its own, without OnTimeout, for the rest of
    // an answer whose beginning has come (an answer's body, which a busy
    // server writes well after its header), so it is never a shorter step.
    void WaitUntilDeadline(Clock::time_point now, Clock::time_point deadline);
    // Takes what was waited since start out of the wait left, unless the
    // wait bounds silence.
    void Charge(Clock::time_point start);
    // Whether the server took a step of what lies in the socket's send
    // queue since the last step it took.
    bool Drained();
    // Whether the connection broke: reset, closed by the server or failed.
    bool Broken() const;
    static int OnTimeout(http_t*, void* self);

    ServerWait& m_wait;
    http_t* m_pHttp = nullptr;
    // The library's socket, held by a descriptor of our own that the watch
    // shuts down: the library's may be closed and its number reused.
    int m_nWatchFd = -1;
    bool m_bBroken = false;
    // Under the watch's lock while a call is in progress.
    Clock::time_point m_deadline;
    // While connecting: the library's cancel flag, which the watch sets
    // (and the library reads unguarded, as its interface has it).
    bool m_bConnecting = false;
    int m_nCancel = 0;
    bool m_bRanOut = false;
    bool m_bAborted = false;
    int m_nQueued = 0;      // bytes in the send queue at the last look
    int m_nQueuedMark = 0;  // and at the last step taken
};

}  // namespace platform
