#include "service/PrintParams.h"

#include "service/PrintThread.h"
#include "support/Base64.h"
#include "support/CloudCommand.h"
#include "support/Fixtures.h"
#include "support/LabelPackage.h"
#include "support/Loopback.h"
#include "support/CupsServer.h"
#include "support/PdfPages.h"
#include "support/ServiceLog.h"
#include "support/TempDir.h"
#include "support/TemplatePackage.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <json/writer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using vantik::BTLContext;

namespace {

const char kLine[] = R"({"type": 1, "x1": 0, "y1": 0, "x2": 5000, "y2": 0, "thickness": 100})";

void Load(BTLContext& context, const std::string& elements = kLine)
{
    const std::vector<uint8_t> package = testsupport::MakeTemplatePackage(elements);
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
}

std::string Encoded(int copies)
{
    BTLContext context;
    Load(context);
    std::vector<uint8_t> out;
    EXPECT_EQ(context.Encode(false, copies, "{}", &out), 0);
    return std::string(out.begin(), out.end());
}

// Output of a command run on a file, or empty.
std::string RunCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class PrinterOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<testsupport::CupsServer>(
            std::vector<testsupport::CupsServer::Queue>{{"Label", true}, {"Stopped", false}});
        ASSERT_TRUE(m_server->Ok()) << m_server->Log();
    }
    std::unique_ptr<testsupport::CupsServer> m_server;
};

}  // namespace

// The printer language goes out as one RAW job, unchanged; the context keeps
// what the encoder left.
TEST_F(PrinterOutput, RawJobCarriesTheEncodedBytes)
{
    CParamPrinter port(L"Label", 1, 0, 0);
    BTLContext context;
    Load(context);
    context.m_strLastError = L"old";
    EXPECT_EQ(port.Print(&context, 0, 2, "{}", 2), 0);
    EXPECT_EQ(context.m_nResult, 0);
    EXPECT_EQ(context.m_strLastError, L"");
    EXPECT_EQ(m_server->ReceiveJob("Label"), Encoded(2)) << m_server->Log();
    EXPECT_NE(m_server->Log().find("argv[3]=\"My Document #"), std::string::npos);
}

TEST_F(PrinterOutput, RawJobFailures)
{
    // The cloud gets the texts of the bitmap pages; the log names the queue
    // and the server's reason.
    const struct {
        std::wstring printer;
        int code;
        std::wstring text;
        std::wstring logged;
    } cases[] = {
        {L"Nowhere", -100, L"打印失败：无法访问目标打印机！",
         L"打印队列 Nowhere 无法打开：The printer or class does not exist."},
        {std::wstring(300, L'L'), -100, L"打印失败：无法访问目标打印机！", L"打印队列名称超过259个字符"},
        {L"", -100, L"打印失败：无法访问目标打印机！", L"打印队列  无法打开："},
        {L"Stopped", -101, L"打印失败：无法启动打印！",
         L"打印队列 Stopped 不接受打印任务：Destination \"Stopped\" is not accepting jobs."},
    };
    testsupport::TakeLogText();
    for (const auto& c : cases) {
        BTLContext context;
        Load(context);
        EXPECT_EQ(PrintToPrinter(&context, 0, 1, "{}", c.printer, 1, 0, 0), c.code);
        EXPECT_EQ(context.m_nResult, c.code);
        EXPECT_EQ(context.m_strLastError, c.text);
        const std::wstring log = testsupport::TakeLogText();
        EXPECT_NE(log.find(c.logged), std::wstring::npos) << log;
    }
    // An encoding failure comes back as it is, and nothing is sent.
    BTLContext context;
    Load(context);
    EXPECT_EQ(PrintToPrinter(&context, 0, 0, "{}", L"Label", 1, 0, 0), -1);
    EXPECT_EQ(context.m_strLastError, L"打印份数不正确");
    EXPECT_FALSE(m_server->AnyJob("Label", 1000));
    EXPECT_FALSE(m_server->AnyJob("Stopped", 10));
}

// A print server of our own on loopback with one printer, "Remote", that
// refuses every job with the reason it is given, as a server elsewhere may.
class RefusingPrintServer {
public:
    explicit RefusingPrintServer(std::string reason) : m_reason(std::move(reason))
    {
        uint16_t port = 0;
        m_nListen = testsupport::ListenLoopback(port, 4);
        m_strHost = "127.0.0.1:" + std::to_string(port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~RefusingPrintServer()
    {
        m_bStop = true;
        m_thread.join();
        ::close(m_nListen);
    }
    const std::string& Host() const { return m_strHost; }

private:
    static std::string Attribute(char tag, const std::string& name, const std::string& value)
    {
        const auto length = [](std::size_t n) { return std::string{char(n >> 8), char(n & 0xFF)}; };
        return std::string(1, tag) + length(name.size()) + name + length(value.size()) + value;
    }

    // One IPP answer: the printer's attributes, or the refusal.
    std::string Answer(const std::string& request) const
    {
        const bool bPrinter = request.size() >= 8 && request[2] == 0 && request[3] == 0x0B;
        std::string ipp = std::string("\x02\x00", 2) + (bPrinter ? std::string(2, '\0') : std::string("\x04\x00", 2)) +
                          request.substr(4, 4) + "\x01" + Attribute(0x47, "attributes-charset", "utf-8") +
                          Attribute(0x48, "attributes-natural-language", "en");
        if (bPrinter)
            ipp += "\x04" + Attribute(0x45, "printer-uri-supported", "ipp://" + m_strHost + "/printers/Remote") +
                   Attribute(0x44, "uri-security-supported", "none") +
                   Attribute(0x44, "uri-authentication-supported", "none") + Attribute(0x42, "printer-name", "Remote") +
                   Attribute(0x23, "printer-state", std::string("\0\0\0\3", 4)) +
                   Attribute(0x22, "printer-is-accepting-jobs", "\x01") +
                   Attribute(0x49, "document-format-supported", "application/octet-stream");
        else
            ipp += Attribute(0x41, "status-message", m_reason);
        ipp += "\x03";
        return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(ipp.size()) +
               "\r\n\r\n" + ipp;
    }

    void Serve()
    {
        while (!m_bStop) {
            pollfd pfd{m_nListen, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            const int connection = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            std::string bytes;
            char buffer[4096];
            for (ssize_t n; !m_bStop && (n = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) {
                bytes.append(buffer, static_cast<std::size_t>(n));
                // Each whole request (headers and a body of Content-Length) gets its answer.
                for (std::size_t end; (end = bytes.find("\r\n\r\n")) != std::string::npos;) {
                    const std::size_t at = bytes.find("Content-Length: ");
                    const std::size_t body = at < end ? std::stoul(bytes.substr(at + 16)) : 0;
                    if (bytes.size() < end + 4 + body)
                        break;
                    const std::string answer = Answer(bytes.substr(end + 4, body));
                    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
                    bytes.erase(0, end + 4 + body);
                }
            }
            ::close(connection);
        }
    }

    std::string m_reason;
    std::string m_strHost;
    int m_nListen = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// What a print server answers reaches the log, but cannot start a line of it.
TEST(PrinterOutputLog, ServerReasonIsLoggedWithItsControlCharactersWrittenOut)
{
    RefusingPrintServer server("refused\r\n[12:00:00] 打印完成");
    cupsSetServer(server.Host().c_str());
    BTLContext context;
    Load(context);
    testsupport::TakeLogText();
    EXPECT_EQ(PrintToPrinter(&context, 0, 1, "{}", L"Remote", 1, 0, 0), -101);
    const std::wstring log = testsupport::TakeLogText();
    EXPECT_NE(log.find(L"打印队列 Remote 不接受打印任务：refused\\u000D\\u000A[12:00:00] 打印完成\r\n"), std::wstring::npos)
        << log;
    cupsSetServer(nullptr);
}

// Bitmap pages: one PDF job of one page per copy, each the sheet at its size,
// with the label drawn on it.
TEST_F(PrinterOutput, BitmapJobHasAPagePerCopy)
{
    CParamPrinter port(L"Label", 0, 0, 0);
    BTLContext context;
    Load(context);
    EXPECT_EQ(port.Print(&context, 0, 3, "{}", 2), 0);
    EXPECT_EQ(context.m_nResult, 0);
    EXPECT_EQ(context.m_strLastError, L"打印成功！");
    const std::string pdf = m_server->ReceiveJob("Label");
    ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0) << m_server->Log();
    // The job's title and its custom paper as the printer's backend got them.
    const std::string log = m_server->Log();
    EXPECT_NE(log.find("argv[3]=\"KIV Printing #"), std::string::npos) << log;
    EXPECT_NE(log.find("argv[5]=\"media=Custom.100.0x60.0mm "), std::string::npos) << log;

    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("job.pdf"), pdf));
    const std::string info = RunCommand("pdfinfo " + dir.File("job.pdf"));
    EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
    // The 100 x 60 mm sheet.
    EXPECT_NE(info.find("Page size:       283.465 x 170.079 pts"), std::string::npos) << info;

    // The 50 mm line centred on the top edge is on the page, in black.
    const std::vector<testsupport::GrayPage> pages = testsupport::RasterisePdf(dir.File("job.pdf"), 254);
    ASSERT_EQ(pages.size(), 3u);
    const testsupport::GrayPage& page = pages[1];
    // 1000 x 600 dots, and the column a fraction of a dot adds.
    ASSERT_GE(page.width, 1000);
    ASSERT_GE(page.height, 600);
    const auto dot = [&](int x, int y) { return page.pixels[static_cast<size_t>(y) * page.width + x]; };
    EXPECT_LT(dot(100, 2), 64);     // on the line
    EXPECT_GT(dot(700, 2), 192);    // past its end
    EXPECT_GT(dot(100, 300), 192);  // below it
}

// Fitting to the printer's own paper sets no paper on the job.
TEST_F(PrinterOutput, AutoAdaptiveKeepsThePrintersPaper)
{
    CParamPrinter port(L"Label", 0, 1, 1);
    BTLContext context;
    Load(context);
    EXPECT_EQ(port.Print(&context, 0, 1, "{}", 2), 0);
    EXPECT_EQ(m_server->ReceiveJob("Label").compare(0, 5, "%PDF-"), 0) << m_server->Log();
    const std::string log = m_server->Log();
    EXPECT_NE(log.find("argv[3]=\"KIV Printing #"), std::string::npos) << log;
    EXPECT_EQ(log.find("media="), std::string::npos) << log;
}

TEST_F(PrinterOutput, BitmapJobFailures)
{
    const struct {
        std::wstring printer;
        bool elements;
        int copies;
        int code;
        std::wstring text;
    } cases[] = {
        {L"Nowhere", true, 1, -101, L"打印失败：无法访问目标打印机！"},
        {L"Stopped", true, 1, -102, L"打印失败：无法启动打印！"},
        {L"Label", false, 1, -1, L"没有打印元素"},  // the page cannot be drawn
        {L"Label", true, 0, 0, L"打印成功！"},       // no copies, no pages
        {L"Label", true, 10001, -102, L"打印份数不正确：每页至多10000份"},  // more pages than a job takes
    };
    for (const auto& c : cases) {
        BTLContext context;
        Load(context, c.elements ? kLine : "");
        EXPECT_EQ(PrintToPrinter(&context, 0, c.copies, "{}", c.printer, 0, 0, 0), c.code);
        EXPECT_EQ(context.m_nResult, c.code);
        EXPECT_EQ(context.m_strLastError, c.text);
    }
    // Neither the refused pages nor the empty job reached the printer.
    EXPECT_FALSE(m_server->AnyJob("Label", 2000)) << m_server->Log();
}

TEST_F(PrinterOutput, CustomPaperOfTheSheet)
{
    BTLContext context;
    Load(context);
    platform::ServerWait wait{kPrintServerWaitMs};
    platform::PrintQueue label;
    ASSERT_EQ(label.Open("Label", wait), platform::kJobOk) << m_server->Log();
    std::string media;
    EXPECT_TRUE(SetupDevMode(&label, context.m_paper, media));
    EXPECT_EQ(media, "Custom.100.0x60.0mm");
    platform::PrintQueue nowhere;
    EXPECT_EQ(nowhere.Open("Nowhere", wait), platform::kJobNoPrinter);
    EXPECT_FALSE(SetupDevMode(&nowhere, context.m_paper, media));
    EXPECT_FALSE(SetupDevMode(nullptr, context.m_paper, media));
}

// Pages beyond what a bitmap page can hold keep the results the cloud knows;
// the log says how large they were and what the bounds are.
TEST_F(PrinterOutput, PagesBeyondTheBitmapBoundsAreLogged)
{
    const struct {
        const char* name;
        int dpi, widthMm, heightMm;  // the sheet; the queue names no page of its own
        int code;
        std::wstring text;
        std::wstring logged;
    } cases[] = {
        {"a side over 32767 dots", 300, 3000, 60, -101, L"打印失败：无法访问目标打印机！",
         L"打印失败：打印队列 Label 的页面为35433 x 709点，位图页面每边须为1至32767点\r\n"},
        {"a sheet beyond custom paper", 254, 3400, 60, -101, L"打印失败：无法访问目标打印机！",
         L"打印失败：打印队列 Label 没有可用的页面大小，标签纸也超出自定义纸张的上限（每边3276.7 mm）\r\n"},
        {"a bitmap over 256 MB", 254, 830, 830, -2, L"创建位图失败",
         L"打印失败：无法创建8300 x 8300点的位图页面（每边至多32767点，至多256 MB）\r\n"},
    };
    testsupport::TakeLogText();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BTLContext context;
        const std::vector<uint8_t> package = testsupport::MakeTemplatePackage(kLine, c.dpi, c.widthMm, c.heightMm);
        ASSERT_EQ(context.Load(package.data(), package.size()), 0);
        EXPECT_EQ(PrintToPrinter(&context, 0, 1, "{}", L"Label", 0, 0, 0), c.code);
        EXPECT_EQ(context.m_strLastError, c.text);
        EXPECT_EQ(testsupport::TakeLogText(), c.logged);
    }
    EXPECT_FALSE(m_server->AnyJob("Label", 2000)) << m_server->Log();
}

// A print server that takes connections and never answers.
class SilentPrintServer {
public:
    SilentPrintServer()
    {
        uint16_t port = 0;
        m_nListen = testsupport::ListenLoopback(port, 16);
        cupsSetServer(("127.0.0.1:" + std::to_string(port)).c_str());
    }
    ~SilentPrintServer()
    {
        cupsSetServer(nullptr);
        ::close(m_nListen);
    }
    bool Ok() const { return m_nListen >= 0; }
    // Connections made to it since the last call (the system completes them
    // without the server taking them).
    int Connections()
    {
        int count = 0;
        for (pollfd pfd{m_nListen, POLLIN, 0}; ::poll(&pfd, 1, 0) > 0; ++count)
            ::close(::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC));
        return count;
    }

private:
    int m_nListen = -1;
};

// A short wait on the print server, so that a page gives up quickly.
class ShortServerWait : public ::testing::Test {
protected:
    void SetUp() override { g_nPrintServerWaitMs = 300; }
    void TearDown() override { g_nPrintServerWaitMs = kPrintServerWaitMs; }
};

// The page gives up once its wait is spent, and the log says that the print
// server did not answer, not that the queue does not exist.
TEST_F(ShortServerWait, APageGivesUpOnASilentPrintServer)
{
    SilentPrintServer server;
    ASSERT_TRUE(server.Ok());
    const struct {
        uint32_t langSet;
        int code;
    } cases[] = {
        {1, -100},  // the RAW job's step
        {0, -101},  // the bitmap job's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.langSet);
        BTLContext context;
        Load(context);
        testsupport::TakeLogText();
        EXPECT_EQ(PrintToPrinter(&context, 0, 1, "{}", L"Remote", c.langSet, 0, 0), c.code);
        EXPECT_EQ(context.m_strLastError, L"打印失败：打印服务器300毫秒没有应答");
        const std::wstring log = testsupport::TakeLogText();
        EXPECT_NE(log.find(L"打印失败：打印队列 Remote 无法打开：打印服务器300毫秒没有应答\r\n"),
                  std::wstring::npos)
            << log;
        EXPECT_EQ(log.find(L"does not exist"), std::wstring::npos) << log;
    }
}

// Once the print server has not answered, the command's other pages fail at
// once, without waiting again; the port's next command asks anew.
TEST_F(ShortServerWait, ACommandStopsWaitingOnASilentPrintServer)
{
    SilentPrintServer server;
    ASSERT_TRUE(server.Ok());
    CParamPrinter port(L"Remote", 1, 0, 0);
    BTLContext context;
    Load(context);
    for (int command = 0; command < 2; ++command) {
        SCOPED_TRACE(command);
        testsupport::TakeLogText();
        {
            const CPortCommand held(port);
            for (int page = 0; page < 3; ++page)
                EXPECT_EQ(port.Print(&context, 0, 1, "{}", 2), -100);
        }
        EXPECT_EQ(server.Connections(), 1);
        const std::wstring log = testsupport::TakeLogText();
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = log.find(L"打印服务器300毫秒没有应答", at)) != std::wstring::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, 3u) << log;
    }
}

// Print commands for queues of the private server, their pages uploaded to
// the reference cloud, which hands each page back as it came.
class PrinterCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = std::make_unique<testsupport::CupsServer>(
            std::vector<testsupport::CupsServer::Queue>{{"Label", true}, {"Page", true}});
        ASSERT_TRUE(m_server->Ok()) << m_server->Log();
        ASSERT_TRUE(m_commands.Ready("Label"));
        ASSERT_TRUE(testsupport::AddSystemPrinters({{L"Label", L"Label", 1}, {L"Page", L"Page", 0}}));
    }

    // A command of three one-label pages for the printer.
    static std::string Command(const std::string& printer, int interval)
    {
        return testsupport::OneLineCommand(printer, 3, interval);
    }

    // The names of the jobs the queues' printers were given, in order.
    std::vector<std::string> JobNames() const
    {
        const std::string log = m_server->Log();
        const std::string given = "argv[3]=\"";
        std::vector<std::string> names;
        for (std::size_t at = 0; (at = log.find(given, at)) != std::string::npos; ++at) {
            const std::size_t begin = at + given.size();
            names.push_back(log.substr(begin, log.find("\"\n", begin) - begin));
        }
        return names;
    }

    // How often the server was asked for the queue.
    int LookUps(const std::string& queue) const
    {
        const std::string log = m_server->Log();
        const std::string asked = " Get-Printer-Attributes ipp://";
        const std::string path = "/printers/" + queue + "\n";
        int count = 0;
        for (std::size_t at = 0; (at = log.find(asked, at)) != std::string::npos; ++at) {
            const std::size_t end = log.find('\n', at);
            if (end != std::string::npos && log.compare(end + 1 - path.size(), path.size(), path) == 0)
                ++count;
        }
        return count;
    }

    std::unique_ptr<testsupport::CupsServer> m_server;
    testsupport::CommandCloud m_commands;
};

// Each page is a job of its own, whose name tells it apart: the document's,
// the command's id, the page, and what no other job has.
TEST_F(PrinterCommand, LooksItsQueueUpOnceAndNamesEachJob)
{
    for (const char* printer : {"Label", "Page"}) {
        SCOPED_TRACE(printer);
        PrintResult result;
        ASSERT_TRUE(ExecutePrintCommand(Command(printer, 0), result));
        EXPECT_EQ(result.m_strMsg, L"共打印3条记录，成功3，失败0") << result.m_data;
        for (int page = 0; page < 3; ++page)
            EXPECT_FALSE(m_server->ReceiveJob(printer).empty()) << m_server->Log();
        EXPECT_EQ(LookUps(printer), 1);
    }
    const std::vector<std::string> names = JobNames();
    ASSERT_EQ(names.size(), 6u) << m_server->Log();
    for (std::size_t job = 0; job < names.size(); ++job) {
        const std::string document = job < 3 ? "My Document" : "KIV Printing";
        EXPECT_EQ(names[job].rfind(document + " (L1 " + std::to_string(job % 3 + 1) + "/3) #", 0), 0u) << names[job];
        for (std::size_t other = 0; other < job; ++other)
            EXPECT_NE(names[job], names[other]);
    }
}

TEST_F(PrinterCommand, AQueueDeletedMidCommandFailsTheOtherPagesWithTheReason)
{
    CPrintParams* port = g_PrintParamsMap.Find("Label");
    ASSERT_NE(port, nullptr);
    testsupport::TakeLogText();
    PrintResult result;
    bool bExecuted = false;
    // The pause after the first page holds the command until the queue is gone.
    std::thread printing([&] { bExecuted = ExecutePrintCommand(Command("Label", 10000), result); });
    EXPECT_FALSE(m_server->ReceiveJob("Label").empty()) << m_server->Log();
    EXPECT_TRUE(m_server->DeleteQueue("Label")) << m_server->Log();
    port->m_hEvent.Set();
    printing.join();
    port->m_hEvent.Reset();

    ASSERT_TRUE(bExecuted);
    EXPECT_EQ(result.m_strMsg, L"共打印3条记录，成功1，失败2");
    ASSERT_EQ(result.m_data.size(), 3u);
    EXPECT_EQ(result.m_data[0]["ret"], 0);
    for (Json::ArrayIndex page = 1; page < 3; ++page) {
        EXPECT_EQ(result.m_data[page]["ret"], -100);
        EXPECT_EQ(result.m_data[page]["msg"], "打印失败：无法访问目标打印机！");
    }
    const std::wstring log = testsupport::TakeLogText();
    const std::wstring reason = L"打印失败：打印队列 Label 无法打开：The printer or class does not exist.\r\n";
    const std::size_t first = log.find(reason);
    ASSERT_NE(first, std::wstring::npos) << log;
    EXPECT_NE(log.find(reason, first + 1), std::wstring::npos) << log;
    EXPECT_EQ(LookUps("Label"), 1);
}


// A command whose copies are more than its printer takes (the printer
// language's copy field, or the bitmap page's limit), or fewer than one in a
// printer language, fails every page before the upload, so that the cloud
// records no print that cannot be; up to that count a page is uploaded and
// printed with it.
TEST_F(PrinterCommand, CopiesAreHeldToWhatThePrinterTakesBeforeTheUpload)
{
    const struct {
        const char* printer;
        const char* language;
        int copies;
        const char* field;  // in the printed page; none: refused
        int limit;          // named in the refusal; 0: copies below 1
    } cases[] = {
        {"Label", "ZPL", 0, nullptr, 0},
        {"Label", "PPLA", 0, nullptr, 0},
        {"Label", "PPLB", 0, nullptr, 0},
        {"Label", "CPCL", 0, nullptr, 0},
        {"Label", "TSPL", 0, nullptr, 0},
        {"Label", "POSTEK", -1, nullptr, 0},
        {"Label", "ZPL", 99999999, "^PQ99999999,0,1,Y^XZ\r\n", 0},
        {"Label", "ZPL", 100000000, nullptr, 99999999},
        {"Label", "PPLA", 9999, "Q9999\r\n", 0},
        {"Label", "PPLA", 10000, nullptr, 9999},
        {"Label", "PPLB", 65535, "P65535\r\n", 0},
        {"Label", "PPLB", 65536, nullptr, 65535},
        {"Label", "CPCL", 2049, " 1\r\nPW ", 0},  // forms of 1,024, 1,024 and 1
        {"Label", "CPCL-HM-A300S", 100000000, nullptr, 99999999},
        {"Label", "TSPL", 999999999, "PRINT 999999999,1\r\n", 0},
        {"Label", "TSPL", 1000000000, nullptr, 999999999},
        {"Label", "POSTEK", 10000, "W10000\r\n", 0},
        {"Label", "POSTEK", 10001, nullptr, 10000},
        {"Page", "ZPL", 10001, nullptr, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.printer) + " " + c.language + " " + std::to_string(c.copies));
        const std::string label = testsupport::Base64Encode(testsupport::LabelPackage(
            R"({"version": 1, "paper": {"width": 5000, "height": 3000, "dpi": 203, "language": ")" +
            std::string(c.language) + R"(", "elements": [)" + kLine + "]}}"));
        const std::string command = R"({"id":"L1","name":"n","printer":")" + std::string(c.printer) +
                                    R"(","default":0,"unique":1,"copies":)" + std::to_string(c.copies) +
                                    R"(,"interval":0,"data":[{}],"label":")" + label + "\"}";
        const std::size_t uploads = m_commands.Uploads();
        PrintResult result;
        ASSERT_TRUE(ExecutePrintCommand(command, result));
        ASSERT_EQ(result.m_data.size(), 1u);
        const Json::Value& item = result.m_data[0];
        if (c.field) {
            EXPECT_EQ(item["ret"], 0) << item;
            EXPECT_EQ(m_commands.Uploads(), uploads + 1);
            const std::string printed = m_server->ReceiveJob(c.printer);
            EXPECT_NE(printed.find(c.field), std::string::npos) << printed.substr(0, 200);
        } else {
            EXPECT_EQ(item["ret"], std::string(c.printer) == "Page" ? -102 : -1);
            EXPECT_EQ(item["msg"], c.limit > 0 ? "打印份数不正确：每页至多" + std::to_string(c.limit) + "份"
                                               : std::string("打印份数不正确"));
            EXPECT_EQ(m_commands.Uploads(), uploads);
        }
    }
}
