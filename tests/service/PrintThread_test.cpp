#include "service/PrintThread.h"

#include "service/DataService.h"
#include "service/Md5.h"
#include "service/PrintParams.h"
#include "support/ServiceLog.h"

#include <gtest/gtest.h>

#include "support/Base64.h"
#include "support/CloudCommand.h"
#include "support/LabelPackage.h"
#include "support/Loopback.h"
#include "support/MemoryUse.h"
#include "support/RefCloud.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// As the service's start-up does, before any thread exists.
const bool g_bAllocatorFixed = (FixAllocatorThresholds(), true);

TEST(PrintCommand, RejectsTheFirstMissingOrMistypedMember)
{
    // Every member valid; each case replaces one piece of it.
    const std::string base = R"("id":"L1","name":"n","printer":"LPT1","default":0,)"
                             R"("unique":1,"copies":2,"data":[],"label":"UEsDBA==")";
    struct Case {
        std::string m_strCommand;
        int m_nCode;
    };
    const Case cases[] = {
        {"", kCommandNotJson},
        {"not json", kCommandNotJson},
        {"[]", kCommandNotJson},
        {"\"text\"", kCommandNotJson},
        {"{" + base + "} trailing", kCommandNotJson},
        {std::string(2000, '[') + std::string(2000, ']'), kCommandNotJson},
        {"null", kCommandBadId},
        {"{}", kCommandBadId},
        {R"({"id":5,"name":1})", kCommandBadId},
        {R"({"id":"L","name":null})", kCommandBadName},
        {R"({"id":"L","name":"n","printer":["LPT1"]})", kCommandBadPrinter},
        {R"({"id":"L","name":"n","printer":"P","default":true})", kCommandBadDefault},
        {R"({"id":"L","name":"n","printer":"P","default":0,"unique":"1"})", kCommandBadUnique},
        {R"({"id":"L","name":"n","printer":"P","default":0,"unique":1,"copies":2.0})", kCommandBadCopies},
        {R"({"id":"L","name":"n","printer":"P","default":0,"unique":1,"copies":"2"})", kCommandBadCopies},
        {R"({"id":"L","name":"n","printer":"P","default":0,"unique":1,"copies":3000000000})",
         kCommandBadCopies},
        {R"({"id":"L","name":"n","printer":"P","default":0,"unique":1,"copies":1,"data":5})",
         kCommandBadData},
        {R"({"id":"L","name":"n","printer":"P","default":0,"unique":1,"copies":1,"data":null})",
         kCommandBadLabel},
        {R"({"id":"L","name":"n","printer":"P","default":0,"unique":1,"copies":1,"data":{},"label":1})",
         kCommandBadLabel},
        {"{" + base + "}", 0},
        {"{" + base + R"(,"copies":-2147483648,"data":null})", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_strCommand);
        PrintResult result;
        PrintCommand parsed;
        EXPECT_EQ(ValidatePrintCommand(c.m_strCommand, parsed, result), c.m_nCode == 0);
        EXPECT_EQ(result.m_nRet, c.m_nCode);
        const wchar_t* expected = c.m_nCode == kCommandNotJson ? L"打印失败: 数据包格式不正确"
                                  : c.m_nCode == kCommandBadCopies
                                      ? L"打印失败：copies不能为空或格式不正确！"
                                      : nullptr;
        if (expected) {
            EXPECT_EQ(result.m_strMsg, expected);
        }
    }
}

// One side of a connected pair; the test writes into the other.
struct SocketPair {
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds); }
    ~SocketPair()
    {
        close(m_fds[0]);
        if (m_fds[1] >= 0)
            close(m_fds[1]);
    }
    void Send(const std::string& bytes)
    {
        EXPECT_EQ(write(m_fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void ClosePeer()
    {
        close(m_fds[1]);
        m_fds[1] = -1;
    }
    int m_fds[2] = {-1, -1};
};

TEST(PrintThread, ReceivesUpToTheFirstNul)
{
    struct Case {
        const char* m_szName;
        std::vector<std::string> m_chunks;
        bool m_bClose;      // the peer closes after the chunks
        std::size_t m_nMax;
        bool m_bOk;
        std::string m_strOut;
        const wchar_t* m_szLogged;
    };
    const std::string big(12000, 'b');
    const Case cases[] = {
        {"bytes after the NUL are dropped", {std::string("abc\0def", 7)}, false, 100, true, "abc", nullptr},
        {"assembled across chunks", {big, "tail", std::string("\0x", 2)}, false, 20000, true, big + "tail", nullptr},
        {"empty message", {std::string(1, '\0')}, false, 100, true, "", nullptr},
        {"exactly the limit", {std::string(8, 'a') + std::string(1, '\0')}, false, 8, true, "aaaaaaaa", nullptr},
        {"beyond the limit", {std::string(9, 'a') + std::string(1, '\0')}, false, 8, false, "",
         L"数据通道: 打印数据过长\r\n"},
        {"peer closes before the NUL", {"abc"}, true, 100, false, "abc",
         L"数据通道: 获取完成端口结果出错\r\n"},
        {"nothing arrives", {}, false, 100, false, "", L"数据通道: 接收打印数据超时\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        testsupport::TakeLogEntries();
        SocketPair pair;
        // Chunks go out from another thread, since a chunk may exceed the socket buffer.
        std::thread writer([&] {
            for (const std::string& chunk : c.m_chunks)
                pair.Send(chunk);
            if (c.m_bClose)
                pair.ClosePeer();
        });
        std::string out;
        const bool bOk = ReceiveUntilNul(pair.m_fds[0], out, 200, c.m_nMax);
        writer.join();
        EXPECT_EQ(bOk, c.m_bOk);
        if (c.m_bOk || c.m_bClose) {
            EXPECT_EQ(out, c.m_strOut);
        }
        if (c.m_szLogged) {
            const std::vector<std::wstring> logged = testsupport::TakeLogEntries();
            EXPECT_EQ(std::count(logged.begin(), logged.end(), c.m_szLogged), 1);
        }
    }
}

TEST(PrintThread, ReceiveHasAnOverallDeadline)
{
    // A byte every 50 ms never lets the idle time-out pass.
    SocketPair pair;
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            pair.Send("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::string out;
    EXPECT_FALSE(ReceiveUntilNul(pair.m_fds[0], out, 200, 1000, 500));
    stop = true;
    trickle.join();
    EXPECT_FALSE(out.empty());
    EXPECT_LT(out.size(), 30u);
}

// A data channel of our own on loopback: takes the token, sends one command
// (delayMs after the token) and keeps what comes back.
class FakeChannel {
public:
    explicit FakeChannel(std::string command, int delayMs = 0) : m_command(std::move(command)), m_nDelayMs(delayMs)
    {
        m_nListen = testsupport::ListenLoopback(m_nPort, 1);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakeChannel()
    {
        m_thread.join();
        close(m_nListen);
    }
    // What came after the command, once the service closed the channel.
    std::string Reply()
    {
        m_thread.join();
        m_thread = std::thread([] {});
        return m_reply;
    }
    PrintJob Job() const { return {m_nPort, "127.0.0.1", "t"}; }
    // Waits up to 20 s for the token: a print thread has taken the job.
    bool TokenCame() const
    {
        for (int i = 0; i < 2000 && !m_bToken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_bToken;
    }

private:
    void Serve()
    {
        pollfd pfd{m_nListen, POLLIN, 0};
        if (poll(&pfd, 1, 20000) <= 0)
            return;
        const int channel = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        std::string token;
        ReceiveUntilNul(channel, token, 20000);
        m_bToken = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_nDelayMs));
        // The command and its NUL apart: a copy of a large command here would
        // be counted against the service.
        send(channel, m_command.data(), m_command.size(), MSG_NOSIGNAL);
        send(channel, "", 1, MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t n; (n = recv(channel, buffer, sizeof buffer, 0)) > 0;)
            m_reply.append(buffer, static_cast<std::size_t>(n));
        close(channel);
    }

    std::string m_command;
    const int m_nDelayMs;
    std::atomic<bool> m_bToken{false};
    std::string m_reply;
    int m_nListen = -1;
    uint16_t m_nPort = 0;
    std::thread m_thread;
};

TEST(PrintThread, JobGivesItsMemoryBack)
{
    // Ten megabytes of a template that is no zip archive: refused once it is decoded.
    const std::string command = R"({"id":"L1","name":"n","printer":"LPT1","default":0,"unique":0,"copies":1,)"
                                R"("data":[],"label":")" + std::string(10u << 20, 'A') + "\"}";
    // A print thread takes its memory from an arena of its own.
    const struct {
        const char* m_szName;
        int m_nJobs;
        bool m_bPrintThreads;
    } cases[] = {
        {"on the caller's thread", 1, false},
        {"on print threads, two at once", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szName);
        std::vector<std::unique_ptr<FakeChannel>> channels;
        for (int i = 0; i < c.m_nJobs; ++i)
            channels.push_back(std::make_unique<FakeChannel>(command));
        const testsupport::MemoryUse usage = testsupport::MeasureMemory([&] {
            if (!c.m_bPrintThreads)
                return PrintThreadProc(std::make_unique<PrintJob>(channels[0]->Job())) == 0;
            for (const auto& channel : channels)
                if (!StartPrintThread(std::make_unique<PrintJob>(channel->Job())))
                    return false;
            for (const auto& channel : channels)
                channel->Reply();
            for (int i = 0; i < 2000 && RunningPrintThreads() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return RunningPrintThreads() == 0;
        });
        EXPECT_TRUE(usage.m_bOk);
        EXPECT_GT(usage.m_nPeak, command.size());
        EXPECT_LT(usage.m_nKept, command.size() / 2);
    }
}

// Pages of a megabyte each, uploaded to the reference cloud and printed on a
// port that cannot be opened: what a print thread's pages took is handed back.
TEST(PrintThread, PagesGiveTheirMemoryBack)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps no arenas (below): small pages take the
    // same road without parsing megabytes at its pace.
    constexpr std::size_t kPadBytes = 64u << 10;
#else
    constexpr std::size_t kPadBytes = 1u << 20;
#endif
    testsupport::RefCloud cloud({"--account", "acme:secret"});
    ASSERT_TRUE(cloud.Started());
    ASSERT_EQ(cloud.Login("acme", "secret", "USB9"), 0);
    Json::Value order(Json::objectValue), job;
    order["printer"] = "USB9";
    order["label_base64"] = "UEsDBA==";
    order["id"] = "L1";
    ASSERT_EQ(cloud.Submit(order, job), 200);
    vantik::DataService::Init(L"127.0.0.1", cloud.HttpPort(), "acme", Md5("secret").HexDigest());
    g_PrintParamsMap.Add(L"USB9", std::make_unique<CParamUSB>(L"/nonexistent/velmora/lp9"));
    const std::string label = testsupport::Base64Encode(testsupport::LabelPackage(
        R"({"version": 1, "paper": {"width": 5000, "height": 3000, "dpi": 203, "language": "ZPL", "elements": [)"
        R"({"type": 7, "x": 200, "y": 200, "width": 3000, "height": 800, "fontSize": 500, "autoSize": false,)"
        R"( "text": "T", "dataSource": "v"}]}})"));
    std::string records;
    for (int i = 0; i < 8; ++i)
        records += std::string(i ? "," : "") + R"({"v":")" + std::to_string(i) + R"(","pad":")" +
                   std::string(kPadBytes, 'p') + "\"}";
    const std::string command = R"({"id":"L1","name":"n","printer":"USB9","default":0,"unique":0,"copies":1,)"
                                R"("interval":0,"data":[)" + records + R"(],"label":")" + label + "\"}";
    FakeChannel channel(command);
    const testsupport::MemoryUse usage = testsupport::MeasureMemory([&] {
        if (!StartPrintThread(std::make_unique<PrintJob>(channel.Job())))
            return false;
        // The log is written out and freed meanwhile, as the service does.
        for (int i = 0; i < 2000 && RunningPrintThreads() > 0; ++i) {
            testsupport::TakeLogEntries();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        testsupport::TakeLogEntries();
        const std::string reply = channel.Reply();
        return reply.find("\"msg\" : \"共打印8条记录，成功0，失败8\"") != std::string::npos;
    });
    EXPECT_TRUE(usage.m_bOk);
    EXPECT_GT(usage.m_nPeak, command.size());
#if !defined(__SANITIZE_ADDRESS__)
    // The system allocator's arenas are the question; the sanitizer's
    // allocator and its shadow keep pages of their own.
    EXPECT_LT(usage.m_nKept, command.size() / 2);
#endif
}

TEST(PrintThread, CommandTooLargeToPrintIsAnsweredWithItsReason)
{
    PrintResult result;
    result.m_nRet = kCommandBadPages;
    result.m_strMsg = L"打印失败：打印数据超过10000页！";
    result.m_data = Json::Value(Json::arrayValue);
    result.m_bReply = true;
    static PrintResult s_result;
    s_result = result;
    SetPrintCommandExecutor([](const std::string&, PrintResult& out) {
        out = s_result;
        return false;
    });
    FakeChannel channel("{}");
    EXPECT_EQ(PrintThreadProc(std::make_unique<PrintJob>(channel.Job())), 1u);
    SetPrintCommandExecutor(nullptr);
    EXPECT_EQ(channel.Reply(), BuildReply(result) + std::string(1, '\0'));
}

TEST(PrintThread, WaitingJobsAreBoundedInBytes)
{
    // A data channel that takes connections and never answers keeps every
    // print thread busy, so the later jobs wait.
    uint16_t port = 0;
    const int silent = testsupport::ListenLoopback(port, 64);
    ASSERT_GE(silent, 0);

    // Few jobs, each with a token a notification may carry: the count alone
    // would let them all wait.
    const std::size_t tokenBytes = kMaxWaitingPrintJobBytes / 16;
    int accepted = 0;
    for (int i = 0; i < 40; ++i)
        accepted += StartPrintThread(std::make_unique<PrintJob>(
            PrintJob{port, "127.0.0.1", std::string(tokenBytes, 't')}));
    EXPECT_GT(accepted, kPrintThreads);
    EXPECT_LE(accepted, kPrintThreads + 16);
    const std::vector<std::wstring> log = testsupport::TakeLogEntries();
    EXPECT_NE(std::count(log.begin(), log.end(), L"打印失败: 等待打印的任务过多\r\n"), 0);

    // Refused connections end the jobs that are left.
    close(silent);
    for (int i = 0; i < 2000 && RunningPrintThreads() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(RunningPrintThreads(), 0);
}

// Commands for LPT1 keep their thread until the test frees the port, as a
// printer that stalls would; commands for other ports print at once.
struct StalledPort {
    std::mutex m_cs;
    std::condition_variable m_freed;
    bool m_bStalled = true;
    int m_nRunning = 0;  // commands for LPT1 executing now
    int m_nMostRunning = 0;
    int m_nExecuted = 0;

    void Stall()
    {
        std::lock_guard<std::mutex> lock(m_cs);
        m_bStalled = true;
        m_nRunning = m_nMostRunning = m_nExecuted = 0;
    }
    void Free()
    {
        {
            std::lock_guard<std::mutex> lock(m_cs);
            m_bStalled = false;
        }
        m_freed.notify_all();
    }
};
StalledPort g_stalled;

bool StallOnLpt1(const std::string& command, PrintResult& result)
{
    std::unique_lock<std::mutex> lock(g_stalled.m_cs);
    if (command.find("\"LPT1\"") != std::string::npos) {
        g_stalled.m_nMostRunning = std::max(g_stalled.m_nMostRunning, ++g_stalled.m_nRunning);
        g_stalled.m_freed.wait(lock, [] { return !g_stalled.m_bStalled; });
        --g_stalled.m_nRunning;
    }
    ++g_stalled.m_nExecuted;
    result.m_strMsg = L"共打印8条记录，成功0，失败8";
    result.m_data = Json::Value(Json::arrayValue);
    return true;
}

TEST(PrintThread, StalledPortLeavesOtherPortsPrinting)
{
    g_PrintParamsMap.Add(L"LPT1", std::make_unique<CParamLPT>(L"LPT1"));
    g_PrintParamsMap.Add(L"LPT2", std::make_unique<CParamLPT>(L"LPT2"));
    g_stalled.Stall();
    SetPrintCommandExecutor(StallOnLpt1);
    // More commands for the stalled port than there are print threads, then
    // one for another port.
    std::vector<std::unique_ptr<FakeChannel>> stalled;
    for (int i = 0; i < 2 * kPrintThreads; ++i)
        stalled.push_back(std::make_unique<FakeChannel>(R"({"printer":"LPT1","id":")" + std::to_string(i) + "\"}"));
    FakeChannel other(R"({"printer":"LPT2"})");
    const int before = testsupport::ThreadCount();
    for (const auto& channel : stalled)
        ASSERT_TRUE(StartPrintThread(std::make_unique<PrintJob>(channel->Job())));
    ASSERT_TRUE(StartPrintThread(std::make_unique<PrintJob>(other.Job())));

    EXPECT_NE(other.Reply(), "");
    EXPECT_LE(testsupport::ThreadCount(), before + kPrintThreads);
    {
        std::lock_guard<std::mutex> lock(g_stalled.m_cs);
        EXPECT_EQ(g_stalled.m_nExecuted, 1);
    }
    g_stalled.Free();
    for (const auto& channel : stalled)
        EXPECT_NE(channel->Reply(), "");
    for (int i = 0; i < 2000 && RunningPrintThreads() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(RunningPrintThreads(), 0);
    SetPrintCommandExecutor(nullptr);
    // One after another on their port.
    EXPECT_EQ(g_stalled.m_nMostRunning, 1);
    EXPECT_EQ(g_stalled.m_nExecuted, 2 * kPrintThreads + 1);
}

// Past the parking limit a command for a busy port is dropped: none waits on
// a thread of its own, so its port's commands keep their order and the
// other ports keep the threads.
TEST(PrintThread, CommandsPastTheParkingLimitAreDropped)
{
    g_PrintParamsMap.Add(L"LPT1", std::make_unique<CParamLPT>(L"LPT1"));
    g_PrintParamsMap.Add(L"LPT2", std::make_unique<CParamLPT>(L"LPT2"));
    g_stalled.Stall();
    SetPrintCommandExecutor(StallOnLpt1);
    g_nMaxParkedCommands = 4;
    // One printing, four parked and three more for the stalled port.
    std::vector<std::unique_ptr<FakeChannel>> stalled;
    for (int i = 0; i < 8; ++i)
        stalled.push_back(std::make_unique<FakeChannel>(R"({"printer":"LPT1","id":")" + std::to_string(i) + "\"}"));
    const int before = testsupport::ThreadCount();
    testsupport::TakeLogEntries();
    for (const auto& channel : stalled)
        ASSERT_TRUE(StartPrintThread(std::make_unique<PrintJob>(channel->Job())));
    const std::wstring dropped = L"打印失败: 等待打印机 LPT1 的打印指令过多\r\n";
    std::vector<std::wstring> log;
    for (int i = 0; i < 2000 && std::count(log.begin(), log.end(), dropped) < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (std::wstring& entry : testsupport::TakeLogEntries())
            log.push_back(std::move(entry));
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), dropped), 3);
    FakeChannel other(R"({"printer":"LPT2"})");
    ASSERT_TRUE(StartPrintThread(std::make_unique<PrintJob>(other.Job())));
    EXPECT_NE(other.Reply(), "");
    EXPECT_LE(testsupport::ThreadCount(), before + kPrintThreads);

    g_stalled.Free();
    int replies = 0;
    for (const auto& channel : stalled)
        replies += channel->Reply().empty() ? 0 : 1;
    for (int i = 0; i < 2000 && RunningPrintThreads() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(RunningPrintThreads(), 0);
    SetPrintCommandExecutor(nullptr);
    g_nMaxParkedCommands = kMaxParkedCommands;
    EXPECT_EQ(replies, 5);
    EXPECT_EQ(g_stalled.m_nMostRunning, 1);
    EXPECT_EQ(g_stalled.m_nExecuted, 6);
}

TEST(PrintThread, ChannelDeadlineCoversTheTokenSentToASlowReader)
{
    // The peer takes the token a piece at a time, each well within the send
    // time-out, and would then send a command.
    uint16_t port = 0;
    const int listening = testsupport::ListenLoopback(port, 1);
    ASSERT_GE(listening, 0);
    std::atomic<bool> bDone{false};
    std::thread peer([&] {
        pollfd pfd{listening, POLLIN, 0};
        if (poll(&pfd, 1, 20000) <= 0)
            return;
        const int channel = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        char buffer[16384];
        for (ssize_t n; !bDone && (n = recv(channel, buffer, sizeof buffer, 0)) > 0;) {
            if (std::memchr(buffer, 0, static_cast<std::size_t>(n))) {
                send(channel, "{}", 3, MSG_NOSIGNAL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(channel);
    });
    static std::atomic<bool> s_bExecuted{false};
    SetPrintCommandExecutor([](const std::string&, PrintResult&) { return s_bExecuted = true; });
    testsupport::TakeLogEntries();
    g_nChannelDeadlineMs = 300;
    const unsigned int sent =
        PrintThreadProc(std::make_unique<PrintJob>(PrintJob{port, "127.0.0.1", std::string(16u << 20, 't')}));
    bDone = true;
    peer.join();
    close(listening);
    g_nChannelDeadlineMs = kChannelDeadlineMs;
    SetPrintCommandExecutor(nullptr);
    EXPECT_EQ(sent, 0u);
    EXPECT_FALSE(s_bExecuted);
    const std::vector<std::wstring> log = testsupport::TakeLogEntries();
    EXPECT_NE(std::find(log.begin(), log.end(), L"打印失败: 发送通道令牌失败\r\n"), log.end());
}

// A command a print thread is still receiving when the stop comes is
// counted by the stop: the record counts it as waiting while it is being
// received, and the stop waits for it, so that it is answered with every
// page not printed and recorded before the stop ends.
TEST(PrintThread, AStopCountsTheCommandsBeingReceived)
{
    g_PrintParamsMap.Add(L"LPT1", std::make_unique<CParamLPT>(L"LPT1"));
    FakeChannel late(testsupport::OneLineCommand("LPT1", 3), 1000);
    testsupport::TakeLogEntries();
    ASSERT_TRUE(StartPrintThread(std::make_unique<PrintJob>(late.Job())));
    ASSERT_TRUE(late.TokenCame());

    g_bPrintStopping = true;
    LogUnfinishedPrints();
    std::wstring log = testsupport::TakeLogText();
    EXPECT_NE(log.find(L"服务停止时还有1个打印任务在排队，未打印\r\n"), std::wstring::npos) << log;

    StopPrinting();
    LogUnfinishedPrints();
    log = testsupport::TakeLogText();
    EXPECT_NE(log.find(L"服务停止时打印机 LPT1 的打印指令(id=L1)未完成：共3页，已打印0页，其余3页未打印\r\n"),
              std::wstring::npos)
        << log;
    EXPECT_EQ(log.find(L"在排队"), std::wstring::npos) << log;
    const std::string reply = late.Reply();
    EXPECT_NE(reply.find("\"msg\" : \"共打印3条记录，成功0，失败3\""), std::string::npos) << reply;
    std::size_t stopped = 0;
    for (std::size_t at = 0; (at = reply.find("\"msg\" : \"服务停止，未打印\"", at)) != std::string::npos; ++at)
        ++stopped;
    EXPECT_EQ(stopped, 3u) << reply;

    g_bPrintStopping = false;
    g_bPrintAborted = false;
    for (const auto& [name, port] : g_PrintParamsMap.m_map)
        port->m_hEvent.Reset();
}

TEST(PrintThread, ReplyCarriesResultAndItems)
{
    PrintResult result;
    result.m_strMsg = L"共打印1条记录，成功1，失败0";
    result.m_data = Json::Value(Json::arrayValue);
    Json::Value& item = result.m_data.append(Json::Value(Json::objectValue));
    item["index"] = 0u;
    item["ret"] = 0;
    item["msg"] = "打印成功";
    EXPECT_EQ(BuildReply(result),
              "{\n"
              "   \"data\" : [\n"
              "      {\n"
              "         \"index\" : 0,\n"
              "         \"msg\" : \"打印成功\",\n"
              "         \"ret\" : 0\n"
              "      }\n"
              "   ],\n"
              "   \"msg\" : \"共打印1条记录，成功1，失败0\",\n"
              "   \"ret\" : 0\n"
              "}\n");
}

}  // namespace
