#include "tool/ui/PrinterPage.h"

#include "platform/IniFile.h"
#include "platform/PrinterList.h"
#include "tool/ConfigFile.h"
#include "tool/ui/Background.h"
#include "tool/ui/Notice.h"
#include "tool/ui/ReportList.h"
#include "tool/ui/StoredValues.h"
#include "tool/ui/UiSeams.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidgetItem>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

CPrinterPage::PrinterSource& Source() {
    static CPrinterPage::PrinterSource source;
    return source;
}

// A server that does not answer within this time is given up on (a local
// one answers at once).
constexpr int kListTimeoutMs = 5000;

std::string Flag(bool set) { return set ? "1" : "0"; }

}  // namespace

// --- CPrinterPage ------------------------------------------------------------

void CPrinterPage::SetPrinterSource(PrinterSource source) { Source() = std::move(source); }

CPrinterPage::CPrinterPage(std::string configPath, QWidget* parent)
    : QWidget(parent), m_strConfigPath(std::move(configPath)) {
    OnInitDialog();
}

void CPrinterPage::OnInitDialog() {
    m_pList = new ReportList({{QStringLiteral("打印机"), 180},
                              {QStringLiteral("自适应纸张大小"), 100},
                              {QStringLiteral("转为黑白图打印"), 100},
                              {QStringLiteral("状态"), 80}},
                             this);
    auto* refresh = new QPushButton(QStringLiteral("刷新列表"), this);
    auto* properties = new QPushButton(QStringLiteral("打印机属性"), this);
    m_pMap = new QPushButton(QStringLiteral("打印机映射"), this);
    connect(refresh, &QPushButton::clicked, this, &CPrinterPage::OnRefresh);
    connect(properties, &QPushButton::clicked, this, &CPrinterPage::OnPrinterProperties);
    connect(m_pMap, &QPushButton::clicked, this, &CPrinterPage::OnMapPrinter);
    m_pStatus = new QLabel(this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pStatus);
    buttons->addStretch();
    for (QPushButton* b : {refresh, properties, m_pMap}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList);
    layout->addLayout(buttons);
    RefreshList();
}

void CPrinterPage::RefreshList() {
    m_pList->DeleteAllItems();
    m_pStatus->setText(QStringLiteral("正在读取打印机列表..."));
    // Only the answer to the latest request is shown.
    const int request = ++m_nListRequest;
    PrinterSource source = Source() ? Source() : [](std::vector<std::string>& names) {
        return platform::ListPrinters(names, kListTimeoutMs);
    };
    toolui::RunInBackground(
        this,
        [source = std::move(source)] {
            std::vector<std::string> names;
            const int rc = source(names);
            return std::make_pair(rc, std::move(names));
        },
        [this, request](std::pair<int, std::vector<std::string>> answer) {
            if (request == m_nListRequest) ShowPrinters(answer.first, answer.second);
        });
}

void CPrinterPage::ShowPrinters(int rc, const std::vector<std::string>& names) {
    m_pStatus->setText(rc == platform::kPrinterListTimedOut ? QStringLiteral("打印服务器没有应答。") : QString());
    if (rc != platform::kPrinterListOk) return;
    const QString yes = QStringLiteral("是"), no = QStringLiteral("否");
    platform::IniDocument config;
    if (!m_bUnreadable) config.Load(m_strConfigPath);
    for (const std::string& utf8 : names) {
        const QString name = QString::fromStdString(utf8);
        if (m_bUnreadable) {
            m_pList->AppendRow({name, QString(), QString(), QString()});
            continue;
        }
        m_pList->AppendRow({name, config.ReadInt(utf8, "AutoAdaptive", 0) == 1 ? yes : no,
                            config.ReadInt(utf8, "SingleColor", 0) == 1 ? yes : no,
                            config.ReadInt(utf8, "Enable", 0) == 1 ? QStringLiteral("启用") : QStringLiteral("禁用")});
    }
}

QString CPrinterPage::Status() const { return m_pStatus->text(); }

void CPrinterPage::SetReadOnly(bool readOnly) { m_pMap->setEnabled(!readOnly); }

void CPrinterPage::SetUnreadable() {
    m_bUnreadable = true;
    SetReadOnly(true);
    // Rows already shown lose what they read.
    for (int row = 0; row < m_pList->rowCount(); ++row)
        for (int column = 1; column < m_pList->columnCount(); ++column)
            if (QTableWidgetItem* item = m_pList->item(row, column)) item->setText(QString());
}

void CPrinterPage::OnRefresh() { RefreshList(); }

QString CPrinterPage::SelectedPrinter() const {
    const int row = m_pList->SelectionMark();
    if (row < 0 || row >= m_pList->rowCount()) return {};
    return m_pList->ItemText(row, 0);
}

void CPrinterPage::OnPrinterProperties() {
    const QString printer = SelectedPrinter();
    if (printer.isEmpty()) return;
    // The queue's settings live on the CUPS web interface; the browser
    // reports its own errors.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(platform::PrinterWebPage(printer.toStdString()))));
}

void CPrinterPage::OnMapPrinter() {
    const QString printer = SelectedPrinter();
    if (printer.isEmpty()) return;
    CPrinterMap dialog(m_strConfigPath, printer, this);
    if (toolui::RunDialog(dialog) == QDialog::Accepted) RefreshList();
}

// --- CPrinterMap -------------------------------------------------------------

CPrinterMap::CPrinterMap(std::string configPath, QString printer, QWidget* parent)
    : QDialog(parent), m_strConfigPath(std::move(configPath)), m_strPrinter(std::move(printer)) {
    OnInitDialog();
}

void CPrinterMap::OnInitDialog() {
    setWindowTitle(QStringLiteral("端口映射"));
    m_pName = new QLineEdit(this);
    m_pName->setReadOnly(true);
    m_pLangSet = new QCheckBox(QStringLiteral("以指令集方式打印"), this);
    m_pAutoAdaptive = new QCheckBox(QStringLiteral("自适应纸张大小"), this);
    m_pSingleColor = new QCheckBox(QStringLiteral("转为黑白图打印"), this);
    m_pEnable = new QRadioButton(QStringLiteral("启用"), this);
    m_pDisable = new QRadioButton(QStringLiteral("禁用"), this);
    connect(m_pLangSet, &QCheckBox::clicked, this, &CPrinterMap::OnLangSetClicked);

    auto* options = new QVBoxLayout;
    for (QCheckBox* box : {m_pLangSet, m_pAutoAdaptive, m_pSingleColor}) options->addWidget(box);
    auto* states = new QHBoxLayout;
    states->addWidget(m_pEnable);
    states->addWidget(m_pDisable);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("名称："), m_pName);
    form->addRow(QStringLiteral("选项："), options);
    form->addRow(QStringLiteral("状态："), states);
    auto* box = new QDialogButtonBox(this);
    box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(box, &QDialogButtonBox::accepted, this, &CPrinterMap::OnBnClickedOk);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);

    m_pName->setText(m_strPrinter);
    if (!ConfigFileExists(m_strConfigPath)) return;
    m_stored = StoredValues(m_strConfigPath, m_strPrinter.toStdString());
    // The options as the service takes them: any value but 0 sets one.
    for (auto [key, option] : {std::pair{"LangSet", m_pLangSet}, std::pair{"AutoAdaptive", m_pAutoAdaptive},
                               std::pair{"SingleColor", m_pSingleColor}}) {
        option->setChecked(m_stored.Int(key, 0) != 0);
        m_stored.Shown(key, [option = option] { return QString::number(option->isChecked()); });
    }
    // Only 1 enables the printer for the service.
    (m_stored.Int("Enable", 0) == 1 ? m_pEnable : m_pDisable)->setChecked(true);
    m_stored.Shown("Enable", [this] { return QString::number(m_pEnable->isChecked()); });
    OnLangSetClicked();
}

void CPrinterMap::OnLangSetClicked() {
    const bool bitmapOptions = !m_pLangSet->isChecked();
    m_pAutoAdaptive->setEnabled(bitmapOptions);
    m_pSingleColor->setEnabled(bitmapOptions);
}

void CPrinterMap::OnBnClickedOk() {
    StoredValues::Keys keys = {{"Type", "LOCAL"}};
    m_stored.Add(keys, "LangSet", Flag(m_pLangSet->isChecked()));
    m_stored.Add(keys, "AutoAdaptive", Flag(m_pAutoAdaptive->isChecked()));
    m_stored.Add(keys, "SingleColor", Flag(m_pSingleColor->isChecked()));
    m_stored.Add(keys, "Enable", Flag(m_pEnable->isChecked()));
    const int rc = WriteIniKeys(m_strConfigPath, m_strPrinter.toStdString(), keys);
    if (CheckConfigWrite(this, m_strConfigPath, rc)) accept();
}
