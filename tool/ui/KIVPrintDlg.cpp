#include "tool/ui/KIVPrintDlg.h"

#include "platform/ServiceControl.h"
#include "tool/ConfigFile.h"
#include "tool/ui/Background.h"
#include "tool/ui/Notice.h"
#include "tool/ui/SettingDlg.h"
#include "tool/ui/UiSeams.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>
#include <utility>

namespace {

const QString kProductName = QStringLiteral("Orvane");

struct StateShown {
    const char* text;
    bool runningIcon;
};

// Indexed by state - 1.
constexpr StateShown kStates[] = {
    {"已停止", false},    {"正在启动...", false}, {"正在停止...", true}, {"运行中", true},
    {"正在继续...", false}, {"正在暂停...", true},  {"已暂停", false},
};

// A path as one word of a shell command, quoted where it must be.
QString ShellWord(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%,=-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QIcon MakeIcon(const QColor& fill)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(3, 6, 26, 20), 4, 4);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(9, 2, 14, 8));
    return QIcon(pixmap);
}

}  // namespace

QString CKIVPrintDlg::QueryProblem(platform::ServiceResult result) const
{
    switch (result) {
    case platform::ServiceResult::Ok:
    case platform::ServiceResult::UnknownState:
        return {};
    case platform::ServiceResult::NotInstalled: {
        // The service program lies beside the configuration file.
        const QString program = QFileInfo(QString::fromStdString(m_szIniPath)).absolutePath() + QLatin1Char('/') +
                                QString::fromUtf8(kConfigServiceName);
        return QStringLiteral("服务未安装，请在终端运行 sudo %1 /install 安装").arg(ShellWord(program));
    }
    case platform::ServiceResult::NoBus:
        return QStringLiteral("无法连接系统的服务管理器（systemd），请确认systemd正在运行");
    default:
        return QStringLiteral("无法查询服务状态，请联系管理员");
    }
}

ServiceCalls SystemServiceCalls()
{
    // Each call opens its own connection to the manager, as the tool holds
    // none between the timer's ticks. A user who may not control the service
    // is asked by polkit to authorise the start or the stop.
    ServiceCalls calls;
    calls.query = [](int& state, std::string& why) {
        platform::ServiceManager manager;
        platform::ServiceResult result = manager.Open();
        if (result == platform::ServiceResult::Ok)
            result = manager.QueryState(state);
        why = manager.LastError();
        return result;
    };
    calls.start = [](std::string& why) {
        platform::ServiceManager manager;
        if (manager.Open(true) == platform::ServiceResult::Ok &&
            manager.StartUnit() == platform::ServiceResult::Ok)
            return true;
        why = manager.LastError();
        return false;
    };
    calls.stop = [](int& state, std::string& why) {
        platform::ServiceManager manager;
        if (manager.Open(true) == platform::ServiceResult::Ok &&
            manager.StopUnit() == platform::ServiceResult::Ok)
            return true;
        why = manager.LastError();
        // The refusal shows the state the manager reports now.
        int now = 0;
        if (manager.QueryState(now) == platform::ServiceResult::Ok)
            state = now;
        return false;
    };
    return calls;
}

CKIVPrintDlg::CKIVPrintDlg(const std::string& iniPath, ServiceCalls manager, QWidget* parent)
    : QWidget(parent), m_szIniPath(iniPath), m_manager(std::move(manager))
{
    m_hIcon = MakeIcon(QColor(0x2f, 0x6f, 0xc0));
    m_hIconRunning = MakeIcon(QColor(0x2e, 0xa0, 0x43));
    m_hIconStopped = MakeIcon(QColor(0x9a, 0x9a, 0x9a));
    setWindowIcon(m_hIcon);

    m_menu = new QMenu(this);
    m_actStart = m_menu->addAction(QStringLiteral("启动服务"));
    m_actStop = m_menu->addAction(QStringLiteral("停止服务"));
    m_actSettings = m_menu->addAction(QStringLiteral("服务配置"));
    m_menu->addSeparator();
    m_actExit = m_menu->addAction(QStringLiteral("退出"));
    connect(m_actStart, &QAction::triggered, this, &CKIVPrintDlg::OnStartService);
    connect(m_actStop, &QAction::triggered, this, &CKIVPrintDlg::OnStopService);
    connect(m_actSettings, &QAction::triggered, this, &CKIVPrintDlg::OnServiceSettings);
    connect(m_actExit, &QAction::triggered, this, &CKIVPrintDlg::OnExit);
    // The menu opens on a right click; it is brought up to date just before.
    connect(m_menu, &QMenu::aboutToShow, this, &CKIVPrintDlg::UpdateMenu);

    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, &CKIVPrintDlg::OnTrayNotify);

    // The window, shown only where there is no tray: the tip's text and the
    // menu's commands.
    setWindowTitle(kProductName);
    m_labelState = new QLabel(kProductName, this);
    // A long folder name wraps rather than widening the window past the screen.
    m_labelState->setWordWrap(true);
    auto* commands = new QHBoxLayout;
    for (QAction* action : {m_actStart, m_actStop, m_actSettings, m_actExit}) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        commands->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_labelState);
    layout->addLayout(commands);

    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &CKIVPrintDlg::QueryServiceState);
    UpdateMenu();
}

CKIVPrintDlg::~CKIVPrintDlg()
{
    m_tray->hide();
}

void CKIVPrintDlg::OnInitDialog()
{
    m_nIconId = kIconStopped;
    m_tray->setIcon(m_hIconStopped);
    m_tray->setToolTip(kProductName);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
    else
        show();

    if (!ConfigFileExists(m_szIniPath))
        CheckConfigWrite(isVisible() ? this : nullptr, m_szIniPath, WriteDefaultConfigFile(m_szIniPath));

    QueryServiceState();
    m_timer.start();
}

int CKIVPrintDlg::DoModal()
{
    OnInitDialog();
    QEventLoop loop;
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    m_timer.stop();
    m_tray->hide();
    hide();
    return 0;
}

void CKIVPrintDlg::closeEvent(QCloseEvent* event)
{
    OnExit();
    event->accept();
}

namespace {

struct Answer {
    platform::ServiceResult result = platform::ServiceResult::CallFailed;
    int state = 0;
    std::string why;
};

}  // namespace

void CKIVPrintDlg::QueryServiceState()
{
    if (!m_manager.query || m_bQuerying)
        return;
    m_bQuerying = true;
    toolui::RunInBackground(
        this,
        [query = m_manager.query] {
            Answer answer;
            answer.result = query(answer.state, answer.why);
            return answer;
        },
        [this](const Answer& answer) {
            m_bQuerying = false;
            ShowQueryAnswer(answer.result, answer.state, answer.why);
        });
}

void CKIVPrintDlg::ShowQueryAnswer(platform::ServiceResult result, int state, const std::string& why)
{
    if (result == platform::ServiceResult::Ok) {
        ShowServiceState(state);
        return;
    }
    const QString problem = QueryProblem(result);
    if (problem.isEmpty())
        return;
    m_dwServiceState = 0;
    ShowTrayState(false, QStringLiteral("：") + problem, QString::fromStdString(why));
}

void CKIVPrintDlg::ShowServiceState(int state)
{
    m_dwServiceState = state;
    if (state < 1 || state > 7)
        return;
    const StateShown& shown = kStates[state - 1];
    ShowTrayState(shown.runningIcon, QString::fromUtf8(shown.text));
}

void CKIVPrintDlg::ShowTrayState(bool running, const QString& text, const QString& detail)
{
    m_nIconId = running ? kIconRunning : kIconStopped;
    const QIcon& icon = running ? m_hIconRunning : m_hIconStopped;
    const QString tip = kProductName + text;
    m_tray->setIcon(icon);
    m_tray->setToolTip(tip);
    setWindowIcon(icon);
    m_labelState->setText(tip);
    m_labelState->setToolTip(detail);
    UpdateMenu();
}

void CKIVPrintDlg::UpdateMenu()
{
    // Nothing more is sent while a start or a stop waits for the manager.
    m_actStart->setEnabled(m_dwServiceState == 1 && !m_bControlling);
    m_actStop->setEnabled(m_dwServiceState == 4 && !m_bControlling);
}

void CKIVPrintDlg::OnTrayNotify(QSystemTrayIcon::ActivationReason reason)
{
    // Only the right button opens the menu; other clicks do nothing.
    if (reason == QSystemTrayIcon::Context)
        UpdateMenu();
}

void CKIVPrintDlg::OnStartService()
{
    Control(true);
}

void CKIVPrintDlg::OnStopService()
{
    Control(false);
}

void CKIVPrintDlg::Control(bool start)
{
    if (m_bControlling || !m_manager.query)
        return;
    struct Outcome {
        int state = 0;
        platform::ServiceResult queried = platform::ServiceResult::CallFailed;
        bool refused = false;
        std::string why;
    };
    m_bControlling = true;
    UpdateMenu();
    toolui::RunInBackground(
        this,
        [calls = m_manager, start] {
            Outcome outcome;
            // Start only a stopped service, stop only a running one.
            outcome.queried = calls.query(outcome.state, outcome.why);
            if (outcome.queried != platform::ServiceResult::Ok || outcome.state != (start ? 1 : 4))
                return outcome;
            if (start)
                outcome.refused = calls.start && !calls.start(outcome.why);
            else
                outcome.refused = calls.stop && !calls.stop(outcome.state, outcome.why);
            return outcome;
        },
        [this, start](const Outcome& outcome) {
            m_bControlling = false;
            UpdateMenu();
            QString text = start ? QStringLiteral("启动服务失败") : QStringLiteral("停止服务失败");
            // A service that cannot be queried is not controlled: the tray and the box say why.
            if (const QString problem = QueryProblem(outcome.queried); !problem.isEmpty()) {
                ShowQueryAnswer(outcome.queried, outcome.state, outcome.why);
                ShowMessageBox(isVisible() ? this : nullptr, text + QStringLiteral("：") + problem);
                return;
            }
            // A successful start or stop shows at the next tick.
            if (!outcome.refused)
                return;
            ShowServiceState(outcome.state);
            if (!outcome.why.empty())
                text += QStringLiteral("：") + QString::fromStdString(outcome.why);
            ShowMessageBox(isVisible() ? this : nullptr, text);
        });
}

void CKIVPrintDlg::OnServiceSettings()
{
    CSettingDlg dlg(m_szIniPath);
    toolui::RunDialog(dlg);
}

void CKIVPrintDlg::OnExit()
{
    if (m_loop)
        m_loop->quit();
}
