// The tray dialog against a mock service manager on a private bus, and the
// tool's single-instance lock.
#include "platform/IniFile.h"
#include "support/SystemdMock.h"
#include "support/TempDir.h"
#include "support/ui/QtTestApp.h"
#include "tool/ConfigFile.h"
#include "tool/ui/KIVPrintApp.h"
#include "tool/ui/KIVPrintDlg.h"
#include "tool/ui/UiSeams.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(KIVPrintDlg, WithoutTheServiceTheTrayShowsTheNameAloneAndWritesTheDefaultFile)
{
    testsupport::SystemdMock mock;
    ASSERT_TRUE(mock.Started());
    testsupport::TempDir dir;
    const std::string ini = ConfigFilePathIn(dir.Path());
    CKIVPrintDlg dlg(ini, SystemServiceCalls());
    dlg.OnInitDialog();

    EXPECT_EQ(dlg.m_dwServiceState, 0);
    ExpectShown(dlg, {"Orvane", 139, false, false});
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

TEST(KIVPrintDlg, StartAndStopGoToTheManagerAndTheTrayFollowsTheUnit)
{
    testsupport::SystemdMock mock;
    ASSERT_TRUE(mock.Started());
    ASSERT_TRUE(mock.AddUnit(kUnit));
    testsupport::TempDir dir;
    CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), SystemServiceCalls());
    dlg.OnInitDialog();
    ExpectShown(dlg, {"Orvane已停止", 139, true, false});

    // Stop is not sent while the service is stopped.
    dlg.m_actStop->trigger();
    EXPECT_FALSE(Called(mock, "StopUnit"));

    dlg.m_actStart->trigger();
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
        ExpectShown(dlg, t.shown);
    }

    dlg.m_actStop->trigger();
    EXPECT_TRUE(Called(mock, "StopUnit"));
    dlg.QueryServiceState();
    ExpectShown(dlg, {"Orvane已停止", 139, true, false});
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
    dlg.ShowServiceState(0);  // as if nothing were known yet
    dlg.m_actStart->trigger();
    EXPECT_TRUE(Called(mock, "StartUnit"));
    EXPECT_EQ(dlg.m_dwServiceState, 1);
    ExpectShown(dlg, {"Orvane已停止", 139, true, false});
}

TEST(KIVPrintDlg, StartGoesOutOnlyWhenStoppedAndStopOnlyWhenRunning)
{
    testsupport::TempDir dir;
    for (int state = 0; state <= 7; ++state) {
        SCOPED_TRACE(state);
        int starts = 0, stops = 0;
        ServiceCalls calls;
        calls.query = [state](int& now) {
            now = state;
            return true;
        };
        calls.start = [&starts] { return ++starts, true; };
        calls.stop = [&stops](int&) { return ++stops, true; };
        CKIVPrintDlg dlg(ConfigFilePathIn(dir.Path()), calls);
        dlg.OnStartService();
        dlg.OnStopService();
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
    QString opened;
    toolui::SetDialogHook([&opened](QDialog& dialog) {
        opened = dialog.windowTitle();
        return int(QDialog::Rejected);
    });
    dlg.m_actSettings->trigger();
    toolui::SetDialogHook({});
    EXPECT_EQ(opened, QStringLiteral("服务配置"));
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
