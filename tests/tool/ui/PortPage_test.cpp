#include "tool/ui/PortPage.h"

#include "support/ui/PageTest.h"
#include "support/ui/ReadOnlyFolder.h"
#include "tool/ui/PrinterPage.h"
#include "tool/ui/UsbWizard.h"
#include "tool/ui/ReportList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/stat.h>

using testsupport::PageTest;

namespace {

QStringList Row(const ReportList* list, int row) {
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c) texts << list->ItemText(row, c);
    return texts;
}

int FindRow(const ReportList* list, const QString& section) {
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->ItemText(r, 0) == section) return r;
    return -1;
}

}  // namespace

class PortPageTest : public PageTest {};

TEST_F(PortPageTest, ListsPortSectionsOnlyWithoutRegardToCase) {
    WriteConfig("[Server]\nServiceName=x\n[LPT1]\nEnable=1\nName=Front desk\nBacklog=12\n"
                "[com2]\nEnable=2\n[usb20260101120000]\nName=--\nBacklog=abc\nEnable=0\n[Label printer]\nEnable=1\n"
                "[CO]\n");
    CPortPage page(path);
    const ReportList* list = page.List();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(Row(list, 0), QStringList({"LPT1", "Front desk", "12", "启用"}));
    // Only exactly 1 is enabled; Backlog is shown as stored.
    EXPECT_EQ(Row(list, 1), QStringList({"com2", "", "", "禁用"}));
    EXPECT_EQ(Row(list, 2), QStringList({"usb20260101120000", "--", "abc", "禁用"}));
    EXPECT_EQ(testsupport::CutCells(*list), QStringList());

    CPortPage missing(dir.File("absent.ini"));
    EXPECT_EQ(missing.List()->rowCount(), 0);
}

TEST_F(PortPageTest, ConfigureOpensTheDialogOfThePortKind) {
    WriteConfig("[LPT2]\n[Com3]\n[USB1]\nPath=/dev/usb/lp0\n");
    CPortPage page(path);
    page.OnConfigurePort();  // nothing selected
    EXPECT_TRUE(dialogs.isEmpty());
    const char* const expected[] = {"TEditLPTDlg", "TEditCOMDlg", "TUSBWizard"};
    for (int row = 0; row < 3; ++row) {
        dialogs.clear();
        page.List()->selectRow(row);
        page.OnConfigurePort();
        EXPECT_EQ(dialogs, QStringList({expected[row]})) << row;
    }
    EXPECT_EQ(Config(), "[LPT2]\n[Com3]\n[USB1]\nPath=/dev/usb/lp0\n");
}

// Each case: the section as stored, what is done in the dialog, the chosen
// items when it opened (-1: none) and the file after OK.
struct ComCase {
    const char* stored;
    std::function<void(TEditCOMDlg&)> action;
    int rate, byteSize, parity, stopBits;
    const char* after;
};

TEST_F(PortPageTest, ComDialogShowsAndWritesChosenItemsOnly) {
    const ComCase cases[] = {
        {"[COM1]\nRate=9600\nByteSize=8\nParity=0\nStopBits=0\n", nullptr, 3, 3, 0, 0,
         "[COM1]\nRate=9600\nByteSize=8\nParity=0\nStopBits=0\nType=COM\n"},
        // Not in the lists: nothing chosen, the stored values stay.
        {"[COM1]\nRate=57600\nByteSize=9\nParity=7\nStopBits=2\n", nullptr, -1, -1, -1, 2,
         "[COM1]\nRate=57600\nByteSize=9\nParity=7\nStopBits=2\nType=COM\n"},
        // Absent keys read as the defaults and are written.
        {"[COM1]\n", nullptr, 3, 3, 0, 0, "[COM1]\nType=COM\nRate=9600\nByteSize=8\nParity=0\nStopBits=0\n"},
        {"[COM1]\nRate=57600\nParity=4\nStopBits=1\n",
         [](TEditCOMDlg& d) {
             d.RateList()->setCurrentIndex(6);
             d.ByteSizeList()->setCurrentIndex(2);
             d.ParityList()->setCurrentIndex(2);
             d.StopBitsList()->setCurrentIndex(1);
         },
         -1, 3, 4, 1, "[COM1]\nRate=38400\nParity=2\nStopBits=1\nType=COM\nByteSize=7\n"},
        {"[COM1]\nRate=57600\nByteSize=5\nParity=3\nStopBits=2\n",
         [](TEditCOMDlg& d) { d.OnRestoreDefaults(); }, -1, 0, 3, 2,
         "[COM1]\nRate=9600\nByteSize=8\nParity=0\nStopBits=0\nType=COM\n"},
        // Chosen by their beginning or read as numbers, and not touched: as stored.
        {"[COM1]\nRate=96\nParity=+2\nStopBits=1x\n", nullptr, 3, 3, 2, 1,
         "[COM1]\nRate=96\nParity=+2\nStopBits=1x\nType=COM\nByteSize=8\n"},
        {"[COM1]\nRate=96\nByteSize=8\nParity=+0\nStopBits=0\n", [](TEditCOMDlg& d) { d.OnRestoreDefaults(); }, 3,
         3, 0, 0, "[COM1]\nRate=9600\nByteSize=8\nParity=0\nStopBits=0\nType=COM\n"},
    };
    for (const ComCase& c : cases) {
        WriteConfig(c.stored);
        TEditCOMDlg dialog(path, "COM1");
        EXPECT_EQ(dialog.windowTitle(), "配置 COM1 属性");
        EXPECT_EQ(dialog.RateList()->currentIndex(), c.rate) << c.stored;
        EXPECT_EQ(dialog.ByteSizeList()->currentIndex(), c.byteSize) << c.stored;
        EXPECT_EQ(dialog.ParityList()->currentIndex(), c.parity) << c.stored;
        EXPECT_EQ(dialog.StopBitsList()->currentIndex(), c.stopBits) << c.stored;
        // Only the items are offered: a typed value would not be stored.
        for (const QComboBox* list : dialog.findChildren<QComboBox*>()) EXPECT_FALSE(list->isEditable());
        if (c.action) c.action(dialog);
        dialog.OnBnClickedOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Config(), c.after) << c.stored;
    }
    EXPECT_EQ(TEditCOMDlg(path, "COM1").ParityList()->itemText(1), "奇校验");
}

TEST_F(PortPageTest, LptDialogWritesTypeAndTimeInterval) {
    const struct {
        const char* stored;
        const char* shown;
        const char* typed;  // null: as shown
        const char* after;
    } cases[] = {
        {"[LPT1]\n", "90", nullptr, "[LPT1]\nType=LPT\nTimeInterval=90\n"},
        {"[LPT1]\nTimeInterval=-5\nType=LPT\n", "-5", nullptr, "[LPT1]\nTimeInterval=-5\nType=LPT\n"},
        {"[LPT1]\nTimeInterval=30\n", "30", "", "[LPT1]\nTimeInterval=0\nType=LPT\n"},
        // Typing stops where a number would no longer be stored as typed.
        {"[LPT1]\nTimeInterval=30\n", "30", "99999999999", "[LPT1]\nTimeInterval=999999999\nType=LPT\n"},
        {"[LPT1]\nTimeInterval=30\n", "30", "120", "[LPT1]\nTimeInterval=120\nType=LPT\n"},
    };
    for (const auto& c : cases) {
        WriteConfig(c.stored);
        TEditLPTDlg dialog(path, "LPT1");
        EXPECT_EQ(dialog.windowTitle(), "配置 LPT1 属性");
        EXPECT_EQ(dialog.TimeIntervalEdit()->text(), c.shown);
        if (c.typed) {
            dialog.TimeIntervalEdit()->clear();
            QTest::keyClicks(dialog.TimeIntervalEdit(), c.typed);
        }
        dialog.OnBnClickedOk();
        EXPECT_EQ(Config(), c.after) << c.stored;
    }
}

TEST_F(PortPageTest, MappingWritesStateTypeNameAndBacklogThenTheListIsReadAgain) {
    WriteConfig("[COM2]\nEnable=1\nName=Old\nBacklog=500\n[usb20260101120000]\n");
    CPortPage page(path);
    onDialog = [](QDialog& d) {
        auto& map = dynamic_cast<TMappingDlg&>(d);
        map.NameEdit()->setText("Dock 4");
        map.DisableButton()->setChecked(true);
        map.BacklogSpin()->setValue(7);
        map.OnBnClickedOk();
    };
    page.List()->selectRow(0);
    {
        TMappingDlg shown(path, "COM2");
        EXPECT_EQ(shown.windowTitle(), "映射 COM2 端口");
        EXPECT_EQ(shown.NameEdit()->text(), "Old");
        EXPECT_TRUE(shown.EnableButton()->isChecked());
        EXPECT_EQ(shown.BacklogSpin()->value(), 100);  // kept in the control's range
    }
    page.OnMapPort();
    EXPECT_EQ(Row(page.List(), 0), QStringList({"COM2", "Dock 4", "7", "禁用"}));

    onDialog = [](QDialog& d) {
        auto& map = dynamic_cast<TMappingDlg&>(d);
        EXPECT_TRUE(map.DisableButton()->isChecked());
        EXPECT_EQ(map.BacklogSpin()->value(), 10);
        map.EnableButton()->setChecked(true);
        map.OnBnClickedOk();
    };
    page.List()->selectRow(1);
    page.OnMapPort();
    // Type keeps the case of the section name.
    EXPECT_EQ(Config(), "[COM2]\nEnable=0\nName=Dock 4\nBacklog=7\nType=COM\n"
                        "[usb20260101120000]\nEnable=1\nType=usb\nName=\nBacklog=10\n");
    EXPECT_EQ(Row(page.List(), 1), QStringList({"usb20260101120000", "", "10", "启用"}));

    // Cancel writes nothing.
    const std::string before = Config();
    onDialog = [](QDialog& d) { dynamic_cast<TMappingDlg&>(d).NameEdit()->setText("x"); };
    dialogs.clear();
    page.List()->selectRow(0);
    page.OnMapPort();
    EXPECT_EQ(dialogs, QStringList({"TMappingDlg"}));
    EXPECT_EQ(Config(), before);
}

TEST_F(PortPageTest, DeletesOnlyUsbSectionsAndOnlyAfterYes) {
    const std::string text = "[LPT1]\nEnable=0\n[Usb7]\nPath=/dev/usb/lp0\nName=--\n[COM1]\n";
    WriteConfig(text);
    CPortPage page(path);
    page.OnDeletePort();  // nothing selected
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(questions.isEmpty());

    page.List()->selectRow(0);
    page.OnDeletePort();
    EXPECT_EQ(Messages(), QStringList({"不能删除预置端口！"}));
    EXPECT_TRUE(questions.isEmpty());

    page.List()->selectRow(1);
    answer = false;
    page.OnDeletePort();
    EXPECT_EQ(questions, QStringList({"是否删除 Usb7 端口？"}));
    EXPECT_EQ(Config(), text);
    EXPECT_EQ(page.List()->rowCount(), 3);

    answer = true;
    page.OnDeletePort();
    EXPECT_EQ(Config(), "[LPT1]\nEnable=0\n[COM1]\n");
    ASSERT_EQ(page.List()->rowCount(), 2);
    EXPECT_EQ(FindRow(page.List(), "Usb7"), -1);
    EXPECT_EQ(page.List()->SelectionMark(), -1);
    EXPECT_EQ(Messages().size(), 1);
}

namespace {

QPushButton* Button(QWidget& parent, const QString& text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

}  // namespace

TEST_F(PortPageTest, ButtonsReachTheirHandlers) {
    WriteConfig("[LPT1]\n[COM1]\nRate=57600\n");
    CPortPage page(path);
    page.List()->selectRow(0);
    Button(page, "删除端口")->click();
    EXPECT_EQ(Messages(), QStringList({"不能删除预置端口！"}));

    // The page's buttons open the dialogs; the dialogs' buttons confirm them.
    onDialog = [](QDialog& d) {
        Button(d, "还原为默认值")->click();
        Button(d, "确定")->click();
    };
    page.List()->selectRow(1);
    Button(page, "配置端口")->click();
    onDialog = [](QDialog& d) { Button(d, "取消")->click(); };
    page.List()->selectRow(0);
    Button(page, "映射端口")->click();
    Button(page, "添加端口")->click();
    EXPECT_EQ(dialogs, QStringList({"TEditCOMDlg", "TMappingDlg", "TUSBWizard"}));
    EXPECT_EQ(Config(), "[LPT1]\n[COM1]\nRate=9600\nType=COM\nByteSize=8\nParity=0\nStopBits=0\n");
}

// OK leaves what the user did not touch as the file holds it, also where a
// field cannot show it as it is. Only 1 shows as enabled, as in the lists.
TEST_F(PortPageTest, EveryDialogLeavesWhatWasNotTouchedAsStored) {
    const QString longName = QString(40000, 'n') + QStringLiteral("尾");
    const struct {
        const char* what;
        std::string stored;
        std::function<std::unique_ptr<QDialog>(const std::string&)> make;
        std::function<bool(QDialog&)> shown;
        std::string added;  // by OK
    } cases[] = {
        {"port state 2, name past 32,767 characters, limit past 100",
         "[COM2]\nEnable=2\nName=" + longName.toStdString() + "\nBacklog=500\n",
         [](const std::string& p) { return std::make_unique<TMappingDlg>(p, "COM2"); },
         [&](QDialog& d) {
             auto& map = dynamic_cast<TMappingDlg&>(d);
             return map.DisableButton()->isChecked() && map.NameEdit()->text() == longName &&
                    map.BacklogSpin()->value() == 100;
         },
         "Type=COM\n"},
        {"printer state and options not 0 or 1", "[Label_A]\nLangSet=0\nAutoAdaptive=2\nSingleColor=-1\nEnable=2\n",
         [](const std::string& p) { return std::make_unique<CPrinterMap>(p, "Label_A"); },
         [](QDialog& d) {
             auto& map = dynamic_cast<CPrinterMap&>(d);
             return map.DisableButton()->isChecked() && !map.EnableButton()->isChecked() &&
                    map.AutoAdaptiveBox()->isChecked() && map.SingleColorBox()->isChecked();
         },
         "Type=LOCAL\n"},
        {"time-out past the int range", "[LPT1]\nTimeInterval=99999999999\nType=LPT\n",
         [](const std::string& p) { return std::make_unique<TEditLPTDlg>(p, "LPT1"); },
         [](QDialog& d) { return dynamic_cast<TEditLPTDlg&>(d).TimeIntervalEdit()->text() == "2147483647"; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig(c.stored);
        std::unique_ptr<QDialog> dialog = c.make(path);
        EXPECT_TRUE(c.shown(*dialog));
        Button(*dialog, "确定")->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(Config() == c.stored + c.added) << Config().substr(0, 60);
    }
}

TEST_F(PortPageTest, EveryDialogTellsAFailedWriteAndStaysOpen) {
    const std::string text = "[COM1]\n[LPT1]\n[USB1]\nPath=/dev/usb/lp0\n[Label_A]\nEnable=0\n";
    WriteConfig(text);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const QString told =
        QStringLiteral("无法写入配置文件 %1：%2").arg(QString::fromStdString(path), QString::fromLocal8Bit(strerror(EACCES)));
    const std::function<std::unique_ptr<QDialog>(const std::string&)> dialogs[] = {
        [](const std::string& p) { return std::make_unique<TEditCOMDlg>(p, "COM1"); },
        [](const std::string& p) { return std::make_unique<TEditLPTDlg>(p, "LPT1"); },
        [](const std::string& p) { return std::make_unique<TMappingDlg>(p, "LPT1"); },
        [](const std::string& p) { return std::make_unique<CPrinterMap>(p, "Label_A"); },
        [](const std::string& p) {
            auto wizard = std::make_unique<TUSBWizard>(p, "USB1");
            wizard->List()->selectRow(0);
            return wizard;
        },
    };
    for (const auto& make : dialogs) {
        std::unique_ptr<QDialog> dialog = make(path);
        SCOPED_TRACE(dialog->metaObject()->className());
        notices.Clear();
        {
            testsupport::ReadOnlyFolder folder(dir.Path());
            Button(*dialog, "确定")->click();
        }
        EXPECT_EQ(Messages(), QStringList({told}));
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(Config(), text);
    }

    // Deleting a USB port.
    CPortPage page(path);
    page.List()->selectRow(2);
    answer = true;
    notices.Clear();
    {
        testsupport::ReadOnlyFolder folder(dir.Path());
        page.OnDeletePort();
    }
    EXPECT_EQ(Messages(), QStringList({told}));
    EXPECT_EQ(page.List()->rowCount(), 3);
    EXPECT_EQ(Config(), text);
}
