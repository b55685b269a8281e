#include "tool/ui/SettingDlg.h"

#include "service/Startup.h"
#include "tool/ConfigFile.h"
#include "tool/ui/BasePage.h"
#include "tool/ui/Notice.h"
#include "tool/ui/PortPage.h"
#include "tool/ui/PrinterPage.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Why the file cannot be read, in the service's words where it has its own.
QString UnreadableReason(const platform::IniFileCheck& check)
{
    if (check.fault == platform::IniFault::System)
        return SystemReason(check.error);
    return QString::fromStdWString(ConfigurationFaultText(check));
}

}  // namespace

CSettingDlg::CSettingDlg(const std::string& iniPath, QWidget* parent)
    : QDialog(parent), m_szIniPath(iniPath)
{
    setWindowTitle(QStringLiteral("服务配置"));
    // A window of its own with a taskbar button, not a tool window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_tab = new QTabWidget(this);
    m_basePage = new CBasePage(m_szIniPath);
    m_portPage = new CPortPage(m_szIniPath);
    m_printerPage = new CPrinterPage(m_szIniPath);

    auto* buttons = new QDialogButtonBox(this);
    m_btnOk = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    m_btnCancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    m_btnOk->setDefault(true);
    connect(m_btnOk, &QPushButton::clicked, this, &CSettingDlg::OnBnClickedOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Shown instead of failing saves when the file cannot be written.
    m_labelReadOnly = new QLabel(this);
    m_labelReadOnly->setWordWrap(true);
    m_labelReadOnly->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_labelReadOnly);
    layout->addWidget(m_tab);
    layout->addWidget(buttons);
    OnInitDialog();
    resize(sizeHint().expandedTo(QSize(640, 460)));
}

bool CSettingDlg::OnInitDialog()
{
    m_tab->addTab(m_basePage, QStringLiteral("服务"));
    m_tab->addTab(m_portPage, QStringLiteral("端口"));
    m_tab->addTab(m_printerPage, QStringLiteral("打印机"));
    m_basePage->OnInitDialog();
    m_tab->setCurrentIndex(0);

    int error = 0;
    platform::IniFileCheck check;
    const QString path = QString::fromStdString(m_szIniPath);
    if (!ConfigFileReadable(m_szIniPath, check)) {
        m_labelReadOnly->setText(
            QStringLiteral("配置文件 %1 不能读取：%2。设置无法显示，也不能修改。").arg(path, UnreadableReason(check)));
        m_basePage->SetUnreadable();
        m_portPage->SetUnreadable();
        m_printerPage->SetUnreadable();
    } else if (!ConfigFileWritable(m_szIniPath, error)) {
        m_labelReadOnly->setText(
            QStringLiteral("配置文件 %1 不能写入：%2。设置只能查看，不能修改。").arg(path, SystemReason(error)));
        m_basePage->SetReadOnly(true);
        m_portPage->SetReadOnly(true);
        m_printerPage->SetReadOnly(true);
    } else {
        return true;
    }
    m_labelReadOnly->show();
    m_btnOk->setEnabled(false);
    return true;
}

void CSettingDlg::OnBnClickedOk()
{
    if (m_basePage->SaveSettings() == 1) {
        accept();
        return;
    }
    m_tab->setCurrentIndex(0);
}
