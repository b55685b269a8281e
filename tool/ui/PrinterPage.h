// The settings dialog's printer page: the system's print queues with the
// settings of their sections in the configuration file, and the mapping
// dialog that writes a queue's section.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class ReportList;

class CPrinterPage : public QWidget {
    Q_OBJECT
public:
    // configPath: the configuration file the page reads and writes.
    explicit CPrinterPage(std::string configPath, QWidget* parent = nullptr);

    void RefreshList();
    void OnRefresh();            // "刷新列表"
    void OnPrinterProperties();  // "打印机属性"
    void OnMapPrinter();         // "打印机映射"

    ReportList* List() const { return m_pList; }

    // Where the printer names come from (the system's queues by default);
    // a result other than 0 leaves the list empty.
    using PrinterSource = std::function<int(std::vector<std::string>& names)>;
    static void SetPrinterSource(PrinterSource source);

private:
    void OnInitDialog();
    QString SelectedPrinter() const;

    std::string m_strConfigPath;
    ReportList* m_pList = nullptr;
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
};
