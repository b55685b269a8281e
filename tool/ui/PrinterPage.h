// The settings dialog's printer page: the system's print queues with the
// settings of their sections in the configuration file, and the mapping
// dialog that writes a queue's section.
#pragma once

#include "tool/ui/StoredValues.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class ReportList;

class CPrinterPage : public QWidget {
    Q_OBJECT
public:
    // configPath: the configuration file the page reads and writes.
    explicit CPrinterPage(std::string configPath, QWidget* parent = nullptr);

    // Asks for the printers off the user-interface thread; the list fills in
    // when the answer comes, or the page says that the server did not answer.
    void RefreshList();
    void OnRefresh();            // "刷新列表"
    void OnPrinterProperties();  // "打印机属性"
    void OnMapPrinter();         // "打印机映射"

    ReportList* List() const { return m_pList; }
    // What the page says about the listing: empty once it is shown.
    QString Status() const;
    // Keeps the mapping dialog, which writes, closed.
    void SetReadOnly(bool readOnly);
    // Lists the printers without settings (the file cannot be read) and
    // keeps the mapping dialog closed.
    void SetUnreadable();

    // Where the printer names come from (the system's queues by default),
    // called off the user-interface thread; a result other than 0 leaves the
    // list empty, and kPrinterListTimedOut is told.
    using PrinterSource = std::function<int(std::vector<std::string>& names)>;
    static void SetPrinterSource(PrinterSource source);

private:
    void OnInitDialog();
    void ShowPrinters(int rc, const std::vector<std::string>& names);
    QString SelectedPrinter() const;

    std::string m_strConfigPath;
    ReportList* m_pList = nullptr;
    QLabel* m_pStatus = nullptr;
    QPushButton* m_pMap = nullptr;
    int m_nListRequest = 0;
    bool m_bUnreadable = false;
};

// How the service drives one printer.
class CPrinterMap : public QDialog {
    Q_OBJECT
public:
    CPrinterMap(std::string configPath, QString printer, QWidget* parent = nullptr);

    void OnLangSetClicked();
    void OnBnClickedOk();

    QCheckBox* LangSetBox() const { return m_pLangSet; }
    QCheckBox* AutoAdaptiveBox() const { return m_pAutoAdaptive; }
    QCheckBox* SingleColorBox() const { return m_pSingleColor; }
    QRadioButton* EnableButton() const { return m_pEnable; }
    QRadioButton* DisableButton() const { return m_pDisable; }

private:
    void OnInitDialog();

    std::string m_strConfigPath;
    QString m_strPrinter;
    QLineEdit* m_pName = nullptr;
    QCheckBox* m_pLangSet = nullptr;
    QCheckBox* m_pAutoAdaptive = nullptr;
    QCheckBox* m_pSingleColor = nullptr;
    QRadioButton* m_pEnable = nullptr;
    QRadioButton* m_pDisable = nullptr;
    StoredValues m_stored;
};
