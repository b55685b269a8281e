// The tool's texts on a machine without a Chinese font: fontconfig is given a
// private configuration whose only fonts are Latin ones, and every text of
// every window of the tool must still come out as real glyphs, not as the
// empty boxes of a font's missing-glyph (glyph 0).
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "tool/ConfigFile.h"
#include "tool/ui/KIVPrintApp.h"
#include "tool/ui/KIVPrintDlg.h"
#include "tool/ui/PortPage.h"
#include "tool/ui/PrinterPage.h"
#include "tool/ui/SettingDlg.h"
#include "tool/ui/UsbWizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

// A font folder without Chinese fonts, and the application on it.
class LatinFontsOnly : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::WriteFileBytes(
            m_dir.File("fonts.conf"),
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
            "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
            "  <cachedir>" + m_dir.File("cache") + "</cachedir>\n</fontconfig>\n"));
        setenv("FONTCONFIG_FILE", m_dir.File("fonts.conf").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        s_app = new QApplication(m_argc, m_argv);
        QApplication::setApplicationName(QStringLiteral("Velmora"));
        QApplication::setQuitOnLastWindowClosed(false);
        s_bChineseOfItsOwn = QFontMetrics(QApplication::font()).inFontUcs4(U'服');
        // As the tool's start does.
        CKIVPrintApp tool(QString::fromStdString(m_dir.Path()), m_dir.File("Velmorad.ini"));
        s_bFontAdded = tool.UseEmbeddedFont();
    }
    void TearDown() override
    {
        delete s_app;
        s_app = nullptr;
    }

    static QApplication* s_app;
    static bool s_bFontAdded;
    // Whether the machine's fonts show Chinese without the tool's help.
    static bool s_bChineseOfItsOwn;

private:
    testsupport::TempDir m_dir;
    int m_argc = 1;
    char m_name[16] = "velmora-test";
    char* m_argv[2] = {m_name, nullptr};
};

QApplication* LatinFontsOnly::s_app = nullptr;
bool LatinFontsOnly::s_bFontAdded = false;
bool LatinFontsOnly::s_bChineseOfItsOwn = true;
const ::testing::Environment* const g_fonts = ::testing::AddGlobalTestEnvironment(new LatinFontsOnly);

// The texts that the window and its controls draw, each with the font it is
// drawn in.
std::vector<std::pair<QString, QFont>> TextsOf(QWidget* root)
{
    std::vector<std::pair<QString, QFont>> texts;
    auto add = [&](QWidget* w, const QString& text) {
        if (!text.isEmpty())
            texts.emplace_back(text, w->font());
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            add(w, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            add(w, button->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            add(w, group->title());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            add(w, edit->text());
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs->tabBar(), tabs->tabText(i));
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                add(w, list->itemText(i));
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem* header = table->horizontalHeaderItem(c))
                    add(table->horizontalHeader(), header->text());
        } else if (auto* menu = qobject_cast<QMenu*>(w)) {
            for (QAction* action : menu->actions())
                add(w, action->text());
        }
    }
    return texts;
}

// Whether the font shows every character of the text with a glyph of its own.
bool HasEveryGlyph(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0)
                return false;
            ++glyphs;
        }
    }
    return glyphs > 0;
}

TEST(ToolTexts, EveryWindowsTextsHaveGlyphsWithoutAChineseFontOnTheMachine)
{
    ASSERT_TRUE(LatinFontsOnly::s_app);
    // The machine has no font of its own for the tool's texts.
    ASSERT_FALSE(LatinFontsOnly::s_bChineseOfItsOwn);
    EXPECT_TRUE(LatinFontsOnly::s_bFontAdded);

    testsupport::TempDir dir;
    const std::string ini = ConfigFilePathIn(dir.Path());
    ASSERT_EQ(WriteDefaultConfigFile(ini), 0);
    CPrinterPage::SetPrinterSource([](std::vector<std::string>& names) {
        names = {"Label_A"};
        return 0;
    });
    TUSBWizard::SetDeviceSource([](std::vector<platform::UsbDevice>&) { return true; });

    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    } windows[] = {
        {"tray window", [&] { return std::make_unique<CKIVPrintDlg>(ini, ServiceCalls{}); }},
        {"settings", [&] { return std::make_unique<CSettingDlg>(ini); }},
        {"COM", [&] { return std::make_unique<TEditCOMDlg>(ini, "COM1"); }},
        {"LPT", [&] { return std::make_unique<TEditLPTDlg>(ini, "LPT1"); }},
        {"port mapping", [&] { return std::make_unique<TMappingDlg>(ini, "LPT1"); }},
        {"USB wizard", [&] { return std::make_unique<TUSBWizard>(ini, QString()); }},
        {"printer mapping", [&] { return std::make_unique<CPrinterMap>(ini, "Label_A"); }},
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(window.name);
        std::unique_ptr<QWidget> widget = window.make();
        QList<QWidget*> roots = {widget.get()};
        if (auto* tray = dynamic_cast<CKIVPrintDlg*>(widget.get()))
            roots << tray->m_menu;
        QStringList boxes, checked;
        for (QWidget* root : roots) {
            for (const auto& [text, font] : TextsOf(root)) {
                checked << text;
                if (!HasEveryGlyph(text, font))
                    boxes << text;
            }
        }
        EXPECT_FALSE(checked.isEmpty());
        EXPECT_EQ(boxes.join(" | ").toStdString(), "");
    }
    // The texts were the tool's own.
    CSettingDlg settings(ini);
    QStringList all;
    for (const auto& text : TextsOf(&settings))
        all << text.first;
    EXPECT_TRUE(all.contains(QStringLiteral("服务名称："))) << all.join(" | ").toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("打印机映射")));

    CPrinterPage::SetPrinterSource({});
    TUSBWizard::SetDeviceSource({});
}

}  // namespace
