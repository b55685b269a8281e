// The tool's main window: it lives as a tray icon whose icon and tip follow
// the service's state and whose menu starts and stops the service, opens the
// settings and ends the tool. On a desktop without a system tray the window
// itself shows the state and the menu's commands instead.
#pragma once

#include "platform/ServiceControl.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QEventLoop;
class QLabel;
class QMenu;

// What the tray asks of the service manager, off the user-interface thread.
struct ServiceCalls {
    // The service's state: 1 stopped, 2 start pending, 3 stop pending,
    // 4 running, 5 continue pending, 6 pause pending, 7 paused. Else whether
    // the service is not installed (NotInstalled), the manager cannot be
    // reached (NoBus) or refuses (CallFailed), with why.
    std::function<platform::ServiceResult(int& state, std::string& why)> query;
    // Start and stop return false when the manager refuses; why is its answer.
    std::function<bool(std::string& why)> start;
    // On a refusal, state is the one the manager reported, when it did.
    std::function<bool(int& state, std::string& why)> stop;
};

// The calls on the machine's service "Velmorad" through the system's service
// manager; start and stop may ask the user for authorisation.
ServiceCalls SystemServiceCalls();

class CKIVPrintDlg : public QWidget {
    Q_OBJECT

public:
    enum { kIconRunning = 138, kIconStopped = 139 };
    static constexpr int kPollMs = 2000;

    CKIVPrintDlg(const std::string& iniPath, ServiceCalls manager, QWidget* parent = nullptr);
    ~CKIVPrintDlg() override;

    // Puts up the tray icon (or, without a tray, the window), writes the
    // default configuration file when it is missing, asks for the service's
    // state and starts polling it.
    void OnInitDialog();
    // Runs until "退出" is chosen.
    int DoModal();

    // Asks for the state; the answer is shown when it comes. A query that is
    // still out is not repeated.
    void QueryServiceState();
    void ShowServiceState(int state);
    // Shows a query's answer: the state, or why there is none (then neither
    // start nor stop is offered); a state without a number changes nothing.
    void ShowQueryAnswer(platform::ServiceResult result, int state, const std::string& why);
    // No query, start or stop is waiting for the manager.
    bool Idle() const { return !m_bQuerying && !m_bControlling; }
    // Makes the menu match the state: start only when stopped, stop only
    // when running.
    void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
    // Start or stop when the state allows it; a refusal is shown and told.
    void OnStartService();
    void OnStopService();
    void OnServiceSettings();
    void OnExit();

    int m_dwServiceState = 0;
    int m_nIconId = kIconStopped;
    QSystemTrayIcon* m_tray;
    QMenu* m_menu;
    QLabel* m_labelState;
    QAction* m_actStart;
    QAction* m_actStop;
    QAction* m_actSettings;
    QAction* m_actExit;
    QTimer m_timer;

protected:
    // Closing the window stands for "退出": without a tray nothing else would show the tool.
    void closeEvent(QCloseEvent* event) override;

private:
    // The running or stopped icon, and the product's name and text as the
    // tip and the window's label (detail, the system's own words, as the
    // label's tip); then the menu.
    void ShowTrayState(bool running, const QString& text, const QString& detail = {});
    // Why a query has no state to show, in one line with what to do; empty
    // when it has one.
    QString QueryProblem(platform::ServiceResult result) const;
    void UpdateMenu();
    void Control(bool start);

    std::string m_szIniPath;
    ServiceCalls m_manager;
    QIcon m_hIcon;
    QIcon m_hIconRunning;
    QIcon m_hIconStopped;
    QEventLoop* m_loop = nullptr;
    bool m_bQuerying = false;
    bool m_bControlling = false;
};
