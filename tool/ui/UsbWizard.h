// The USB device wizard: lists the USB printers present and stores the chosen
// device path in a USB port section, a new one when no section is given.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "platform/UsbDevices.h"

class ReportList;

// Present USB printers in enumeration order; false when they cannot be listed.
bool EnumUsbDevices(std::vector<platform::UsbDevice>& list);

class TUSBWizard : public QDialog {
    Q_OBJECT
public:
    // section: the USB section to change, or empty for a new port.
    TUSBWizard(std::string configPath, QString section, QWidget* parent = nullptr);

    void OnRefresh();  // "刷新"
    void OnBnClickedOk();
    // Lists the devices; the row whose path equals wantedPath is marked.
    void FillDeviceList(const QString& wantedPath);

    ReportList* List() const { return m_pList; }
    // The section the last OK wrote.
    const QString& Section() const { return m_strSection; }

    // Where the devices come from (EnumUsbDevices by default).
    using DeviceSource = std::function<bool(std::vector<platform::UsbDevice>& list)>;
    static void SetDeviceSource(DeviceSource source);

private:
    void OnInitDialog();
    QString NewSectionName() const;

    std::string m_strConfigPath;
    QString m_strSection;
    ReportList* m_pList = nullptr;
};
