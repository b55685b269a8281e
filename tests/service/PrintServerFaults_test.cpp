// Pages on a print server that the service does not control: reached
// through a proxy that loses the connection as a document ends or a job's
// request has gone, holds the server's answers, passes the bytes slowly or
// pauses inside each answer, and a queue at its job limit.
// What a page reports is what its queue got.
#include "service/PrintParams.h"

#include "label/Encoding.h"
#include "platform/PrinterList.h"

#include "service/PrintThread.h"
#include "support/CloudCommand.h"
#include "support/CupsProxy.h"
#include "support/CupsServer.h"
#include "support/Loopback.h"
#include "support/ServiceLog.h"
#include "support/TemplatePackage.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <json/writer.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using vantik::BTLContext;

namespace {

const char kLine[] = R"({"type": 1, "x1": 0, "y1": 0, "x2": 5000, "y2": 0, "thickness": 100})";

void Load(BTLContext& context)
{
    const std::vector<uint8_t> package = testsupport::MakeTemplatePackage(kLine);
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
}

// The wait on the print server lowered, so that a page gives up quickly,
// yet far above what a healthy server takes on a loaded machine.
class LoweredServerWait : public ::testing::Test {
protected:
    void SetUp() override { g_nPrintServerWaitMs = kWaitMs; }
    void TearDown() override
    {
        g_nPrintServerWaitMs = kPrintServerWaitMs;
        cupsSetServer(nullptr);
    }
    static constexpr int kWaitMs = 3000;
    // The reason of a page whose server said nothing for the wait.
    static std::wstring NoAnswer() { return L"打印服务器" + std::to_wstring(kWaitMs) + L"毫秒没有应答"; }
    // Whether a page gave up within its wait and a cancel's, with room to
    // spare.
    static bool WithinTheWaits(std::chrono::steady_clock::duration took)
    {
        return took < 3 * std::chrono::milliseconds(kWaitMs + platform::kCancelWaitMs);
    }
};

// The tests' server behind the proxy, with one queue, "Label".
class ProxiedServer : public LoweredServerWait {
protected:
    void SetUp() override
    {
        LoweredServerWait::SetUp();
        ASSERT_TRUE(m_server.Ok()) << m_server.Log();
        m_proxy = std::make_unique<testsupport::CupsProxy>(m_server.Socket());
        ASSERT_TRUE(m_proxy->Ok());
        cupsSetServer(m_proxy->Host().c_str());
    }
    void TearDown() override
    {
        m_proxy.reset();
        LoweredServerWait::TearDown();
    }

    testsupport::CupsServer m_server{{{"Label", true}}};
    std::unique_ptr<testsupport::CupsProxy> m_proxy;
};

// Commands for the proxied server's queue, in either way of printing, their
// pages uploaded to the reference cloud.
class ProxiedCommand : public ProxiedServer {
protected:
    void SetUp() override
    {
        ProxiedServer::SetUp();
        ASSERT_TRUE(m_commands.Ready("Label"));
        ASSERT_TRUE(testsupport::AddSystemPrinters({{L"Label", L"Label", 1}, {L"Label as pages", L"Label", 0}}));
    }

    testsupport::CommandCloud m_commands;
};

}  // namespace

// A document the server never confirmed is no printed page, in either way of
// printing: the page fails with the reason, the job left behind is
// cancelled, and the command's other pages fail at once.
TEST_F(ProxiedServer, ADocumentTheServerDidNotConfirmFailsThePageAndTheRest)
{
    const struct {
        uint32_t langSet;
        int code;
    } modes[] = {{1, kRawEndDocFailed}, {0, kPrinterStartFailed}};
    const std::wstring text = L"打印失败：" + NoAnswer();
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.langSet ? "printer language" : "bitmap pages");
        m_proxy->SetFault(testsupport::CupsProxy::Fault::kHoldAnswersAfterDocument);
        const int documents = m_proxy->Documents();
        CParamPrinter port(L"Label", mode.langSet, 0, 0);
        BTLContext context;
        Load(context);
        testsupport::TakeLogText();
        {
            const CPortCommand held(port);
            EXPECT_EQ(port.Print(&context, 0, 1, "{}", 2), mode.code);
            EXPECT_EQ(context.m_strLastError, text);
            for (int page = 1; page < 3; ++page) {
                EXPECT_NE(port.Print(&context, 0, 1, "{}", 2), 0);
                EXPECT_EQ(context.m_strLastError, text);
            }
        }
        EXPECT_EQ(m_proxy->Documents(), documents + 1);
        EXPECT_EQ(m_server.ActiveJobs("Label"), 0) << m_server.Log();
        const std::wstring log = testsupport::TakeLogText();
        EXPECT_NE(log.find(L"打印队列 Label 未接受文档：" + text.substr(5)), std::wstring::npos) << log;
    }
}

// Once a command cannot print (its queue left a document unanswered), none
// of its other pages is uploaded: the cloud records no print that does not
// happen, and each of them fails at once with the reason.
TEST_F(ProxiedCommand, ACommandThatCannotPrintUploadsNothingMore)
{
    for (const char* printer : {"Label", "Label as pages"}) {
        SCOPED_TRACE(printer);
        m_proxy->SetFault(testsupport::CupsProxy::Fault::kHoldAnswersAfterDocument);
        const std::size_t uploads = m_commands.Uploads();
        PrintResult result;
        ASSERT_TRUE(ExecutePrintCommand(testsupport::OneLineCommand(printer, 5), result));
        EXPECT_EQ(result.m_strMsg, L"共打印5条记录，成功0，失败5");
        ASSERT_EQ(result.m_data.size(), 5u);
        for (const Json::Value& item : result.m_data)
            EXPECT_EQ(item["msg"], WideToUtf8(L"打印失败：" + NoAnswer())) << item;
        EXPECT_EQ(m_commands.Uploads(), uploads + 1);
        EXPECT_EQ(m_server.ActiveJobs("Label"), 0) << m_server.Log();
    }
}

// A connection that breaks, whatever the step and however (closed or reset,
// while the document is written or while its answer is awaited): the page
// fails with that reason and its job is cancelled; the command's next page
// is tried afresh. No reason left from an earlier call ("successful-ok",
// "Success") stands in for it.
TEST_F(ProxiedServer, AConnectionLostAtAnyStepIsThePagesReason)
{
    const struct {
        const char* name;
        testsupport::CupsProxy::Fault fault;
        std::size_t resetAfter;
        std::size_t documentBytes;
        int code;
        const wchar_t* step;  // null: wherever the reset meets the request
    } cases[] = {
        {"closed as a job's request ends", testsupport::CupsProxy::Fault::kDropAtCreateJobEnd, 0, 1000,
         kRawStartDocFailed, L"不接受打印任务"},
        {"reset 60 bytes into the document's request", testsupport::CupsProxy::Fault::kResetInDocument, 60, 1000,
         0, nullptr},
        {"reset 1 MB into a 2.4 MB document", testsupport::CupsProxy::Fault::kResetInDocument, 1 << 20,
         2400 * 1024, 0, nullptr},
        {"closed as a small document ends", testsupport::CupsProxy::Fault::kDropAtDocumentEnd, 0, 1000,
         kRawEndDocFailed, L"未接受文档"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_proxy->SetFault(c.fault);
        m_proxy->SetResetAfter(c.resetAfter);
        const std::string bytes(c.documentBytes, 'Z');
        PrinterCommandQueue queue;
        std::wstring failure;
        testsupport::TakeLogText();
        const int result = WriteRawToPrinter(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), L"Label",
                                             queue, failure);
        if (c.step) {
            EXPECT_EQ(result, c.code);
        } else {
            EXPECT_TRUE(result == kRawStartPageFailed || result == kRawWriteFailed || result == kRawEndDocFailed)
                << result;
        }
        EXPECT_EQ(failure, L"打印失败：与打印服务器的连接中断");
        const std::wstring log = testsupport::TakeLogText();
        EXPECT_NE(log.find(L"：与打印服务器的连接中断\r\n"), std::wstring::npos) << log;
        if (c.step) {
            EXPECT_NE(log.find(std::wstring(L"打印队列 Label ") + c.step + L"：与打印服务器的连接中断"),
                      std::wstring::npos)
                << log;
        }
        for (const wchar_t* stale : {L"successful-ok", L"Success", L"没有确认"})
            EXPECT_EQ(log.find(stale), std::wstring::npos) << log;
        // A job whose request never reached the server whole is looked for
        // there, and not found.
        if (c.fault == testsupport::CupsProxy::Fault::kDropAtCreateJobEnd) {
            EXPECT_NE(log.find(L"的创建应答，服务器上没有这个任务\r\n"), std::wstring::npos) << log;
        }
        EXPECT_EQ(m_server.ActiveJobs("Label"), 0) << m_server.Log();
        // The command's next page goes out.
        m_proxy->SetFault(testsupport::CupsProxy::Fault::kNone);
        EXPECT_EQ(WriteRawToPrinter(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), L"Label", queue,
                                    failure),
                  0)
            << testsupport::TakeLogText();
        EXPECT_EQ(m_server.ReceiveJob("Label", 30000).size(), bytes.size());
    }
}

// A server that answers "successful-ok" before it has the whole document
// did not take it: the page fails with a reason of our own, not the
// status's name, and its job is cancelled.
TEST_F(ProxiedServer, AnOkBeforeTheWholeDocumentFailsThePage)
{
    constexpr uint16_t kSendDocument = 0x0006;
    m_proxy->SetAnswer(kSendDocument, testsupport::CupsProxy::Answer::kOkEarly);
    // The document takes a while to go out, so that the answer comes first.
    m_proxy->SetPace(16 * 1024, 50);
    const std::string bytes(256 * 1024, 'Z');
    PrinterCommandQueue queue;
    std::wstring failure;
    testsupport::TakeLogText();
    const int result =
        WriteRawToPrinter(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), L"Label", queue, failure);
    EXPECT_TRUE(result == kRawStartPageFailed || result == kRawWriteFailed) << result;
    const std::wstring log = testsupport::TakeLogText();
    EXPECT_NE(log.find(L"：打印服务器在收到整个文档前就答复了\r\n"), std::wstring::npos) << log;
    EXPECT_EQ(log.find(L"successful-ok"), std::wstring::npos) << log;
    EXPECT_EQ(m_server.ActiveJobs("Label"), 0) << m_server.Log();
}

// A job whose creation the server carried out, but whose answer never came:
// the page finds it among the queue's jobs by its name, cancels it and says
// so, within its wait, so that such jobs do not fill the queue.
TEST_F(ProxiedServer, AJobWhoseAnswerWasLostIsFoundAndCancelled)
{
    const struct {
        const char* name;
        testsupport::CupsProxy::Fault fault;
        std::wstring reason;
    } faults[] = {
        {"the answer lost with the connection", testsupport::CupsProxy::Fault::kDropCreateJobAnswer,
         L"与打印服务器的连接中断"},
        {"no answer within the wait", testsupport::CupsProxy::Fault::kHoldAnswersAfterCreateJob,
         NoAnswer()},
    };
    for (const auto& fault : faults) {
        for (const uint32_t langSet : {1u, 0u}) {
            SCOPED_TRACE(std::string(fault.name) + (langSet ? ", printer language" : ", bitmap pages"));
            m_proxy->SetFault(fault.fault);
            CParamPrinter port(L"Label", langSet, 0, 0);
            BTLContext context;
            Load(context);
            testsupport::TakeLogText();
            const auto start = std::chrono::steady_clock::now();
            {
                const CPortCommand held(port);
                EXPECT_NE(port.Print(&context, 0, 1, "{}", 2), 0);
            }
            EXPECT_TRUE(WithinTheWaits(std::chrono::steady_clock::now() - start));
            EXPECT_EQ(context.m_strLastError, L"打印失败：" + fault.reason);
            EXPECT_EQ(m_server.ActiveJobs("Label"), 0) << m_server.Log();
            const std::wstring log = testsupport::TakeLogText();
            EXPECT_NE(log.find(L"打印队列 Label 不接受打印任务：" + fault.reason), std::wstring::npos) << log;
            EXPECT_NE(log.find(std::wstring(L"打印队列 Label 没有收到任务 ") + (langSet ? L"My Document #" : L"KIV Printing #")),
                      std::wstring::npos)
                << log;
            EXPECT_NE(log.find(L"的创建应答，已在服务器上找到并取消（任务号"), std::wstring::npos) << log;
        }
    }
}

// A job whose creation the server carried out, but whose answer the page
// cannot use (one that answers nothing, or names no job): the request is not
// sent again, and the job is found by its name and cancelled as for an
// answer that never came.
TEST_F(ProxiedServer, AJobWhoseAnswerCannotBeUsedIsFoundAndCancelled)
{
    const struct {
        const char* name;
        testsupport::CupsProxy::Fault fault;
        std::wstring reason;
    } faults[] = {
        {"204 No Content", testsupport::CupsProxy::Fault::kNoContentForCreateJob, L"打印服务器的应答无法读取"},
        {"no job named", testsupport::CupsProxy::Fault::kNoJobForCreateJob, L"打印服务器没有给出任务号"},
    };
    for (const auto& fault : faults) {
        for (const uint32_t langSet : {1u, 0u}) {
            SCOPED_TRACE(std::string(fault.name) + (langSet ? ", printer language" : ", bitmap pages"));
            m_proxy->SetFault(fault.fault);
            const int requests = m_proxy->CreateJobs();
            CParamPrinter port(L"Label", langSet, 0, 0);
            BTLContext context;
            Load(context);
            testsupport::TakeLogText();
            {
                const CPortCommand held(port);
                EXPECT_NE(port.Print(&context, 0, 1, "{}", 2), 0);
            }
            EXPECT_EQ(context.m_strLastError, L"打印失败：无法启动打印！");
            EXPECT_EQ(m_proxy->CreateJobs(), requests + 1);
            EXPECT_EQ(m_server.ActiveJobs("Label"), 0) << m_server.Log();
            const std::wstring log = testsupport::TakeLogText();
            EXPECT_NE(log.find(L"打印队列 Label 不接受打印任务：" + fault.reason), std::wstring::npos) << log;
            EXPECT_NE(log.find(std::wstring(L"打印队列 Label 任务 ") + (langSet ? L"My Document #" : L"KIV Printing #")),
                      std::wstring::npos)
                << log;
            EXPECT_NE(log.find(L"的创建应答无法使用，已在服务器上找到并取消（任务号"), std::wstring::npos) << log;
        }
    }
}

// Whatever the server sends, every wait ends in time: answers that never
// end ("100 Continue" again and again) and a server that says it is busy
// (which the client library would ask again and again, sleeping between)
// hold neither the page beyond its wait nor the cancel of its job beyond
// the cancel's bound, nor the printer listing beyond its own.
TEST_F(ProxiedServer, EveryWaitEndsWhateverTheServerSends)
{
    using Answer = testsupport::CupsProxy::Answer;
    using Fault = testsupport::CupsProxy::Fault;
    constexpr uint16_t kGetPrinterAttributes = 0x000B, kSendDocument = 0x0006, kCancelJob = 0x0008;
    // A cancel follows a page whose document went unanswered; the command
    // looked its queue up at an earlier page (the library's cancel looked it
    // up again, and asked again while the server said it was busy).
    const struct {
        const char* name;
        bool lookedUp;
        Fault fault;
        std::vector<uint16_t> operations;
        Answer answer;
        std::wstring text;
    } cases[] = {
        {"a busy queue look-up", false, Fault::kNone, {kGetPrinterAttributes}, Answer::kBusy,
         L"打印失败：无法访问目标打印机！"},
        {"a document answered with 100 Continue", false, Fault::kNone, {kSendDocument}, Answer::kContinueFlood,
         L"打印失败：" + NoAnswer()},
        {"a cancel answered with 100 Continue", true, Fault::kHoldAnswersAfterDocument, {kCancelJob},
         Answer::kContinueFlood, L"打印失败：" + NoAnswer()},
        {"a busy cancel", true, Fault::kHoldAnswersAfterDocument, {kGetPrinterAttributes, kCancelJob},
         Answer::kBusy, L"打印失败：" + NoAnswer()},
    };
    // Runs call on a thread of its own: whether it ended within the page's
    // wait and the cancel's, with room to spare. When it did not, the proxy
    // goes, which ends it, so that the test can go on.
    const auto endsInTime = [this](const std::function<void()>& call) {
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        std::thread thread([&, host = m_proxy->Host()] {
            // The library's server is the thread's own.
            cupsSetServer(host.c_str());
            call();
            done.set_value();
        });
        const auto start = std::chrono::steady_clock::now();
        bool inTime = false;
        while (!inTime && WithinTheWaits(std::chrono::steady_clock::now() - start))
            inTime = ended.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
        if (!inTime)
            m_proxy.reset();
        thread.join();
        return inTime;
    };
    for (const auto& c : cases) {
        for (const uint32_t langSet : {1u, 0u}) {
            SCOPED_TRACE(std::string(c.name) + (langSet ? ", printer language" : ", bitmap pages"));
            CParamPrinter port(L"Label", langSet, 0, 0);
            BTLContext context;
            Load(context);
            const CPortCommand held(port);
            if (c.lookedUp) {
                ASSERT_EQ(port.Print(&context, 0, 1, "{}", 2), 0) << testsupport::TakeLogText();
                EXPECT_FALSE(m_server.ReceiveJob("Label", 30000).empty());
            }
            m_proxy->SetFault(c.fault);
            for (const uint16_t operation : c.operations)
                m_proxy->SetAnswer(operation, c.answer);
            int result = 0;
            ASSERT_TRUE(endsInTime([&] { result = port.Print(&context, 0, 1, "{}", 2); }));
            EXPECT_NE(result, 0);
            EXPECT_EQ(context.m_strLastError, c.text);
            for (const uint16_t operation : c.operations)
                m_proxy->SetAnswer(operation, Answer::kPass);
            m_proxy->SetFault(Fault::kNone);
        }
    }
    m_proxy->SetFault(Fault::kNone);
    constexpr uint16_t kGetPrinters = 0x4002;
    m_proxy->SetAnswer(kGetPrinters, Answer::kContinueFlood);
    int listed = 0;
    ASSERT_TRUE(endsInTime([&] {
        std::vector<std::string> names;
        listed = platform::ListPrinters(names, 1000);
    }));
    EXPECT_EQ(listed, platform::kPrinterListTimedOut);
}

// A server behind a slow link takes a page that is long in coming: what
// bounds a page is silence, not the length of its transfer. The last bytes
// drain from the socket's buffer after the last write.
TEST_F(ProxiedServer, ASlowButSteadyServerTakesThePage)
{
    // 80 KB a second for twice the wait, without a pause of a tenth of it.
    m_proxy->SetPace(8 * 1024, 100);
    const std::string bytes(2 * kWaitMs / 1000 * 80 * 1024, 'Z');
    PrinterCommandQueue queue;
    std::string received;
    std::thread printer([&] { received = m_server.ReceiveJob("Label", 30000); });
    std::wstring failure;
    EXPECT_EQ(WriteRawToPrinter(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), L"Label", queue,
                                failure),
              0)
        << testsupport::TakeLogText();
    printer.join();
    EXPECT_EQ(received.size(), bytes.size());
}

// A busy server writes an answer's header and, a while later, its body: the
// page waits for the body as for any answer, in either way of printing.
TEST_F(ProxiedServer, AnAnswerWhoseBodyComesLateIsWaitedFor)
{
    // Far above the pause, which is far above the library's own step.
    g_nPrintServerWaitMs = 5000;
    m_proxy->SetAnswerPause(300);
    for (const uint32_t langSet : {1u, 0u}) {
        SCOPED_TRACE(langSet ? "printer language" : "bitmap pages");
        CParamPrinter port(L"Label", langSet, 0, 0);
        BTLContext context;
        Load(context);
        const CPortCommand held(port);
        ASSERT_EQ(port.Print(&context, 0, 1, "{}", 2), 0) << testsupport::TakeLogText();
        EXPECT_FALSE(m_server.ReceiveJob("Label", 30000).empty());
    }
}

// A queue at its job limit: a page waits for room and is sent again, one job
// a page; a queue that stays full for the page's wait fails the page with
// the server's reason.
class QueueAtItsJobLimit : public LoweredServerWait {
protected:
    testsupport::CupsServer m_server{{{"Label", true}}, 2};
};

TEST_F(QueueAtItsJobLimit, APageWaitsForRoom)
{
    ASSERT_TRUE(m_server.Ok()) << m_server.Log();
    constexpr int kPages = 8;
    std::atomic<int> jobs{0};
    std::thread printer([&] {
        for (int i = 0; i < kPages && !m_server.ReceiveJob("Label", 20000).empty(); ++i)
            ++jobs;
    });
    CParamPrinter port(L"Label", 1, 0, 0);
    BTLContext context;
    Load(context);
    {
        const CPortCommand held(port);
        for (int page = 0; page < kPages; ++page)
            EXPECT_EQ(port.Print(&context, 0, 1, "{}", 2), 0) << page << "\n" << testsupport::TakeLogText();
    }
    printer.join();
    EXPECT_EQ(jobs, kPages);
}

// The command's other pages then fail at once with the same reason.
TEST_F(QueueAtItsJobLimit, AQueueThatStaysFullFailsThePage)
{
    ASSERT_TRUE(m_server.Ok()) << m_server.Log();
    // Nothing takes the queue's jobs: two fill it.
    CParamPrinter port(L"Label", 1, 0, 0);
    BTLContext context;
    Load(context);
    testsupport::TakeLogText();
    const CPortCommand held(port);
    for (int page = 0; page < 2; ++page)
        ASSERT_EQ(port.Print(&context, 0, 1, "{}", 2), 0) << testsupport::TakeLogText();
    const std::wstring reason = L"打印队列" + std::to_wstring(kWaitMs) + L"毫秒内没有空位（Too many active jobs.）";
    EXPECT_EQ(port.Print(&context, 0, 1, "{}", 2), kRawStartDocFailed);
    EXPECT_EQ(context.m_strLastError, L"打印失败：" + reason);
    EXPECT_NE(port.Print(&context, 0, 1, "{}", 2), 0);
    EXPECT_EQ(context.m_strLastError, L"打印失败：" + reason);
    const std::wstring log = testsupport::TakeLogText();
    EXPECT_NE(log.find(L"打印队列 Label 不接受打印任务：" + reason), std::wstring::npos) << log;
    EXPECT_NE(log.find(L"打印队列 Label 无法打开：" + reason), std::wstring::npos) << log;
    EXPECT_EQ(m_server.ActiveJobs("Label"), 2);
}

// A print server that is down: the log says that it cannot be reached, and
// where it was looked for.
TEST(PrintServerDown, TheLogNamesTheServerThatCannotBeReached)
{
    const struct {
        const char* name;
        std::string server;  // for cupsSetServer
        std::wstring named;  // as the log names it
    } cases[] = {
        {"a socket", "/nonexistent/velmora/cups.sock", L"/nonexistent/velmora/cups.sock"},
        {"a host and port", "127.0.0.1:" + std::to_string(testsupport::ClosedLoopbackPort()), L"127.0.0.1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cupsSetServer(c.server.c_str());
        for (uint32_t langSet : {1u, 0u}) {
            BTLContext context;
            Load(context);
            testsupport::TakeLogText();
            EXPECT_NE(PrintToPrinter(&context, 0, 1, "{}", L"Label", langSet, 0, 0), 0);
            EXPECT_EQ(context.m_strLastError, L"打印失败：无法访问目标打印机！");
            const std::wstring log = testsupport::TakeLogText();
            EXPECT_NE(log.find(L"打印失败：打印队列 Label 无法打开：无法连接打印服务器 " + c.named), std::wstring::npos)
                << log;
            EXPECT_EQ(log.find(L"Host is down"), std::wstring::npos) << log;
        }
        cupsSetServer(nullptr);
    }
}
