/*
 * Turns encoded labels into writes to port devices. g_PrintParamsMap owns one CPrintParams per
 * configured name. Each port subclass's Print encodes the page with the BTLContext and hands the
 * bytes to WriteLpt, WriteCom or WriteUsb, while CParamPrinter hands the page to PrintToPrinter
 * with its command queue. Every outcome goes through Outcome, which stores the code and the user
 * text in the context, where the caller reads m_strLastError; the device and system error go only
 * to the log. Device writes are given g_nPortStallTimeoutMs and g_bPrintAborted, which the print
 * command also uses.
 */
#include "service/PrintParams.h"

#include "label/Encoding.h"
#include "platform/DeviceFile.h"
#include "platform/SerialPort.h"
#include "printout/PrintLimits.h"
#include "service/Log.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr wchar_t kTextSuccess[] = L"打印成功！";
constexpr wchar_t kTextLptOpen[] = L"打印失败：无法打开LPT端口！";
constexpr wchar_t kTextLptWrite[] = L"打印失败：写入数据到LPT端口失败！";
constexpr wchar_t kTextBadRate[] = L"打印失败：波特率无效！";
constexpr wchar_t kTextBadSettings[] = L"打印失败：COM参数不正确！";
constexpr wchar_t kTextUsbOpen[] = L"打印失败：无法打开USB端口！";
constexpr wchar_t kTextUsbWrite[] = L"打印失败：写入数据到USB端口失败！";

// Returns code, so callers can return its call directly; the text is what the command reports for
// the page.
int Outcome(vantik::BTLContext* context, int code, const wchar_t* text)
{
    context->m_nResult = code;
    context->m_strLastError = text;
    return code;
}

// The result texts name no device; the log says which device failed and why.
void LogDeviceFailure(const wchar_t* format, const std::wstring& port, const std::string& device, int error)
{
    // error is an errno value that the caller captured before anything else could change errno.
    WriteLogFormat(0, format, port.c_str(), Utf8ToWide(device).c_str(), Utf8ToWide(std::strerror(error)).c_str());
}

// Opens the port's device file; -1 after logging why not.
int OpenPortDevice(const std::wstring& port, const std::string& device)
{
    // An empty device path means there is no file to open, so the port is refused with a log line.
    if (device.empty()) {
        WriteLogFormat(0, L"打印失败：%s 不是LPT或COM端口，没有设备文件可打开\r\n", port.c_str());
        return -1;
    }
    const int fd = platform::OpenDeviceFile(device);
    if (fd < 0)
        LogDeviceFailure(L"打印失败：无法打开%s的设备 %s：%s\r\n", port, device, errno);
    return fd;
}

// Writes the bytes to the open device and closes it; what a failed or
// stopped write left queued is dropped, so that the close does not wait for
// a printer that stopped taking data.
int WriteAndClose(vantik::BTLContext* context, int fd, const uint8_t* bytes, size_t count, int failCode,
                  const wchar_t* failText, const std::wstring& port, const std::string& device)
{
    // The timeout is read at each write, so a changed setting takes effect from the next page.
    const bool written = platform::WriteDeviceFile(fd, bytes, count, g_nPortStallTimeoutMs.load(), nullptr,
                                                   &g_bPrintAborted);
    // Saved now because closing the file may change errno before the log line is written.
    const int error = errno;
    // The second argument asks the close to drop queued bytes, and is set only when the write
    // failed.
    platform::CloseDeviceFile(fd, !written);
    if (!written) {
        LogDeviceFailure(L"打印失败：写入%s的设备 %s 失败：%s\r\n", port, device, error);
        return Outcome(context, failCode, failText);
    }
    return Outcome(context, kPortOk, kTextSuccess);
}

}  // namespace

std::atomic<int> g_nPortStallTimeoutMs{kPortStallTimeoutMs};
std::atomic<bool> g_bPrintAborted{false};

CPrintParamsMap g_PrintParamsMap;

bool CPrintParamsMap::Add(const std::wstring& name, std::unique_ptr<CPrintParams> params)
{
    if (!params)
        return false;
    // try_emplace keeps the first entry for a name and returns false for a duplicate. Keys are
    // UTF-8, so Find matches a command's printer text directly.
    return m_map.try_emplace(WideToUtf8(name), std::move(params)).second;
}

CPrintParams* CPrintParamsMap::Find(const std::string& name) const
{
    const auto it = m_map.find(name);
    return it == m_map.end() ? nullptr : it->second.get();
}

// Fewer than one copy is refused with the same code as too many.
int CPrintParams::RefusePage(vantik::BTLContext* context, int copies)
{
    // As the encoder refuses them, before the upload.
    if (copies < 1)
        return Outcome(context, kPortTooManyCopies, vantik::kCopiesOutOfRange);
    const int limit = vantik::MaxLanguageCopies(context->m_paper.m_strLanguage);
    if (copies <= limit)
        return kPortOk;
    // Example: with a language limit of 100, 101 copies fail with the text that
    // CopiesAboveLimitText(100) gives.
    return Outcome(context, kPortTooManyCopies, vantik::CopiesAboveLimitText(limit).c_str());
}

// The size argument is unused here; Encode receives the page through data alone.
int CParamLPT::Print(vantik::BTLContext* context, int useDefault, int copies, const char* data, size_t)
{
    return PrintToLpt(context, useDefault, copies, data, m_strName);
}

int CParamCOM::Print(vantik::BTLContext* context, int useDefault, int copies, const char* data, size_t)
{
    return PrintToCom(context, useDefault, copies, data, m_strName, m_nRate, m_byByteSize, m_byParity,
                      m_byStopBits);
}

int CParamUSB::Print(vantik::BTLContext* context, int useDefault, int copies, const char* data, size_t)
{
    return PrintToUsb(context, useDefault, copies, data, m_strName);
}

int CParamPrinter::Print(vantik::BTLContext* context, int useDefault, int copies, const char* data, size_t)
{
    return PrintToPrinter(context, useDefault, copies, data, m_strName, m_nLangSet, m_nAutoAdaptive,
                          m_nSingleColor, m_pCommandQueue.get());
}

int PrintToLpt(vantik::BTLContext* context, int useDefault, int copies, const char* data, const std::wstring& name)
{
    std::vector<uint8_t> bytes;
    // An encoding failure returns Encode's own code, and no device is opened.
    const int result = context->Encode(useDefault != 0, copies, data, &bytes);
    if (result != 0)
        return result;
    return WriteLpt(context, bytes.data(), bytes.size(), name);
}

int PrintToCom(vantik::BTLContext* context, int useDefault, int copies, const char* data, const std::wstring& name,
               uint32_t rate, uint8_t byteSize, uint8_t parity, uint8_t stopBits)
{
    std::vector<uint8_t> bytes;
    const int result = context->Encode(useDefault != 0, copies, data, &bytes);
    if (result != 0)
        return result;
    return WriteCom(context, bytes.data(), bytes.size(), name, rate, byteSize, parity, stopBits);
}

int PrintToUsb(vantik::BTLContext* context, int useDefault, int copies, const char* data, const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    const int result = context->Encode(useDefault != 0, copies, data, &bytes);
    if (result != 0)
        return result;
    return WriteUsb(context, bytes.data(), bytes.size(), path);
}

int WriteLpt(vantik::BTLContext* context, const uint8_t* bytes, size_t count, const std::wstring& name)
{
    const std::string device = platform::PortDevicePath(name);
    const int fd = OpenPortDevice(name, device);
    if (fd < 0)
        return Outcome(context, kPortOpenFailed, kTextLptOpen);
    return WriteAndClose(context, fd, bytes, count, kPortWriteFailed, kTextLptWrite, name, device);
}

int WriteCom(vantik::BTLContext* context, const uint8_t* bytes, size_t count, const std::wstring& name,
             uint32_t rate, uint8_t byteSize, uint8_t parity, uint8_t stopBits)
{
    const std::string device = platform::PortDevicePath(name);
    const int fd = OpenPortDevice(name, device);
    if (fd < 0)
        return Outcome(context, kPortOpenFailed, kTextLptOpen);
    platform::SerialSettings settings;
    // A file that is not a serial line is closed and reported as bad settings.
    if (!platform::ReadSerialSettings(fd, settings)) {
        // Not a serial line at all: nothing to set.
        LogDeviceFailure(L"打印失败：%s的设备 %s 不是串口：%s\r\n", name, device, errno);
        platform::CloseDeviceFile(fd);
        return Outcome(context, kPortBadSettings, kTextBadSettings);
    }
    bool rateAccepted = false;
    // Only rates listed in kComRates pass; any other rate is refused before anything is applied.
    for (uint32_t accepted : kComRates)
        rateAccepted = rateAccepted || rate == accepted;
    if (!rateAccepted) {
        WriteLogFormat(0, L"打印失败：%s的设备 %s：波特率%I64d无效\r\n", name.c_str(), Utf8ToWide(device).c_str(),
                       static_cast<long long>(rate));
        platform::CloseDeviceFile(fd);
        return Outcome(context, kPortBadRate, kTextBadRate);
    }
    // The settings read back are replaced whole by the configured values; reading them only proved
    // that the file is a serial line.
    settings = platform::SerialSettings{rate, byteSize, parity, stopBits};
    if (!platform::ApplySerialSettings(fd, settings)) {
        WriteLogFormat(0, L"打印失败：%s的设备 %s 不接受串口参数（波特率%I64d，数据位%d，校验%d，停止位%d）\r\n",
                       name.c_str(), Utf8ToWide(device).c_str(), static_cast<long long>(rate), int{byteSize},
                       int{parity}, int{stopBits});
        platform::CloseDeviceFile(fd);
        return Outcome(context, kPortBadSettings, kTextBadSettings);
    }
    // The serial writer reports write failures with the parallel port's text.
    return WriteAndClose(context, fd, bytes, count, kPortComWriteFailed, kTextLptWrite, name, device);
}

int WriteUsb(vantik::BTLContext* context, const uint8_t* bytes, size_t count, const std::wstring& path)
{
    // Never created: a missing printer must not turn into a file that takes
    // the label and reports success.
    const std::string device = WideToUtf8(path);
    // An empty Path is refused with a log line rather than passed to the open call.
    if (device.empty()) {
        WriteLog(0, L"打印失败：USB端口没有设备路径（Path）\r\n");
        return Outcome(context, kPortUsbOpenFailed, kTextUsbOpen);
    }
    const int fd = platform::OpenDeviceFile(device);
    if (fd < 0) {
        // USB devices are named "USB" in the log, since the path itself is the device.
        LogDeviceFailure(L"打印失败：无法打开%s设备 %s：%s\r\n", L"USB", device, errno);
        return Outcome(context, kPortUsbOpenFailed, kTextUsbOpen);
    }
    return WriteAndClose(context, fd, bytes, count, kPortUsbWriteFailed, kTextUsbWrite, L"USB", device);
}

// Sheet width is the two margins plus all columns and the gaps between them; height is found the
// same way from the rows. For example, left 2, right 2, 3 columns of 30 and spacing 4 give
// 2+2+90+8 = 102. Sums are taken in 64 bits, so large fields cannot overflow before the range
// check.
bool SheetPaperSize(const vantik::KPaper& paper, int& width, int& length)
{
    const int64_t columns = paper.m_nColumns;
    const int64_t rows = paper.m_nRows;
    if (columns < 1 || rows < 1)
        return false;
    const int64_t w = int64_t{paper.m_nDesignLeft} + paper.m_nDesignRight + columns * paper.m_nDesignWidth +
                      (columns - 1) * paper.m_nDesignColSpacing;
    const int64_t h = int64_t{paper.m_nDesignTop} + paper.m_nDesignBottom + rows * paper.m_nDesignHeight +
                      (rows - 1) * paper.m_nDesignRowSpacing;
    // The paper fields hold 16 bits.
    if (w < 1 || h < 1 || w > 32767 || h > 32767)
        return false;
    // A rotation of 90 or 270 swaps width and length; any other value leaves them as they are.
    const bool turned = paper.m_nRotate == 90 || paper.m_nRotate == 270;
    width = static_cast<int>(turned ? h : w);
    length = static_cast<int>(turned ? w : h);
    return true;
}
