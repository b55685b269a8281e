// The settings dialog's service page against a configuration file in a
// temporary folder, driven through its widgets.
#include "platform/IniFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/ui/QtTestApp.h"
#include "support/ui/ReadOnlyFolder.h"
#include "tool/ConfigFile.h"
#include "tool/ui/BasePage.h"
#include "tool/ui/PortPage.h"
#include "tool/ui/PrinterPage.h"
#include "tool/ui/ReportList.h"
#include "tool/ui/SettingDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

using testsupport::NoticeCatcher;

std::string Server(const std::string& path, const char* key)
{
    std::string value;
    return platform::IniReadString(path, "Server", key, value) == platform::kIniOk ? value : "<absent>";
}

// Types the text key by key, non-ASCII characters included.
void Type(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void Retype(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    Type(edit, text);
}

class SettingDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(WriteDefaultConfigFile(m_ini), platform::kIniOk);
        // The printer page lists these in place of the system's queues.
        CPrinterPage::SetPrinterSource([](std::vector<std::string>& names) {
            names = {"Label-1"};
            return 0;
        });
    }
    void TearDown() override { CPrinterPage::SetPrinterSource({}); }

    testsupport::TempDir m_dir;
    std::string m_ini = ConfigFilePathIn(m_dir.Path());
};

TEST_F(SettingDlgTest, FirstStartShowsDefaultsAndOkWritesAllFiveKeysInOrder)
{
    CSettingDlg dlg(m_ini);
    dlg.show();
    CBasePage* page = dlg.m_basePage;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("服务配置"));
    ASSERT_EQ(dlg.m_tab->count(), 3);
    EXPECT_EQ(dlg.m_tab->tabText(0), QStringLiteral("服务"));
    EXPECT_EQ(dlg.m_tab->tabText(1), QStringLiteral("端口"));
    EXPECT_EQ(dlg.m_tab->tabText(2), QStringLiteral("打印机"));
    EXPECT_EQ(dlg.m_tab->currentWidget(), page);
    // The other pages read the same file.
    EXPECT_EQ(dlg.m_portPage->List()->rowCount(), 7);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return dlg.m_printerPage->List()->rowCount() == 1; }));
    EXPECT_EQ(page->m_editServiceName->text(), QStringLiteral("Orvane"));
    EXPECT_EQ(page->m_sliderLogLevel->value(), 5);
    EXPECT_EQ(page->m_editInterval->text(), QStringLiteral("10"));
    EXPECT_TRUE(page->m_editAccount->text().isEmpty());
    EXPECT_EQ(page->m_editPassword->echoMode(), QLineEdit::Password);

    NoticeCatcher notices;
    QTest::keyClicks(page->m_editAccount, QStringLiteral("acme&x=1"));
    Type(page->m_editPassword, QStringLiteral("密钥 1"));
    QTest::keyClick(page->m_sliderLogLevel, Qt::Key_End);
    QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);

    EXPECT_TRUE(notices.Notices().empty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(Server(m_ini, "ServiceName"), "Orvane");
    EXPECT_EQ(Server(m_ini, "LogLevel"), "10");
    EXPECT_EQ(Server(m_ini, "Interval"), "10");
    EXPECT_EQ(Server(m_ini, "Account"), "acme&x=1");
    EXPECT_EQ(Server(m_ini, "Password"), "密钥 1");
    // The keys follow each other in the order the service expects to find them.
    const std::string text = testsupport::ReadFileText(m_ini);
    const QRegularExpression order(
        QStringLiteral("\\[Server\\]\\r?\\nServiceName=.*\\r?\\nLogLevel=.*\\r?\\nInterval=.*"
                       "\\r?\\nAccount=.*\\r?\\nPassword=.*"));
    EXPECT_TRUE(order.match(QString::fromStdString(text)).hasMatch()) << text;
    // The port sections written before are kept.
    std::vector<std::string> sections;
    platform::IniReadSectionNames(m_ini, sections);
    EXPECT_EQ(sections.size(), 8u);
}

// OK writes back what the user did not touch as it was, however long or
// however far outside a field's range; and a file reached through a link is
// written where it lies, the link kept.
TEST_F(SettingDlgTest, OkWritesBackWhatWasNotTouchedAsItWas)
{
    std::string name;
    for (int i = 0; i < 250000; ++i)
        name += "仓库";  // 500,000 characters, many times what an edit field takes by default
    name += std::string(500000, 'x');
    const std::string target = m_dir.File("conf/Velmorad.ini");
    ASSERT_EQ(mkdir(m_dir.File("conf").c_str(), 0755), 0);
    const std::string stored = "[Server]\nServiceName=" + name + "\nLogLevel=-1\nInterval=20000\nAccount=a\nPassword=p\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(target, stored));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(unlink(m_ini.c_str()), 0);
    ASSERT_EQ(symlink("conf/Velmorad.ini", m_ini.c_str()), 0);

    CSettingDlg dlg(m_ini);
    dlg.show();
    EXPECT_FALSE(dlg.m_labelReadOnly->isVisible()) << dlg.m_labelReadOnly->text().toStdString();
    Retype(dlg.m_basePage->m_editAccount, QStringLiteral("b"));
    NoticeCatcher notices;
    QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);
    EXPECT_TRUE(notices.Notices().empty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    EXPECT_TRUE(std::filesystem::is_symlink(m_ini));
    const std::string written = testsupport::ReadFileText(target);
    EXPECT_EQ(written.size(), stored.size());
    EXPECT_TRUE(written == "[Server]\nServiceName=" + name + "\nLogLevel=-1\nInterval=20000\nAccount=b\nPassword=p\n")
        << written.substr(0, 40) << "..." << written.substr(written.size() - 60);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SettingDlgTest, StoredValuesAreShownAndEditsAreWritten)
{
    ASSERT_EQ(platform::IniWriteSection(m_ini, "server",
                                        {{"ServiceName", "仓库一号"},
                                         {"LogLevel", "8"},
                                         {"Interval", "250"},
                                         {"Account", "acme"},
                                         {"Password", "secret"}}),
              platform::kIniOk);
    CSettingDlg dlg(m_ini);
    dlg.show();
    CBasePage* page = dlg.m_basePage;
    EXPECT_EQ(page->m_editServiceName->text(), QStringLiteral("仓库一号"));
    EXPECT_EQ(page->m_sliderLogLevel->value(), 8);
    EXPECT_EQ(page->m_editInterval->text(), QStringLiteral("250"));
    EXPECT_EQ(page->m_editAccount->text(), QStringLiteral("acme"));
    EXPECT_EQ(page->m_editPassword->text(), QStringLiteral("secret"));

    // Only digits go in: a sign or a group separator would read back as 0.
    Retype(page->m_editInterval, QStringLiteral("+1,2a34"));
    QTest::keyClick(page->m_sliderLogLevel, Qt::Key_Home);
    Retype(page->m_editServiceName, QStringLiteral("Dock 2"));
    QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);

    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Server(m_ini, "ServiceName"), "Dock 2");
    EXPECT_EQ(Server(m_ini, "LogLevel"), "1");
    EXPECT_EQ(Server(m_ini, "Interval"), "1234");
    EXPECT_EQ(Server(m_ini, "Password"), "secret");
}

TEST_F(SettingDlgTest, StoredValuesOutsideTheRangesAreShownWithinThem)
{
    ASSERT_EQ(platform::IniWriteSection(m_ini, "Server", {{"LogLevel", "40"}, {"Interval", "70000"}}),
              platform::kIniOk);
    CSettingDlg dlg(m_ini);
    EXPECT_EQ(dlg.m_basePage->m_sliderLogLevel->value(), 10);
    EXPECT_EQ(dlg.m_basePage->m_editInterval->text(), QStringLiteral("10000"));
}

TEST_F(SettingDlgTest, AnEmptyRequiredFieldKeepsTheDialogOpenAndWritesNothing)
{
    struct Case {
        QLineEdit* CBasePage::*field;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {&CBasePage::m_editServiceName, "", "服务名称不能为空！"},
        // The service would refuse a name of blanks.
        {&CBasePage::m_editServiceName, " \t ", "服务名称不能为空！"},
        {&CBasePage::m_editInterval, "", "打印间隔不能为空！"},
        {&CBasePage::m_editAccount, "", "登录账号不能为空！"},
        {&CBasePage::m_editPassword, "", "登录密码不能为空！"},
    };
    ASSERT_EQ(platform::IniWriteSection(m_ini, "Server",
                                        {{"ServiceName", "S"}, {"Account", "a"}, {"Password", "p"}}),
              platform::kIniOk);
    const std::string before = testsupport::ReadFileText(m_ini);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CSettingDlg dlg(m_ini);
        dlg.show();
        (dlg.m_basePage->*c.field)->setText(QString::fromUtf8(c.text));
        // The refusal brings the service page back from another tab.
        dlg.m_tab->setCurrentIndex(2);
        NoticeCatcher notices;
        QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);
        ASSERT_EQ(notices.Texts(NoticeKind::MessageBox),
                  std::vector<QString>{QString::fromUtf8(c.message)});
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.m_tab->currentIndex(), 0);
        EXPECT_TRUE(dlg.m_basePage->isVisible());
        EXPECT_FALSE(dlg.m_printerPage->isVisible());
        EXPECT_EQ(testsupport::ReadFileText(m_ini), before);
    }
}

TEST_F(SettingDlgTest, TheIntervalTakesOnlyWhatIsKept)
{
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"10000", "10000"},
        {"20000", "2000"},
        {"10001", "1000"},
        {"99999", "9999"},
        {"0", "0"},
    };
    ASSERT_EQ(platform::IniWriteSection(m_ini, "Server", {{"Account", "a"}, {"Password", "p"}}), platform::kIniOk);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        CSettingDlg dlg(m_ini);
        dlg.show();
        Retype(dlg.m_basePage->m_editInterval, QString::fromUtf8(c.typed));
        EXPECT_EQ(dlg.m_basePage->m_editInterval->text(), QString::fromUtf8(c.shown));
        QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);
        EXPECT_EQ(Server(m_ini, "Interval"), c.shown);
    }
}

TEST_F(SettingDlgTest, AFailedSaveIsToldAndKeepsTheDialogOpen)
{
    ASSERT_EQ(platform::IniWriteSection(m_ini, "Server", {{"Account", "a"}, {"Password", "p"}}), platform::kIniOk);
    ASSERT_EQ(chmod(m_ini.c_str(), 0644), 0);
    const std::string before = testsupport::ReadFileText(m_ini);
    CSettingDlg dlg(m_ini);
    dlg.show();
    Retype(dlg.m_basePage->m_editAccount, QStringLiteral("b"));
    NoticeCatcher notices;
    {
        testsupport::ReadOnlyFolder folder(m_dir.Path());
        QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);
    }
    EXPECT_EQ(notices.Texts(NoticeKind::MessageBox),
              std::vector<QString>{QStringLiteral("无法写入配置文件 %1：%2")
                                       .arg(QString::fromStdString(m_ini), QString::fromLocal8Bit(strerror(EACCES)))});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(testsupport::ReadFileText(m_ini), before);

    // Once the folder may be written again, the same OK saves.
    QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Server(m_ini, "Account"), "b");
}

TEST_F(SettingDlgTest, AFileThatCannotBeWrittenOpensReadOnlyAndSaysWhy)
{
    ASSERT_EQ(platform::IniWriteSection(m_ini, "Server", {{"Account", "a"}, {"Password", "p"}}), platform::kIniOk);
    ASSERT_EQ(chmod(m_ini.c_str(), 0644), 0);
    std::unique_ptr<CSettingDlg> dlg;
    {
        testsupport::ReadOnlyFolder folder(m_dir.Path());
        dlg = std::make_unique<CSettingDlg>(m_ini);
    }
    dlg->show();
    EXPECT_TRUE(dlg->m_labelReadOnly->isVisible());
    EXPECT_EQ(dlg->m_labelReadOnly->text(),
              QStringLiteral("配置文件 %1 不能写入：%2。设置只能查看，不能修改。")
                  .arg(QString::fromStdString(m_ini), QString::fromLocal8Bit(strerror(EACCES))));
    // The values are shown, and nothing leads to a write.
    EXPECT_EQ(dlg->m_basePage->m_editAccount->text(), QStringLiteral("a"));
    EXPECT_TRUE(dlg->m_basePage->m_editAccount->isReadOnly());
    EXPECT_FALSE(dlg->m_basePage->m_sliderLogLevel->isEnabled());
    EXPECT_FALSE(dlg->m_btnOk->isEnabled());
    EXPECT_TRUE(dlg->m_btnCancel->isEnabled());
    QStringList enabled;
    for (QWidget* page : {static_cast<QWidget*>(dlg->m_portPage), static_cast<QWidget*>(dlg->m_printerPage)})
        for (const QPushButton* button : page->findChildren<QPushButton*>())
            if (button->isEnabled())
                enabled << button->text();
    EXPECT_EQ(enabled, QStringList({"刷新列表", "打印机属性"}));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return dlg->m_printerPage->Status().isEmpty(); }));
}

TEST_F(SettingDlgTest, AFileThatCannotBeReadShowsNothingOfItAndSaysWhy)
{
    ASSERT_EQ(platform::IniWriteSection(m_ini, "Server",
                                        {{"ServiceName", "仓库一号"}, {"LogLevel", "8"}, {"Account", "a"},
                                         {"Password", "p"}}),
              platform::kIniOk);
    ASSERT_EQ(platform::IniWriteSection(m_ini, "Label-1", {{"Enable", "1"}}), platform::kIniOk);
    const std::string before = testsupport::ReadFileText(m_ini);
    {
        testsupport::ReadOnlyFolder unreadable(m_dir.Path(), m_ini);
        CSettingDlg dlg(m_ini);
        dlg.show();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return dlg.m_printerPage->Status().isEmpty(); }));

        EXPECT_TRUE(dlg.m_labelReadOnly->isVisible());
        EXPECT_EQ(dlg.m_labelReadOnly->text(),
                  QStringLiteral("配置文件 %1 不能读取：%2。设置无法显示，也不能修改。")
                      .arg(QString::fromStdString(m_ini), QString::fromLocal8Bit(strerror(EACCES))));
        // Nothing stands in for what the file holds: no default name, level or
        // interval, no port, no printer setting.
        CBasePage* page = dlg.m_basePage;
        for (QLineEdit* edit : {page->m_editServiceName, page->m_editInterval, page->m_editAccount, page->m_editPassword}) {
            EXPECT_EQ(edit->text(), QString());
            EXPECT_FALSE(edit->isEnabled());
        }
        EXPECT_FALSE(page->m_sliderLogLevel->isVisible());
        EXPECT_FALSE(page->m_btnVerify->isEnabled());
        EXPECT_EQ(dlg.m_portPage->List()->rowCount(), 0);
        ASSERT_EQ(dlg.m_printerPage->List()->rowCount(), 1);
        QStringList row;
        for (int c = 0; c < dlg.m_printerPage->List()->columnCount(); ++c)
            row << dlg.m_printerPage->List()->ItemText(0, c);
        EXPECT_EQ(row, QStringList({"Label-1", "", "", ""}));
        // And nothing leads to a write over it.
        EXPECT_FALSE(dlg.m_btnOk->isEnabled());
        EXPECT_TRUE(dlg.m_btnCancel->isEnabled());
        QStringList enabled;
        for (QWidget* p : {static_cast<QWidget*>(page), static_cast<QWidget*>(dlg.m_portPage),
                           static_cast<QWidget*>(dlg.m_printerPage)})
            for (const QPushButton* button : p->findChildren<QPushButton*>())
                if (button->isEnabled())
                    enabled << button->text();
        EXPECT_EQ(enabled, QStringList({"刷新列表", "打印机属性"}));
        QTest::mouseClick(dlg.m_btnCancel, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_EQ(testsupport::ReadFileText(m_ini), before);
}

// A file in another encoding, something that is no file or a link to
// nothing is shown as one that cannot be read, with the service's reason:
// nothing of it is shown garbled, and nothing is written over it.
TEST_F(SettingDlgTest, AFileInAnotherEncodingOrNoFileShowsNothingOfItAndSaysWhy)
{
    // "前台打印" as a Chinese editor saves it ("ANSI").
    const std::string gbk = "[Server]\r\nServiceName=\xC7\xB0\xCC\xA8\xB4\xF2\xD3\xA1\r\nAccount=a\r\nPassword=p\r\n";
    const std::string gone = m_dir.File("gone.ini");
    const struct {
        const char* name;
        std::function<bool()> make;
        std::function<bool()> kept;
        QString reason;
    } cases[] = {
        {"GBK", [&] { return testsupport::WriteFileBytes(m_ini, gbk); },
         [&] { return testsupport::ReadFileText(m_ini) == gbk; },
         QStringLiteral("第2行不是UTF-8文字，可能是GBK等编码，请将文件另存为UTF-8编码")},
        {"FIFO", [&] { return ::mkfifo(m_ini.c_str(), 0600) == 0; },
         [&] {
             struct stat st {};
             return ::stat(m_ini.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
         },
         QStringLiteral("不是普通文件，而是命名管道（FIFO）")},
        {"link to nothing", [&] { return ::symlink(gone.c_str(), m_ini.c_str()) == 0; },
         [&] { return std::filesystem::is_symlink(m_ini) && !std::filesystem::exists(gone); },
         QStringLiteral("它是指向 %1 的符号链接，而链接的目标不存在").arg(QString::fromStdString(gone))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::unlink(m_ini.c_str()), 0);
        ASSERT_TRUE(c.make());
        CSettingDlg dlg(m_ini);
        dlg.show();
        EXPECT_TRUE(dlg.m_labelReadOnly->isVisible());
        EXPECT_EQ(dlg.m_labelReadOnly->text(), QStringLiteral("配置文件 %1 不能读取：%2。设置无法显示，也不能修改。")
                                                   .arg(QString::fromStdString(m_ini), c.reason));
        CBasePage* page = dlg.m_basePage;
        for (QLineEdit* edit : {page->m_editServiceName, page->m_editAccount, page->m_editPassword}) {
            EXPECT_EQ(edit->text(), QString());
            EXPECT_FALSE(edit->isEnabled());
        }
        EXPECT_FALSE(dlg.m_btnOk->isEnabled());
        EXPECT_EQ(dlg.m_portPage->List()->rowCount(), 0);
        QTest::mouseClick(dlg.m_btnCancel, Qt::LeftButton);
        EXPECT_TRUE(c.kept());
    }
}

TEST_F(SettingDlgTest, CancelLeavesTheServerSectionAsItWas)
{
    ASSERT_EQ(platform::IniWriteSection(m_ini, "Server", {{"Account", "a"}, {"Password", "p"}}),
              platform::kIniOk);
    const std::string before = testsupport::ReadFileText(m_ini);
    CSettingDlg dlg(m_ini);
    dlg.show();
    Retype(dlg.m_basePage->m_editAccount, QStringLiteral("other"));
    QTest::keyClick(dlg.m_basePage->m_sliderLogLevel, Qt::Key_End);
    QTest::mouseClick(dlg.m_btnCancel, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(testsupport::ReadFileText(m_ini), before);
}

TEST_F(SettingDlgTest, MissingFileShowsDefaultsAndOkCreatesItPrivately)
{
    const std::string missing = m_dir.File("absent.ini");
    CSettingDlg dlg(missing);
    dlg.show();
    EXPECT_EQ(dlg.m_basePage->m_editServiceName->text(), QStringLiteral("Orvane"));
    QTest::keyClicks(dlg.m_basePage->m_editAccount, QStringLiteral("acme"));
    QTest::keyClicks(dlg.m_basePage->m_editPassword, QStringLiteral("secret"));
    QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);
    EXPECT_EQ(Server(missing, "Account"), "acme");
    struct stat st {};
    ASSERT_EQ(stat(missing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the account key
}

int FailingSource(unsigned char*)
{
    return -2;
}

TEST_F(SettingDlgTest, MachineIdentifierOrItsFailureIsShownReadOnly)
{
    {
        CSettingDlg dlg(m_ini);
        const QString id = dlg.m_basePage->m_editMachineId->text();
        EXPECT_TRUE(dlg.m_basePage->m_editMachineId->isReadOnly());
        // Either the machine's identifier or, on a machine without one, the failure.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                        .match(id)
                        .hasMatch() ||
                    id == QStringLiteral("获取失败(-1)"))
            << id.toStdString();
    }
    CBasePage::s_machineIdSource = FailingSource;
    CSettingDlg dlg(m_ini);
    CBasePage::s_machineIdSource = nullptr;
    EXPECT_EQ(dlg.m_basePage->m_editMachineId->text(), QStringLiteral("获取失败(-1)"));
}

}  // namespace
