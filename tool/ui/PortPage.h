// The settings dialog's port page: the LPT, COM and USB sections of the
// configuration file, and the dialogs that edit them. Every dialog writes its
// keys when it is confirmed; the page then reads the list again.
#pragma once

#include "tool/ui/StoredValues.h"

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class ReportList;

class CPortPage : public QWidget {
    Q_OBJECT
public:
    // configPath: the configuration file the page shows and writes.
    explicit CPortPage(std::string configPath, QWidget* parent = nullptr);

    void RefreshList();
    void OnConfigurePort();  // "配置端口"
    void OnMapPort();        // "映射端口"
    void OnDeletePort();     // "删除端口"
    void OnAddPort();        // "添加端口"
    // Keeps the dialogs that write closed.
    void SetReadOnly(bool readOnly);
    // Lists nothing (the file cannot be read) and keeps the dialogs closed.
    void SetUnreadable();

    ReportList* List() const { return m_pList; }

private:
    void OnInitDialog();
    QString SelectedSection() const;

    std::string m_strConfigPath;
    ReportList* m_pList = nullptr;
    std::vector<QPushButton*> m_buttons;
    bool m_bUnreadable = false;
};

// Line settings of a serial port section.
class TEditCOMDlg : public QDialog {
    Q_OBJECT
public:
    TEditCOMDlg(std::string configPath, QString section, QWidget* parent = nullptr);

    void OnRestoreDefaults();  // "还原为默认值"
    void OnBnClickedOk();

    QComboBox* RateList() const { return m_pRate; }
    QComboBox* ByteSizeList() const { return m_pByteSize; }
    QComboBox* ParityList() const { return m_pParity; }
    QComboBox* StopBitsList() const { return m_pStopBits; }

private:
    void OnInitDialog();

    std::string m_strConfigPath;
    QString m_strSection;
    QComboBox* m_pRate = nullptr;
    QComboBox* m_pByteSize = nullptr;
    QComboBox* m_pParity = nullptr;
    QComboBox* m_pStopBits = nullptr;
    StoredValues m_stored;
};

// Retry time-out of a parallel port section.
class TEditLPTDlg : public QDialog {
    Q_OBJECT
public:
    TEditLPTDlg(std::string configPath, QString section, QWidget* parent = nullptr);

    void OnBnClickedOk();

    QLineEdit* TimeIntervalEdit() const { return m_pTimeInterval; }

private:
    void OnInitDialog();

    std::string m_strConfigPath;
    QString m_strSection;
    QLineEdit* m_pTimeInterval = nullptr;
    StoredValues m_stored;
};

// Printer name, state and connection limit of a port section.
class TMappingDlg : public QDialog {
    Q_OBJECT
public:
    TMappingDlg(std::string configPath, QString section, QWidget* parent = nullptr);

    void OnBnClickedOk();

    QLineEdit* NameEdit() const { return m_pName; }
    QRadioButton* EnableButton() const { return m_pEnable; }
    QRadioButton* DisableButton() const { return m_pDisable; }
    QSpinBox* BacklogSpin() const { return m_pBacklog; }

private:
    void OnInitDialog();

    std::string m_strConfigPath;
    QString m_strSection;
    QLineEdit* m_pName = nullptr;
    QRadioButton* m_pEnable = nullptr;
    QRadioButton* m_pDisable = nullptr;
    QSpinBox* m_pBacklog = nullptr;
    StoredValues m_stored;
};
