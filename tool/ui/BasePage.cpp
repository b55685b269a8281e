#include "tool/ui/BasePage.h"

#include "label/Encoding.h"
#include "platform/IniFile.h"
#include "tool/ConfigFile.h"
#include "tool/ui/LoginTest.h"
#include "tool/ui/Notice.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <thread>

namespace {

constexpr char kServer[] = "Server";
const QString kProductName = QStringLiteral("Orvane");
constexpr int kMinInterval = 0;
constexpr int kMaxInterval = 10000;

std::wstring ReadServerString(const std::string& path, const wchar_t* key)
{
    std::wstring text;
    ReadIniString(path, L"Server", key, text);
    return text;
}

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
    // An edit that takes digits only; empty stays possible so that the
    // save can tell the user to fill it. A number validator would also let
    // signs and group separators in ("1,000"), which read back as 0.
    m_editInterval = new QLineEdit(this);
    m_editInterval->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_editInterval));
    m_editAccount = new QLineEdit(this);
    m_editPassword = new QLineEdit(this);
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_btnVerify = new QPushButton(QStringLiteral("验证"), this);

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

    if (ConfigFileExists(m_szIniPath)) {
        m_strServiceName = FromWide(ReadServerString(m_szIniPath, L"ServiceName"));
        m_nLogLevel = platform::IniReadInt(m_szIniPath, kServer, "LogLevel", 5);
        m_nInterval = platform::IniReadInt(m_szIniPath, kServer, "Interval", 10);
        m_strAccount = FromWide(ReadServerString(m_szIniPath, L"Account"));
        m_strPassword = FromWide(ReadServerString(m_szIniPath, L"Password"));
        m_editAccount->setText(m_strAccount);
        m_editPassword->setText(m_strPassword);
    }
    m_editServiceName->setText(m_strServiceName.isEmpty() ? kProductName : m_strServiceName);
    m_sliderLogLevel->setValue(m_nLogLevel);
    // A stored value the field cannot take is shown at the nearest end of its range.
    m_editInterval->setText(QString::number(std::clamp(m_nInterval, kMinInterval, kMaxInterval)));
}

int CBasePage::SaveSettings()
{
    const std::pair<QLineEdit*, const char*> required[] = {
        {m_editServiceName, "服务名称不能为空！"},
        {m_editInterval, "打印间隔不能为空！"},
        {m_editAccount, "登录账号不能为空！"},
        {m_editPassword, "登录密码不能为空！"},
    };
    for (const auto& [edit, message] : required) {
        if (edit->text().isEmpty()) {
            ShowMessageBox(window(), QString::fromUtf8(message));
            return 0;
        }
    }

    m_strServiceName = m_editServiceName->text();
    m_strAccount = m_editAccount->text();
    m_strPassword = m_editPassword->text();
    m_nLogLevel = m_sliderLogLevel->value();
    m_nInterval = std::clamp(m_editInterval->text().toInt(), kMinInterval, kMaxInterval);

    // Write failures are not reported: the file then stays as it was.
    platform::IniWriteString(m_szIniPath, kServer, "ServiceName", m_strServiceName.toStdString());
    WriteIniInt(m_szIniPath, L"Server", L"LogLevel", m_nLogLevel);
    WriteIniInt(m_szIniPath, L"Server", L"Interval", m_nInterval);
    platform::IniWriteString(m_szIniPath, kServer, "Account", m_strAccount.toStdString());
    platform::IniWriteString(m_szIniPath, kServer, "Password", m_strPassword.toStdString());
    return 1;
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

    QPointer<CBasePage> page(this);
    std::thread([page, body = std::move(body)] {
        std::wstring message;
        SendLoginRequest(body, message);
        // The verdict is shown even when the dialog has been closed meanwhile;
        // the page, if still there, gets its button back after the box.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;  // the program is ending
        QMetaObject::invokeMethod(
            app,
            [page, text = QString::fromStdWString(message)] {
                if (!text.isEmpty())
                    ShowMessageBox(nullptr, text);
                if (page)
                    page->OnVerifyDone();
            },
            Qt::QueuedConnection);
    }).detach();
}

void CBasePage::OnVerifyDone()
{
    m_btnVerify->setEnabled(true);
}
