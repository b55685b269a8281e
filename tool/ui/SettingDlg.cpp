#include "tool/ui/SettingDlg.h"

#include "tool/ui/BasePage.h"
#include "tool/ui/PortPage.h"
#include "tool/ui/PrinterPage.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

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

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tab);
    layout->addWidget(buttons);
    resize(640, 460);

    OnInitDialog();
}

bool CSettingDlg::OnInitDialog()
{
    m_tab->addTab(m_basePage, QStringLiteral("服务"));
    m_tab->addTab(m_portPage, QStringLiteral("端口"));
    m_tab->addTab(m_printerPage, QStringLiteral("打印机"));
    m_basePage->OnInitDialog();
    m_tab->setCurrentIndex(0);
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
