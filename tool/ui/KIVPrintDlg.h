// The tool's main window: never shown, it lives as a tray icon whose icon and
// tip follow the service's state and whose menu starts and stops the service,
// opens the settings and ends the tool.
#pragma once

#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QEventLoop;
class QMenu;

// What the tray asks of the service manager. Every call returns false when
// the service cannot be reached (not installed, no access) or refuses.
struct ServiceCalls {
    // The service's state: 1 stopped, 2 start pending, 3 stop pending,
    // 4 running, 5 continue pending, 6 pause pending, 7 paused.
    std::function<bool(int& state)> query;
    std::function<bool()> start;
    // On a refusal, state is the one the manager reported, when it did.
    std::function<bool(int& state)> stop;
};

// The calls on the machine's service "Velmorad" through the system's service manager.
ServiceCalls SystemServiceCalls();

class CKIVPrintDlg : public QWidget {
    Q_OBJECT

public:
    enum { kIconRunning = 138, kIconStopped = 139 };
    static constexpr int kPollMs = 2000;

    CKIVPrintDlg(const std::string& iniPath, ServiceCalls manager, QWidget* parent = nullptr);
    ~CKIVPrintDlg() override;

    // Puts up the tray icon, writes the default configuration file when it is
    // missing, shows the service's state and starts polling it.
    void OnInitDialog();
    // Runs until "退出" is chosen.
    int DoModal();

    void QueryServiceState();
    void ShowServiceState(int state);
    // Makes the menu match the state: start only when stopped, stop only
    // when running.
    void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
    void OnStartService();
    void OnStopService();
    void OnServiceSettings();
    void OnExit();

    int m_dwServiceState = 0;
    int m_nIconId = kIconStopped;
    QSystemTrayIcon* m_tray;
    QMenu* m_menu;
    QAction* m_actStart;
    QAction* m_actStop;
    QAction* m_actSettings;
    QAction* m_actExit;
    QTimer m_timer;

private:
    void UpdateMenu();

    std::string m_szIniPath;
    ServiceCalls m_manager;
    QIcon m_hIcon;
    QIcon m_hIconRunning;
    QIcon m_hIconStopped;
    QEventLoop* m_loop = nullptr;
};
