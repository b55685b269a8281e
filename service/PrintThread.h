// One print thread per print notification: opens the job's data channel,
// proves itself with the token, receives one print command, has it executed
// and answers with the outcome.
#pragma once

#include "service/PrintJob.h"

#include <json/value.h>

#include <cstddef>
#include <memory>
#include <string>

// The outcome of one command.
struct PrintResult {
    // 0 after an executed command (even when pages failed), else -101..-113.
    int m_nRet = 0;
    // The summary, or the reason for the rejection.
    std::wstring m_strMsg;
    // The page items of an executed command.
    Json::Value m_data;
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

// A data channel that sends nothing for this long is given up.
constexpr int kChannelIdleTimeoutMs = 60000;
// Largest command accepted on a data channel; a longer one ends the channel.
constexpr std::size_t kMaxCommandBytes = std::size_t{64} << 20;

// Longest pause after a printed page, whatever the command asks.
constexpr int kMaxPrintIntervalMs = 10000;
// Pages one command may make; more are refused like records that do not
// split, so that no command occupies a port without end.
constexpr Json::ArrayIndex kMaxPagesPerCommand = 10000;

// Executes one command (UTF-8 JSON text): true when it was executed (pages may
// still have failed), false when it was rejected; result says which.
bool ExecutePrintCommand(const std::string& command, PrintResult& result);

// The pause in ms after each printed page: the command's "interval" when it
// is an integer, else the configured one, limited to 0..kMaxPrintIntervalMs.
int PrintIntervalOf(const Json::Value& command);

// Appends the pages of data to pages, perPage records each (rows x columns
// of the sheet): a sheet of one label gets the record itself as its page,
// larger sheets an array of records. False when a record is neither null nor
// an object, data has another type, or the pages would exceed
// kMaxPagesPerCommand; pages made so far stay.
bool GroupRecordsIntoPages(int perPage, const Json::Value& data, Json::Value& pages);

// Checks the command's JSON and its required members; false with the rejection
// code and text in result. On success root holds the parsed command.
bool ValidatePrintCommand(const std::string& command, Json::Value& root, PrintResult& result);

// The print threads run this in place of ExecutePrintCommand; nullptr restores
// ExecutePrintCommand. Safe to call while threads run.
using PrintCommandExecutor = bool (*)(const std::string& command, PrintResult& result);
void SetPrintCommandExecutor(PrintCommandExecutor executor);

// Starts a detached print thread that owns the job; false (job dropped and the
// failure logged) when no thread can be started.
bool StartPrintThread(std::unique_ptr<PrintJob> job);

// The body of a print thread; 1 when the reply was sent, else 0.
unsigned int PrintThreadProc(std::unique_ptr<PrintJob> job);

// Print threads started and not yet ended.
int RunningPrintThreads();

// Appends the bytes received before the first NUL to out; bytes after the NUL
// are dropped. False when the peer closes first, nothing arrives for
// idleTimeoutMs, or more than maxBytes arrive without a NUL.
bool ReceiveUntilNul(int socket, std::string& out, int idleTimeoutMs = kChannelIdleTimeoutMs,
                     std::size_t maxBytes = kMaxCommandBytes);

// The reply text without its NUL: {"ret", "msg", "data"}.
std::string BuildReply(const PrintResult& result);
