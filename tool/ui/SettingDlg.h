// The settings dialog that the tray menu's "服务配置" opens: the service page
// and, beside it, the port and printer pages.
#pragma once

#include <QDialog>

#include <string>

class CBasePage;
class CPortPage;
class CPrinterPage;
class QLabel;
class QPushButton;
class QTabWidget;

class CSettingDlg : public QDialog {
    Q_OBJECT

public:
    CSettingDlg(const std::string& iniPath, QWidget* parent = nullptr);

    // Builds the tabs and loads the pages; the constructor calls it. When
    // the configuration file cannot be written, the dialog only shows it and
    // says why; when it cannot be read, the dialog shows nothing of it, as
    // what the pages would show in its place is not what it holds.
    bool OnInitDialog();
    // OK: the service page saves, or the dialog stays open on its tab.
    void OnBnClickedOk();

    QTabWidget* m_tab;
    CBasePage* m_basePage;
    CPortPage* m_portPage;
    CPrinterPage* m_printerPage;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
    // Why the settings cannot be changed, when they cannot.
    QLabel* m_labelReadOnly;

private:
    std::string m_szIniPath;
};
