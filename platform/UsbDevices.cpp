#include "platform/UsbDevices.h"

#include <libudev.h>

#include <cstring>

namespace platform {

namespace {

std::string Attribute(udev_device* device, const char* name) {
    const char* value = device ? udev_device_get_sysattr_value(device, name) : nullptr;
    if (!value) return {};
    std::string text(value);
    // sysfs values end with a line feed; device strings may carry blanks.
    const size_t end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace

std::string DescribeUsbDevice(const std::string& manufacturer, const std::string& product, const std::string& serial,
                              const std::string& vendorId, const std::string& productId) {
    std::string text = manufacturer;
    if (!product.empty()) text += (text.empty() ? "" : " ") + product;
    if (text.empty() && (!vendorId.empty() || !productId.empty())) text = vendorId + ":" + productId;
    if (!serial.empty()) text += (text.empty() ? "(" : " (") + serial + ")";
    return text;
}

int ListUsbPrinters(std::vector<UsbDevice>& devices) {
    devices.clear();
    udev* context = udev_new();
    if (!context) return kUsbNoUdev;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate, "usbmisc") < 0 ||
        udev_enumerate_scan_devices(enumerate) < 0) {
        if (enumerate) udev_enumerate_unref(enumerate);
        udev_unref(context);
        return kUsbEnumerateFailed;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        if (!device) continue;
        // usbmisc also holds other class drivers (hiddev, ...): only the printers' lpN.
        const char* name = udev_device_get_sysname(device);
        const char* node = udev_device_get_devnode(device);
        if (name && node && std::strncmp(name, "lp", 2) == 0) {
            // The parent belongs to the child and is released with it.
            udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
            devices.push_back({node, DescribeUsbDevice(Attribute(usb, "manufacturer"), Attribute(usb, "product"),
                                                       Attribute(usb, "serial"), Attribute(usb, "idVendor"),
                                                       Attribute(usb, "idProduct"))});
        }
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    return kUsbOk;
}

}  // namespace platform
