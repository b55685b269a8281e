// Print threads serve the print notifications, one job at a time each: open
// the job's data channel, prove themselves with the token, receive one print
// command, have it executed and answer with the outcome.
#pragma once

#include "service/JsonText.h"
#include "service/PrintJob.h"

#include <json/value.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The outcome of one command.
struct PrintResult {
    // 0 after an executed command (even when pages failed), else -101..-113.
    int m_nRet = 0;
    // The summary, or the reason for the rejection.
    std::wstring m_strMsg;
    // The page items of an executed command.
    Json::Value m_data;
    // A rejection that is answered all the same, so that the server learns why.
    bool m_bReply = false;
};

// Rejection codes of a command: the text is no JSON object, then the first
// required member that is missing or of the wrong type.
enum PrintCommandCode {
    kCommandNotJson = -101,
    kCommandBadId = -102,
    kCommandBadName = -103,
    kCommandBadPrinter = -104,
    kCommandBadDefault = -105,
    kCommandBadUnique = -106,
    kCommandBadCopies = -107,
    kCommandBadData = -108,
    kCommandBadLabel = -109,
    kCommandBadTemplate = -110,
    kCommandUnknownPrinter = -112,
    kCommandBadPages = -113,
};

// The code of a page that a stop left unprinted, and what the cloud is told.
constexpr int kPageStopped = -120;
constexpr wchar_t kPageStoppedText[] = L"服务停止，未打印";

// A data channel that sends nothing for this long is given up.
constexpr int kChannelIdleTimeoutMs = 60000;
// Nor may a channel take longer than this for its token and its whole
// command, however steadily it trickles. Tests shorten it.
constexpr int kChannelDeadlineMs = 300000;
extern std::atomic<int> g_nChannelDeadlineMs;
// Largest command accepted on a data channel; a longer one ends the channel.
constexpr std::size_t kMaxCommandBytes = std::size_t{64} << 20;

// Longest pause after a printed page, whatever the command asks.
constexpr int kMaxPrintIntervalMs = 10000;
// Pages one command may make, so that no command occupies a port without
// end; a command with more is refused with a reply that says so.
constexpr std::size_t kMaxPagesPerCommand = 10000;

// Print commands run on at most this many threads at once; notifications
// beyond them wait, up to kMaxWaitingPrintJobs holding at most
// kMaxWaitingPrintJobBytes (a token is as long as the server makes it), and
// those past that are dropped with a log line.
constexpr int kPrintThreads = 8;
constexpr std::size_t kMaxWaitingPrintJobs = 1000;
constexpr std::size_t kMaxWaitingPrintJobBytes = std::size_t{16} << 20;
// A command received for a port that another thread prints on is parked for
// that thread, which runs the port's commands in the order they came, so
// that a slow port holds one thread and not all of them. Up to
// kMaxParkedCommands (each keeps its data channel open; tests lower it)
// holding at most kMaxParkedCommandBytes; a command past that is dropped with
// a log line, so that none waits for the port on a thread of its own.
constexpr std::size_t kMaxParkedCommands = 256;
extern std::atomic<std::size_t> g_nMaxParkedCommands;
constexpr std::size_t kMaxParkedCommandBytes = std::size_t{64} << 20;

// A command checked by ValidatePrintCommand. Its spans point into the
// command's text, which must outlive it: the records stay that text and are
// parsed one page at a time.
struct PrintCommand {
    // The members read as values: "id", "name", "printer", "default",
    // "unique", "copies", and "interval", "dataid", "mode" when given.
    Json::Value m_head;
    JsonSpan m_label;
    // "data": null, an object or an array.
    JsonSpan m_data;
};

// The pages of a command, one label sheet each, as spans of its text.
class PrintPages {
public:
    // Pages past kMaxPagesPerCommand + 1 are counted, not kept: such a
    // command is refused.
    std::size_t Count() const { return m_nCount; }
    // Values and member names of page i.
    std::size_t Nodes(std::size_t index) const { return m_pages[index].m_nNodes; }
    // The styled JSON text of page i: the record itself on a sheet of one
    // label, else an array of its records.
    std::string Text(std::size_t index) const;

    int m_nPerPage = 1;
    std::size_t m_nCount = 0;
    // Each page's records: one record, or a run of the array's elements with
    // the commas between them.
    std::vector<JsonSpan> m_pages;
};

// Executes one command (UTF-8 JSON text): true when it was executed (pages may
// still have failed), false when it was rejected; result says which.
bool ExecutePrintCommand(const std::string& command, PrintResult& result);

// The pause in ms after each printed page: the command's "interval" when it
// is an integer, else the configured one, limited to 0..kMaxPrintIntervalMs.
int PrintIntervalOf(const Json::Value& command);

// Groups the command's records into pages of perPage records (rows x columns
// of the sheet): "data" null or an object is one record. False when a record
// is neither null nor an object.
bool GroupRecordsIntoPages(int perPage, const PrintCommand& command, PrintPages& pages);

// Checks the command's JSON and its required members; false with the rejection
// code and text in result. On success parsed holds the command.
bool ValidatePrintCommand(const std::string& command, PrintCommand& parsed, PrintResult& result);

// The template package a checked command carries: its "label" text, Base64
// decoded into package.
void DecodeTemplatePackage(const PrintCommand& command, std::vector<uint8_t>& package);

// The print threads run this in place of ExecutePrintCommand; nullptr restores
// ExecutePrintCommand. Safe to call while threads run.
using PrintCommandExecutor = bool (*)(const std::string& command, PrintResult& result);
void SetPrintCommandExecutor(PrintCommandExecutor executor);

// Hands the job to a print thread, starting one when none is free and fewer
// than kPrintThreads run; false (job dropped and the failure logged) when the
// waiting jobs would pass their bounds or no thread can be started.
bool StartPrintThread(std::unique_ptr<PrintJob> job);

// The body of a print job; 1 when the reply was sent, else 0 (also when the
// command was parked for another thread).
unsigned int PrintThreadProc(std::unique_ptr<PrintJob> job);

// Print jobs waiting, parked or running.
int RunningPrintThreads();

// Fixes the allocator's thresholds, so that the memory of a command's large
// pages is handed back once it is done. The allocator reads them unguarded:
// called once, at start-up, before any thread exists.
void FixAllocatorThresholds();

// Set once the service stops: no page of any command starts (each is
// reported failed with kPageStoppedText, and not uploaded), and no job
// waiting for a print thread is taken. Never cleared while the service runs
// (tests clear it).
extern std::atomic<bool> g_bPrintStopping;
// How long a stop lets the pages in flight end before they give up
// (g_bPrintAborted), and how long it then waits for the commands to end,
// each with its reply (their jobs on a print server cancelled, the reply
// sent within kStopReplyMs). Tests shorten the first.
constexpr int kStopGraceMs = 3000;
extern std::atomic<int> g_nStopGraceMs;
constexpr int kStopEndWaitMs = 6000;
constexpr int kStopReplyMs = 2000;

// Stops printing (g_bPrintStopping, then g_bPrintAborted once the grace is
// over) and returns when no job is left in progress (its command being
// received, executed or answered) nor parked, or the waits above are over.
void StopPrinting();

// A command whose pages are being printed, listed for the stop record from
// its construction to its destruction; one that a stop cut short stays in
// the record.
class PrintProgress {
public:
    PrintProgress(std::string printer, std::wstring id, std::size_t pages);
    ~PrintProgress();
    PrintProgress(const PrintProgress&) = delete;
    PrintProgress& operator=(const PrintProgress&) = delete;

    void PagePrinted();
    // A page that the stop left unprinted.
    void PageStopped();

    struct Tally {
        std::string m_strPrinter;
        std::wstring m_strId;
        std::size_t m_nPages = 0;
        std::size_t m_nPrinted = 0;
        std::size_t m_nStopped = 0;
    };

private:
    friend void LogUnfinishedPrints();
    Tally m_tally;  // guarded by the list's lock
};

// The stop record, written whatever the log level: for every command that
// the stop cut short or that is still being printed, its printer, how many
// of its pages were printed and that the rest were not; and how many jobs
// still wait (for a thread, for their port, or to be received whole and
// run). A command still in progress (one blocked on its device past the
// stop's waits) prints nothing more: its page in flight gave up.
void LogUnfinishedPrints();

// Appends the bytes received before the first NUL to out; bytes after the NUL
// are dropped. False when the peer closes first, nothing arrives for
// idleTimeoutMs, the whole takes longer than deadlineMs, or more than
// maxBytes arrive without a NUL.
bool ReceiveUntilNul(int socket, std::string& out, int idleTimeoutMs = kChannelIdleTimeoutMs,
                     std::size_t maxBytes = kMaxCommandBytes, int deadlineMs = kChannelDeadlineMs);

// The reply text without its NUL: {"ret", "msg", "data"}.
std::string BuildReply(const PrintResult& result);
