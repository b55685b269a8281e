// USB printers as the usblp driver presents them: device nodes /dev/usb/lpN
// of the "usbmisc" subsystem, described from their parent USB device.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum UsbResult : int {
    kUsbOk = 0,
    kUsbNoUdev = -1,         // no udev context
    kUsbEnumerateFailed = -2,
};

struct UsbDevice {
    std::string strPath;         // the device node, e.g. /dev/usb/lp0
    std::string strDescription;  // manufacturer, product and serial number of the USB device
};

// Lists the present usblp nodes in udev's order (devices is emptied first).
int ListUsbPrinters(std::vector<UsbDevice>& devices);

// The description of a printer from its USB device's strings: manufacturer
// and product separated by a blank, the serial number in parentheses; the
// vendor and product numbers ("04b8:0e28") when both strings are missing.
std::string DescribeUsbDevice(const std::string& manufacturer, const std::string& product,
                              const std::string& serial, const std::string& vendorId,
                              const std::string& productId);

}  // namespace platform
