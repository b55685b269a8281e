// The service body against the reference cloud: start-up from a configuration
// file, login, print commands through the data channel, signed page uploads,
// printer language on a stand-in parallel port, replies and the daily log.
#include "service/AddressService.h"
#include "service/Log.h"
#include "service/Md5.h"
#include "service/PrintThread.h"
#include "service/ServiceMain.h"
#include "service/Startup.h"

#include "label/BTLContext.h"
#include "label/Encoding.h"
#include "label/JsonWrite.h"
#include "platform/DeviceFile.h"

#include "support/CupsServer.h"
#include "support/Fixtures.h"
#include "support/LabelPackage.h"
#include "support/Loopback.h"
#include "support/RefCloud.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <json/writer.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Collects every byte written to a FIFO that stands in for a parallel port.
class PortReader {
public:
    explicit PortReader(const std::string& path)
    {
        m_nRead = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A writer of our own keeps the FIFO from signalling hang-up between
        // the service's pages.
        m_nKeep = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread = std::thread([this] { Run(); });
    }
    ~PortReader()
    {
        m_bStop = true;
        m_thread.join();
        ::close(m_nKeep);
        ::close(m_nRead);
    }
    bool Open() const { return m_nRead >= 0 && m_nKeep >= 0; }
    // Waits until at least count bytes came (or 20 s passed), then takes all.
    std::string Take(std::size_t count)
    {
        for (int i = 0; i < 400 && Size() < count; ++i)
            std::this_thread::sleep_for(50ms);
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_strBytes, {});
    }

private:
    std::size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_strBytes.size();
    }
    void Run()
    {
        char buffer[65536];
        while (!m_bStop) {
            pollfd p{m_nRead, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_nRead, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_strBytes.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }

    int m_nRead = -1;
    int m_nKeep = -1;
    std::atomic<bool> m_bStop{false};
    std::mutex m_lock;
    std::string m_strBytes;
    std::thread m_thread;
};

// Reads a FIFO that stands in for a parallel port only up to a number of
// bytes, so that a page past them stays in the middle of its write: the
// pipe holds a single memory page, less than a page of labels.
class MeteredPort {
public:
    MeteredPort(const std::string& path, std::size_t allowed) : m_nAllowed(allowed)
    {
        m_nRead = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_nKeep = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        m_nCapacity = m_nRead >= 0 ? ::fcntl(m_nRead, F_SETPIPE_SZ, 4096) : -1;
        m_thread = std::thread([this] { Run(); });
    }
    ~MeteredPort()
    {
        m_bStop = true;
        m_thread.join();
        ::close(m_nKeep);
        ::close(m_nRead);
    }
    // What the pipe holds besides what was read; -1 when it could not be set up.
    int Capacity() const { return m_nKeep >= 0 ? m_nCapacity : -1; }
    std::size_t Read() const { return m_nDone; }

private:
    void Run()
    {
        char buffer[65536];
        while (!m_bStop) {
            const std::size_t room = m_nAllowed - m_nDone;
            pollfd p{m_nRead, POLLIN, 0};
            if (room == 0 || ::poll(&p, 1, 20) <= 0) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            const ssize_t n = ::read(m_nRead, buffer, std::min(room, sizeof buffer));
            if (n > 0)
                m_nDone += static_cast<std::size_t>(n);
        }
    }

    int m_nRead = -1;
    int m_nKeep = -1;
    int m_nCapacity = -1;
    const std::size_t m_nAllowed;
    std::atomic<std::size_t> m_nDone{0};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The service body on a thread of its own, stopped with its address-server
// connection and print threads when the test ends, however it ends.
class ServiceThread {
public:
    ServiceThread(const std::wstring& exeDir, uint16_t dataPort)
        : m_thread([this, exeDir, dataPort] {
              RunService(exeDir, dataPort);
              m_bDone = true;
          })
    {
    }
    ~ServiceThread() { Stop(); }
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        // Start-up sets the flag once through; clear it until the body returns.
        while (!m_bDone) {
            g_bRunning = false;
            std::this_thread::sleep_for(50ms);
        }
        m_thread.join();
        g_AddressService.Stop();
        for (int i = 0; i < 400 && RunningPrintThreads() > 0; ++i)
            std::this_thread::sleep_for(50ms);
    }

private:
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;
};

// Waits up to a minute for the child; its exit status, 128 + the signal that
// ended it, or -1 (the child is then killed).
int WaitChild(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 6000; ++i) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0)
            return -1;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// Every daily log file in the folder, concatenated.
std::string ReadDailyLogs(const std::string& folder)
{
    std::string text;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                text += testsupport::ReadFileText(folder + "/" + entry->d_name);
        ::closedir(dir);
    }
    return text;
}

Json::Value Record(const char* value)
{
    Json::Value record(Json::objectValue);
    record["v"] = value;
    return record;
}

const char kTemplate[] =
    R"({"version": 1, "paper": {"width": 5000, "height": 3000, "dpi": 203, "language": "ZPL", "elements": [)"
    R"({"type": 9, "x": 200, "y": 200, "width": 4000, "height": 1200, "pixelWidth": 2, "pixelHeight": 500,)"
    R"( "codeType": "Code 128", "text": "T", "dataSource": "v"},)"
    R"({"type": 7, "x": 200, "y": 1800, "width": 3000, "height": 800, "fontSize": 500, "autoSize": false,)"
    R"( "text": "标签"}]}})";

// Two labels a sheet, side by side.
const char kSheetTemplate[] =
    R"({"version": 1, "paper": {"width": 3000, "height": 1500, "dpi": 203, "language": "ZPL", "column": 2,)"
    R"( "colspacing": 200, "elements": [)"
    R"({"type": 9, "x": 100, "y": 100, "width": 2500, "height": 1000, "pixelWidth": 2, "pixelHeight": 500,)"
    R"( "codeType": "Code 128", "text": "T", "dataSource": "v"}]}})";

// The ZPL of one page as the service's encoder makes it from the page text.
std::string PageZpl(const std::vector<uint8_t>& package, const Json::Value& page, int copies)
{
    vantik::BTLContext context;
    if (context.Load(package.data(), package.size()) != 0)
        return "(template does not load)";
    std::vector<uint8_t> out;
    if (context.Encode(false, copies, vantik::StyledJson(page).c_str(), &out) != 0)
        return "(page does not encode)";
    return std::string(out.begin(), out.end());
}

class EndToEnd : public ::testing::Test {
protected:
    // The job's final view, once it ended (or after 60 s).
    Json::Value Run(const Json::Value& order)
    {
        Json::Value job;
        EXPECT_EQ(m_cloud.Submit(order, job), 200) << job;
        Json::Value done;
        m_cloud.Admin("GET", "/jobs/" + job["job"].asString() + "?wait=60", nullptr, done);
        return done;
    }
    // The uploads of one job, by page.
    std::vector<Json::Value> Uploads(const Json::Value& job)
    {
        std::vector<Json::Value> found;
        for (const Json::Value& upload : m_cloud.Events("upload"))
            if (upload["job"] == job["job"])
                found.push_back(upload);
        return found;
    }

    testsupport::RefCloud m_cloud{{"--account", "demo:s3cret 密钥"}};
    testsupport::TempDir m_dir;
};

// Ctrl+C, SIGTERM or SIGHUP while a command prints leaves a record of what
// it left undone: its printer, the pages printed of how many, and that the
// rest were not; the cloud is told the same, page by page. The fourth of six
// pages is held in the middle of its write, as by a printer that stopped
// taking data: it gives up once the stop's grace is over and counts as not
// printed, and the process ends. The service runs in child processes, which
// leaves this process's own untouched for the tests after.
TEST_F(EndToEnd, AStopDuringACommandIsRecordedWithThePagesPrinted)
{
    ASSERT_TRUE(m_cloud.Started());
    // A picture of noise makes a page larger than the pipe holds.
    std::vector<uint32_t> noise(320 * 320);
    uint32_t seed = 7;
    for (uint32_t& pixel : noise) {
        seed = seed * 1103515245u + 12345u;
        pixel = (seed >> 16) & 1 ? 0xFFFFFF : 0x000000;
    }
    const std::vector<uint8_t> package = testsupport::LabelPackage(
        R"({"version": 1, "paper": {"width": 5000, "height": 5000, "dpi": 203, "language": "ZPL", "images": 1,)"
        R"( "elements": [{"type": 6, "x": 200, "y": 200, "width": 4000, "height": 4000, "src": 1},)"
        R"({"type": 9, "x": 200, "y": 4300, "width": 4000, "height": 600, "pixelWidth": 2, "pixelHeight": 400,)"
        R"( "codeType": "Code 128", "text": "T", "dataSource": "v"}]}})",
        {{1, testsupport::MakePng(320, 320, noise)}});
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("label.zip"), std::string(package.begin(), package.end())));
    const char* const records[] = {"P1", "P2", "P3", "P4", "P5", "P6"};
    std::size_t firstThree = 0;
    for (int i = 0; i < 3; ++i)
        firstThree += PageZpl(package, Record(records[i]), 1).size();
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("Velmorad.ini"),
                                            "[Server]\nServiceName=Desk\nInterval=0\nAccount=demo\n"
                                            "Password=s3cret 密钥\n[LPT1]\nEnable=1\nType=LPT\nName=Labels\n"));
    ASSERT_EQ(::mkfifo(m_dir.File("lp0").c_str(), 0600), 0);

    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::filesystem::remove_all(m_dir.File("Logs"));
        MeteredPort port(m_dir.File("lp0"), firstThree);
        ASSERT_GT(port.Capacity(), 0);
        ASSERT_GT(PageZpl(package, Record(records[3]), 1).size(), static_cast<std::size_t>(port.Capacity()));
        const std::size_t logins = m_cloud.Events("login").size();
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const int s : {SIGINT, SIGTERM, SIGHUP})
                ::signal(s, SIG_DFL);
            g_AddressService.m_nServerPort = m_cloud.AddressPort();
            g_nDataServicePort = m_cloud.HttpPort();
            g_strExeDir = Utf8ToWide(m_dir.Path());
            platform::SetDeviceDirectory(m_dir.Path());
            g_nStopGraceMs = 500;
            char program[] = "Velmorad", run[] = "/run";
            char* argv[] = {program, run, nullptr};
            ::_exit(ServiceEntry(2, argv));
        }
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 400 && m_cloud.Events("login").size() == logins; ++i)
            std::this_thread::sleep_for(50ms);

        Json::Value order(Json::objectValue), job;
        order["printer"] = "LPT1";
        order["label_file"] = m_dir.File("label.zip");
        order["id"] = "label-stop";
        for (const char* v : records)
            order["data"].append(Record(v));
        EXPECT_EQ(m_cloud.Submit(order, job), 200) << job;
        // The fourth page's upload comes after the third page printed.
        const auto uploaded = [&](int page) {
            for (const Json::Value& upload : Uploads(job))
                if (upload["page"] == page)
                    return true;
            return false;
        };
        for (int i = 0; i < 400 && !uploaded(3); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(uploaded(3));
        EXPECT_EQ(port.Read(), firstThree);

        ::kill(pid, sig);
        EXPECT_EQ(WaitChild(pid), 0);
        const std::string log = ReadDailyLogs(m_dir.File("Logs"));
        const std::size_t started = log.find("开始执行打印...");
        const std::size_t stopped = log.find("收到停止请求，服务停止。\r\n");
        ASSERT_NE(started, std::string::npos) << log;
        ASSERT_NE(stopped, std::string::npos) << log;
        EXPECT_LT(started, stopped);
        EXPECT_NE(log.find("服务停止时打印机 LPT1 的打印指令(id=label-stop)未完成：共6页，已打印3页，其余3页未打印\r\n",
                           stopped),
                  std::string::npos)
            << log;
        Json::Value done;
        m_cloud.Admin("GET", "/jobs/" + job["job"].asString() + "?wait=30", nullptr, done);
        ASSERT_EQ(done["state"], "replied") << done;
        const Json::Value& items = done["reply"]["data"];
        ASSERT_EQ(items.size(), 6u) << done;
        for (Json::ArrayIndex page = 0; page < 6; ++page) {
            EXPECT_EQ(items[page]["ret"], page < 3 ? 0 : kPageStopped) << items[page];
            EXPECT_EQ(items[page]["msg"], page < 3 ? "打印成功" : "服务停止，未打印") << items[page];
        }
        // The pages after the one in flight were not uploaded.
        EXPECT_EQ(Uploads(job).size(), 4u);
    }
}

// A stop while a long command prints to a print server: no page starts after
// it, the page in flight ends, and the record, what the print server
// received and what the cloud is told agree; the labels printed are the
// command's first ones, so that printing "the rest" prints none twice, and
// no job is left in the queue. The service runs in a child process.
TEST_F(EndToEnd, AStopLeavesTheRecordTheServerAndTheCloudAgreed)
{
    ASSERT_TRUE(m_cloud.Started());
    testsupport::CupsServer printServer({{"Label", true}});
    ASSERT_TRUE(printServer.Ok()) << printServer.Log();
    const std::vector<uint8_t> package = testsupport::LabelPackage(kTemplate);
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("label.zip"), std::string(package.begin(), package.end())));
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("Velmorad.ini"),
                                            "[Server]\nServiceName=Desk\nInterval=0\nAccount=demo\n"
                                            "Password=s3cret 密钥\n[Label]\nEnable=1\nType=LOCAL\nName=Labels\n"
                                            "LangSet=1\n"));
    // The queue's printer: what each job brought, in order.
    std::mutex lock;
    std::vector<std::string> printed;
    std::atomic<bool> reading{true};
    std::thread printer([&] {
        while (reading) {
            std::string bytes = printServer.ReceiveJob("Label", 200);
            if (!bytes.empty()) {
                std::lock_guard<std::mutex> hold(lock);
                printed.push_back(std::move(bytes));
            }
        }
    });
    const auto count = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return printed.size();
    };

    const std::size_t logins = m_cloud.Events("login").size();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGTERM, SIG_DFL);
        g_AddressService.m_nServerPort = m_cloud.AddressPort();
        g_nDataServicePort = m_cloud.HttpPort();
        g_strExeDir = Utf8ToWide(m_dir.Path());
        char program[] = "Velmorad", run[] = "/run";
        char* argv[] = {program, run, nullptr};
        ::_exit(ServiceEntry(2, argv));
    }
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 400 && m_cloud.Events("login").size() == logins; ++i)
        std::this_thread::sleep_for(50ms);

    constexpr int kPages = 60;
    Json::Value order(Json::objectValue), job;
    order["printer"] = "Label";
    order["label_file"] = m_dir.File("label.zip");
    order["id"] = "label-stop-cups";
    // A pause after each page, so that the stop comes in the middle.
    order["interval"] = 50;
    for (int page = 0; page < kPages; ++page)
        order["data"].append(Record(("P" + std::to_string(page)).c_str()));
    EXPECT_EQ(m_cloud.Submit(order, job), 200) << job;
    for (int i = 0; i < 2000 && Uploads(job).size() < 5; ++i)
        std::this_thread::sleep_for(10ms);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitChild(pid), 0);
    // Every job the server took reaches its printer.
    for (int i = 0; i < 600; ++i) {
        const std::size_t before = count();
        std::this_thread::sleep_for(100ms);
        if (count() == before && printServer.ActiveJobs("Label") == 0)
            break;
    }
    reading = false;
    printer.join();
    EXPECT_EQ(printServer.ActiveJobs("Label"), 0);

    const std::string log = ReadDailyLogs(m_dir.File("Logs"));
    const std::string record = "服务停止时打印机 Label 的打印指令(id=label-stop-cups)未完成：共60页，已打印" +
                               std::to_string(printed.size()) + "页，其余" +
                               std::to_string(kPages - printed.size()) + "页未打印\r\n";
    EXPECT_NE(log.find(record), std::string::npos) << log;
    for (std::size_t page = 0; page < printed.size(); ++page)
        EXPECT_NE(printed[page].find("^FDP" + std::to_string(page) + "^FS"), std::string::npos) << page;

    Json::Value done;
    m_cloud.Admin("GET", "/jobs/" + job["job"].asString() + "?wait=30", nullptr, done);
    ASSERT_EQ(done["state"], "replied") << done;
    const Json::Value& items = done["reply"]["data"];
    ASSERT_EQ(items.size(), static_cast<Json::ArrayIndex>(kPages)) << done;
    for (Json::ArrayIndex page = 0; page < kPages; ++page) {
        if (page < printed.size())
            EXPECT_EQ(items[page]["ret"], 0) << items[page];
        else
            EXPECT_EQ(items[page]["msg"], "服务停止，未打印") << items[page];
    }
    EXPECT_LE(Uploads(job).size(), printed.size() + 1);
}

// A stop while a page's upload waits for the data interface's answer, or
// while the page waits for its print server's connection: the wait ends
// once the stop's grace is over, and the page and the rest count as not
// printed, in the record and in the reply the cloud gets before the process
// ends. The service runs in child processes.
TEST_F(EndToEnd, AStopEndsAnUploadOrAConnectionInProgress)
{
    ASSERT_TRUE(m_cloud.Started());
    // Takes connections, and the requests on them, and never answers.
    uint16_t silentPort = 0;
    const int silent = testsupport::ListenLoopback(silentPort, 8);
    ASSERT_GE(silent, 0);
    // Its queue of connections held full: the next connection does not come.
    uint16_t fullPort = 0;
    const int full = testsupport::ListenLoopback(fullPort, 0);
    ASSERT_GE(full, 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(fullPort);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::vector<uint8_t> package = testsupport::LabelPackage(kTemplate);
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("label.zip"), std::string(package.begin(), package.end())));

    const struct {
        const char* name;
        const char* printer;
        std::string section;
        uint16_t dataPort;        // 0: the cloud's
        std::string printServer;  // empty: none
        std::size_t uploads;      // of the command, by the stop
    } cases[] = {
        {"an upload whose answer does not come", "LPT1", "[LPT1]\nEnable=1\nType=LPT\nName=Labels\n", silentPort, "",
         0},
        {"a print server whose connection does not come", "Label",
         "[Label]\nEnable=1\nType=LOCAL\nName=Labels\nLangSet=1\n", 0, "127.0.0.1:" + std::to_string(fullPort), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir.File("Logs"));
        ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("Velmorad.ini"),
                                                "[Server]\nServiceName=Desk\nInterval=0\nAccount=demo\n"
                                                "Password=s3cret 密钥\n" + c.section));
        const std::size_t logins = m_cloud.Events("login").size();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGTERM, SIG_DFL);
            g_AddressService.m_nServerPort = m_cloud.AddressPort();
            g_nDataServicePort = c.dataPort != 0 ? c.dataPort : m_cloud.HttpPort();
            g_strExeDir = Utf8ToWide(m_dir.Path());
            // For every thread of the service.
            if (!c.printServer.empty())
                ::setenv("CUPS_SERVER", c.printServer.c_str(), 1);
            g_nStopGraceMs = 500;
            char program[] = "Velmorad", run[] = "/run";
            char* argv[] = {program, run, nullptr};
            ::_exit(ServiceEntry(2, argv));
        }
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 400 && m_cloud.Events("login").size() == logins; ++i)
            std::this_thread::sleep_for(50ms);

        const std::string id = std::string("label-stop-") + c.printer;
        Json::Value order(Json::objectValue), job;
        order["printer"] = c.printer;
        order["label_file"] = m_dir.File("label.zip");
        order["id"] = id;
        for (const char* v : {"P1", "P2", "P3"})
            order["data"].append(Record(v));
        EXPECT_EQ(m_cloud.Submit(order, job), 200) << job;
        // The first page is in its wait: its upload has reached the silent
        // server, or the cloud has it and the print server is called.
        const auto waiting = [&] {
            pollfd pending{silent, POLLIN, 0};
            return c.dataPort != 0 ? ::poll(&pending, 1, 0) > 0 : Uploads(job).size() >= 1;
        };
        for (int i = 0; i < 400 && !waiting(); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(waiting());
        std::this_thread::sleep_for(300ms);

        ::kill(pid, SIGTERM);
        EXPECT_EQ(WaitChild(pid), 0);
        const std::string log = ReadDailyLogs(m_dir.File("Logs"));
        EXPECT_NE(log.find("服务停止时打印机 " + std::string(c.printer) + " 的打印指令(id=" + id +
                           ")未完成：共3页，已打印0页，其余3页未打印\r\n"),
                  std::string::npos)
            << log;
        Json::Value done;
        m_cloud.Admin("GET", "/jobs/" + job["job"].asString() + "?wait=30", nullptr, done);
        ASSERT_EQ(done["state"], "replied") << done;
        const Json::Value& items = done["reply"]["data"];
        ASSERT_EQ(items.size(), 3u) << done;
        for (const Json::Value& item : items) {
            EXPECT_EQ(item["ret"], kPageStopped) << item;
            EXPECT_EQ(item["msg"], "服务停止，未打印") << item;
        }
        EXPECT_EQ(Uploads(job).size(), c.uploads);
        // The silent server's connections go, for the next case.
        for (pollfd pending{silent, POLLIN, 0}; ::poll(&pending, 1, 0) > 0;)
            ::close(::accept4(silent, nullptr, nullptr, SOCK_CLOEXEC));
    }
    ::close(filler);
    ::close(full);
    ::close(silent);
}

TEST_F(EndToEnd, LoginUploadsPrintsAndReplies)
{
    ASSERT_TRUE(m_cloud.Started());
    ASSERT_EQ(::mkfifo(m_dir.File("lp0").c_str(), 0600), 0);
    platform::SetDeviceDirectory(m_dir.Path());
    PortReader port(m_dir.File("lp0"));
    ASSERT_TRUE(port.Open());
    const std::vector<uint8_t> package = testsupport::LabelPackage(kTemplate);
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("label.zip"), std::string(package.begin(), package.end())));
    // LPT1, COM1 and the last one are enabled ports of a known type.
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("Velmorad.ini"),
                                            "[Server]\r\nServiceName=Front desk\r\nLogLevel=5\r\nInterval=0\r\n"
                                            "Account=demo\r\nPassword=s3cret 密钥\r\n"
                                            "[LPT1]\r\nEnable=1\r\nType=lpt\r\nName=Label printer\r\n"
                                            "[LPT2]\r\nEnable=2\r\nType=LPT\r\nName=Spare\r\n"
                                            "[Fax]\r\nEnable=1\r\nType=FAX\r\nName=Fax\r\n"
                                            "[COM1]\r\nEnable=1\r\nType=Com\r\nRate=19200\r\nName=Scale\r\n"
                                            // A name beyond ASCII; the same name in other
                                            // case is that section to the file's reads.
                                            "[Café]\r\nEnable=1\r\nType=USB\r\nName=Café printer\r\n"
                                            "[café]\r\nEnable=1\r\nType=USB\r\nName=Same name\r\n"));

    g_AddressService.m_nServerPort = m_cloud.AddressPort();
    g_AddressService.m_nReconnectDelayMs = 200;
    ServiceThread service(Utf8ToWide(m_dir.Path()), m_cloud.HttpPort());

    std::vector<Json::Value> logins;
    for (int i = 0; i < 400 && logins.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        logins = m_cloud.Events("login");
    }
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0]["ok"].asBool()) << logins[0];
    const Json::Value& login = logins[0]["message"];
    EXPECT_EQ(login["type"], 200);
    EXPECT_EQ(login["id"], WideToUtf8(g_strMachineId));
    EXPECT_EQ(login["name"], "Front desk");
    EXPECT_EQ(login["account"], "demo");
    EXPECT_EQ(login["password"], Md5("s3cret 密钥").HexDigest());
    Json::Value printers(Json::arrayValue);
    const char* const kPrinters[][3] = {{"LPT", "LPT1", "Label printer"},
                                        {"COM", "COM1", "Scale"},
                                        {"USB", "Café", "Café printer"}};
    for (const auto& p : kPrinters) {
        Json::Value entry(Json::objectValue);
        entry["type"] = p[0];
        entry["name"] = p[1];
        entry["desc"] = p[2];
        printers.append(entry);
    }
    EXPECT_EQ(login["printers"], printers);

    {
        SCOPED_TRACE("three one-label pages, all printed");
        Json::Value order(Json::objectValue);
        order["printer"] = "LPT1";
        order["label_file"] = m_dir.File("label.zip");
        order["id"] = "label-e2e-1";
        order["copies"] = 2;
        order["unique"] = 1;
        order["dataid"] = "batch-7";
        order["mode"] = 3;
        order["interval"] = 0;
        for (const char* v : {"A1", "B22", "C333"})
            order["data"].append(Record(v));
        const Json::Value job = Run(order);
        ASSERT_EQ(job["state"], "replied") << job;
        EXPECT_EQ(job["reply_problems"].size(), 0u) << job;
        EXPECT_EQ(job["reply"]["ret"], 0);
        EXPECT_EQ(job["reply"]["msg"], "共打印3条记录，成功3，失败0");
        Json::Value items(Json::arrayValue);
        for (int i = 0; i < 3; ++i) {
            Json::Value item(Json::objectValue);
            item["index"] = i;
            item["ret"] = 0;
            item["msg"] = "打印成功";
            items.append(item);
        }
        EXPECT_EQ(job["reply"]["data"], items);

        const std::vector<Json::Value> uploads = Uploads(job);
        ASSERT_EQ(uploads.size(), 3u);
        std::string expected;
        for (int i = 0; i < 3; ++i) {
            const Json::Value& upload = uploads[static_cast<std::size_t>(i)];
            EXPECT_EQ(upload["page"], i);
            EXPECT_TRUE(upload["signature_ok"].asBool()) << upload;
            EXPECT_EQ(upload["mismatches"].size(), 0u) << upload;
            EXPECT_EQ(upload["fields"]["FLabelID"], "label-e2e-1");
            EXPECT_EQ(upload["fields"]["FPrintCount"], "2");
            EXPECT_EQ(upload["fields"]["FUniqueKey"], "1");
            EXPECT_EQ(upload["fields"]["FPrintDataID"], "batch-7");
            EXPECT_EQ(upload["fields"]["FPrintMode"], "3");
            EXPECT_EQ(upload["print_data"], order["data"][i]);
            // The command's pages go over one connection.
            EXPECT_TRUE(upload["connection"].isInt()) << upload;
            EXPECT_EQ(upload["connection"], uploads[0]["connection"]);
            expected += PageZpl(package, order["data"][i], 2);
        }
        // The records really reach the symbols.
        for (const char* v : {"^FDA1^FS", "^FDB22^FS", "^FDC333^FS", "^PQ2"})
            EXPECT_NE(expected.find(v), std::string::npos) << v;
        EXPECT_EQ(port.Take(expected.size()), expected);
    }
    {
        SCOPED_TRACE("a refused upload and a printed page");
        Json::Value switches(Json::objectValue), answer;
        switches["upload_ret"] = 4;
        switches["upload_fault_pages"].append(0);
        ASSERT_EQ(m_cloud.Admin("POST", "/switches", &switches, answer), 200) << answer;
        Json::Value order(Json::objectValue);
        order["printer"] = "LPT1";
        order["label_file"] = m_dir.File("label.zip");
        order["id"] = "label-e2e-2";
        order["data"].append(Record("D4"));
        order["data"].append(Record("E55"));
        const Json::Value job = Run(order);
        switches["upload_ret"] = 0;
        switches["upload_fault_pages"] = Json::Value(Json::arrayValue);
        m_cloud.Admin("POST", "/switches", &switches, answer);

        ASSERT_EQ(job["state"], "replied") << job;
        EXPECT_EQ(job["reply"]["ret"], 0);
        EXPECT_EQ(job["reply"]["msg"], "共打印2条记录，成功1，失败1");
        ASSERT_EQ(job["reply"]["data"].size(), 2u) << job;
        EXPECT_EQ(job["reply"]["data"][0]["index"], 0);
        EXPECT_EQ(job["reply"]["data"][0]["ret"], 4);
        EXPECT_EQ(job["reply"]["data"][0]["msg"], "上传被拒绝");
        EXPECT_EQ(job["reply"]["data"][1]["index"], 1);
        EXPECT_EQ(job["reply"]["data"][1]["ret"], 0);
        EXPECT_EQ(Uploads(job).size(), 2u);
        const std::string expected = PageZpl(package, Record("E55"), 1);
        EXPECT_EQ(port.Take(expected.size()), expected);
    }
    {
        SCOPED_TRACE("three records on sheets of two labels");
        const std::vector<uint8_t> sheet = testsupport::LabelPackage(kSheetTemplate);
        ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("sheet.zip"), std::string(sheet.begin(), sheet.end())));
        Json::Value order(Json::objectValue);
        order["printer"] = "LPT1";
        order["label_file"] = m_dir.File("sheet.zip");
        order["id"] = "label-e2e-4";
        for (const char* v : {"G7", "H8", "J9"})
            order["data"].append(Record(v));
        const Json::Value job = Run(order);
        ASSERT_EQ(job["state"], "replied") << job;
        EXPECT_EQ(job["reply"]["msg"], "共打印2条记录，成功2，失败0");
        EXPECT_EQ(job["reply"]["data"].size(), 2u);
        Json::Value first(Json::arrayValue), second(Json::arrayValue);
        first.append(Record("G7"));
        first.append(Record("H8"));
        second.append(Record("J9"));
        const std::vector<Json::Value> uploads = Uploads(job);
        ASSERT_EQ(uploads.size(), 2u);
        EXPECT_EQ(uploads[0]["print_data"], first);
        EXPECT_EQ(uploads[1]["print_data"], second);
        const std::string expected = PageZpl(sheet, first, 1) + PageZpl(sheet, second, 1);
        EXPECT_NE(expected.find("^FDH8^FS"), std::string::npos);
        EXPECT_EQ(port.Take(expected.size()), expected);
    }
    {
        SCOPED_TRACE("a command for a printer the service does not have");
        Json::Value order(Json::objectValue);
        order["printer"] = "LPT1";
        order["label_file"] = m_dir.File("label.zip");
        order["id"] = "label-e2e-3";
        order["data"].append(Record("F6"));
        order["set"]["printer"] = "LPT2";
        const Json::Value job = Run(order);
        EXPECT_EQ(job["state"], "closed") << job;
        EXPECT_EQ(Uploads(job).size(), 0u);
    }

    service.Stop();
    EXPECT_EQ(RunningPrintThreads(), 0);
    platform::SetDeviceDirectory("");

    const std::string log = ReadDailyLogs(m_dir.File("Logs"));
    for (const char* line : {"打印完成: 共打印3条记录，成功3，失败0", "打印完成: 共打印2条记录，成功1，失败1",
                             "打印失败: 未知打印机类型！"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // What the configuration holds that the operator may not mean is told.
    std::istringstream errors(testsupport::ReadFileText(m_dir.File("Log/error.log")));
    std::vector<std::string> told;
    for (std::string line; std::getline(errors, line);)
        told.push_back(line.substr(std::min<std::size_t>(11, line.size())));
    const std::string ini = m_dir.File("Velmorad.ini");
    EXPECT_EQ(told, (std::vector<std::string>{
                        "警告: 配置文件 " + ini + " 中有2个 [Café] 节（第24、28行），只读第一个\r",
                        "警告: 配置文件 " + ini + " 的 [LPT2] 节中 Enable=2 不是0到1的整数，按 2 使用，不启用\r"}));
}

}  // namespace
