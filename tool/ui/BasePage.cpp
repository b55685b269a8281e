#include "tool/ui/BasePage.h"

#include "label/Encoding.h"
#include "platform/IniFile.h"
#include "tool/ConfigFile.h"
#include "tool/ui/Background.h"
#include "tool/ui/LoginTest.h"
#include "tool/ui/Notice.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>

namespace {

constexpr char kServer[] = "Server";
const QString kProductName = QStringLiteral("Orvane");
constexpr int kMinInterval = 0;
constexpr int kMaxInterval = 10000;

QString FromWide(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

}  // namespace

MachineIdSource CBasePage::s_machineIdSource = nullptr;

CBasePage::CBasePage(const std::string& iniPath, QWidget* parent)
    : QWidget(parent), m_szIniPath(iniPath)
{
    m_editMachineId = new QLineEdit(this);
    m_editMachineId->setReadOnly(true);
    m_editServiceName = new QLineEdit(this);
    m_sliderLogLevel = new QSlider(Qt::Horizontal, this);
    m_sliderLogLevel->setRange(1, 10);
    m_sliderLogLevel->setPageStep(1);
    m_sliderLogLevel->setTickPosition(QSlider::TicksBelow);
    m_sliderLogLevel->setTickInterval(1);
    // An edit that takes the numbers of the range only, so that what is
    // typed is what is saved; empty stays possible so that the save can tell
    // the user to fill it. A number validator would also let signs and group
    // separators in ("1,000"), which read back as 0.
    m_editInterval = new QLineEdit(this);
    m_editInterval->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("10000|[0-9]{0,4}")), m_editInterval));
    m_editAccount = new QLineEdit(this);
    m_editPassword = new QLineEdit(this);
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_btnVerify = new QPushButton(QStringLiteral("验证"), this);
    m_labelVerifying = new QLabel(QStringLiteral("正在测试..."), this);
    m_labelVerifying->hide();

    auto* basic = new QGroupBox(QStringLiteral("基本信息"), this);
    auto* basicForm = new QFormLayout(basic);
    basicForm->addRow(QStringLiteral("服务标志："), m_editMachineId);
    basicForm->addRow(QStringLiteral("服务名称："), m_editServiceName);
    basicForm->addRow(QStringLiteral("日志等级："), m_sliderLogLevel);
    basicForm->addRow(QStringLiteral("打印间隔(毫秒)："), m_editInterval);

    auto* app = new QGroupBox(QStringLiteral("应用信息"), this);
    auto* appForm = new QFormLayout(app);
    appForm->addRow(QStringLiteral("APPID："), m_editAccount);
    appForm->addRow(QStringLiteral("APPKEY："), m_editPassword);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_labelVerifying);
    buttonRow->addWidget(m_btnVerify);
    appForm->addRow(buttonRow);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(basic);
    layout->addWidget(app);
    layout->addStretch();

    connect(m_btnVerify, &QPushButton::clicked, this, &CBasePage::OnVerify);
}

void CBasePage::OnInitDialog()
{
    std::wstring machineId;
    const int rc = s_machineIdSource ? GetMachineGuid(machineId, s_machineIdSource)
                                     : GetMachineGuid(machineId);
    m_editMachineId->setText(rc == 0 ? FromWide(machineId)
                                     : QStringLiteral("获取失败(%1)").arg(rc));

    // No file holds nothing: the fields show their defaults.
    m_stored = StoredValues(m_szIniPath, kServer);
    m_strServiceName = m_stored.Text("ServiceName");
    m_nLogLevel = m_stored.Int("LogLevel", 5);
    m_nInterval = m_stored.Int("Interval", 10);
    m_stored.ShowText("ServiceName", m_editServiceName, kProductName);
    m_stored.ShowText("Account", m_editAccount);
    m_stored.ShowText("Password", m_editPassword);
    m_strAccount = m_editAccount->text();
    m_strPassword = m_editPassword->text();
    m_sliderLogLevel->setValue(m_nLogLevel);
    m_stored.Shown("LogLevel", [this] { return QString::number(m_sliderLogLevel->value()); });
    // A stored value the field cannot take is shown at the nearest end of its range.
    m_editInterval->setText(QString::number(std::clamp(m_nInterval, kMinInterval, kMaxInterval)));
    m_stored.Shown("Interval", [this] { return m_editInterval->text(); });
}

int CBasePage::SaveSettings()
{
    // A name of blanks would be saved as an empty one, which the service refuses.
    const QString serviceName = m_editServiceName->text().trimmed();
    const std::pair<QString, const char*> required[] = {
        {serviceName, "服务名称不能为空！"},
        {m_editInterval->text(), "打印间隔不能为空！"},
        {m_editAccount->text(), "登录账号不能为空！"},
        {m_editPassword->text(), "登录密码不能为空！"},
    };
    for (const auto& [text, message] : required) {
        if (text.isEmpty()) {
            ShowMessageBox(window(), QString::fromUtf8(message));
            return 0;
        }
    }

    m_strServiceName = serviceName;
    m_strAccount = m_editAccount->text();
    m_strPassword = m_editPassword->text();
    m_nLogLevel = m_sliderLogLevel->value();
    m_nInterval = m_editInterval->text().toInt();

    StoredValues::Keys keys;
    m_stored.Add(keys, "ServiceName", m_strServiceName.toStdString());
    m_stored.Add(keys, "LogLevel", std::to_string(m_nLogLevel));
    m_stored.Add(keys, "Interval", std::to_string(m_nInterval));
    m_stored.Add(keys, "Account", m_strAccount.toStdString());
    m_stored.Add(keys, "Password", m_strPassword.toStdString());
    return CheckConfigWrite(window(), m_szIniPath, WriteIniKeys(m_szIniPath, kServer, keys)) ? 1 : 0;
}

void CBasePage::SetReadOnly(bool readOnly)
{
    for (QLineEdit* edit : {m_editServiceName, m_editInterval, m_editAccount, m_editPassword})
        edit->setReadOnly(readOnly);
    m_sliderLogLevel->setEnabled(!readOnly);
}

void CBasePage::SetUnreadable()
{
    m_strServiceName.clear();
    m_strAccount.clear();
    m_strPassword.clear();
    for (QLineEdit* edit : {m_editServiceName, m_editInterval, m_editAccount, m_editPassword}) {
        edit->clear();
        edit->setEnabled(false);
    }
    // A slider has no empty position: any would show a level.
    m_sliderLogLevel->hide();
    m_btnVerify->setEnabled(false);
}

void CBasePage::OnVerify()
{
    if (m_editAccount->text().isEmpty()) {
        ShowBalloonTip(m_editAccount, QStringLiteral("登录账号不能为空！"));
        return;
    }
    if (m_editPassword->text().isEmpty()) {
        ShowBalloonTip(m_editPassword, QStringLiteral("登录密码不能为空！"));
        return;
    }
    m_strAccount = m_editAccount->text();
    m_strPassword = m_editPassword->text();
    // Each worker gets its own copy of the body, so tests started from two
    // dialogs never share one.
    std::string body = MakeLoginBody(m_strAccount.toStdString(), m_strPassword.toStdString(),
                                     static_cast<int64_t>(std::time(nullptr)));
    m_btnVerify->setEnabled(false);
    m_labelVerifying->show();

    // The verdict is shown even when the dialog has been closed meanwhile;
    // the page, if still there, gets its button back after the box.
    QPointer<CBasePage> page(this);
    toolui::RunInBackground(
        QCoreApplication::instance(),
        [body = std::move(body)] {
            std::wstring message;
            const bool passed = SendLoginRequest(body, message) == 1;
            return std::make_pair(passed, QString::fromStdWString(message));
        },
        [page](std::pair<bool, QString> verdict) {
            const auto& [passed, text] = verdict;
            // The test is over while its verdict is on the screen.
            if (page)
                page->m_labelVerifying->hide();
            if (passed)
                ShowInformation(nullptr, text);
            else if (!text.isEmpty())
                ShowMessageBox(nullptr, text);
            if (page)
                page->OnVerifyDone();
        });
}

void CBasePage::OnVerifyDone()
{
    m_labelVerifying->hide();
    m_btnVerify->setEnabled(true);
}
