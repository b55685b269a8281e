#include "tool/ui/PortPage.h"

#include "platform/IniFile.h"
#include "tool/ConfigFile.h"
#include "tool/ui/Notice.h"
#include "tool/ui/ReportList.h"
#include "tool/ui/StoredValues.h"
#include "tool/ui/UiSeams.h"
#include "tool/ui/UsbWizard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

QString PortKind(const QString& section) { return section.left(3).toUpper(); }

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(dialog);
    box->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setObjectName("ok");
    box->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName("cancel");
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

struct ListItem {
    const char* text;
    int value;
};

const ListItem kRates[] = {{"1200", 1200},   {"2400", 2400},   {"4800", 4800},  {"9600", 9600},
                           {"14400", 14400}, {"19200", 19200}, {"38400", 38400}};
const ListItem kByteSizes[] = {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}};
const ListItem kParities[] = {{"无", 0}, {"奇校验", 1}, {"偶校验", 2}, {"标志", 3}, {"空格", 4}};
const ListItem kStopBits[] = {{"1", 0}, {"1.5", 1}, {"2", 2}};

// A list that offers its items only: a typed value would not be stored.
template <size_t N>
QComboBox* MakeList(QWidget* parent, const ListItem (&items)[N]) {
    auto* list = new QComboBox(parent);
    for (const ListItem& item : items) list->addItem(QString::fromUtf8(item.text), item.value);
    list->setCurrentIndex(-1);
    return list;
}

// Chooses the first item that begins with the text, without regard to case;
// no item is chosen when none does.
void SelectByText(QComboBox* list, const QString& text) {
    int found = -1;
    if (!text.isEmpty()) {
        for (int i = 0; i < list->count(); ++i) {
            if (list->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
                found = i;
                break;
            }
        }
    }
    list->setCurrentIndex(found);
}

void SelectByPosition(QComboBox* list, int position) {
    list->setCurrentIndex(position >= 0 && position < list->count() ? position : -1);
}

using Keys = StoredValues::Keys;

// The list's choice, as stored when it is the one it showed.
void AddChosen(const StoredValues& stored, Keys& keys, const char* key, const QComboBox* list) {
    const int index = list->currentIndex();
    if (index >= 0) stored.Add(keys, key, std::to_string(list->itemData(index).toInt()));
}

// Takes the list's choice as shown.
void ShowChoice(StoredValues& stored, const char* key, const QComboBox* list) {
    stored.Shown(key, [list] { return QString::number(list->currentIndex()); });
}

}  // namespace

// --- CPortPage ---------------------------------------------------------------

CPortPage::CPortPage(std::string configPath, QWidget* parent) : QWidget(parent), m_strConfigPath(std::move(configPath)) {
    OnInitDialog();
}

void CPortPage::OnInitDialog() {
    m_pList = new ReportList({{QStringLiteral("打印端口"), 80},
                              {QStringLiteral("打印机"), 120},
                              {QStringLiteral("连接上限"), 80},
                              {QStringLiteral("状态"), 80}},
                             this);
    auto* add = new QPushButton(QStringLiteral("添加端口"), this);
    auto* remove = new QPushButton(QStringLiteral("删除端口"), this);
    auto* map = new QPushButton(QStringLiteral("映射端口"), this);
    auto* configure = new QPushButton(QStringLiteral("配置端口"), this);
    connect(add, &QPushButton::clicked, this, &CPortPage::OnAddPort);
    connect(remove, &QPushButton::clicked, this, &CPortPage::OnDeletePort);
    connect(map, &QPushButton::clicked, this, &CPortPage::OnMapPort);
    connect(configure, &QPushButton::clicked, this, &CPortPage::OnConfigurePort);
    m_buttons = {add, remove, map, configure};

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : m_buttons) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList);
    layout->addLayout(buttons);
    RefreshList();
}

void CPortPage::RefreshList() {
    m_pList->DeleteAllItems();
    if (m_bUnreadable || !ConfigFileExists(m_strConfigPath)) return;
    // Read once for all sections: a file may hold thousands.
    platform::IniDocument config;
    config.Load(m_strConfigPath);
    const auto text = [&](const std::string& section, const char* key) {
        std::string value;
        config.ReadString(section, key, value);
        return QString::fromStdString(value);
    };
    for (const std::string& name : config.SectionNames()) {
        const QString section = QString::fromStdString(name);
        const QString kind = PortKind(section);
        if (kind != "LPT" && kind != "USB" && kind != "COM") continue;
        m_pList->AppendRow({section, text(name, "Name"), text(name, "Backlog"),
                            config.ReadInt(name, "Enable", 0) == 1 ? QStringLiteral("启用") : QStringLiteral("禁用")});
    }
}

void CPortPage::SetReadOnly(bool readOnly) {
    // Every dialog of the page writes on OK.
    for (QPushButton* b : m_buttons) b->setEnabled(!readOnly);
}

void CPortPage::SetUnreadable() {
    m_bUnreadable = true;
    SetReadOnly(true);
    RefreshList();
}

QString CPortPage::SelectedSection() const {
    const int row = m_pList->SelectionMark();
    if (row < 0 || row >= m_pList->rowCount()) return {};
    return m_pList->ItemText(row, 0);
}

void CPortPage::OnConfigurePort() {
    const QString section = SelectedSection();
    const QString kind = PortKind(section);
    int result = QDialog::Rejected;
    if (kind == "LPT") {
        TEditLPTDlg dialog(m_strConfigPath, section, this);
        result = toolui::RunDialog(dialog);
    } else if (kind == "COM") {
        TEditCOMDlg dialog(m_strConfigPath, section, this);
        result = toolui::RunDialog(dialog);
    } else if (kind == "USB") {
        TUSBWizard dialog(m_strConfigPath, section, this);
        result = toolui::RunDialog(dialog);
    }
    if (result == QDialog::Accepted) RefreshList();
}

void CPortPage::OnMapPort() {
    const QString section = SelectedSection();
    if (section.isEmpty()) return;
    TMappingDlg dialog(m_strConfigPath, section, this);
    if (toolui::RunDialog(dialog) == QDialog::Accepted) RefreshList();
}

void CPortPage::OnDeletePort() {
    const QString section = SelectedSection();
    if (section.isEmpty()) return;
    if (PortKind(section) != "USB") {
        ShowMessageBox(this, QStringLiteral("不能删除预置端口！"));
        return;
    }
    if (!toolui::AskYesNo(this, QStringLiteral("是否删除 %1 端口？").arg(section))) return;
    const int rc = platform::IniDeleteSection(m_strConfigPath, section.toStdString());
    // A section already gone only needs the list read again.
    if (rc == platform::kIniNotFound || CheckConfigWrite(this, m_strConfigPath, rc)) RefreshList();
}

void CPortPage::OnAddPort() {
    TUSBWizard dialog(m_strConfigPath, QString(), this);
    if (toolui::RunDialog(dialog) == QDialog::Accepted) RefreshList();
}

// --- TEditCOMDlg -------------------------------------------------------------

TEditCOMDlg::TEditCOMDlg(std::string configPath, QString section, QWidget* parent)
    : QDialog(parent), m_strConfigPath(std::move(configPath)), m_strSection(std::move(section)) {
    OnInitDialog();
}

void TEditCOMDlg::OnInitDialog() {
    setWindowTitle(QStringLiteral("配置 %1 属性").arg(m_strSection));
    m_pRate = MakeList(this, kRates);
    m_pByteSize = MakeList(this, kByteSizes);
    m_pParity = MakeList(this, kParities);
    m_pStopBits = MakeList(this, kStopBits);

    auto* group = new QGroupBox(QStringLiteral("端口设置"), this);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("位/秒(B):"), m_pRate);
    form->addRow(QStringLiteral("数据位(D):"), m_pByteSize);
    form->addRow(QStringLiteral("奇偶校验(P):"), m_pParity);
    form->addRow(QStringLiteral("停止位(S):"), m_pStopBits);
    auto* restore = new QPushButton(QStringLiteral("还原为默认值"), group);
    form->addRow(restore);
    connect(restore, &QPushButton::clicked, this, &TEditCOMDlg::OnRestoreDefaults);

    QDialogButtonBox* box = OkCancel(this);
    connect(box, &QDialogButtonBox::accepted, this, &TEditCOMDlg::OnBnClickedOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(box);

    m_stored = StoredValues(m_strConfigPath, m_strSection.toStdString());
    const QString rate = m_stored.Text("Rate");
    SelectByText(m_pRate, rate.isEmpty() ? QStringLiteral("9600") : rate);
    const QString byteSize = m_stored.Text("ByteSize");
    SelectByText(m_pByteSize, byteSize.isEmpty() ? QStringLiteral("8") : byteSize);
    SelectByPosition(m_pParity, m_stored.Int("Parity", 0));
    SelectByPosition(m_pStopBits, m_stored.Int("StopBits", 0));
    ShowChoice(m_stored, "Rate", m_pRate);
    ShowChoice(m_stored, "ByteSize", m_pByteSize);
    ShowChoice(m_stored, "Parity", m_pParity);
    ShowChoice(m_stored, "StopBits", m_pStopBits);
}

void TEditCOMDlg::OnRestoreDefaults() {
    SelectByText(m_pRate, QStringLiteral("9600"));
    SelectByText(m_pByteSize, QStringLiteral("8"));
    SelectByText(m_pParity, QStringLiteral("无"));
    SelectByText(m_pStopBits, QStringLiteral("1"));
    // The defaults are written, also where the lists showed them for other values.
    m_stored.TouchAll();
}

void TEditCOMDlg::OnBnClickedOk() {
    Keys keys = {{"Type", "COM"}};
    AddChosen(m_stored, keys, "Rate", m_pRate);
    AddChosen(m_stored, keys, "ByteSize", m_pByteSize);
    AddChosen(m_stored, keys, "Parity", m_pParity);
    AddChosen(m_stored, keys, "StopBits", m_pStopBits);
    if (CheckConfigWrite(this, m_strConfigPath, WriteIniKeys(m_strConfigPath, m_strSection.toStdString(), keys)))
        accept();
}

// --- TEditLPTDlg -------------------------------------------------------------

TEditLPTDlg::TEditLPTDlg(std::string configPath, QString section, QWidget* parent)
    : QDialog(parent), m_strConfigPath(std::move(configPath)), m_strSection(std::move(section)) {
    OnInitDialog();
}

void TEditLPTDlg::OnInitDialog() {
    setWindowTitle(QStringLiteral("配置 %1 属性").arg(m_strSection));
    m_pTimeInterval = new QLineEdit(this);
    // Digits only, few enough for every number to be stored as typed; a
    // stored negative value is still shown.
    m_pTimeInterval->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]{0,9}"), this));
    auto* group = new QGroupBox(QStringLiteral("超时（秒）"), this);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("传输重试(T):"), m_pTimeInterval);

    QDialogButtonBox* box = OkCancel(this);
    connect(box, &QDialogButtonBox::accepted, this, &TEditLPTDlg::OnBnClickedOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(box);

    m_stored = StoredValues(m_strConfigPath, m_strSection.toStdString());
    m_pTimeInterval->setText(QString::number(m_stored.Int("TimeInterval", 90)));
    m_stored.Shown("TimeInterval", [this] { return m_pTimeInterval->text(); });
}

void TEditLPTDlg::OnBnClickedOk() {
    bool ok = false;
    int seconds = m_pTimeInterval->text().trimmed().toInt(&ok);
    if (!ok) seconds = 0;
    Keys keys = {{"Type", "LPT"}};
    m_stored.Add(keys, "TimeInterval", std::to_string(seconds));
    if (CheckConfigWrite(this, m_strConfigPath, WriteIniKeys(m_strConfigPath, m_strSection.toStdString(), keys)))
        accept();
}

// --- TMappingDlg -------------------------------------------------------------

TMappingDlg::TMappingDlg(std::string configPath, QString section, QWidget* parent)
    : QDialog(parent), m_strConfigPath(std::move(configPath)), m_strSection(std::move(section)) {
    OnInitDialog();
}

void TMappingDlg::OnInitDialog() {
    setWindowTitle(QStringLiteral("映射 %1 端口").arg(m_strSection));
    m_pName = new QLineEdit(this);
    m_pEnable = new QRadioButton(QStringLiteral("启用"), this);
    m_pDisable = new QRadioButton(QStringLiteral("禁用"), this);
    m_pBacklog = new QSpinBox(this);
    m_pBacklog->setRange(1, 100);

    auto* states = new QHBoxLayout;
    states->addWidget(m_pEnable);
    states->addWidget(m_pDisable);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("打印机名称："), m_pName);
    form->addRow(QStringLiteral("状态："), states);
    form->addRow(QStringLiteral("连接上限："), m_pBacklog);

    QDialogButtonBox* box = OkCancel(this);
    connect(box, &QDialogButtonBox::accepted, this, &TMappingDlg::OnBnClickedOk);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);

    m_stored = StoredValues(m_strConfigPath, m_strSection.toStdString());
    m_stored.ShowText("Name", m_pName);
    // Only 1 enables the port for the service.
    (m_stored.Int("Enable", 0) == 1 ? m_pEnable : m_pDisable)->setChecked(true);
    m_stored.Shown("Enable", [this] { return QString::number(m_pEnable->isChecked()); });
    m_pBacklog->setValue(m_stored.Int("Backlog", 10));
    m_stored.Shown("Backlog", [this] { return QString::number(m_pBacklog->value()); });
}

void TMappingDlg::OnBnClickedOk() {
    Keys keys;
    m_stored.Add(keys, "Enable", m_pEnable->isChecked() ? "1" : "0");
    keys.emplace_back("Type", m_strSection.left(3).toStdString());
    m_stored.Add(keys, "Name", m_pName->text().toStdString());
    m_stored.Add(keys, "Backlog", std::to_string(m_pBacklog->value()));
    if (CheckConfigWrite(this, m_strConfigPath, WriteIniKeys(m_strConfigPath, m_strSection.toStdString(), keys)))
        accept();
}
