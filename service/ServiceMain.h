// The service program's entry: its command line, its registration with
// systemd ("/install", "/uninstall") and the service protocol around
// RunService when systemd starts it.
#pragma once

#include <atomic>
#include <string>

// Service states as reported.
constexpr int kServiceStateStopped = 1;
constexpr int kServiceStatePending = 2;  // start pending
constexpr int kServiceStateStopPending = 3;
constexpr int kServiceStateRunning = 4;

// Control codes; only stop (and shutdown, treated alike) are acted on.
constexpr int kServiceControlStop = 1;
constexpr int kServiceControlInterrogate = 4;
constexpr int kServiceControlShutdown = 5;

// The status as last set; written by the service thread and the control
// handler, hence atomic.
struct ServiceStatus {
    std::atomic<int> dwCurrentState{0};
    std::atomic<int> dwWin32ExitCode{0};
};
extern ServiceStatus g_ServiceStatus;

// Where "/install" writes the unit file and "/uninstall" removes it.
extern std::string g_strUnitDir;

// The process entry (main hands over its arguments). Always 0.
//   "/install"    InstallService
//   "/uninstall"  UninstallService
//   "/run"        RunService on this thread, until the process is ended
//   none          run as the service systemd started
// Compared without case; any other argument does nothing, further ones are
// ignored.
int ServiceEntry(int argc, char* argv[]);

// The service thread's body under systemd: RunService between start-pending
// and stopped.
void ServiceMain(int argc, char* argv[]);

// Stop and shutdown: report a pending stop to systemd and clear g_bRunning.
// Every other control is ignored.
void ServiceCtrlHandler(int control);

// Writes and enables the unit; an existing unit is left alone.
void InstallService();
// Stops (without waiting), disables and removes the unit; a missing unit is
// left alone.
void UninstallService();
