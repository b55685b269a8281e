#include "service/ServiceMain.h"

#include "label/Encoding.h"
#include "platform/ProgramPath.h"
#include "platform/ServiceControl.h"
#include "service/Log.h"
#include "service/Startup.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

ServiceStatus g_ServiceStatus;
std::string g_strUnitDir = platform::kServiceUnitDir;

namespace {

// Set by the first stop request; start-up may still set g_bRunning after it.
std::atomic<bool> g_bStopRequested{false};

// Options are ASCII, so ASCII folding compares them without case.
bool ArgEquals(const char* arg, const char* option) {
    for (; *arg && *option; ++arg, ++option) {
        const char c = (*arg >= 'A' && *arg <= 'Z') ? static_cast<char>(*arg - 'A' + 'a') : *arg;
        if (c != *option) return false;
    }
    return *arg == *option;
}

void ReportServiceStatus(int state) {
    g_ServiceStatus.dwCurrentState = state;
    if (state == kServiceStateStopPending) platform::NotifyServiceStopping();
}

void RequestStop() {
    g_bStopRequested = true;
    g_bRunning = false;
}

void StopControl() {
    ServiceCtrlHandler(kServiceControlStop);
}

// Runs body on a service thread of its own while this thread waits for the
// stop signals and hands each to onStop, so that the run loop ends and writes
// the log out before the process does. False when the service thread cannot
// be started (body has not run).
bool RunUntilStopped(const sigset_t& stops, const std::function<void()>& body, void (*onStop)()) {
    // Blocked before the service thread exists, so that every thread of the
    // service inherits the mask and only this thread receives the signals.
    sigset_t signals = stops, previous;
    sigaddset(&signals, SIGUSR1);  // the service thread has ended
    if (pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0) return false;

    std::atomic<bool> done{false};
    const pthread_t waiter = pthread_self();
    std::thread service;
    try {
        service = std::thread([&] {
            body();
            done = true;
            pthread_kill(waiter, SIGUSR1);
        });
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }

    while (!done) {
        // Once a stop is pending, the flag is cleared again every second:
        // a stop during start-up must not be undone when start-up sets it.
        const timespec second{1, 0};
        const int signal = sigtimedwait(&signals, nullptr, g_bStopRequested ? &second : nullptr);
        if (signal > 0 && signal != SIGUSR1)
            onStop();
        else if (signal < 0 && g_bStopRequested)
            g_bRunning = false;
    }
    service.join();

    // Take the service thread's wake-up, should it still be pending.
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    const timespec none{0, 0};
    while (sigtimedwait(&wake, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return true;
}

// Adds sig unless this process was started with it ignored (as a background
// job, or under nohup), which it keeps.
void AddUnlessIgnored(sigset_t& set, int sig) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    sigaddset(&set, sig);
}

// "/run": the service in the console. Ctrl+C, a closed terminal and SIGTERM
// stop it as systemd's stop does, so that the last log lines are written.
int RunInConsole() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    AddUnlessIgnored(stops, SIGINT);
    AddUnlessIgnored(stops, SIGHUP);
    bool started = false;
    if (!RunUntilStopped(stops, [&] { started = RunService(); }, RequestStop)) started = RunService();
    return started ? kExitOk : kExitStartFailed;
}

// The reason of a failed service-control step for the error log: one line,
// and for a user who is not root, that the step needs root.
std::wstring ControlReason(const std::string& why, const wchar_t* option) {
    std::wstring reason = LogSafeText(Utf8ToWide(why));
    if (geteuid() != 0) reason += std::wstring(L"; Velmorad ") + option + L" needs root";
    return reason;
}

std::string FileReason(const char* action, const std::string& path, int error) {
    return std::string(action) + " " + path + ": " + std::strerror(error);
}

bool ManagerUnreachable(const platform::ServiceManager& manager, const wchar_t* option) {
    WriteErrorLog(L"Couldn't open service manager: %s; Velmorad %s needs systemd%s\r\n",
                  LogSafeText(Utf8ToWide(manager.LastError())).c_str(), option, geteuid() != 0 ? L" and root" : L"");
    return false;
}

// A mistyped option must not pass for success.
int UnknownArgument(const char* arg) {
    const std::string shown = WideToUtf8(LogSafeText(Utf8ToWide(arg)));
    std::fprintf(stderr,
                 "Velmorad: unknown argument \"%s\"\n"
                 "usage: Velmorad [/install | /uninstall | /run]\n"
                 "  /install    register the service with systemd and enable it at boot (as root)\n"
                 "  /uninstall  stop the service and remove its registration (as root)\n"
                 "  /run        run the service in this console until Ctrl+C\n"
                 "  (none)      run as the service that systemd starts\n",
                 shown.c_str());
    return kExitBadArgument;
}

}  // namespace

void ServiceMain(int /*argc*/, char* /*argv*/[]) {
    // Start-pending is not reported: systemd learns of the start when
    // RunService reports running.
    g_ServiceStatus.dwWin32ExitCode = 0;
    g_ServiceStatus.dwCurrentState = kServiceStatePending;
    if (!RunService()) g_ServiceStatus.dwWin32ExitCode = kExitStartFailed;
    // systemd sees the stop when the process exits.
    ReportServiceStatus(kServiceStateStopped);
}

void ServiceCtrlHandler(int control) {
    if (control != kServiceControlStop && control != kServiceControlShutdown) return;
    g_ServiceStatus.dwWin32ExitCode = 0;
    ReportServiceStatus(kServiceStateStopPending);
    RequestStop();
}

bool InstallService() {
    if (platform::ServiceUnitExists(g_strUnitDir)) return true;
    platform::ServiceManager manager;
    if (manager.Open() != platform::ServiceResult::Ok) return ManagerUnreachable(manager, L"/install");
    const std::string program = platform::CurrentProgramPath();
    const platform::ServiceResult written = platform::WriteServiceUnit(program, g_strUnitDir);
    if (written == platform::ServiceResult::BadPath) {
        WriteErrorLog(L"Couldn't create service: a unit file cannot name the program's path %s\r\n",
                      LogSafeText(Utf8ToWide(program)).c_str());
        return false;
    }
    if (written != platform::ServiceResult::Ok) {
        const int error = errno;
        WriteErrorLog(L"Couldn't create service: %s\r\n",
                      ControlReason(FileReason("cannot write", platform::ServiceUnitPath(g_strUnitDir), error),
                                    L"/install")
                          .c_str());
        return false;
    }
    // A unit that cannot be enabled is taken away again, so that the next
    // "/install" does not find it and give up.
    if (manager.EnableUnit() != platform::ServiceResult::Ok) {
        platform::RemoveServiceUnit(g_strUnitDir);
        WriteErrorLog(L"Couldn't create service: %s\r\n",
                      ControlReason("systemd did not enable " + std::string(platform::kServiceUnitName) + ": " +
                                        manager.LastError(),
                                    L"/install")
                          .c_str());
        return false;
    }
    // The unit is enabled on disk; a failed reload only delays when systemd
    // sees it (at the next reload or boot).
    manager.Reload();
    return true;
}

bool UninstallService() {
    if (!platform::ServiceUnitExists(g_strUnitDir)) return true;
    platform::ServiceManager manager;
    if (manager.Open() != platform::ServiceResult::Ok) return ManagerUnreachable(manager, L"/uninstall");
    // The stop is queued, not awaited; the running process ends when its
    // run loop sees the flag.
    manager.StopUnit();
    // The file stays while the unit is still enabled, so that "/uninstall"
    // can be tried again.
    std::string why;
    if (manager.DisableUnit() != platform::ServiceResult::Ok)
        why = "systemd did not disable " + std::string(platform::kServiceUnitName) + ": " + manager.LastError();
    else if (platform::RemoveServiceUnit(g_strUnitDir) != platform::ServiceResult::Ok) {
        const int error = errno;
        why = FileReason("cannot remove", platform::ServiceUnitPath(g_strUnitDir), error);
    }
    if (!why.empty()) {
        WriteErrorLog(L"Service could not be deleted: %s\r\n", ControlReason(why, L"/uninstall").c_str());
        return false;
    }
    manager.Reload();
    return true;
}

int ServiceEntry(int argc, char* argv[]) {
    // The error log lies beside the program.
    if (g_strExeDir.empty()) g_strExeDir = Utf8ToWide(platform::CurrentProgramDirectory());
    if (argc < 2 || !argv[1]) {
        // systemd hands a service it starts the socket for its notifications.
        const char* socket = std::getenv("NOTIFY_SOCKET");
        if (!socket || !*socket) {
            WriteErrorLog(L"Register Service Main Function Error!: not started by systemd (no NOTIFY_SOCKET); "
                          L"\"Velmorad /run\" runs the service in the console\r\n");
            return kExitControlFailed;
        }
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        if (!RunUntilStopped(stops, [&] { ServiceMain(argc, argv); }, StopControl)) {
            WriteErrorLog(L"Register Service Main Function Error!: the service thread cannot be started\r\n");
            return kExitControlFailed;
        }
        return g_ServiceStatus.dwWin32ExitCode;
    }
    if (ArgEquals(argv[1], "/install")) return InstallService() ? kExitOk : kExitControlFailed;
    if (ArgEquals(argv[1], "/uninstall")) return UninstallService() ? kExitOk : kExitControlFailed;
    if (ArgEquals(argv[1], "/run")) return RunInConsole();
    return UnknownArgument(argv[1]);
}
