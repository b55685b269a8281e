/*
 * Exercises the port side of printing: the table of port settings keyed by name, the mapping from
 * LPT and COM names to device files, and the parallel, serial and USB writers. Each writer is
 * checked for the bytes that arrive and for the code, context text and log line that each failure
 * leaves. Devices are faked in a private directory that DeviceDir installs, using FIFOs,
 * pseudo-terminals, symlinks to /dev/full and plain files. Tests that lower g_nPortStallTimeoutMs
 * rely on DeviceDir's destructor to restore it. Encoded builds the reference bytes from the same
 * template that Load gives each context, so a printed page can be compared byte for byte.
 */
#include "service/PrintParams.h"

#include "platform/DeviceFile.h"
#include "platform/SerialPort.h"
#include "support/ServiceLog.h"
#include "support/TempDir.h"
#include "support/TemplatePackage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using vantik::BTLContext;

namespace {

// The one template element shared by Load and Encoded, so a page printed by a port and the
// reference bytes come from the same design.
const char kLine[] = R"({"type": 1, "x1": 0, "y1": 0, "x2": 1000, "y2": 0, "thickness": 30})";

void Load(BTLContext& context)
{
    // ASSERT_EQ in a void helper returns only from this helper when it fails; the calling test
    // then goes on with an unloaded context, and its later checks report the failure.
    const std::vector<uint8_t> package = testsupport::MakeTemplatePackage(kLine);
    ASSERT_EQ(context.Load(package.data(), package.size()), 0);
}

// What the port must receive for one page.
std::vector<uint8_t> Encoded(int copies, const char* data)
{
    // A fresh context, so the reference does not depend on any state left in the contexts that the
    // tests print with.
    BTLContext context;
    Load(context);
    std::vector<uint8_t> out;
    EXPECT_EQ(context.Encode(false, copies, data, &out), 0);
    EXPECT_FALSE(out.empty());
    return out;
}

// Reads what is waiting on fd, waiting for want bytes until nothing has
// come for idleSteps tenths of a second.
std::vector<uint8_t> ReadAvailable(int fd, size_t want, int idleSteps = 50)
{
    std::vector<uint8_t> got;
    uint8_t buffer[4096];
    // idle counts every empty 100 ms poll and is never reset, so the total wait is bounded however
    // slowly the bytes trickle in; with the default of 50 steps that is at most five seconds of
    // silence.
    for (int idle = 0; idle < idleSteps && got.size() < want;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            ++idle;
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of file or an error stops the read at once, and whatever has come so far is returned
        // for the caller to compare.
        if (n <= 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Port devices stand in a private directory while a test runs.
class DeviceDir {
public:
    // Port names are resolved under the temporary directory while this object lives; for example,
    // LPT2 opens File("lp1") in PagesArriveWhole.
    DeviceDir() { platform::SetDeviceDirectory(m_dir.Path()); }
    ~DeviceDir()
    {
        // Both the directory and the stall timeout are restored here, so a test that lowered
        // g_nPortStallTimeoutMs cannot shorten the waits of later tests.
        platform::SetDeviceDirectory("");
        g_nPortStallTimeoutMs = kPortStallTimeoutMs;
    }
    std::string File(const std::string& name) const { return m_dir.File(name); }

private:
    testsupport::TempDir m_dir;
};

class Pty {
public:
    Pty()
    {
        char name[256] = {};
        EXPECT_EQ(::openpty(&m_nMaster, &m_nSlave, name, nullptr, nullptr), 0);
        // name receives the slave's path, which tests symlink as a ttyS device. The master is then
        // made nonblocking, so the one-byte reads that check that nothing was written return at
        // once instead of hanging.
        m_strSlave = name;
        ::fcntl(m_nMaster, F_SETFL, ::fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
    }
    ~Pty()
    {
        ::close(m_nMaster);
        ::close(m_nSlave);
    }
    // The master is the end the tests read from; the slave is the line that the port writes to and
    // whose settings are read back.
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlave;
};

}  // namespace

TEST(PrintParams, PrinterTable)
{
    CPrintParamsMap map;
    auto first = std::make_unique<CParamLPT>(L"LPT1");
    CPrintParams* kept = first.get();
    // Keeps a raw pointer to the first object, so the lookups below can show that the table holds
    // this object itself.
    EXPECT_TRUE(map.Add(L"LPT1", std::move(first)));
    // A second Add under a key already present is refused even with another port type, and the
    // first entry stays.
    EXPECT_FALSE(map.Add(L"LPT1", std::make_unique<CParamCOM>(L"LPT1", 9600, 8, 0, 0)));
    EXPECT_TRUE(map.Add(L"标签机", std::make_unique<CParamPrinter>(L"标签机", 1, 0, 0)));
    // A null entry is refused; the size check at the end shows that neither refused Add entered
    // the table.
    EXPECT_FALSE(map.Add(L"X", nullptr));

    EXPECT_EQ(map.Find("LPT1"), kept);
    EXPECT_NE(dynamic_cast<CParamLPT*>(map.Find("LPT1")), nullptr);
    // Find matches exactly: another case or a trailing space finds nothing.
    EXPECT_EQ(map.Find("lpt1"), nullptr);
    EXPECT_EQ(map.Find("LPT1 "), nullptr);
    // Find takes a narrow string; the escaped bytes are expected to reach the entry that was added
    // under the wide name.
    ASSERT_NE(map.Find("\xE6\xA0\x87\xE7\xAD\xBE\xE6\x9C\xBA"), nullptr);
    EXPECT_EQ(map.Find("\xE6\xA0\x87\xE7\xAD\xBE\xE6\x9C\xBA")->m_strName, L"标签机");
    EXPECT_EQ(map.m_map.size(), 2u);
}

// LPTn maps to /dev/lp(n-1) and COMn to /dev/ttyS(n-1), with the prefix in either case and n from
// 1 to 256. For example, COM256 gives ttyS255 and COM257 gives "". Zero, leading zeros, signs,
// spaces, path parts and other names give an empty path.
TEST(PrintParams, PortDevicePaths)
{
    const struct {
        const wchar_t* name;
        const char* path;
    } cases[] = {
        {L"LPT1", "/dev/lp0"},     {L"LPT3", "/dev/lp2"},  {L"lpt2", "/dev/lp1"},      {L"COM1", "/dev/ttyS0"},
        {L"COM10", "/dev/ttyS9"},  {L"COM256", "/dev/ttyS255"}, {L"COM257", ""},      {L"COM0", ""},
        {L"LPT01", ""},            {L"LPT", ""},           {L"LPT1 ", ""},             {L"LPT-1", ""},
        {L"Printer", ""},          {L"USB001", ""},        {L"../LPT1", ""},           {L"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::PortDevicePath(c.name), c.path) << c.path;
}

// Bytes arrive exactly as encoded, through every kind of device.
TEST(PrintParams, PagesArriveWhole)
{
    DeviceDir dir;
    // LPT2 resolves to lp1, a FIFO here. The reader is opened first and nonblocking, so that the
    // port's later open for writing finds a reader.
    ASSERT_EQ(::mkfifo(dir.File("lp1").c_str(), 0600), 0);
    const int reader = ::open(dir.File("lp1").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Pty pty;
    // COM3 resolves to ttyS2, which points at the pseudo-terminal's slave, so the bytes are read
    // from the master.
    ASSERT_EQ(::symlink(pty.m_strSlave.c_str(), dir.File("ttyS2").c_str()), 0);
    const std::string usb = dir.File("usb-lp0");
    // The USB port takes a full path. Here it names a plain file that is created empty and read
    // back after the print.
    ASSERT_TRUE(testsupport::WriteFileBytes(usb, ""));

    // Two copies of the data "{}", matching the copies and data that each Print below is given.
    const std::vector<uint8_t> expected = Encoded(2, "{}");
    CParamLPT lpt(L"LPT2");
    CParamCOM com(L"COM3", 19200, 8, 0, 0);
    CParamUSB usbPort(std::wstring(usb.begin(), usb.end()));
    const struct {
        CPrintParams* port;
        int readFd;
    } cases[] = {{&lpt, reader}, {&com, pty.m_nMaster}, {&usbPort, -1}};
    for (const auto& c : cases) {
        BTLContext context;
        Load(context);
        // Preset text, so the check below shows that a successful Print overwrites an earlier
        // error.
        context.m_strLastError = L"old";
        EXPECT_EQ(c.port->Print(&context, 0, 2, "{}", 2), 0);
        EXPECT_EQ(context.m_nResult, 0);
        EXPECT_EQ(context.m_strLastError, L"打印成功！");
        if (c.readFd >= 0) {
            EXPECT_EQ(ReadAvailable(c.readFd, expected.size()), expected);
        } else {
            int fd = ::open(usb.c_str(), O_RDONLY);
            EXPECT_EQ(ReadAvailable(fd, expected.size()), expected);
            ::close(fd);
        }
    }
    ::close(reader);
}

// An encoding failure comes back with its own code and text, and nothing is
// opened or written.
TEST(PrintParams, EncodingFailureWritesNothing)
{
    DeviceDir dir;
    ASSERT_EQ(::mkfifo(dir.File("lp0").c_str(), 0600), 0);
    const int reader = ::open(dir.File("lp0").c_str(), O_RDONLY | O_NONBLOCK);
    const std::string usb = dir.File("usb");
    CParamLPT lpt(L"LPT1");
    CParamUSB usbPort(std::wstring(usb.begin(), usb.end()));
    for (CPrintParams* port : {static_cast<CPrintParams*>(&lpt), static_cast<CPrintParams*>(&usbPort)}) {
        BTLContext context;
        Load(context);
        // Zero copies is refused with -1 and its own text before anything is written.
        EXPECT_EQ(port->Print(&context, 0, 0, "{}", 2), -1);
        EXPECT_EQ(context.m_nResult, -1);
        EXPECT_EQ(context.m_strLastError, L"打印份数不正确");
        // Data that is not complete JSON is refused with -3.
        EXPECT_EQ(port->Print(&context, 0, 1, "{\"a\":", 5), -3);
    }
    uint8_t byte = 0;
    // A read of fewer than one byte from the nonblocking FIFO shows that nothing was written to
    // LPT1's device.
    EXPECT_LT(::read(reader, &byte, 1), 1);
    // The USB path was never created, so the writer did not open the device before encoding
    // failed.
    EXPECT_NE(::access(usb.c_str(), F_OK), 0);
    ::close(reader);
}

// Each failure leaves its code and text in the context, and the log names
// the device and the system's reason.
TEST(PrintParams, DeviceFailures)
{
    DeviceDir dir;
    // Writes to /dev/full fail with "No space left on device"; lp2 is a directory, and lp3 is a
    // FIFO that is held open below.
    ASSERT_EQ(::symlink("/dev/full", dir.File("lp1").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File("lp2").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.File("lp3").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("usbfifo").c_str(), 0600), 0);
    // held stays open until it is released near the end; meanwhile a second open of the same path
    // is expected to report the device busy.
    const int held = platform::OpenDeviceFile(dir.File("lp3"));
    ASSERT_GE(held, 0);
    // A short stall limit, so the large write to the FIFO that nobody reads gives up after 200 ms.
    g_nPortStallTimeoutMs = 200;

    const std::wstring kLptOpen = L"打印失败：无法打开LPT端口！";
    const std::wstring kUsbOpen = L"打印失败：无法打开USB端口！";
    const std::wstring kUsbWrite = L"打印失败：写入数据到USB端口失败！";
    const auto Wide = [&](const std::string& name) {
        const std::string path = dir.File(name);
        return std::wstring(path.begin(), path.end());
    };
    const std::vector<uint8_t> small(100, 'x');
    // More than a pipe holds, to a reader that never reads.
    const std::vector<uint8_t> large(1 << 20, 'x');
    const struct {
        bool usb;
        std::wstring name;
        const std::vector<uint8_t>* bytes;
        int code;
        std::wstring text;
        std::wstring logged;
    } cases[] = {
        {false, L"LPT1", &small, -72, kLptOpen, L"无法打开LPT1的设备 " + Wide("lp0") + L"：No such file or directory"},
        {false, L"LPT3", &small, -72, kLptOpen, L"无法打开LPT3的设备 " + Wide("lp2") + L"：Is a directory"},
        {false, L"LPT4", &small, -72, kLptOpen, Wide("lp3") + L"：Device or resource busy"},  // held by another
        {false, L"Printer", &small, -72, kLptOpen, L"Printer 不是LPT或COM端口"},
        {false, L"LPT2", &small, -73, L"打印失败：写入数据到LPT端口失败！",
         L"写入LPT2的设备 " + Wide("lp1") + L" 失败：No space left on device"},
        {true, Wide("missing"), &small, -92, kUsbOpen,
         L"无法打开USB设备 " + Wide("missing") + L"：No such file or directory"},
        {true, Wide("lp3"), &small, -92, kUsbOpen, Wide("lp3") + L"：Device or resource busy"},
        {true, L"", &small, -92, kUsbOpen, L"USB端口没有设备路径"},
        {true, Wide("lp1"), &small, -93, kUsbWrite, Wide("lp1") + L" 失败：No space left on device"},
        {true, Wide("usbfifo"), &large, -93, kUsbWrite,  // takes a part, then stops
         Wide("usbfifo") + L" 失败：Connection timed out"},
    };
    // Drains earlier log lines, so that each case's log holds only its own.
    testsupport::TakeLogText();
    for (const auto& c : cases) {
        BTLContext context;
        const int code = c.usb ? WriteUsb(&context, c.bytes->data(), c.bytes->size(), c.name)
                               : WriteLpt(&context, c.bytes->data(), c.bytes->size(), c.name);
        EXPECT_EQ(code, c.code) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(context.m_nResult, c.code);
        EXPECT_EQ(context.m_strLastError, c.text);
        const std::wstring log = testsupport::TakeLogText();
        EXPECT_NE(log.find(c.logged), std::wstring::npos) << log;
    }
    // A failed USB open creates no file at the path it was given.
    EXPECT_NE(::access(dir.File("missing").c_str(), F_OK), 0);

    // Once released, the held device prints, and nothing is logged.
    platform::CloseDeviceFile(held);
    BTLContext context;
    // LPT4 resolves to lp3. Once the other holder has closed it, the same write succeeds and logs
    // nothing.
    EXPECT_EQ(WriteLpt(&context, small.data(), small.size(), L"LPT4"), 0);
    EXPECT_EQ(testsupport::TakeLogText(), L"");
}

// The serial line is raw with the configured settings, read back from the
// line itself; every byte value passes untranslated. A pseudo-terminal keeps
// the rate and stop bits but always 8 data bits without parity, so other
// framings are refused there, which shows the read-back at work.
TEST(PrintParams, SerialSettings)
{
    DeviceDir dir;
    Pty pty;
    ASSERT_EQ(::symlink(pty.m_strSlave.c_str(), dir.File("ttyS0").c_str()), 0);
    // All 256 byte values, so any translation done by the line would change what the master reads.
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<uint8_t>(i);

    // A pseudo-terminal keeps the rate and stop bits, so the 8N framings succeed. It does not keep
    // 7 data bits with even parity or mark parity, so the read-back differs and those framings are
    // refused with -74.
    const struct {
        platform::SerialSettings s;
        int code;
    } cases[] = {
        {{9600, 8, platform::kNoParity, platform::kOneStopBit}, 0},
        {{14400, 8, platform::kNoParity, platform::kTwoStopBits}, 0},
        {{1200, 8, platform::kNoParity, platform::kOneStopBit}, 0},
        {{38400, 8, platform::kNoParity, platform::kTwoStopBits}, 0},
        {{14400, 8, platform::kNoParity, platform::kOneStopBit}, 0},
        {{9600, 7, platform::kEvenParity, platform::kOneStopBit}, -74},
        {{9600, 8, platform::kMarkParity, platform::kOneStopBit}, -74},
    };
    for (const auto& c : cases) {
        const platform::SerialSettings& s = c.s;
        BTLContext context;
        EXPECT_EQ(WriteCom(&context, bytes.data(), bytes.size(), L"COM1", s.m_nRate, s.m_byByteSize, s.m_byParity,
                           s.m_byStopBits),
                  c.code)
            << s.m_nRate;
        // A refused framing must write nothing before it is refused.
        if (c.code != 0) {
            uint8_t byte = 0;
            EXPECT_LT(::read(pty.m_nMaster, &byte, 1), 1) << "bytes written after a refusal";
            continue;
        }
        EXPECT_EQ(ReadAvailable(pty.m_nMaster, bytes.size()), bytes) << s.m_nRate;
        // The settings read back from the slave must equal those requested.
        platform::SerialSettings kept;
        ASSERT_TRUE(platform::ReadSerialSettings(pty.m_nSlave, kept));
        EXPECT_EQ(kept, s) << s.m_nRate;
        termios t{};
        ASSERT_EQ(::tcgetattr(pty.m_nSlave, &t), 0);
        // Raw mode: no output processing; no canonical input, echo or signals; no CR translation,
        // flow control or stripping; and CLOCAL with CREAD set.
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        // Only 9600 is checked against the termios speed; the other rates are checked through the
        // read-back struct.
        if (s.m_nRate == 9600) {
            EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
        }
    }
}

// Framing as control flags, for the lines a pseudo-terminal cannot show.
TEST(PrintParams, SerialLineFlags)
{
    const struct {
        uint8_t size, parity, stop;
        tcflag_t flags;
    } cases[] = {
        {8, platform::kNoParity, platform::kOneStopBit, CS8},
        {7, platform::kOddParity, platform::kOneStopBit, CS7 | PARENB | PARODD},
        {7, platform::kEvenParity, platform::kTwoStopBits, CS7 | PARENB | CSTOPB},
        {8, platform::kMarkParity, platform::kOneStopBit, CS8 | PARENB | PARODD | CMSPAR},
        {6, platform::kSpaceParity, platform::kTwoStopBits, CS6 | PARENB | CMSPAR | CSTOPB},
        {5, platform::kNoParity, platform::kOne5StopBits, CS5 | CSTOPB},
    };
    for (const auto& c : cases) {
        const platform::SerialSettings s{9600, c.size, c.parity, c.stop};
        EXPECT_EQ(platform::SerialLineFlags(s), c.flags) << int(c.size) << int(c.parity) << int(c.stop);
        platform::SerialSettings back;
        // Decoding reverses the mapping, with the rate read from B9600 and CLOCAL and CREAD
        // ignored. CS5 with CSTOPB decodes as one and a half stop bits, which is why five data
        // bits with two stop bits are refused in SerialFailures.
        platform::DecodeSerialLineFlags(c.flags | CLOCAL | CREAD | B9600, back);
        EXPECT_EQ(back, s);
    }
}

TEST(PrintParams, SerialFailures)
{
    DeviceDir dir;
    Pty pty;
    ASSERT_EQ(::symlink(pty.m_strSlave.c_str(), dir.File("ttyS0").c_str()), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("ttyS1"), ""));
    // A short stall limit, so the large write that nobody reads gives up quickly with -75.
    g_nPortStallTimeoutMs = 200;

    const std::wstring kBadSettings = L"打印失败：COM参数不正确！";
    const std::wstring kBadRate = L"打印失败：波特率无效！";
    const auto Wide = [&](const std::string& name) {
        const std::string path = dir.File(name);
        return std::wstring(path.begin(), path.end());
    };
    const std::wstring com1 = L"COM1的设备 " + Wide("ttyS0");
    const std::vector<uint8_t> small(100, 'x');
    // More than the line buffers while nobody reads the other end.
    const std::vector<uint8_t> large(1 << 20, 'x');
    const struct {
        const wchar_t* name;
        uint32_t rate;
        uint8_t size, parity, stop;
        const std::vector<uint8_t>* bytes;
        int code;
        std::wstring text;
        std::wstring logged;
    } cases[] = {
        {L"COM5", 9600, 8, 0, 0, &small, -72, L"打印失败：无法打开LPT端口！",
         L"无法打开COM5的设备 " + Wide("ttyS4") + L"：No such file or directory"},
        {L"COM1", 57600, 8, 0, 0, &small, -73, kBadRate, com1 + L"：波特率57600无效"},
        {L"COM1", 115200, 8, 0, 0, &small, -73, kBadRate, com1 + L"：波特率115200无效"},
        {L"COM1", 0, 8, 0, 0, &small, -73, kBadRate, com1 + L"：波特率0无效"},
        {L"COM1", 9600, 9, 0, 0, &small, -74, kBadSettings,
         com1 + L" 不接受串口参数（波特率9600，数据位9，校验0，停止位0）"},
        {L"COM1", 9600, 4, 0, 0, &small, -74, kBadSettings, L"数据位4，校验0，停止位0"},
        {L"COM1", 9600, 8, 5, 0, &small, -74, kBadSettings, L"数据位8，校验5，停止位0"},
        {L"COM1", 9600, 8, 0, 3, &small, -74, kBadSettings, L"数据位8，校验0，停止位3"},
        // One and a half needs five data bits.
        {L"COM1", 9600, 8, 0, 1, &small, -74, kBadSettings, L"数据位8，校验0，停止位1"},
        {L"COM1", 9600, 5, 0, 2, &small, -74, kBadSettings, L"数据位5，校验0，停止位2"},
        {L"COM2", 9600, 8, 0, 0, &small, -74, kBadSettings,  // not a serial line
         L"COM2的设备 " + Wide("ttyS1") + L" 不是串口：Inappropriate ioctl for device"},
        {L"COM1", 9600, 8, 0, 0, &large, -75, L"打印失败：写入数据到LPT端口失败！",
         L"写入" + com1 + L" 失败：Connection timed out"},
    };
    testsupport::TakeLogText();
    for (const auto& c : cases) {
        BTLContext context;
        EXPECT_EQ(WriteCom(&context, c.bytes->data(), c.bytes->size(), c.name, c.rate, c.size, c.parity, c.stop),
                  c.code)
            << c.rate << " " << int(c.size) << " " << int(c.parity) << " " << int(c.stop);
        EXPECT_EQ(context.m_nResult, c.code);
        EXPECT_EQ(context.m_strLastError, c.text);
        const std::wstring log = testsupport::TakeLogText();
        EXPECT_NE(log.find(c.logged), std::wstring::npos) << log;
        // Every case except the stalled write is refused before anything is written. The stalled
        // case is last, so the bytes it left on the master cannot spoil the checks of the earlier
        // cases.
        if (c.code != -75) {
            uint8_t byte = 0;
            EXPECT_LT(::read(pty.m_nMaster, &byte, 1), 1) << "bytes written after a refusal";
        }
    }
    // A refused rate leaves the configured port printing nothing, page after
    // page.
    CParamCOM port(L"COM1", 57600, 8, 0, 0);
    BTLContext context;
    Load(context);
    // A rate that is refused fails every page with -73, not only the first one.
    for (int page = 0; page < 2; ++page)
        EXPECT_EQ(port.Print(&context, 0, 1, "{}", 2), -73);
}

// A serial write that a printer stopped taking, or that a stop cut short,
// leaves nothing queued on the line: the close does not wait for it to go
// out. The other end takes at most what its line discipline already holds.
TEST(PrintParams, AFailedSerialWriteLeavesNothingQueued)
{
    DeviceDir dir;
    // More than the line buffers while nobody reads the other end.
    const std::vector<uint8_t> large(1 << 20, 'x');
    const struct {
        const char* name;
        int stallMs;
        bool stop;
    } cases[] = {
        {"a printer that stopped taking data", 200, false},
        {"a stop in the middle of the write", kPortStallTimeoutMs, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        // Each case has a new pseudo-terminal. The old link is removed first, because symlink
        // fails when the path exists.
        std::filesystem::remove(dir.File("ttyS0"));
        ASSERT_EQ(::symlink(pty.m_strSlave.c_str(), dir.File("ttyS0").c_str()), 0);
        // The stall case gives up after 200 ms. The stop case keeps the default limit, so only the
        // abort set after 300 ms ends its write.
        g_nPortStallTimeoutMs = c.stallMs;
        std::thread stop;
        if (c.stop)
            stop = std::thread([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                g_bPrintAborted = true;
            });
        BTLContext context;
        EXPECT_EQ(WriteCom(&context, large.data(), large.size(), L"COM1", 9600, 8, 0, 0), -75);
        if (stop.joinable())
            stop.join();
        // Cleared so that later writes are not aborted. The read below waits only 0.3 s and
        // accepts at most 4096 bytes, which is what the line discipline may already hold.
        g_bPrintAborted = false;
        // What is there is there at once.
        EXPECT_LE(ReadAvailable(pty.m_nMaster, large.size(), 3).size(), 4096u);
    }
    // Discards the failure lines that these writes logged.
    testsupport::TakeLogText();
}

TEST(PrintParams, SheetPaperSize)
{
    const struct {
        int rows, columns, rotate;
        bool ok;
        int width, length;
    } cases[] = {
        {2, 3, 0, true, 1260, 640},  {2, 3, 90, true, 640, 1260}, {2, 3, 180, true, 1260, 640},
        {2, 3, 270, true, 640, 1260}, {1, 1, 0, true, 420, 320},   {0, 3, 0, false, 0, 0},
        {2000, 1, 0, false, 0, 0},
    };
    // Each cell is 400 by 300 with 10 on every margin and 20 between cells. For 2 rows by 3
    // columns the width is 10+10+3·400+2·20 = 1260 and the length is 10+10+2·300+20 = 640; a
    // rotation of 90 or 270 swaps the two. 1 by 1 gives 420 by 320, while 0 rows and 2000 rows are
    // refused.
    for (const auto& c : cases) {
        vantik::KPaper paper;
        paper.m_nDesignLeft = paper.m_nDesignRight = paper.m_nDesignTop = paper.m_nDesignBottom = 10;
        paper.m_nDesignWidth = 400;
        paper.m_nDesignHeight = 300;
        paper.m_nDesignRowSpacing = paper.m_nDesignColSpacing = 20;
        paper.m_nRows = c.rows;
        paper.m_nColumns = c.columns;
        paper.m_nRotate = c.rotate;
        int width = 0, length = 0;
        EXPECT_EQ(SheetPaperSize(paper, width, length), c.ok) << c.rows << "x" << c.columns;
        if (c.ok) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(length, c.length);
        }
    }
}
