#include "tool/ui/PrinterPage.h"

#include "platform/PrinterList.h"
#include "support/CupsServer.h"
#include "support/Loopback.h"
#include "support/ui/PageTest.h"
#include "support/ui/SilentServer.h"
#include "tool/ui/ReportList.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include <sys/stat.h>

using testsupport::PageTest;

namespace {

class PrinterPageTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        CPrinterPage::SetPrinterSource([this](std::vector<std::string>& names) {
            names = printers;
            return result;
        });
    }
    void TearDown() override {
        CPrinterPage::SetPrinterSource({});
        PageTest::TearDown();
    }

    std::vector<std::string> printers = {"Label_A", "Office B", "Tag-3"};
    int result = 0;
};

// The CUPS client keeps the server it read from the environment.
void UseCupsServer(const char* server) {
    if (server)
        setenv("CUPS_SERVER", server, 1);
    else
        unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

QStringList Row(const ReportList* list, int row) {
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c) texts << list->ItemText(row, c);
    return texts;
}

const QString kReading = QStringLiteral("正在读取打印机列表...");

// Until the page has the answer to its listing.
void Listed(const CPrinterPage& page) {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return page.Status() != kReading; }));
}

}  // namespace

TEST_F(PrinterPageTest, ListsQueuesWithTheSettingsOfTheirSections) {
    WriteConfig("[LPT1]\nEnable=1\n[Label_A]\nType=LOCAL\nAutoAdaptive=1\nSingleColor=0\nEnable=1\n"
                "[Tag-3]\nAutoAdaptive=2\nSingleColor=1\nEnable=2\n[Gone]\nEnable=1\n");
    CPrinterPage page(path);
    Listed(page);
    ASSERT_EQ(page.List()->rowCount(), 3);
    EXPECT_EQ(Row(page.List(), 0), QStringList({"Label_A", "是", "否", "启用"}));
    EXPECT_EQ(Row(page.List(), 1), QStringList({"Office B", "否", "否", "禁用"}));
    // Only exactly 1 counts as set.
    EXPECT_EQ(Row(page.List(), 2), QStringList({"Tag-3", "否", "是", "禁用"}));

    result = -1;
    page.OnRefresh();
    Listed(page);
    EXPECT_EQ(page.List()->rowCount(), 0);
    EXPECT_EQ(page.Status(), "");
}

TEST_F(PrinterPageTest, ThePageOpensAtOnceAndFillsInWhenTheAnswerComes) {
    // The printers come only when the test says so (bounded, so that a page
    // that waits for them still ends).
    auto answer = std::make_shared<std::promise<void>>();
    std::shared_future<void> answered = answer->get_future().share();
    CPrinterPage::SetPrinterSource([answered](std::vector<std::string>& names) {
        answered.wait_for(std::chrono::seconds(30));
        names = {"Label_A"};
        return 0;
    });
    CPrinterPage page(path);
    EXPECT_EQ(page.Status(), kReading);
    EXPECT_EQ(page.List()->rowCount(), 0);
    answer->set_value();
    Listed(page);
    EXPECT_EQ(page.Status(), "");
    EXPECT_EQ(page.List()->rowCount(), 1);
}

TEST_F(PrinterPageTest, AServerThatDoesNotAnswerIsTold) {
    testsupport::SilentServer server;
    ASSERT_TRUE(server.Ok());
    UseCupsServer(server.Address().c_str());
    CPrinterPage::SetPrinterSource([](std::vector<std::string>& names) { return platform::ListPrinters(names, 100); });
    CPrinterPage page(path);
    EXPECT_EQ(page.Status(), kReading);
    Listed(page);
    EXPECT_EQ(page.Status(), "打印服务器没有应答。");
    EXPECT_EQ(page.List()->rowCount(), 0);
    UseCupsServer(nullptr);
}

TEST_F(PrinterPageTest, MappingWritesTheSectionAndTheListIsReadAgain) {
    WriteConfig("[LPT1]\nEnable=0\n");
    CPrinterPage page(path);
    Listed(page);
    page.OnMapPrinter();  // nothing selected
    EXPECT_TRUE(dialogs.isEmpty());

    onDialog = [](QDialog& d) {
        auto& map = dynamic_cast<CPrinterMap&>(d);
        EXPECT_EQ(map.windowTitle(), "端口映射");
        EXPECT_FALSE(map.LangSetBox()->isChecked());
        EXPECT_FALSE(map.EnableButton()->isChecked());
        EXPECT_TRUE(map.DisableButton()->isChecked());
        map.AutoAdaptiveBox()->setChecked(true);
        map.EnableButton()->setChecked(true);
        map.OnBnClickedOk();
    };
    page.List()->selectRow(1);
    page.OnMapPrinter();
    EXPECT_EQ(dialogs, QStringList({"CPrinterMap"}));
    EXPECT_EQ(Config(), "[LPT1]\nEnable=0\n[Office B]\nType=LOCAL\nLangSet=0\nAutoAdaptive=1\nSingleColor=0\nEnable=1\n");
    Listed(page);
    EXPECT_EQ(Row(page.List(), 1), QStringList({"Office B", "是", "否", "启用"}));

    // Cancel writes nothing.
    const std::string before = Config();
    onDialog = [](QDialog& d) { dynamic_cast<CPrinterMap&>(d).DisableButton()->setChecked(true); };
    page.List()->selectRow(1);
    page.OnMapPrinter();
    EXPECT_EQ(dialogs.size(), 2);
    EXPECT_EQ(Config(), before);
}

TEST_F(PrinterPageTest, CommandLanguageGreysOutTheBitmapOptionsButKeepsThem) {
    WriteConfig("[Label_A]\nLangSet=0\nAutoAdaptive=1\nSingleColor=0\nEnable=0\n");
    CPrinterMap map(path, "Label_A");
    EXPECT_EQ(map.findChild<QLineEdit*>()->text(), "Label_A");
    EXPECT_TRUE(map.findChild<QLineEdit*>()->isReadOnly());
    EXPECT_TRUE(map.AutoAdaptiveBox()->isEnabled());
    map.LangSetBox()->click();
    EXPECT_FALSE(map.AutoAdaptiveBox()->isEnabled());
    EXPECT_FALSE(map.SingleColorBox()->isEnabled());
    EXPECT_TRUE(map.AutoAdaptiveBox()->isChecked());
    map.OnBnClickedOk();
    EXPECT_EQ(Config(), "[Label_A]\nLangSet=1\nAutoAdaptive=1\nSingleColor=0\nEnable=0\nType=LOCAL\n");

    CPrinterMap reopened(path, "Label_A");
    EXPECT_TRUE(reopened.LangSetBox()->isChecked());
    EXPECT_FALSE(reopened.SingleColorBox()->isEnabled());
    reopened.LangSetBox()->click();
    EXPECT_TRUE(reopened.SingleColorBox()->isEnabled());

    // Without a configuration file nothing is set and nothing is greyed out.
    CPrinterMap missing(dir.File("absent.ini"), "Label_A");
    EXPECT_FALSE(missing.AutoAdaptiveBox()->isChecked());
    EXPECT_FALSE(missing.EnableButton()->isChecked());
    EXPECT_FALSE(missing.DisableButton()->isChecked());
    EXPECT_TRUE(missing.AutoAdaptiveBox()->isEnabled());
}

TEST(PrinterList, WebPageOfAQueue) {
    UseCupsServer("printhost:8631");
    EXPECT_EQ(platform::PrinterWebPage("Office B/2"), "http://printhost:8631/printers/Office%20B%2F2");
    EXPECT_EQ(platform::PrinterWebPage(""), "");
    UseCupsServer(nullptr);
}

TEST(PrinterList, UnreachableServerIsAFailure) {
    UseCupsServer("127.0.0.1:1");
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(platform::ListPrinters(names, 5000), platform::kPrinterListFailed);
    EXPECT_TRUE(names.empty());
    UseCupsServer(nullptr);
}

TEST(PrinterList, ASilentServerIsAskedOnceAndTheListingEndsWithItsBound) {
    testsupport::SilentServer server;
    ASSERT_TRUE(server.Ok());
    UseCupsServer(server.Address().c_str());
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(platform::ListPrinters(names, 200), platform::kPrinterListTimedOut);
    EXPECT_TRUE(names.empty());
    // The bound is the whole listing's: once it has run out, nothing more is
    // asked (a second question would wait as long again).
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Requests() > 0; }, 10000));
    EXPECT_EQ(server.Requests(), 1);
    UseCupsServer(nullptr);
}

TEST(PrinterList, ListsTheQueuesOfThePrivateServerWithoutInstances) {
    // An instance of a queue from the user's options is no printer of its own.
    testsupport::TempDir home;
    ASSERT_EQ(mkdir((home.Path() + "/.cups").c_str(), 0700), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(home.File(".cups/lpoptions"), "Dest Label_A/wide media=w288h432\n"));
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.Path().c_str(), 1);

    testsupport::CupsServer server({{"Office_B"}, {"Label_A"}});
    ASSERT_TRUE(server.Ok()) << server.Log();
    cupsSetServer(nullptr);
    std::vector<std::string> names = {"stale"};
    EXPECT_EQ(platform::ListPrinters(names, 5000), platform::kPrinterListOk);
    EXPECT_EQ(names, (std::vector<std::string>{"Label_A", "Office_B"}));
    setenv("HOME", oldHome.c_str(), 1);
}
