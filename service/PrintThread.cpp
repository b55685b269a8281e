#include "service/PrintThread.h"

#include "label/Encoding.h"
#include "label/JsonWrite.h"
#include "service/Log.h"
#include "service/PrintParams.h"
#include "service/Socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime: its allocator does not answer malloc_trim.
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<PrintCommandExecutor> g_pfnExecutor{nullptr};

// A command received on its data channel and not yet executed.
struct ReceivedCommand {
    int m_nSocket = -1;
    std::string m_strCommand;
    Clock::time_point m_start;  // when its job began
};

// The jobs waiting for a print thread, and the threads that take them.
// Never destroyed: the threads are not joined and wait on it at exit.
struct PrintJobQueue {
    std::mutex m_cs;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<PrintJob>> m_jobs;
    std::size_t m_nWaitingBytes = 0;  // what the waiting jobs hold
    int m_nThreads = 0;
    int m_nIdle = 0;
    int m_nBusy = 0;  // jobs taken and not yet done
    // Commands that threads took (a job's, or one parked for them) and that
    // are neither listed among the commands being printed (PrintProgress)
    // nor done: being received, or not yet at their page loop.
    int m_nTaken = 0;
    // A port has an entry while a thread prints on it: the commands parked
    // for that thread, in the order they came.
    std::map<const CPrintParams*, std::deque<ReceivedCommand>> m_parked;
    std::size_t m_nParked = 0;
    std::size_t m_nParkedBytes = 0;
};
PrintJobQueue& g_PrintJobs = *new PrintJobQueue;

// Whether this thread's command counts in m_nTaken.
thread_local bool t_bCommandTaken = false;

// Under g_PrintJobs.m_cs: this thread takes a command, or its command is
// listed, parked or done.
void TakeCommandLocked()
{
    ++g_PrintJobs.m_nTaken;
    t_bCommandTaken = true;
}
void PutCommandLocked()
{
    if (t_bCommandTaken)
        --g_PrintJobs.m_nTaken;
    t_bCommandTaken = false;
}

std::size_t JobBytes(const PrintJob* job)
{
    return sizeof(PrintJob) + (job ? job->m_strServerIp.size() + job->m_strToken.size() : 0);
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool Execute(const std::string& command, PrintResult& result)
{
    const PrintCommandExecutor executor = g_pfnExecutor.load();
    return executor ? executor(command, result) : ExecutePrintCommand(command, result);
}

// A large command leaves its memory in the allocator's free lists; hand it
// back to the system once the job is done.
void ReleaseFreeMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#else
    malloc_trim(0);
#endif
}

void PrintThreadMain()
{
    std::unique_lock<std::mutex> lock(g_PrintJobs.m_cs);
    for (;;) {
        ++g_PrintJobs.m_nIdle;
        // A stopping service takes no more jobs: they stay in the record.
        g_PrintJobs.m_wake.wait(lock, [] { return !g_PrintJobs.m_jobs.empty() && !g_bPrintStopping; });
        --g_PrintJobs.m_nIdle;
        std::unique_ptr<PrintJob> job = std::move(g_PrintJobs.m_jobs.front());
        g_PrintJobs.m_jobs.pop_front();
        g_PrintJobs.m_nWaitingBytes -= JobBytes(job.get());
        ++g_PrintJobs.m_nBusy;
        TakeCommandLocked();
        lock.unlock();
        // An exception leaving a thread would end the whole service.
        try {
            PrintThreadProc(std::move(job));
        } catch (...) {
        }
        lock.lock();
        PutCommandLocked();
        --g_PrintJobs.m_nBusy;
    }
}

}  // namespace

void SetPrintCommandExecutor(PrintCommandExecutor executor)
{
    g_pfnExecutor = executor;
}

int RunningPrintThreads()
{
    std::lock_guard<std::mutex> lock(g_PrintJobs.m_cs);
    return g_PrintJobs.m_nBusy + static_cast<int>(g_PrintJobs.m_jobs.size() + g_PrintJobs.m_nParked);
}

namespace {

// The commands being printed, and those a stop cut short, for the stop
// record. Never destroyed: print threads may still print at exit.
struct PrintingCommands {
    std::mutex m_cs;
    std::vector<PrintProgress*> m_commands;
    std::vector<PrintProgress::Tally> m_stopped;
};
PrintingCommands& g_Printing = *new PrintingCommands;

}  // namespace

std::atomic<bool> g_bPrintStopping{false};
std::atomic<int> g_nStopGraceMs{kStopGraceMs};

PrintProgress::PrintProgress(std::string printer, std::wstring id, std::size_t pages)
{
    m_tally.m_strPrinter = std::move(printer);
    m_tally.m_strId = std::move(id);
    m_tally.m_nPages = pages;
    // From taken to listed at once, for the stop record.
    std::scoped_lock lock(g_Printing.m_cs, g_PrintJobs.m_cs);
    g_Printing.m_commands.push_back(this);
    PutCommandLocked();
}

PrintProgress::~PrintProgress()
{
    std::lock_guard<std::mutex> lock(g_Printing.m_cs);
    std::erase(g_Printing.m_commands, this);
    if (m_tally.m_nStopped > 0)
        g_Printing.m_stopped.push_back(std::move(m_tally));
}

void PrintProgress::PagePrinted()
{
    std::lock_guard<std::mutex> lock(g_Printing.m_cs);
    ++m_tally.m_nPrinted;
}

void PrintProgress::PageStopped()
{
    std::lock_guard<std::mutex> lock(g_Printing.m_cs);
    ++m_tally.m_nStopped;
}

void LogUnfinishedPrints()
{
    // One look at both, so that no command is counted twice or missed.
    std::vector<PrintProgress::Tally> unfinished;
    std::size_t waiting = 0;
    {
        std::scoped_lock lock(g_Printing.m_cs, g_PrintJobs.m_cs);
        unfinished = std::move(g_Printing.m_stopped);
        g_Printing.m_stopped.clear();
        for (const PrintProgress* command : g_Printing.m_commands)
            unfinished.push_back(command->m_tally);
        waiting = g_PrintJobs.m_jobs.size() + g_PrintJobs.m_nParked + static_cast<std::size_t>(g_PrintJobs.m_nTaken);
    }
    for (const PrintProgress::Tally& command : unfinished)
        WriteLogFormatAlways(
            L"服务停止时打印机 %s 的打印指令(id=%s)未完成：共%I64d页，已打印%I64d页，其余%I64d页未打印\r\n",
            LogSafeText(Utf8ToWide(command.m_strPrinter)).c_str(), LogSafeText(command.m_strId).c_str(),
            static_cast<long long>(command.m_nPages), static_cast<long long>(command.m_nPrinted),
            static_cast<long long>(command.m_nPages - command.m_nPrinted));
    if (waiting > 0)
        WriteLogFormatAlways(L"服务停止时还有%I64d个打印任务在排队，未打印\r\n", static_cast<long long>(waiting));
}

namespace {

// Waits until no thread holds a job (receiving its command, executing or
// answering it, or its port's parked ones) and none is parked, or the time
// is up; whether none is left.
bool WaitForCommands(int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(g_PrintJobs.m_cs);
            if (g_PrintJobs.m_nBusy == 0 && g_PrintJobs.m_nParked == 0)
                return true;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

void StopPrinting()
{
    g_bPrintStopping = true;
    // The pause after a page ends: the next page does not start anyway.
    for (const auto& [name, port] : g_PrintParamsMap.m_map)
        port->m_hEvent.Set();
    if (WaitForCommands(g_nStopGraceMs.load()))
        return;
    g_bPrintAborted = true;
    WaitForCommands(kStopEndWaitMs);
}

bool StartPrintThread(std::unique_ptr<PrintJob> job)
{
    const std::size_t bytes = JobBytes(job.get());
    std::lock_guard<std::mutex> lock(g_PrintJobs.m_cs);
    if (g_PrintJobs.m_jobs.size() >= kMaxWaitingPrintJobs
        || g_PrintJobs.m_nWaitingBytes + bytes > kMaxWaitingPrintJobBytes) {
        WriteLog(0, L"打印失败: 等待打印的任务过多\r\n");
        return false;
    }
    if (g_PrintJobs.m_nIdle <= static_cast<int>(g_PrintJobs.m_jobs.size())
        && g_PrintJobs.m_nThreads < kPrintThreads && !g_bPrintStopping) {
        try {
            std::thread(PrintThreadMain).detach();
            ++g_PrintJobs.m_nThreads;
        } catch (const std::system_error&) {
            // The threads that run already take the job in turn.
            if (g_PrintJobs.m_nThreads == 0) {
                WriteLog(0, L"打印失败: 创建打印线程失败\r\n");
                return false;
            }
        }
    }
    g_PrintJobs.m_jobs.push_back(std::move(job));
    g_PrintJobs.m_nWaitingBytes += bytes;
    g_PrintJobs.m_wake.notify_one();
    return true;
}

namespace {

// Connects the job's data channel, sends the token and receives the command;
// false (channel closed, failure logged) when any of that fails.
bool ReceiveCommand(std::unique_ptr<PrintJob> job, ReceivedCommand& received)
{
    if (!job)
        return false;
    received.m_start = Clock::now();
    WriteLog(0, L"打印线程已启动\r\n");

    int socket = ConnectTcp(job->m_strServerIp, job->m_nPort);
    if (socket == kSocketNotCreated) {
        WriteLog(0, L"打印失败: 创建Socket失败\r\n");
        return false;
    }
    if (socket < 0) {
        WriteLog(0, L"打印失败: 连接服务器失败\r\n");
        return false;
    }

    // One deadline for the token and the command.
    const Clock::time_point exchange = Clock::now();
    const int deadlineMs = g_nChannelDeadlineMs.load();
    Json::Value token(Json::objectValue);
    token["token"] = job->m_strToken;
    const std::string tokenText = vantik::StyledJson(token);
    // The string's own terminator is the message's NUL.
    if (!SendAll(socket, tokenText.c_str(), static_cast<std::ptrdiff_t>(tokenText.size()) + 1, deadlineMs)) {
        CloseSocket(socket);
        WriteLog(0, L"打印失败: 发送通道令牌失败\r\n");
        return false;
    }

    std::string& command = received.m_strCommand;
    if (!ReceiveUntilNul(socket, command, kChannelIdleTimeoutMs, kMaxCommandBytes,
                         deadlineMs - static_cast<int>(MillisecondsSince(exchange)))) {
        CloseSocket(socket);
        WriteLog(0, L"打印失败: 接收数据包失败\r\n");
        return false;
    }
    WriteLogFormat(0, L"打印数据接收完成，共%d字节。开始执行打印...\r\n",
                   static_cast<int>(command.size()));
    received.m_nSocket = socket;
    return true;
}

// Executes the command and answers on its channel, which it closes; 1 when
// the reply was sent.
unsigned int RunCommand(ReceivedCommand& received)
{
    int& socket = received.m_nSocket;
    PrintResult result;
    bool bExecuted = false;
    try {
        bExecuted = Execute(received.m_strCommand, result);
    } catch (const std::exception& error) {
        // Nothing that goes wrong with one command may end the service.
        bExecuted = false;
        result.m_strMsg = Utf8ToWide(error.what());
        result.m_bReply = false;
    } catch (...) {
        bExecuted = false;
        result.m_strMsg.clear();
        result.m_bReply = false;
    }
    // The command's text may be large: it is not needed for the reply.
    received.m_strCommand = std::string();
    {
        std::lock_guard<std::mutex> lock(g_PrintJobs.m_cs);
        PutCommandLocked();
    }
    try {
        if (!bExecuted) {
            WriteLogFormat(0, L"打印失败: %s\r\n耗时%I64d毫秒\r\n", LogSafeText(result.m_strMsg).c_str(),
                           MillisecondsSince(received.m_start));
            if (!result.m_bReply) {
                CloseSocket(socket);
                return 0;
            }
        } else {
            WriteLogFormat(0, L"打印完成: %s\r\n耗时%I64d毫秒\r\n", result.m_strMsg.c_str(),
                           MillisecondsSince(received.m_start));
        }
        const std::string reply = BuildReply(result);
        // A stopping service waits for the reply only a moment.
        const bool bSent = SendAll(socket, reply.c_str(), static_cast<std::ptrdiff_t>(reply.size()) + 1,
                                   g_bPrintStopping ? kStopReplyMs : -1);
        if (!bSent)
            WriteLog(0, L"打印失败: 发送打印结果失败\r\n");
        CloseSocket(socket);
        return bSent ? 1 : 0;
    } catch (...) {
        // The thread goes on with the port's parked commands.
        CloseSocket(socket);
        return 0;
    }
}

// The port a command's "printer" names, only to choose where the command
// waits: whether the command is sound is for its execution to say.
const CPrintParams* PortOfCommand(const std::string& command, std::string& printer)
{
    JsonOutline outline{"printer"};
    if (!OutlineJsonText(command, outline) || !ReadOutlineString(outline, "printer", printer))
        return nullptr;
    return g_PrintParamsMap.Find(printer);
}

// Runs the command, or parks it when another thread prints on its port; the
// thread that runs a command for a port then runs the commands parked for it
// until none is left. With no room left to park, the command is dropped.
unsigned int RunOrPark(ReceivedCommand received)
{
    std::string printer;
    const CPrintParams* port = PortOfCommand(received.m_strCommand, printer);
    if (port) {
        std::unique_lock<std::mutex> lock(g_PrintJobs.m_cs);
        const auto [served, bFirst] = g_PrintJobs.m_parked.try_emplace(port);
        const std::size_t bytes = received.m_strCommand.size();
        if (!bFirst) {
            if (g_PrintJobs.m_nParked < g_nMaxParkedCommands.load()
                && g_PrintJobs.m_nParkedBytes + bytes <= kMaxParkedCommandBytes) {
                served->second.push_back(std::move(received));
                ++g_PrintJobs.m_nParked;
                g_PrintJobs.m_nParkedBytes += bytes;
                PutCommandLocked();
                return 0;
            }
            PutCommandLocked();
            lock.unlock();
            CloseSocket(received.m_nSocket);
            WriteLogFormat(0, L"打印失败: 等待打印机 %s 的打印指令过多\r\n", Utf8ToWide(printer).c_str());
            return 0;
        }
    }
    const unsigned int sent = RunCommand(received);
    while (port) {
        ReceivedCommand next;
        {
            std::lock_guard<std::mutex> lock(g_PrintJobs.m_cs);
            const auto served = g_PrintJobs.m_parked.find(port);
            if (served->second.empty()) {
                g_PrintJobs.m_parked.erase(served);
                break;
            }
            next = std::move(served->second.front());
            served->second.pop_front();
            --g_PrintJobs.m_nParked;
            g_PrintJobs.m_nParkedBytes -= next.m_strCommand.size();
            // Counted at once, so that the stop record never sees it
            // neither parked nor taken.
            TakeCommandLocked();
        }
        RunCommand(next);
        ReleaseFreeMemory();
    }
    return sent;
}

}  // namespace

// Blocks from this size are mapped apart and unmapped when freed; an arena
// hands back what is free at its top past the second.
constexpr int kMmapThresholdBytes = 1 << 20;
constexpr int kTrimThresholdBytes = 2 << 20;

// Once a large mapped block is freed, glibc raises both thresholds (up to 32
// and 64 MB) and keeps what is free at the top of a print thread's arena up
// to the second; malloc_trim hands back the free blocks of every arena, but
// the top of the main one only. A command's pages would stay resident in each
// print thread's arena: fixed thresholds keep them from rising.
void FixAllocatorThresholds()
{
#if !defined(__SANITIZE_ADDRESS__)
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
}

std::atomic<int> g_nChannelDeadlineMs{kChannelDeadlineMs};
std::atomic<std::size_t> g_nMaxParkedCommands{kMaxParkedCommands};

unsigned int PrintThreadProc(std::unique_ptr<PrintJob> job)
{
    ReceivedCommand received;
    const unsigned int sent = ReceiveCommand(std::move(job), received) ? RunOrPark(std::move(received)) : 0;
    ReleaseFreeMemory();
    return sent;
}

bool ReceiveUntilNul(int socket, std::string& out, int idleTimeoutMs, std::size_t maxBytes, int deadlineMs)
{
    char buffer[5120];
    std::size_t received = 0;
    const Clock::time_point begin = Clock::now();
    Clock::time_point lastChunk = begin;
    for (;;) {
        const long long left =
            std::min(idleTimeoutMs - MillisecondsSince(lastChunk), deadlineMs - MillisecondsSince(begin));
        if (left <= 0) {
            WriteLog(5, L"数据通道: 接收打印数据超时\r\n");
            return false;
        }
        pollfd pfd{socket, POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            WriteLog(5, L"数据通道: 等待时间通知出错\r\n");
            return false;
        }
        const ssize_t count = recv(socket, buffer, sizeof buffer, 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0) {
            WriteLog(5, L"数据通道: 获取完成端口结果出错\r\n");
            return false;
        }
        const char* nul = static_cast<const char*>(std::memchr(buffer, 0, static_cast<std::size_t>(count)));
        const std::size_t take = nul ? static_cast<std::size_t>(nul - buffer) : static_cast<std::size_t>(count);
        if (received + take > maxBytes) {
            WriteLog(5, L"数据通道: 打印数据过长\r\n");
            return false;
        }
        out.append(buffer, take);
        received += take;
        if (nul)
            return true;
        lastChunk = Clock::now();
    }
}

std::string BuildReply(const PrintResult& result)
{
    Json::Value reply(Json::objectValue);
    reply["ret"] = result.m_nRet;
    reply["msg"] = WideToUtf8(result.m_strMsg);
    reply["data"] = result.m_data;
    return vantik::StyledJson(reply);
}
