// The settings dialog's service page: the [Server] values, the machine
// identifier and the account test.
#pragma once

#include "service/MachineGuid.h"
#include "tool/ui/StoredValues.h"

#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class CBasePage : public QWidget {
    Q_OBJECT

public:
    CBasePage(const std::string& iniPath, QWidget* parent = nullptr);

    // Loads the page from the configuration file.
    void OnInitDialog();
    // Writes [Server] from the page: 1 saved, 0 refused (a required field
    // is empty or the file could not be written; the user has been told).
    int SaveSettings();
    // Shows the values without letting them be changed.
    void SetReadOnly(bool readOnly);
    // Shows no values (the file cannot be read) and nothing can be typed.
    void SetUnreadable();

    // The account test with the page's APPID and APPKEY.
    void OnVerify();
    // The test's worker has finished: the button back, the running text gone.
    void OnVerifyDone();

    // Where the machine identifier comes from; null for the machine's own.
    static MachineIdSource s_machineIdSource;

    QLineEdit* m_editMachineId;
    QLineEdit* m_editServiceName;
    QSlider* m_sliderLogLevel;
    QLineEdit* m_editInterval;
    QLineEdit* m_editAccount;
    QLineEdit* m_editPassword;
    QPushButton* m_btnVerify;
    // "正在测试..." beside the button while a test runs.
    QLabel* m_labelVerifying;

    QString m_strServiceName;
    QString m_strAccount;
    QString m_strPassword;
    int m_nLogLevel = 5;
    int m_nInterval = 10;

private:
    std::string m_szIniPath;
    // [Server] as the file held it when the page was loaded.
    StoredValues m_stored;
};
