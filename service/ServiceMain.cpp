#include "service/ServiceMain.h"

#include "label/Encoding.h"
#include "platform/ProgramPath.h"
#include "platform/ServiceControl.h"
#include "service/Log.h"
#include "service/Startup.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <system_error>
#include <thread>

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

// Runs ServiceMain on a thread of its own while this thread takes systemd's
// stop signal (SIGTERM) and hands it to the control handler. False when
// systemd did not start this process (no notification socket).
bool RunServiceDispatcher(int argc, char* argv[]) {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (!socket || !*socket) return false;

    // Blocked before the service thread exists, so that every thread of the
    // service inherits the mask and only this thread receives the signals.
    sigset_t signals, previous;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);  // the service thread has ended
    if (pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0) return false;

    std::atomic<bool> done{false};
    const pthread_t dispatcher = pthread_self();
    std::thread service;
    try {
        service = std::thread([&] {
            ServiceMain(argc, argv);
            done = true;
            pthread_kill(dispatcher, SIGUSR1);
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
        if (signal == SIGTERM)
            ServiceCtrlHandler(kServiceControlStop);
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

}  // namespace

void ServiceMain(int /*argc*/, char* /*argv*/[]) {
    // Start-pending is not reported: systemd learns of the start when
    // RunService reports running.
    g_ServiceStatus.dwWin32ExitCode = 0;
    g_ServiceStatus.dwCurrentState = kServiceStatePending;
    RunService();
    // systemd sees the stop when the process exits.
    ReportServiceStatus(kServiceStateStopped);
}

void ServiceCtrlHandler(int control) {
    if (control != kServiceControlStop && control != kServiceControlShutdown) return;
    g_ServiceStatus.dwWin32ExitCode = 0;
    ReportServiceStatus(kServiceStateStopPending);
    g_bStopRequested = true;
    g_bRunning = false;
}

void InstallService() {
    if (platform::ServiceUnitExists(g_strUnitDir)) return;
    platform::ServiceManager manager;
    if (manager.Open() != platform::ServiceResult::Ok) {
        WriteErrorLog(L"Couldn't open service manager");
        return;
    }
    if (platform::WriteServiceUnit(platform::CurrentProgramPath(), g_strUnitDir) != platform::ServiceResult::Ok) {
        WriteErrorLog(L"Couldn't create service");
        return;
    }
    // A unit that cannot be enabled is taken away again, so that the next
    // "/install" does not find it and give up.
    if (manager.EnableUnit() != platform::ServiceResult::Ok) {
        platform::RemoveServiceUnit(g_strUnitDir);
        WriteErrorLog(L"Couldn't create service");
        return;
    }
    // The unit is enabled on disk; a failed reload only delays when systemd
    // sees it (at the next reload or boot).
    manager.Reload();
}

void UninstallService() {
    if (!platform::ServiceUnitExists(g_strUnitDir)) return;
    platform::ServiceManager manager;
    if (manager.Open() != platform::ServiceResult::Ok) {
        WriteErrorLog(L"Couldn't open service manager");
        return;
    }
    // The stop is queued, not awaited; the running process ends when its
    // run loop sees the flag.
    manager.StopUnit();
    // The file stays while the unit is still enabled, so that "/uninstall"
    // can be tried again.
    if (manager.DisableUnit() != platform::ServiceResult::Ok ||
        platform::RemoveServiceUnit(g_strUnitDir) != platform::ServiceResult::Ok) {
        WriteErrorLog(L"Service could not be deleted");
        return;
    }
    manager.Reload();
}

int ServiceEntry(int argc, char* argv[]) {
    // The error log lies beside the program.
    if (g_strExeDir.empty()) g_strExeDir = Utf8ToWide(platform::CurrentProgramDirectory());
    if (argc < 2 || !argv[1]) {
        if (!RunServiceDispatcher(argc, argv)) WriteErrorLog(L"Register Service Main Function Error!");
        return 0;
    }
    if (ArgEquals(argv[1], "/install"))
        InstallService();
    else if (ArgEquals(argv[1], "/uninstall"))
        UninstallService();
    else if (ArgEquals(argv[1], "/run"))
        RunService();
    return 0;
}
