// Port objects: one per output device the configuration enables (parallel
// port, serial port, USB printer, system printer), kept in the printer table
// under the name print commands use. Each turns one page of print data into
// output and leaves its result code and text in the label context.
#pragma once

#include "label/BTLContext.h"
#include "platform/Event.h"
#include "platform/PrintJob.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Result codes of the output routines (encoding and page rendering failures
// come back unchanged with their own codes).
enum PortResult : int {
    kPortOk = 0,
    kPortTooManyCopies = -1,   // copies outside what the printer language's field holds (the encoder's code)
    kPortOpenFailed = -72,     // LPT or COM device cannot be opened
    kPortWriteFailed = -73,    // LPT write failed
    kPortBadRate = -73,        // COM rate not in the accepted list
    kPortBadSettings = -74,    // COM settings refused
    kPortComWriteFailed = -75,
    kPortUsbOpenFailed = -92,
    kPortUsbWriteFailed = -93,
    // The RAW job of a system printer, by the step that failed.
    kRawOpenFailed = -100,
    kRawStartDocFailed = -101,
    kRawStartPageFailed = -102,
    kRawWriteFailed = -103,
    kRawEndPageFailed = -104,
    kRawEndDocFailed = -105,
    kRawShortWrite = -106,
    // The bitmap job of a system printer.
    kPrinterOpenFailed = -101,
    kPrinterStartFailed = -102,
};

// The rates a serial port prints at.
inline constexpr uint32_t kComRates[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400};

// A device that takes no byte for this long fails the write, so that a
// stopped printer cannot hold its port for ever. Tests shorten it.
extern std::atomic<int> g_nPortStallTimeoutMs;
constexpr int kPortStallTimeoutMs = 60000;
// How long the print server may take, drain or answer nothing of a page's
// calls, so that a server that takes connections and never answers fails
// the page instead of holding its port, while a slow but steady transfer
// goes on. Tests shorten it.
extern std::atomic<int> g_nPrintServerWaitMs;
constexpr int kPrintServerWaitMs = 30000;
// Set when the service stops and the pages in flight must give up: a device
// write or a call on the print server ends at once and none starts, and a
// job on the print server is cancelled. Never cleared while the service
// runs (tests clear it).
extern std::atomic<bool> g_bPrintAborted;

class CPrintParams {
public:
    CPrintParams() = default;
    explicit CPrintParams(std::wstring name) : m_strName(std::move(name)) {}
    virtual ~CPrintParams() = default;
    CPrintParams(const CPrintParams&) = delete;
    CPrintParams& operator=(const CPrintParams&) = delete;

    // Prints one page: data is the page's print data (UTF-8 JSON, NUL-ended);
    // length is not needed. 0 or a negative code.
    virtual int Print(vantik::BTLContext* context, int useDefault, int copies, const char* data,
                      size_t length) = 0;
    // Asked before a page is uploaded, so that the cloud records no print
    // that cannot be: a page this port cannot print as the command stands
    // (copies outside what the paper's printer language takes, here) is
    // refused, 0 or the code, with the text in the context.
    virtual int RefusePage(vantik::BTLContext* context, int copies);

    // A command's page loop runs between these, under m_cs (CPortCommand):
    // what a port keeps for one command lives no longer. id is the
    // command's, pages how many it has (0: a page of its own).
    virtual void BeginCommand(const std::wstring& /*id*/, std::size_t /*pages*/) {}
    virtual void BeginPage(std::size_t /*index*/) {}
    virtual void EndCommand() {}

    // The pause after a printed page waits on it; set when the service
    // stops, so that the pause ends.
    platform::ManualResetEvent m_hEvent;
    // Held by a print thread for the whole page loop of one command.
    std::mutex m_cs;
    // The device name the output opens.
    std::wstring m_strName;
};

class CParamLPT : public CPrintParams {
public:
    explicit CParamLPT(std::wstring name) : CPrintParams(std::move(name)) {}
    ~CParamLPT() override = default;
    int Print(vantik::BTLContext* context, int useDefault, int copies, const char* data, size_t length) override;
};

class CParamCOM : public CPrintParams {
public:
    CParamCOM(std::wstring name, uint32_t rate, uint8_t byteSize, uint8_t parity, uint8_t stopBits)
        : CPrintParams(std::move(name)), m_nRate(rate), m_byByteSize(byteSize), m_byParity(parity),
          m_byStopBits(stopBits)
    {
    }
    ~CParamCOM() override = default;
    int Print(vantik::BTLContext* context, int useDefault, int copies, const char* data, size_t length) override;

    uint32_t m_nRate;
    uint8_t m_byByteSize;
    uint8_t m_byParity;
    uint8_t m_byStopBits;
};

class CParamUSB : public CPrintParams {
public:
    // path: the printer's device node.
    explicit CParamUSB(std::wstring path) : CPrintParams(std::move(path)) {}
    ~CParamUSB() override = default;
    int Print(vantik::BTLContext* context, int useDefault, int copies, const char* data, size_t length) override;
};

// The queue of a system printer as one command found it: looked up at the
// command's first page and kept for the others, so that a command asks the
// print server for it once. A look-up that failed, a queue gone or full
// since, or a print server that went down, stopped answering or did not
// confirm a document fails the command's other pages at once, with the same
// reason, before their upload.
struct PrinterCommandQueue {
    bool m_bLookedUp = false;
    std::unique_ptr<platform::PrintQueue> m_pQueue;
    // kJobOk, or the failure the other pages get, with the server's reason.
    int m_nFailure = platform::kJobOk;
    std::wstring m_strReason;
    // What the jobs' names tell of the command: its id (UTF-8, as a name
    // takes it), the page being printed, counted from 0, and how many it has
    // (0: a page of its own).
    std::string m_strCommand;
    std::size_t m_nPage = 0;
    std::size_t m_nPages = 0;
};

class CParamPrinter : public CPrintParams {
public:
    CParamPrinter(std::wstring name, uint32_t langSet, uint32_t autoAdaptive, uint32_t singleColor)
        : CPrintParams(std::move(name)), m_nLangSet(langSet), m_nAutoAdaptive(autoAdaptive),
          m_nSingleColor(singleColor)
    {
    }
    ~CParamPrinter() override = default;
    int Print(vantik::BTLContext* context, int useDefault, int copies, const char* data, size_t length) override;
    // Bitmap pages take at most vantik::kMaxBitmapCopies (and no copies at
    // all is an empty job, which is not sent); a queue that failed the
    // command refuses its other pages.
    int RefusePage(vantik::BTLContext* context, int copies) override;
    void BeginCommand(const std::wstring& id, std::size_t pages) override;
    void BeginPage(std::size_t index) override
    {
        if (m_pCommandQueue)
            m_pCommandQueue->m_nPage = index;
    }
    void EndCommand() override { m_pCommandQueue.reset(); }

    // Non-zero: the paper's printer language as a RAW job; zero: bitmap pages.
    uint32_t m_nLangSet;
    // Non-zero: keep the printer's paper and fit the sheet to it.
    uint32_t m_nAutoAdaptive;
    // Non-zero: pages in black and white.
    uint32_t m_nSingleColor;
    // The queue of the command being printed; null outside a command.
    std::unique_ptr<PrinterCommandQueue> m_pCommandQueue;
};

// One command's hold on its port: the port's lock for the whole page loop,
// and what the port keeps for the command meanwhile.
class CPortCommand {
public:
    // id and pages: the command's (none: pages of their own).
    explicit CPortCommand(CPrintParams& port, const std::wstring& id = {}, std::size_t pages = 0)
        : m_port(port), m_lock(port.m_cs)
    {
        m_port.BeginCommand(id, pages);
    }
    ~CPortCommand() { m_port.EndCommand(); }
    CPortCommand(const CPortCommand&) = delete;
    CPortCommand& operator=(const CPortCommand&) = delete;

    // The page, counted from 0, that the port prints next.
    void Page(std::size_t index) const { m_port.BeginPage(index); }

private:
    CPrintParams& m_port;
    std::lock_guard<std::mutex> m_lock;
};

// The printer table: filled by start-up before any print thread exists, only
// read afterwards.
class CPrintParamsMap {
public:
    CPrintParamsMap() = default;
    virtual ~CPrintParamsMap() = default;
    CPrintParamsMap(const CPrintParamsMap&) = delete;
    CPrintParamsMap& operator=(const CPrintParamsMap&) = delete;

    // Inserts under the UTF-8 form of name; a name already present keeps its
    // first object and this one is dropped (false).
    bool Add(const std::wstring& name, std::unique_ptr<CPrintParams> params);
    // The object under exactly this name (bytes compared, case included).
    CPrintParams* Find(const std::string& name) const;

    std::map<std::string, std::unique_ptr<CPrintParams>> m_map;
};

extern CPrintParamsMap g_PrintParamsMap;

// Encode the page in the paper's language, then write it to the device.
int PrintToLpt(vantik::BTLContext* context, int useDefault, int copies, const char* data, const std::wstring& name);
int PrintToCom(vantik::BTLContext* context, int useDefault, int copies, const char* data, const std::wstring& name,
               uint32_t rate, uint8_t byteSize, uint8_t parity, uint8_t stopBits);
int PrintToUsb(vantik::BTLContext* context, int useDefault, int copies, const char* data, const std::wstring& path);
// queue: the command's queue (null: the page is a command of its own).
int PrintToPrinter(vantik::BTLContext* context, int useDefault, int copies, const char* data,
                   const std::wstring& name, uint32_t langSet, uint32_t autoAdaptive, uint32_t singleColor,
                   PrinterCommandQueue* queue = nullptr);

// Device writers: set the context's result code and text and return the code.
int WriteLpt(vantik::BTLContext* context, const uint8_t* bytes, size_t count, const std::wstring& name);
int WriteCom(vantik::BTLContext* context, const uint8_t* bytes, size_t count, const std::wstring& name,
             uint32_t rate, uint8_t byteSize, uint8_t parity, uint8_t stopBits);
int WriteUsb(vantik::BTLContext* context, const uint8_t* bytes, size_t count, const std::wstring& path);

// A RAW job "My Document" on the command's queue of the system printer; 0 or
// -100..-106 by the step that failed, with failure receiving what the cloud
// is told (the texts of the bitmap pages, or the reason).
int WriteRawToPrinter(const uint8_t* bytes, size_t count, const std::wstring& name, PrinterCommandQueue& queue,
                      std::wstring& failure);

// The custom paper of the sheet for the queue, as its "media" option
// ("Custom.126.0x64.0mm"); false when the queue could not be looked up or
// the sheet has no usable size (the job then keeps the queue's own paper).
bool SetupDevMode(const platform::PrintQueue* queue, const vantik::KPaper& paper, std::string& media);

// The sheet (every row and column of labels with gaps and margins) in 0.1 mm
// as custom paper: width and length, swapped for a page turned by 90 or 270.
// False when it is empty or does not fit the paper fields (1 to 32767).
bool SheetPaperSize(const vantik::KPaper& paper, int& width, int& length);
