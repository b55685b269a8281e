#include "service/ServiceMain.h"

#include "platform/ProgramPath.h"
#include "platform/ServiceControl.h"
#include "service/AddressService.h"
#include "service/Log.h"
#include "service/Startup.h"
#include "support/Fixtures.h"
#include "support/Loopback.h"
#include "support/StderrCapture.h"
#include "support/SystemdMock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Calls ServiceEntry as main would be called: argv[0] is the program name, the arguments follow,
// and a trailing null ends the list. argc leaves that null out, so {"/run"} gives argc 2.
int Entry(std::vector<std::string> args) {
    std::vector<char*> argv;
    // Static and writable because argv holds char*; the arguments' pointers come from the by-value
    // args, which outlive the call.
    static char program[] = "Velmorad";
    argv.push_back(program);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ServiceEntry(static_cast<int>(argv.size() - 1), argv.data());
}

// A bound datagram socket that stands in for systemd's notification socket.
class NotifySocket {
public:
    // Failures are not reported here; Bound() is false when the socket could not be made, the path
    // does not fit, or bind failed.
    explicit NotifySocket(const std::string& path) : m_strPath(path) {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The size check keeps room for the terminating NUL, which the zero-initialised addr
        // already holds after the copy.
        if (m_fd < 0 || path.size() >= sizeof addr.sun_path) return;
        path.copy(addr.sun_path, path.size());
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        m_bBound = true;
    }
    ~NotifySocket() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Bound() const { return m_bBound; }
    // The next message; empty when none came within the wait.
    std::string Next(int waitMs) {
        // A wait of 0 only checks whether a datagram is already queued; a negative wait blocks
        // until one comes.
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return {};
        char buffer[512];
        // A datagram longer than 512 bytes is cut to its first 512; a failed or empty read gives
        // the empty string, as a timeout does.
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    std::string m_strPath;
    int m_fd = -1;
    bool m_bBound = false;
};

// Waits up to a minute for the child; its exit status, 128 + the signal that
// ended it, or -1 (the child is then killed).
int WaitChild(pid_t pid) {
    int status = 0;
    // 6000 polls 10 ms apart make the one-minute limit; a negative waitpid result, such as for a
    // pid that is not a child, returns -1 at once.
    for (int i = 0; i < 6000; ++i) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the limit the child is killed and reaped, so no zombie is left behind.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Whether the child has ended (it is left to be waited for).
bool Ended(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child reapable by WaitChild; with WNOHANG and no ended child,
    // waitid returns 0 and the zeroed si_pid stays 0, giving false, while any waitid error counts
    // as ended.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Accepts one connection within a minute, while the child runs; -1 when none came.
int AcceptWhileRunning(int listener, pid_t child) {
    // 600 polls of 100 ms make the minute; the loop gives up early once the child has ended, so a
    // crashed child does not cost the whole wait.
    for (int i = 0; i < 600 && !Ended(child); ++i) {
        pollfd p{listener, POLLIN, 0};
        // A ready listener is accepted at once and the new descriptor returned; accept4 itself can
        // still return -1.
        if (poll(&p, 1, 100) > 0) return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

// Reads one message up to its NUL within a minute; false when none came.
bool ReceiveMessage(int fd, std::string& message) {
    message.clear();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Each byte gets its own one-minute wait, so a slow sender is not cut off part-way.
        if (poll(&p, 1, 60000) <= 0) return false;
        char c = 0;
        // One byte at a time so nothing past the NUL is consumed from the stream; a closed peer or
        // an error returns false.
        if (recv(fd, &c, 1, 0) != 1) return false;
        if (c == '\0') return true;
        message += c;
    }
}

class ServiceEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The entry reads its configuration and writes Log/ and Logs/ under this folder. The
        // widening copies each byte, so it keeps only ASCII paths intact.
        g_strExeDir = Utf8ToWideAscii(m_dir.Path());
        m_strUnits = m_dir.File("units");
        ASSERT_EQ(mkdir(m_strUnits.c_str(), 0755), 0);
        // Unit files go to the per-test folder instead of the system unit folder; TearDown puts
        // platform::kServiceUnitDir back.
        g_strUnitDir = m_strUnits;
        // Without this, a test run itself under systemd would pass its NOTIFY_SOCKET on to the
        // entry.
        unsetenv("NOTIFY_SOCKET");
    }
    void TearDown() override {
        g_strUnitDir = platform::kServiceUnitDir;
        g_strExeDir.clear();
    }
    static std::wstring Utf8ToWideAscii(const std::string& s) { return std::wstring(s.begin(), s.end()); }
    std::string ErrorLog() const { return testsupport::ReadFileText(m_dir.File("Log/error.log")); }
    bool UnitInstalled() const { return platform::ServiceUnitExists(m_strUnits); }
    // The daily logs, oldest first.
    std::string DailyLog() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code form makes a missing Logs folder yield empty text instead of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.File("Logs"), ec))
            names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names) text += testsupport::ReadFileText(name);
        return text;
    }
    // Runs the entry with these arguments; its exit code, with what it wrote
    // to standard error and added to the error log.
    int EntryTold(const std::vector<std::string>& args, std::string& console, std::string& logged) {
        // The returned log text is only what this call appended, found by cutting off the log as
        // it stood before; this relies on the log only growing.
        const std::string before = ErrorLog();
        testsupport::StderrCapture capture(m_dir.File("stderr"));
        const int code = Entry(args);
        console = capture.Take();
        logged = ErrorLog().substr(before.size());
        return code;
    }

    testsupport::TempDir m_dir;
    std::string m_strUnits;
};

}  // namespace

TEST_F(ServiceEntryTest, CommandLineInstallsAndRemovesTheUnit) {
    testsupport::SystemdMock mock;
    ASSERT_TRUE(mock.Started());
    ASSERT_TRUE(mock.AddUnit("Velmorad.service"));
    // The manager calls each step must add, in order; steps that should touch nothing use the
    // empty list.
    const std::vector<std::string> install = {"EnableUnitFiles", "Reload"};
    const std::vector<std::string> uninstall = {"StopUnit", "DisableUnitFiles", "Reload"};
    const std::vector<std::string> none;
    const struct {
        std::vector<std::string> args;
        int exitCode;
        bool installed;                       // afterwards
        // A reference into the three lists above, so each step names the calls it expects without
        // copying them.
        const std::vector<std::string>& calls;  // made by this step
    } steps[] = {
        {{"/bogus"}, kExitBadArgument, false, none},
        {{"install"}, kExitBadArgument, false, none},
        {{"/installx"}, kExitBadArgument, false, none},
        {{"/uninstall"}, kExitOk, false, none},  // nothing to remove
        {{"/INSTALL", "/uninstall"}, kExitOk, true, install},
        {{"/install"}, kExitOk, true, none},  // already there
        {{"/run2"}, kExitBadArgument, true, none},
        {{"/UnInstall"}, kExitOk, false, uninstall},
        {{"/uninstall"}, kExitOk, false, none},
        {{"/Install"}, kExitOk, true, install},
        {{"/uninstall"}, kExitOk, false, uninstall},
    };
    // Counts the mock's calls already checked, so each step compares only the calls it added
    // itself.
    size_t seen = 0;
    for (const auto& step : steps) {
        testsupport::StderrCapture quiet(m_dir.File("stderr"));
        // Expected results show that options are matched without regard to case, need the leading
        // slash, and that after a valid first option the rest are ignored: "/INSTALL" "/uninstall"
        // installs.
        EXPECT_EQ(Entry(step.args), step.exitCode) << step.args[0];
        EXPECT_EQ(UnitInstalled(), step.installed) << step.args[0];
        const std::vector<std::string> calls = mock.CallNames();
        ASSERT_GE(calls.size(), seen);
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(seen), calls.end()),
                  step.calls)
            << step.args[0];
        seen = calls.size();
    }
    // None of the steps, failing or not, may have written to the error log.
    EXPECT_EQ(ErrorLog(), "");

    // The unit file written by a fresh install must match the text generated for this test
    // program's own path.
    Entry({"/install"});
    EXPECT_EQ(testsupport::ReadFileText(platform::ServiceUnitPath(m_strUnits)),
              platform::ServiceUnitText(platform::CurrentProgramPath()));
}

// A mistyped option is no success: it exits 2 with the usage on standard
// error, and does nothing else.
TEST_F(ServiceEntryTest, AnUnknownArgumentExitsWithTheUsage) {
    for (const std::string arg : {"/instal", "--install", "/bogus", "-h", "", "/run\x1b[2J"}) {
        SCOPED_TRACE(arg);
        std::string console, logged;
        EXPECT_EQ(EntryTold({arg}, console, logged), kExitBadArgument);
        const std::string shown = arg == "/run\x1b[2J" ? "/run\\u001B[2J" : arg;
        // Compares the first line only; were there no newline, npos + 1 wraps to 0 and the empty
        // prefix fails the check.
        EXPECT_EQ(console.substr(0, console.find('\n') + 1), "Velmorad: unknown argument \"" + shown + "\"\n");
        for (const char* option : {"usage: Velmorad [/install | /uninstall | /run]", "/install ", "/uninstall ", "/run "})
            EXPECT_NE(console.find(option), std::string::npos) << option << "\n" << console;
        EXPECT_EQ(logged, "");
    }
    EXPECT_FALSE(UnitInstalled());
}

// Each failure exits non-zero and says why, on standard error and in the
// error log, one entry a line beginning with the text of the failed step.
TEST_F(ServiceEntryTest, ControlFailuresExitNonZeroAndSayWhy) {
    const std::string unit = platform::ServiceUnitPath(m_strUnits);
    const auto root = [](const char* option) {
        // The hint that root is needed is expected only when the test does not run as root.
        return geteuid() == 0 ? std::string() : std::string("; Velmorad ") + option + " needs root";
    };
    const auto expectTold = [&](const std::vector<std::string>& args, const std::string& line) {
        std::string console, logged;
        EXPECT_EQ(EntryTold(args, console, logged), kExitControlFailed) << args[0];
        EXPECT_EQ(console, "Velmorad: " + line + "\n");
        ASSERT_GT(logged.size(), 11u) << line;
        // Each log entry starts with an 11-character prefix: '[' at 0 and "] " at 9–10. The
        // message follows, ended by CRLF.
        EXPECT_EQ(logged.substr(0, 1) + logged.substr(9, 2), "[] ") << logged;
        EXPECT_EQ(logged.substr(11), line + "\r\n");
    };
    {
        // The manager refuses to enable: no unit file is left behind.
        testsupport::SystemdMock mock;
        ASSERT_TRUE(mock.Started());
        // Makes the mock reject the method, given with its argument and reply signatures, so
        // enabling fails after the unit file would be written.
        ASSERT_TRUE(mock.FailMethod("EnableUnitFiles", "asbb", "ba(sss)"));
        expectTold({"/install"},
                   "Couldn't create service: systemd did not enable Velmorad.service: refused" + root("/install"));
        EXPECT_FALSE(UnitInstalled());
    }
    {
        // The manager refuses to disable: the unit file stays for a retry.
        testsupport::SystemdMock mock;
        ASSERT_TRUE(mock.Started());
        EXPECT_EQ(Entry({"/install"}), kExitOk);
        ASSERT_TRUE(UnitInstalled());
        ASSERT_TRUE(mock.FailMethod("DisableUnitFiles", "asb", "a(sss)"));
        expectTold({"/uninstall"}, "Service could not be deleted: systemd did not disable Velmorad.service: refused" +
                                       root("/uninstall"));
        EXPECT_TRUE(UnitInstalled());
    }
    {
        // The unit's folder is missing: the file cannot be written.
        testsupport::SystemdMock mock;
        ASSERT_TRUE(mock.Started());
        // Points the unit folder at one that was never made; it is set back below so later blocks
        // use the real test folder.
        g_strUnitDir = m_dir.File("no-units");
        expectTold({"/install"}, "Couldn't create service: cannot write " + m_dir.File("no-units") +
                                     "/Velmorad.service: No such file or directory" + root("/install"));
        g_strUnitDir = m_strUnits;
    }
    // No service manager: neither command touches the unit file.
    const std::string rootToo = geteuid() == 0 ? "" : " and root";
    const std::string bus = "unix:path=" + m_dir.File("no-bus");
    // The system bus address names a socket path that does not exist, so connecting fails with
    // ENOENT.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    // The second block left the unit installed, so this checks that the failing /uninstall leaves
    // an existing file untouched.
    const std::string before = testsupport::ReadFileText(unit);
    expectTold({"/uninstall"}, "Couldn't open service manager: cannot connect to the system bus at " + bus +
                                   ": No such file or directory; Velmorad /uninstall needs systemd" + rootToo);
    EXPECT_EQ(testsupport::ReadFileText(unit), before);
    // Removes the unit by hand so the failing /install below starts from no file and can be seen
    // not to create one.
    ASSERT_EQ(unlink(unit.c_str()), 0);
    expectTold({"/install"}, "Couldn't open service manager: cannot connect to the system bus at " + bus +
                                 ": No such file or directory; Velmorad /install needs systemd" + rootToo);
    EXPECT_FALSE(UnitInstalled());
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// A user who is not root can neither write nor remove the unit, and is told
// that root is needed, also where systemd cannot be reached.
TEST_F(ServiceEntryTest, AnOrdinaryUserIsToldThatRootIsNeeded) {
    testsupport::SystemdMock mock;
    ASSERT_TRUE(mock.Started());
    // The folders stay readable for the ordinary user, the units' folder not writable.
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
    const std::string unit = platform::ServiceUnitPath(m_strUnits);
    const std::string noBus = "unix:path=" + m_dir.File("no-bus");
    const auto asOrdinaryUser = [&](const char* option, bool busReached) {
        const std::string console = m_dir.File("console");
        const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = fork();
        if (pid == 0) {
            // Standard error of the child goes to the console file, which the parent reads after
            // the child ends.
            dup2(fd, STDERR_FILENO);
            if (!busReached) setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str(), 1);
            // Only a root test switches the child to uid and gid 65534, since root ignores the
            // folder's mode; exit code 99 marks a failed switch.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
            _exit(Entry({option}));
        }
        // The parent's copy is closed at once; the child keeps its own, and the file is read only
        // after WaitChild.
        close(fd);
        EXPECT_EQ(WaitChild(pid), kExitControlFailed) << option;
        return testsupport::ReadFileText(console);
    };
    const struct {
        const char* option;
        bool installedBefore;
        bool busReached;
        std::string told;
    } cases[] = {
        {"/install", false, true,
         "Couldn't create service: cannot write " + unit + ": Permission denied; Velmorad /install needs root"},
        {"/uninstall", true, true,
         "Service could not be deleted: cannot remove " + unit + ": Permission denied; Velmorad /uninstall needs root"},
        {"/install", false, false,
         "Couldn't open service manager: cannot connect to the system bus at " + noBus +
             ": No such file or directory; Velmorad /install needs systemd and root"},
        {"/uninstall", true, false,
         "Couldn't open service manager: cannot connect to the system bus at " + noBus +
             ": No such file or directory; Velmorad /uninstall needs systemd and root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        // Each case sets its starting state as the test user with the folder writable, then locks
        // it before the child runs.
        ASSERT_EQ(chmod(m_strUnits.c_str(), 0755), 0);
        if (c.installedBefore) {
            ASSERT_EQ(Entry({"/install"}), kExitOk);
        } else {
            ASSERT_EQ(Entry({"/uninstall"}), kExitOk);
        }
        ASSERT_EQ(chmod(m_strUnits.c_str(), 0555), 0);
        const std::string told = asOrdinaryUser(c.option, c.busReached);
        // Searched for, not compared whole, since the child's standard error may carry other lines
        // besides this one.
        EXPECT_NE(told.find("Velmorad: " + c.told + "\n"), std::string::npos) << told;
        // The refused command must leave the unit as it was before.
        EXPECT_EQ(UnitInstalled(), c.installedBefore);
    }
    ASSERT_EQ(chmod(m_strUnits.c_str(), 0755), 0);
}

// Ctrl+C, SIGTERM or a closed terminal stop "/run" as systemd's stop does:
// what was logged before is written out. The test is the address server;
// the notification's log line is queued before the print thread connects,
// and the signal follows at once, long before the next flush.
TEST_F(ServiceEntryTest, ConsoleRunWritesItsLogOutWhenStopped) {
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("Velmorad.ini"),
                                            "[Server]\nServiceName=Desk\nAccount=a\nPassword=p\n"));
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        // Each signal starts with no daily logs, so the search below only sees this run's lines.
        std::filesystem::remove_all(m_dir.File("Logs"));
        uint16_t addressPort = 0, channelPort = 0;
        const int address = testsupport::ListenLoopback(addressPort);
        const int channel = testsupport::ListenLoopback(channelPort);
        ASSERT_GE(address, 0);
        ASSERT_GE(channel, 0);
        const pid_t pid = fork();
        if (pid == 0) {
            // Dispositions inherited from the test process are reset before the entry runs, so
            // only the service's own handling of the signal is exercised.
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
            // Set only in the child, so the service connects to this test's loopback address
            // listener and the parent's state is left unchanged.
            g_AddressService.m_nServerPort = addressPort;
            _exit(Entry({"/run"}));
        }
        ASSERT_GT(pid, 0);
        const int server = AcceptWhileRunning(address, pid);
        std::string login;
        // The child's login arrives first as one NUL-ended message; ErrorLog() is shown on failure
        // to say why no connection came.
        EXPECT_TRUE(server >= 0 && ReceiveMessage(server, login)) << ErrorLog();
        // Once a flush has written the connection's lines, the notification.
        for (int i = 0; i < 6000 && !Ended(pid) && DailyLog().find("连接成功") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The reply the service should treat as a print notification: ret 100, the channel
        // listener's port and a token.
        const std::string notice = R"({"ret":100,"port":)" + std::to_string(channelPort) + R"(,"token":"t"})";
        // The size + 1 sends the terminating NUL as well; MSG_NOSIGNAL keeps a closed peer from
        // raising SIGPIPE in the test process.
        EXPECT_EQ(send(server, notice.c_str(), notice.size() + 1, MSG_NOSIGNAL),
                  static_cast<ssize_t>(notice.size() + 1));
        // The print thread connecting to the channel port shows the notification was handled and
        // its line queued; the signal then follows at once.
        const int job = AcceptWhileRunning(channel, pid);
        EXPECT_GE(job, 0);
        kill(pid, sig);
        EXPECT_EQ(WaitChild(pid), kExitOk);
        // The notification's line, ending in the channel port and CRLF, must be in the daily log
        // after the stop.
        EXPECT_NE(DailyLog().find("接收到打印指令：" + std::to_string(channelPort) + "\r\n"), std::string::npos)
            << DailyLog();
        for (const int fd : {job, server, channel, address})
            if (fd >= 0) close(fd);
    }
}

// The stop's line is the one an operator needs after a stop: it is written
// whatever the log level, even where the level keeps every other line out.
TEST_F(ServiceEntryTest, TheStopIsRecordedWhateverTheLogLevel) {
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("Velmorad.ini"),
                                            "[Server]\nServiceName=Desk\nLogLevel=-1\nAccount=a\nPassword=p\n"));
    uint16_t addressPort = 0;
    const int address = testsupport::ListenLoopback(addressPort);
    ASSERT_GE(address, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGTERM, SIG_DFL);
        g_AddressService.m_nServerPort = addressPort;
        _exit(Entry({"/run"}));
    }
    ASSERT_GT(pid, 0);
    const int server = AcceptWhileRunning(address, pid);
    std::string login;
    // Waiting for the login makes sure the service is running before SIGTERM is sent.
    EXPECT_TRUE(server >= 0 && ReceiveMessage(server, login)) << ErrorLog();
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitChild(pid), kExitOk);
    const std::string log = DailyLog();
    EXPECT_NE(log.find("] 收到停止请求，服务停止。\r\n"), std::string::npos) << log;
    // The connection line must be absent, showing the level does filter, while the stop line above
    // still came through.
    EXPECT_EQ(log.find("连接成功"), std::string::npos) << log;
    for (const int fd : {server, address})
        if (fd >= 0) close(fd);
}

TEST_F(ServiceEntryTest, WithoutSystemdTheDispatcherFails) {
    std::string console, logged;
    // With no arguments the entry takes the systemd path, and SetUp has removed NOTIFY_SOCKET, so
    // registration fails.
    EXPECT_EQ(EntryTold({}, console, logged), kExitControlFailed);
    const std::string line = "Register Service Main Function Error!: not started by systemd (no NOTIFY_SOCKET); "
                             "\"Velmorad /run\" runs the service in the console";
    EXPECT_EQ(console, "Velmorad: " + line + "\n");
    EXPECT_NE(logged.find("] " + line + "\r\n"), std::string::npos) << logged;
}

TEST_F(ServiceEntryTest, OnlyStopAndShutdownStopTheService) {
    NotifySocket notify(m_dir.File("notify"));
    ASSERT_TRUE(notify.Bound());
    setenv("NOTIFY_SOCKET", m_dir.File("notify").c_str(), 1);
    const struct {
        int control;
        bool stops;
    } cases[] = {
        {kServiceControlInterrogate, false}, {2, false}, {3, false}, {0, false},
        {kServiceControlStop, true},          {kServiceControlShutdown, true},
    };
    for (const auto& c : cases) {
        // Both globals are reset before each case, so one stopping case cannot carry over into the
        // next.
        g_bRunning = true;
        g_ServiceStatus.dwCurrentState = kServiceStateRunning;
        ServiceCtrlHandler(c.control);
        EXPECT_EQ(g_bRunning.load(), !c.stops) << c.control;
        EXPECT_EQ(g_ServiceStatus.dwCurrentState.load(), c.stops ? kServiceStateStopPending : kServiceStateRunning)
            << c.control;
        // A zero wait suffices because the handler sends STOPPING=1 before it returns;
        // non-stopping controls must send nothing.
        EXPECT_EQ(notify.Next(0), c.stops ? "STOPPING=1" : "") << c.control;
    }
    unsetenv("NOTIFY_SOCKET");
    // Leaves the running flag false for the tests that follow.
    g_bRunning = false;
}

namespace {

// The service program, copied beside a configuration of its own.
class ServiceProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The built service binary, found relative to this test program's folder, is copied so it
        // runs from the temporary folder and reads the configuration there.
        const std::filesystem::path built =
            std::filesystem::path(platform::CurrentProgramPath()).parent_path() / ".." / "service" / "Velmorad";
        m_strProgram = m_dir.File("Velmorad");
        std::error_code ec;
        ASSERT_TRUE(std::filesystem::copy_file(built, m_strProgram, ec)) << built << ": " << ec.message();
    }
    // Standard error goes to the file console ("console") in the program's folder.
    pid_t Start(std::vector<std::string> args, const std::string& notifySocket,
                const std::string& console = "console") {
        // A minimal environment: leak checks off for sanitized builds, and the system bus pointed
        // at /nonexistent rather than the host's bus.
        std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"};
        // An empty notifySocket leaves NOTIFY_SOCKET unset, as for a console run.
        if (!notifySocket.empty()) env.push_back("NOTIFY_SOCKET=" + notifySocket);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), m_strProgram);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The named file in the temporary folder becomes the child's standard error, truncated at
        // each start.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_dir.File(console).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        // A spawn failure is reported as pid -1, which each test asserts against.
        if (posix_spawn(&pid, m_strProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    std::string Console() const { return testsupport::ReadFileText(m_dir.File("console")); }
    static int Wait(pid_t pid) {
        int status = 0;
        // Unlike WaitChild, this blocks with no time limit.
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string ErrorLog() const { return testsupport::ReadFileText(m_dir.File("Log/error.log")); }

    testsupport::TempDir m_dir;
    std::string m_strProgram;
};

}  // namespace

// A configuration that cannot be used ends the run at once, whatever stands
// in its place; a FIFO is not opened, since that would wait for a writer.
TEST_F(ServiceProgramTest, ConsoleRunEndsWhenStartUpFailsAndSaysWhy) {
    const std::string ini = m_dir.File("Velmorad.ini");
    const struct {
        const char* name;
        std::function<void()> make;
        std::string line;
    } cases[] = {
        {"no file", [] {}, "错误: 配置文件不存在: " + ini},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0); },
         "错误: 配置文件无法读取: " + ini + ": 不是普通文件，而是命名管道（FIFO）"},
        // "前台打印" as a Chinese editor saves it ("ANSI").
        {"GBK",
         [&] { ASSERT_TRUE(testsupport::WriteFileBytes(ini, "[Server]\r\nServiceName=\xC7\xB0\xCC\xA8\xB4\xF2\xD3\xA1\r\n")); },
         "错误: 配置文件无法读取: " + ini +
             ": 第2行不是UTF-8文字，可能是GBK等编码，请将文件另存为UTF-8编码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no configuration at all; remove ignores a missing file.
        std::filesystem::remove(ini);
        c.make();
        const std::string before = ErrorLog();
        // "/RUN" in capitals is still the console run, since options are matched without regard to
        // case.
        const pid_t pid = Start({"/RUN"}, "");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitChild(pid), kExitStartFailed);
        // The console gets exactly one line, prefixed with the program name, while the log line
        // ends in CRLF.
        EXPECT_EQ(Console(), "Velmorad: " + c.line + "\n");
        EXPECT_NE(ErrorLog().substr(before.size()).find("] " + c.line + "\r\n"), std::string::npos) << ErrorLog();
    }
}

TEST_F(ServiceProgramTest, UnderSystemdReportsReadyAndStopsOnTerm) {
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("Velmorad.ini"),
                                            "[Server]\nServiceName=Desk\nAccount=a\nPassword=p\n"));
    NotifySocket notify(m_dir.File("notify"));
    ASSERT_TRUE(notify.Bound());
    const pid_t pid = Start({}, m_dir.File("notify"));
    ASSERT_GT(pid, 0);
    // The program signals readiness only after start-up succeeded; up to a minute is allowed for
    // it.
    const std::string ready = notify.Next(60000);
    EXPECT_EQ(ready, "READY=1");
    kill(pid, SIGTERM);
    // SIGTERM must first bring STOPPING=1, then a zero exit with nothing in the error log.
    EXPECT_EQ(notify.Next(60000), "STOPPING=1");
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(ServiceProgramTest, UnderSystemdAFailedStartUpExitsNonZero) {
    NotifySocket notify(m_dir.File("notify"));
    ASSERT_TRUE(notify.Bound());
    const pid_t pid = Start({}, m_dir.File("notify"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), kExitStartFailed);
    // The program has exited, so a zero wait is enough to show that READY=1 was never sent.
    EXPECT_EQ(notify.Next(0), "");
    EXPECT_EQ(Console(), "Velmorad: 错误: 配置文件不存在: " + m_dir.File("Velmorad.ini") + "\n");
}

// One service per program folder, however it is started: a second one says
// which process runs and exits; once the first has ended, the folder is free.
TEST_F(ServiceProgramTest, ASecondServiceInTheSameFolderSaysWhichRunsAndExits) {
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("Velmorad.ini"),
                                            "[Server]\nServiceName=Desk\nAccount=a\nPassword=p\n"));
    NotifySocket notify(m_dir.File("notify"));
    ASSERT_TRUE(notify.Bound());
    // The first instance writes its standard error to "first", so Console() below shows only the
    // second instance's output.
    const pid_t first = Start({}, m_dir.File("notify"), "first");
    ASSERT_GT(first, 0);
    ASSERT_EQ(notify.Next(60000), "READY=1");
    // The refusal names the folder and the first instance's pid.
    const std::string line = "错误: 服务已在运行: 文件夹 " + m_dir.Path() + " 中的 Velmorad 已由进程 " +
                             std::to_string(first) + " 运行，同一文件夹只能运行一个服务";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string notifySocket;
    } seconds[] = {
        {"console", {"/run"}, ""},
        {"systemd", {}, m_dir.File("notify")},
    };
    for (const auto& second : seconds) {
        SCOPED_TRACE(second.name);
        const std::string before = ErrorLog();
        const pid_t pid = Start(second.args, second.notifySocket);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitChild(pid), kExitStartFailed);
        EXPECT_EQ(Console(), "Velmorad: " + line + "\n");
        EXPECT_NE(ErrorLog().substr(before.size()).find("] " + line + "\r\n"), std::string::npos) << ErrorLog();
        // A refused second instance must not announce readiness, whether started in the console or
        // under systemd.
        EXPECT_EQ(notify.Next(0), "");
    }
    kill(first, SIGTERM);
    EXPECT_EQ(notify.Next(60000), "STOPPING=1");
    EXPECT_EQ(Wait(first), 0);
    // Once the first has ended, a new instance in the same folder must start and report READY=1.
    const pid_t next = Start({}, m_dir.File("notify"));
    ASSERT_GT(next, 0);
    EXPECT_EQ(notify.Next(60000), "READY=1") << Console();
    kill(next, SIGTERM);
    EXPECT_EQ(Wait(next), 0);
}
