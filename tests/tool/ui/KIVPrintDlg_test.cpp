// The tray dialog against a mock service manager on a private bus, and the
// tool's single-instance lock.
#include "platform/IniFile.h"
#include "support/SystemdMock.h"
#include "support/TempDir.h"
#include "support/ui/QtTestApp.h"
#include "support/ui/ReadOnlyFolder.h"
#include "tool/ConfigFile.h"
#include "tool/ui/KIVPrintApp.h"
#include "tool/ui/KIVPrintDlg.h"
#include "tool/ui/UiSeams.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::NoticeCatcher;

constexpr char kUnit[] = "Velmorad.service";

struct TrayShown {
    QString tip;
    int icon;
    bool start;
    bool stop;
};

TrayShown Shown(CKIVPrintDlg& dlg)
{
    dlg.OnTrayNotify(QSystemTrayIcon::Context);
    return {dlg.m_tray->toolTip(), dlg.m_nIconId, dlg.m_actStart->isEnabled(),
            dlg.m_actStop->isEnabled()};
}

void ExpectShown(CKIVPrintDlg& dlg, const TrayShown& expected)
{
    const TrayShown got = Shown(dlg);
    EXPECT_EQ(got.tip, expected.tip);
    EXPECT_EQ(got.icon, expected.icon);
    EXPECT_EQ(got.start, expected.start);
    EXPECT_EQ(got.stop, expected.stop);
}

bool Called(const testsupport::SystemdMock& mock, const char* method)
{
    const std::vector<std::string> names = mock.CallNames();
    return std::find(names.begin(), names.end(), method) != names.end();
}

// Chooses "服务配置" and cancels the dialog it opens; the dialog's title.
QString SettingsOpened(CKIVPrintDlg& dlg)
{
    QString opened;
    toolui::SetDialogHook([&opened](QDialog& dialog) {
        opened = dialog.windowTitle();
        return int(QDialog::Rejected);
    });
    dlg.m_actSettings->trigger();
    toolui::SetDialogHook({});
    return opened;
}

// Until the calls that are out have come back.
void Settle(CKIVPrintDlg& dlg)
{
    ASSERT_TRUE(testsupport::WaitUntil([&] { return dlg.Idle(); }));
}

TEST(KIVPrintDlg, EveryServiceStateHasItsTipIconAndMenu)
{
    testsupport::TempDir dir;
    CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), ServiceCalls{});
    const struct {
        int state;
        TrayShown shown;
    } cases[] = {
        {1, {"Orvane已停止", 139, true, false}},
        {2, {"Orvane正在启动...", 139, false, false}},
        {3, {"Orvane正在停止...", 138, false, false}},
        {4, {"Orvane运行中", 138, false, true}},
        {5, {"Orvane正在继续...", 139, false, false}},
        {6, {"Orvane正在暂停...", 138, false, false}},
        {7, {"Orvane已暂停", 139, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        dlg.ShowServiceState(c.state);
        ExpectShown(dlg, c.shown);
    }
    // A number without a meaning is kept but shows nothing new, and
    // neither start nor stop is offered for it.
    dlg.ShowServiceState(4);
    dlg.ShowServiceState(9);
    EXPECT_EQ(dlg.m_dwServiceState, 9);
    ExpectShown(dlg, {"Orvane运行中", 138, false, false});
}

TEST(KIVPrintDlg, WithoutTheServiceTheTraySaysSoAndWritesTheDefaultFile)
{
    testsupport::SystemdMock mock;
    ASSERT_TRUE(mock.Started());
    testsupport::TempDir dir;
    const std::string ini = ConfigFilePathIn(dir.Path());
    CKIVPrintDlg dlg(ini, SystemServiceCalls());
    dlg.OnInitDialog();
    Settle(dlg);

    EXPECT_EQ(dlg.m_dwServiceState, 0);
    const QString notInstalled = QStringLiteral("Orvane：服务未安装，请在终端运行 sudo %1/Velmorad /install 安装")
                                     .arg(QString::fromStdString(dir.Path()));
    ExpectShown(dlg, {notInstalled, 139, false, false});
    EXPECT_EQ(dlg.m_labelState->text(), notInstalled);
    EXPECT_TRUE(dlg.m_timer.isActive());
    EXPECT_EQ(dlg.m_timer.interval(), 2000);
    std::vector<std::string> sections;
    platform::IniReadSectionNames(ini, sections);
    EXPECT_EQ(sections, (std::vector<std::string>{"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"}));

    // The menu's items in their order.
    const QList<QAction*> items = dlg.m_menu->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), QStringLiteral("启动服务"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("停止服务"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("服务配置"));
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(items[4]->text(), QStringLiteral("退出"));
}

// Where there is no state to show, the tray and the window say why in one
// line a shop user reads, with what to do (the system's own words stay in the
// window's tip), and a start or a stop says it too; the state shows again once
// there is one.
TEST(KIVPrintDlg, WithoutAStateTheTraySaysWhy)
{
    testsupport::TempDir dir;
    const std::string folder = dir.File("my labels");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const struct {
        platform::ServiceResult result;
        const char* why;
        QString shown;  // after "Orvane："
    } cases[] = {
        {platform::ServiceResult::NotInstalled, "Velmorad.service is not installed",
         QStringLiteral("服务未安装，请在终端运行 sudo '%1/Velmorad' /install 安装").arg(QString::fromStdString(folder))},
        {platform::ServiceResult::NoBus, "cannot connect to the system bus at unix:path=/run/dbus/system_bus_socket",
         QStringLiteral("无法连接系统的服务管理器（systemd），请确认systemd正在运行")},
        {platform::ServiceResult::CallFailed, "Access denied", QStringLiteral("无法查询服务状态，请联系管理员")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        platform::ServiceResult answer = c.result;
        int starts = 0;
        ServiceCalls calls;
        calls.query = [&](int& state, std::string& why) {
            state = answer == platform::ServiceResult::Ok ? 1 : 0;
            why = c.why;
            return answer;
        };
        calls.start = [&starts](std::string&) { return ++starts, true; };
        CKIVPrintDlg dlg(ConfigFilePathIn(folder), calls);
        dlg.ShowServiceState(1);  // as if it had been stopped before
        dlg.QueryServiceState();
        Settle(dlg);
        const QString tip = QStringLiteral("Orvane：") + c.shown;
        ExpectShown(dlg, {tip, 139, false, false});
        EXPECT_EQ(dlg.m_labelState->text(), tip);
        EXPECT_EQ(dlg.m_labelState->toolTip(), QString::fromUtf8(c.why));

        NoticeCatcher notices;
        dlg.OnStartService();
        Settle(dlg);
        EXPECT_EQ(starts, 0);
        EXPECT_EQ(notices.Texts(NoticeKind::MessageBox), std::vector<QString>{QStringLiteral("启动服务失败：") + c.shown});

        answer = platform::ServiceResult::Ok;
        dlg.QueryServiceState();
        Settle(dlg);
        ExpectShown(dlg, {"Orvane已停止", 139, true, false});
        EXPECT_EQ(dlg.m_labelState->toolTip(), QString());
    }
}

// The window that stands in for the tray keeps a reasonable width, whatever
// the service manager answers.
TEST(KIVPrintDlg, WithoutAServiceManagerTheTraySaysWhy)
{
    testsupport::TempDir dir;
    const std::string bus = "unix:path=" + dir.File("no-bus");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), SystemServiceCalls());
    dlg.OnInitDialog();
    Settle(dlg);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ExpectShown(dlg, {QStringLiteral("Orvane：无法连接系统的服务管理器（systemd），请确认systemd正在运行"), 139, false,
                      false});
    EXPECT_EQ(dlg.m_labelState->toolTip(), QStringLiteral("cannot connect to the system bus at ") +
                                               QString::fromStdString(bus) + QStringLiteral(": No such file or directory"));
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_LE(dlg.minimumSizeHint().width(), 480);
    dlg.OnExit();
}

TEST(KIVPrintDlg, ADefaultFileThatCannotBeWrittenIsTold)
{
    testsupport::TempDir dir;
    const std::string ini = ConfigFilePathIn(dir.Path());
    NoticeCatcher notices;
    CKIVPrintDlg dlg(ini, ServiceCalls{});
    {
        testsupport::ReadOnlyFolder folder(dir.Path());
        dlg.OnInitDialog();
    }
    EXPECT_EQ(notices.Texts(NoticeKind::MessageBox),
              std::vector<QString>{QStringLiteral("无法写入配置文件 %1：%2")
                                       .arg(QString::fromStdString(ini), QString::fromLocal8Bit(strerror(EACCES)))});
    EXPECT_FALSE(ConfigFileExists(ini));
}

TEST(KIVPrintDlg, StartAndStopGoToTheManagerAndTheTrayFollowsTheUnit)
{
    testsupport::SystemdMock mock;
    ASSERT_TRUE(mock.Started());
    ASSERT_TRUE(mock.AddUnit(kUnit));
    testsupport::TempDir dir;
    CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), SystemServiceCalls());
    dlg.OnInitDialog();
    Settle(dlg);
    ExpectShown(dlg, {"Orvane已停止", 139, true, false});

    // Stop is not sent while the service is stopped.
    dlg.OnStopService();
    Settle(dlg);
    EXPECT_FALSE(Called(mock, "StopUnit"));

    dlg.m_actStart->trigger();
    Settle(dlg);
    EXPECT_TRUE(Called(mock, "StartUnit"));
    const struct {
        const char* activeState;
        TrayShown shown;
    } ticks[] = {
        {"activating", {"Orvane正在启动...", 139, false, false}},
        {"active", {"Orvane运行中", 138, false, true}},
    };
    for (const auto& t : ticks) {
        ASSERT_TRUE(mock.SetActiveState(kUnit, t.activeState));
        dlg.QueryServiceState();
        Settle(dlg);
        ExpectShown(dlg, t.shown);
    }

    dlg.m_actStop->trigger();
    Settle(dlg);
    EXPECT_TRUE(Called(mock, "StopUnit"));
    dlg.QueryServiceState();
    Settle(dlg);
    ExpectShown(dlg, {"Orvane已停止", 139, true, false});
}

TEST(KIVPrintDlg, AnOrdinaryUserIsAskedToAuthoriseStartAndStop)
{
    testsupport::SystemdMock mock;
    ASSERT_TRUE(mock.Started());
    ASSERT_TRUE(mock.AddUnit(kUnit));
    ASSERT_TRUE(mock.RequireInteractiveAuthorization("StartUnit"));
    ASSERT_TRUE(mock.RequireInteractiveAuthorization("StopUnit"));
    testsupport::TempDir dir;
    NoticeCatcher notices;
    CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), SystemServiceCalls());
    dlg.OnInitDialog();
    Settle(dlg);
    for (const char* shown : {"Orvane运行中", "Orvane已停止"}) {
        SCOPED_TRACE(shown);
        (dlg.m_dwServiceState == 1 ? dlg.m_actStart : dlg.m_actStop)->trigger();
        Settle(dlg);
        dlg.QueryServiceState();
        Settle(dlg);
        EXPECT_EQ(dlg.m_tray->toolTip(), QString::fromUtf8(shown));
    }
    EXPECT_EQ(notices.Texts(NoticeKind::MessageBox), std::vector<QString>{});
}

TEST(KIVPrintDlg, ARefusedStartShowsTheStateQueriedBeforeIt)
{
    testsupport::SystemdMock mock;
    ASSERT_TRUE(mock.Started());
    ASSERT_TRUE(mock.AddUnit(kUnit));
    ASSERT_TRUE(mock.FailMethod("StartUnit", "ss", "o"));
    testsupport::TempDir dir;
    CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), SystemServiceCalls());
    dlg.OnInitDialog();
    Settle(dlg);
    dlg.ShowServiceState(0);  // as if nothing were known yet
    NoticeCatcher notices;
    dlg.OnStartService();
    Settle(dlg);
    EXPECT_TRUE(Called(mock, "StartUnit"));
    EXPECT_EQ(dlg.m_dwServiceState, 1);
    ExpectShown(dlg, {"Orvane已停止", 139, true, false});
    // The refusal is told with the manager's reason.
    EXPECT_EQ(notices.Texts(NoticeKind::MessageBox), std::vector<QString>{QStringLiteral("启动服务失败：refused")});
}

TEST(KIVPrintDlg, AManagerThatDoesNotAnswerLeavesTheToolLive)
{
    testsupport::TempDir dir;
    struct Shared {
        std::promise<void> answer;
        std::shared_future<void> answered = answer.get_future().share();
        std::atomic<int> queries{0};
        std::atomic<bool> returned{false};
    };
    auto shared = std::make_shared<Shared>();
    ServiceCalls calls;
    calls.query = [shared](int& state, std::string&) {
        ++shared->queries;
        // Bounded, so that a tool that waits for it still ends.
        shared->answered.wait_for(std::chrono::seconds(30));
        shared->returned = true;
        state = 4;
        return platform::ServiceResult::Ok;
    };
    CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), calls);
    dlg.OnInitDialog();
    dlg.m_timer.stop();
    dlg.QueryServiceState();  // not sent again while the first one is out
    EXPECT_FALSE(shared->returned);
    EXPECT_FALSE(dlg.Idle());

    // The menu works meanwhile.
    EXPECT_EQ(SettingsOpened(dlg), QStringLiteral("服务配置"));

    shared->answer.set_value();
    Settle(dlg);
    EXPECT_EQ(shared->queries, 1);
    ExpectShown(dlg, {"Orvane运行中", 138, false, true});
}

TEST(KIVPrintDlg, WithoutATrayTheWindowShowsTheStateAndTheCommands)
{
    // The offscreen desktop has no system tray.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    testsupport::TempDir dir;
    ServiceCalls calls;
    calls.query = [](int& state, std::string&) {
        state = 1;
        return platform::ServiceResult::Ok;
    };
    CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), calls);
    dlg.OnInitDialog();
    Settle(dlg);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.m_tray->isVisible());
    EXPECT_EQ(dlg.m_labelState->text(), QStringLiteral("Orvane已停止"));
    QStringList commands;
    for (const QToolButton* button : dlg.findChildren<QToolButton*>())
        commands << button->text() + (button->isEnabled() ? "" : " (disabled)");
    EXPECT_EQ(commands, QStringList({"启动服务", "停止服务 (disabled)", "服务配置", "退出"}));

    // Closing the window ends the tool, as "退出" does.
    bool endedByExit = false;
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.close(); });
    QTimer::singleShot(20000, &dlg, [&] {
        endedByExit = true;
        dlg.OnExit();
    });
    dlg.DoModal();
    EXPECT_FALSE(endedByExit);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(KIVPrintDlg, StartGoesOutOnlyWhenStoppedAndStopOnlyWhenRunning)
{
    testsupport::TempDir dir;
    for (int state = 0; state <= 7; ++state) {
        SCOPED_TRACE(state);
        int starts = 0, stops = 0;
        ServiceCalls calls;
        calls.query = [state](int& now, std::string&) {
            now = state;
            return platform::ServiceResult::Ok;
        };
        calls.start = [&starts](std::string&) { return ++starts, true; };
        calls.stop = [&stops](int&, std::string&) { return ++stops, true; };
        CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), calls);
        dlg.OnStartService();
        Settle(dlg);
        dlg.OnStopService();
        Settle(dlg);
        EXPECT_EQ(starts, state == 1 ? 1 : 0);
        EXPECT_EQ(stops, state == 4 ? 1 : 0);
    }
}

TEST(KIVPrintDlg, TheSettingsOpenThroughTheDialogSeam)
{
    testsupport::TempDir dir;
    const std::string ini = ConfigFilePathIn(dir.Path());
    ASSERT_EQ(WriteDefaultConfigFile(ini), platform::kIniOk);
    CKIVPrintDlg dlg(ini, ServiceCalls{});
    EXPECT_EQ(SettingsOpened(dlg), QStringLiteral("服务配置"));
}

TEST(KIVPrintApp, ASecondInstanceIsToldAndEndsWhileTheFirstKeepsTheLock)
{
    testsupport::TempDir dir;
    const QString lockDir = QString::fromStdString(dir.Path());
    const std::string ini = ConfigFilePathIn(dir.Path());
    NoticeCatcher notices;

    CKIVPrintApp first(lockDir, ini);
    ASSERT_TRUE(first.AcquireInstanceLock());
    EXPECT_TRUE(notices.Notices().empty());

    CKIVPrintApp second(lockDir, ini);
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(notices.Texts(NoticeKind::MessageBox), std::vector<QString>{QStringLiteral("应用程序已经运行!")});
    // The second one ended before the tray dialog: no default file yet.
    EXPECT_FALSE(ConfigFileExists(ini));
    second.ExitInstance();
    EXPECT_TRUE(first.AcquireInstanceLock());

    first.ExitInstance();
    notices.Clear();
    CKIVPrintApp third(lockDir, ini);
    EXPECT_TRUE(third.AcquireInstanceLock());
    EXPECT_TRUE(notices.Notices().empty());
}

TEST(KIVPrintApp, StandardButtonsSpeakTheLanguageOfTheTexts)
{
    testsupport::TempDir dir;
    CKIVPrintApp app(QString::fromStdString(dir.Path()), ConfigFilePathIn(dir.Path()));
    ASSERT_TRUE(app.LoadQtTranslations());
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
}

TEST(KIVPrintApp, TheLockOfAnInstanceThatDiedIsTakenOver)
{
    testsupport::TempDir dir;
    // A lock file naming a process that has ended.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    QFile lock(QString::fromStdString(dir.File("Velmorad.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(child) + "\nVelmora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    NoticeCatcher notices;
    CKIVPrintApp app(QString::fromStdString(dir.Path()), ConfigFilePathIn(dir.Path()));
    EXPECT_TRUE(app.AcquireInstanceLock());
    EXPECT_TRUE(notices.Notices().empty());
}

}  // namespace
