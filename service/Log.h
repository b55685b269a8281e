// The service's two logs, beside the executable: the daily log in "Logs/"
// (texts queued by any thread, written by the service thread once a second)
// and the error log "Log/error.log" (start-up and control failures, written
// at once).
//
// Format strings are always literals of this program, never outside input.
// Conversions as in the service's texts: "%s" takes a wide text
// (const wchar_t*), "%c" a wide character, "%d" an int, "%I64d" a 64-bit
// integer (long long); flags, width and precision as in printf.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

// Texts waiting for the next flush, oldest first. Guarded by g_csLog.
extern std::deque<std::wstring> g_LogQueue;
extern std::mutex g_csLog;
// A text is queued when its level is at most this value (5 until start-up
// reads "LogLevel").
extern std::atomic<int> g_nLogLevel;
// The executable's directory, without a final separator. Set by start-up
// before any thread logs.
extern std::wstring g_strExeDir;

// The queue is bounded so that a chatty or hostile peer cannot make it grow
// without limit: texts beyond either bound are dropped and counted, and the
// next flush writes how many were lost.
constexpr std::size_t kLogQueueMaxEntries = 10000;
constexpr std::size_t kLogQueueMaxChars = 4u << 20;  // wide characters queued
constexpr std::size_t kLogTextMaxChars = 64u << 10;  // one text is cut to this
// Texts dropped since the last flush. Guarded by g_csLog.
extern std::uint64_t g_nLogDropped;

// A text from the network as it may be logged: control characters (C0, DEL,
// C1) written as "\u" and four upper-case hexadecimal digits, so that a peer
// cannot start or forge a line.
std::wstring LogSafeText(std::wstring_view text);

// Formatted texts are cut to 1023 characters, error-log texts to 499.
constexpr std::size_t kLogFormatLimit = 1024;
constexpr std::size_t kErrorLogFormatLimit = 500;

// Queues a copy of text when level <= g_nLogLevel.
void WriteLog(int level, const std::wstring& text);
void WriteLog(int level, const wchar_t* text);
// Formats and queues when level <= g_nLogLevel.
void WriteLogFormat(int level, const wchar_t* format, ...);
// Formats and queues whatever g_nLogLevel says: the lines an operator needs
// after a stop.
void WriteLogFormatAlways(const wchar_t* format, ...);

// Appends one line "[hh:mm:ss] text" to Log/error.log at once and shows the
// text on standard error (the console, or the journal under systemd); a text
// without its own line end gets "\r\n", so that every entry is one line. When
// the error log cannot be written, standard error says so. Takes no lock; used
// by the thread that starts or controls the service, and by the flush.
void WriteErrorLog(const wchar_t* format, ...);

// Writes every queued text to Logs/YYYY-MM-DD.log, each line stamped with the
// time of this flush. Does nothing when the queue is empty. Lines that cannot
// be written are lost; logging never fails its caller, but the first flush
// that fails says so with WriteErrorLog (the file and why), and so does the
// first that succeeds again (with the number of texts lost).
void FlushLog();
// The same with the flush time given (local time taken from it).
void FlushLog(std::time_t now);

// The printf-style formatting used above, cut to limit - 1 characters.
std::wstring FormatLogText(std::size_t limit, const wchar_t* format, ...);
