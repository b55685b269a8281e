#include "service/ServiceMain.h"

#include "platform/ProgramPath.h"
#include "platform/ServiceControl.h"
#include "service/Log.h"
#include "service/Startup.h"
#include "support/Fixtures.h"
#include "support/SystemdMock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int Entry(std::vector<std::string> args) {
    std::vector<char*> argv;
    static char program[] = "Velmorad";
    argv.push_back(program);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ServiceEntry(static_cast<int>(argv.size() - 1), argv.data());
}

// A bound datagram socket that stands in for systemd's notification socket.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : m_strPath(path) {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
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
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return {};
        char buffer[512];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    std::string m_strPath;
    int m_fd = -1;
    bool m_bBound = false;
};

class ServiceEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_strExeDir = Utf8ToWideAscii(m_dir.Path());
        m_strUnits = m_dir.File("units");
        ASSERT_EQ(mkdir(m_strUnits.c_str(), 0755), 0);
        g_strUnitDir = m_strUnits;
        unsetenv("NOTIFY_SOCKET");
    }
    void TearDown() override {
        g_strUnitDir = platform::kServiceUnitDir;
        g_strExeDir.clear();
    }
    static std::wstring Utf8ToWideAscii(const std::string& s) { return std::wstring(s.begin(), s.end()); }
    std::string ErrorLog() const { return testsupport::ReadFileText(m_dir.File("Log/error.log")); }
    bool UnitInstalled() const { return platform::ServiceUnitExists(m_strUnits); }

    testsupport::TempDir m_dir;
    std::string m_strUnits;
};

}  // namespace

TEST_F(ServiceEntryTest, CommandLineInstallsAndRemovesTheUnit) {
    testsupport::SystemdMock mock;
    ASSERT_TRUE(mock.Started());
    ASSERT_TRUE(mock.AddUnit("Velmorad.service"));
    const std::vector<std::string> install = {"EnableUnitFiles", "Reload"};
    const std::vector<std::string> uninstall = {"StopUnit", "DisableUnitFiles", "Reload"};
    const std::vector<std::string> none;
    const struct {
        std::vector<std::string> args;
        bool installed;                       // afterwards
        const std::vector<std::string>& calls;  // made by this step
    } steps[] = {
        {{"/bogus"}, false, none},
        {{"install"}, false, none},
        {{"/installx"}, false, none},
        {{"/uninstall"}, false, none},  // nothing to remove
        {{"/INSTALL", "/uninstall"}, true, install},
        {{"/install"}, true, none},  // already there
        {{"/run2"}, true, none},
        {{"/UnInstall"}, false, uninstall},
        {{"/uninstall"}, false, none},
        {{"/Install"}, true, install},
        {{"/uninstall"}, false, uninstall},
    };
    size_t seen = 0;
    for (const auto& step : steps) {
        EXPECT_EQ(Entry(step.args), 0) << step.args[0];
        EXPECT_EQ(UnitInstalled(), step.installed) << step.args[0];
        const std::vector<std::string> calls = mock.CallNames();
        ASSERT_GE(calls.size(), seen);
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(seen), calls.end()),
                  step.calls)
            << step.args[0];
        seen = calls.size();
    }
    EXPECT_EQ(ErrorLog(), "");

    Entry({"/install"});
    EXPECT_EQ(testsupport::ReadFileText(platform::ServiceUnitPath(m_strUnits)),
              platform::ServiceUnitText(platform::CurrentProgramPath()));
}

TEST_F(ServiceEntryTest, FailuresGoToTheErrorLog) {
    const std::string unit = platform::ServiceUnitPath(m_strUnits);
    {
        // The manager refuses to enable: no unit file is left behind.
        testsupport::SystemdMock mock;
        ASSERT_TRUE(mock.Started());
        ASSERT_TRUE(mock.FailMethod("EnableUnitFiles", "asbb", "ba(sss)"));
        Entry({"/install"});
        EXPECT_FALSE(UnitInstalled());
        EXPECT_NE(ErrorLog().find("] Couldn't create service"), std::string::npos) << ErrorLog();
    }
    {
        // The manager refuses to disable: the unit file stays for a retry.
        testsupport::SystemdMock mock;
        ASSERT_TRUE(mock.Started());
        Entry({"/install"});
        ASSERT_TRUE(UnitInstalled());
        ASSERT_TRUE(mock.FailMethod("DisableUnitFiles", "asb", "a(sss)"));
        Entry({"/uninstall"});
        EXPECT_TRUE(UnitInstalled());
        EXPECT_NE(ErrorLog().find("] Service could not be deleted"), std::string::npos) << ErrorLog();
    }
    // No service manager: neither command touches the unit file.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_dir.File("no-bus")).c_str(), 1);
    const std::string before = testsupport::ReadFileText(unit);
    Entry({"/uninstall"});
    EXPECT_EQ(testsupport::ReadFileText(unit), before);
    ASSERT_EQ(unlink(unit.c_str()), 0);
    Entry({"/install"});
    EXPECT_FALSE(UnitInstalled());
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string log = ErrorLog();
    const size_t first = log.find("] Couldn't open service manager");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("] Couldn't open service manager", first + 1), std::string::npos) << log;
}

TEST_F(ServiceEntryTest, WithoutSystemdTheDispatcherFails) {
    EXPECT_EQ(Entry({}), 0);
    EXPECT_NE(ErrorLog().find("] Register Service Main Function Error!"), std::string::npos) << ErrorLog();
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
        g_bRunning = true;
        g_ServiceStatus.dwCurrentState = kServiceStateRunning;
        ServiceCtrlHandler(c.control);
        EXPECT_EQ(g_bRunning.load(), !c.stops) << c.control;
        EXPECT_EQ(g_ServiceStatus.dwCurrentState.load(), c.stops ? kServiceStateStopPending : kServiceStateRunning)
            << c.control;
        EXPECT_EQ(notify.Next(0), c.stops ? "STOPPING=1" : "") << c.control;
    }
    unsetenv("NOTIFY_SOCKET");
    g_bRunning = false;
}

namespace {

// The service program, copied beside a configuration of its own.
class ServiceProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path built =
            std::filesystem::path(platform::CurrentProgramPath()).parent_path() / ".." / "service" / "Velmorad";
        m_strProgram = m_dir.File("Velmorad");
        std::error_code ec;
        ASSERT_TRUE(std::filesystem::copy_file(built, m_strProgram, ec)) << built << ": " << ec.message();
    }
    pid_t Start(std::vector<std::string> args, const std::string& notifySocket) {
        std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"};
        if (!notifySocket.empty()) env.push_back("NOTIFY_SOCKET=" + notifySocket);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), m_strProgram);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, m_strProgram.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        return pid;
    }
    static int Wait(pid_t pid) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string ErrorLog() const { return testsupport::ReadFileText(m_dir.File("Log/error.log")); }

    testsupport::TempDir m_dir;
    std::string m_strProgram;
};

}  // namespace

TEST_F(ServiceProgramTest, ConsoleRunEndsWhenStartUpFails) {
    const pid_t pid = Start({"/RUN"}, "");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_NE(ErrorLog().find("错误: 配置文件不存在"), std::string::npos) << ErrorLog();
}

TEST_F(ServiceProgramTest, UnderSystemdReportsReadyAndStopsOnTerm) {
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.File("Velmorad.ini"),
                                            "[Server]\nServiceName=Desk\nAccount=a\nPassword=p\n"));
    NotifySocket notify(m_dir.File("notify"));
    ASSERT_TRUE(notify.Bound());
    const pid_t pid = Start({}, m_dir.File("notify"));
    ASSERT_GT(pid, 0);
    const std::string ready = notify.Next(60000);
    EXPECT_EQ(ready, "READY=1");
    kill(pid, SIGTERM);
    EXPECT_EQ(notify.Next(60000), "STOPPING=1");
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(ErrorLog(), "");
}
