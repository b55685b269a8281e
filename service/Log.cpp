#include "service/Log.h"

#include "label/Encoding.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::deque<std::wstring> g_LogQueue;
std::mutex g_csLog;
std::atomic<int> g_nLogLevel{5};
std::wstring g_strExeDir;
std::uint64_t g_nLogDropped = 0;

namespace {

// Characters held by g_LogQueue. Guarded by g_csLog.
std::size_t g_nLogQueueChars = 0;
// Serialises flushes so that two of them cannot interleave their lines; taken
// before g_csLog, never while holding it.
std::mutex g_csLogFlush;

// The daily log that could not be written and why, as last told (empty while
// writing works), since when, whether the error log took the telling, and
// the texts lost since. Guarded by g_csLogFlush.
struct UnwritableLog {
    std::wstring m_strPath;
    std::wstring m_strReason;
    std::wstring m_strSince;  // "hh:mm:ss" of the first flush that failed
    bool m_bInErrorLog = false;
    std::uint64_t m_nLost = 0;
};
UnwritableLog g_unwritableLog;

// Rewrites the service's format conventions into those of the C library's
// wide printf: "%s" and "%c" take wide arguments, "%I64d" is "%lld".
std::wstring TranslateFormat(const wchar_t* format)
{
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        out += *p;
        if (*p != L'%')
            continue;
        ++p;
        while (*p && std::wcschr(L"-+ #0", *p))
            out += *p++;
        while (*p && (std::iswdigit(*p) || *p == L'*' || *p == L'.'))
            out += *p++;
        bool bLength = false;
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            out += L"ll";
            p += 3;
            bLength = true;
        }
        while (*p && std::wcschr(L"hlLqjzt", *p)) {
            out += *p++;
            bLength = true;
        }
        if (!*p)
            break;
        if (*p == L'n') {  // never writes through an argument
            out.resize(out.rfind(L'%'));
            continue;
        }
        if (*p == L'S' || *p == L'C') {  // wide as well here
            out += L'l';
            out += (*p == L'S') ? L's' : L'c';
            continue;
        }
        if ((*p == L's' || *p == L'c') && !bLength)
            out += L'l';
        out += *p;
    }
    return out;
}

std::wstring FormatV(std::size_t limit, const wchar_t* format, va_list args)
{
    if (!format || limit == 0)
        return {};
    std::wstring fmt = TranslateFormat(format);
    wchar_t* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_wmemstream(&buffer, &size);
    if (!stream)
        return {};
    std::vfwprintf(stream, fmt.c_str(), args);
    std::fclose(stream);
    std::wstring text = buffer ? std::wstring(buffer, size) : std::wstring();
    std::free(buffer);
    if (text.size() > limit - 1)
        text.resize(limit - 1);
    return text;
}

void QueueLocked(std::wstring text)
{
    if (text.size() > kLogTextMaxChars)
        text.resize(kLogTextMaxChars);
    if (g_LogQueue.size() >= kLogQueueMaxEntries ||
        g_nLogQueueChars + text.size() > kLogQueueMaxChars) {
        ++g_nLogDropped;
        return;
    }
    g_nLogQueueChars += text.size();
    g_LogQueue.push_back(std::move(text));
}

std::string Narrow(const std::wstring& path) { return WideToUtf8(path); }

// The logs hold print data: the service's group may read them, others not.
bool EnsureDirectory(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    return ::mkdir(path.c_str(), 0750) == 0 || errno == EEXIST;
}

int OpenForAppend(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

// False, with errno, when not every byte was written; done counts those that were.
bool WriteAll(int fd, const std::string& bytes, std::size_t& done)
{
    done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    return WriteAll(fd, bytes, done);
}

// Appends the bytes whole or not at all: a write the disk cut short is taken
// back, so that no part of a line runs into the next flush's. False, with
// errno, when they could not be written.
bool AppendWhole(const std::string& path, const std::string& bytes)
{
    const int fd = OpenForAppend(path);
    if (fd < 0)
        return false;
    struct stat before {};
    const bool measured = ::fstat(fd, &before) == 0;
    std::size_t done = 0;
    const bool written = WriteAll(fd, bytes, done);
    const int why = errno;
    struct stat after {};
    // Only what this write added is taken back, should another writer have
    // appended meanwhile.
    if (!written && done > 0 && measured && ::fstat(fd, &after) == 0
        && after.st_size == before.st_size + static_cast<off_t>(done))
        while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
        }
    ::close(fd);
    errno = why;
    return written;
}

// Writes the texts to the day's file; an empty reason, or why they could not be.
std::wstring WriteDailyLog(const std::string& folder, const std::string& path, const std::string& bytes)
{
    if (!EnsureDirectory(folder)) {
        const int why = errno;
        return L"无法创建文件夹 " + Utf8ToWide(folder) + L": " + Utf8ToWide(std::strerror(why));
    }
    return AppendWhole(path, bytes) ? std::wstring() : Utf8ToWide(std::strerror(errno));
}

std::string StampedLine(const std::tm& t, const std::wstring& text)
{
    wchar_t stamp[16];
    std::swprintf(stamp, 16, L"[%02d:%02d:%02d] ", t.tm_hour, t.tm_min, t.tm_sec);
    return WideToUtf8(stamp + text);
}

// One entry of the error log, shown on standard error first (the error log
// may lie on the disk that failed); whether the error log took it.
bool WriteErrorLogText(std::wstring text)
{
    // Entries that ran together could not be told apart.
    if (text.empty() || text.back() != L'\n')
        text += L"\r\n";

    // The person at the console, or systemd's journal, is told at once.
    std::wstring shown = text.substr(0, text.find_last_not_of(L"\r\n") + 1);
    WriteAll(STDERR_FILENO, "Velmorad: " + WideToUtf8(shown) + "\n");

    std::time_t now = std::time(nullptr);
    std::tm t {};
    localtime_r(&now, &t);
    const std::string folder = Narrow(g_strExeDir) + "/Log";
    const std::string path = folder + "/error.log";
    const bool written = EnsureDirectory(folder) && AppendWhole(path, StampedLine(t, text));
    if (!written)
        WriteAll(STDERR_FILENO, "Velmorad: cannot write the error log " + path + ": " + std::strerror(errno) + "\n");
    return written;
}

// Says once on standard error and in the error log that the daily log cannot
// be written, and again once it can: lines lost without a word would leave
// the operator guessing. Printing goes on either way.
void TellDailyLogOutcome(const std::string& path, const std::wstring& reason, std::size_t texts, const std::tm& t)
{
    UnwritableLog& last = g_unwritableLog;
    if (reason.empty()) {
        if (last.m_strPath.empty())
            return;
        // Where the error log did not take the failure (it lies on the same
        // full disk), its recovery line says what it missed.
        if (last.m_bInErrorLog)
            WriteErrorLog(L"日志文件恢复写入: %s（此前有%I64d条日志未能写入）\r\n", LogSafeText(Utf8ToWide(path)).c_str(),
                          static_cast<long long>(last.m_nLost));
        else
            WriteErrorLog(L"日志文件恢复写入: %s（自%s起无法写入: %s，此前有%I64d条日志未能写入）\r\n",
                          LogSafeText(Utf8ToWide(path)).c_str(), last.m_strSince.c_str(),
                          LogSafeText(last.m_strReason).c_str(), static_cast<long long>(last.m_nLost));
        last = UnwritableLog();
        return;
    }
    last.m_nLost += texts;
    const std::wstring shown = LogSafeText(Utf8ToWide(path));
    if (shown == last.m_strPath && reason == last.m_strReason)
        return;
    if (last.m_strPath.empty()) {
        wchar_t since[16];
        std::swprintf(since, 16, L"%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
        last.m_strSince = since;
    }
    last.m_strPath = shown;
    last.m_strReason = reason;
    last.m_bInErrorLog = WriteErrorLogText(FormatLogText(
        kErrorLogFormatLimit, L"错误: 无法写入日志文件 %s: %s（日志将丢失，打印照常进行）\r\n", shown.c_str(),
        LogSafeText(reason).c_str()));
}

}  // namespace

std::wstring LogSafeText(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            wchar_t escaped[8];
            std::swprintf(escaped, 8, L"\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring FormatLogText(std::size_t limit, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatV(limit, format, args);
    va_end(args);
    return text;
}

void WriteLog(int level, const std::wstring& text)
{
    if (level > g_nLogLevel.load())
        return;
    std::lock_guard<std::mutex> lock(g_csLog);
    QueueLocked(text);
}

void WriteLog(int level, const wchar_t* text)
{
    if (level > g_nLogLevel.load() || !text)
        return;
    std::wstring copy(text, wcsnlen(text, kLogTextMaxChars));
    std::lock_guard<std::mutex> lock(g_csLog);
    QueueLocked(std::move(copy));
}

namespace {

// Formatted outside the lock: no shared buffer is needed, and loggers hold
// the lock only for the copy into the queue.
void QueueFormatted(const wchar_t* format, va_list args)
{
    std::wstring text = FormatV(kLogFormatLimit, format, args);
    std::lock_guard<std::mutex> lock(g_csLog);
    QueueLocked(std::move(text));
}

}  // namespace

void WriteLogFormat(int level, const wchar_t* format, ...)
{
    if (level > g_nLogLevel.load())
        return;
    va_list args;
    va_start(args, format);
    QueueFormatted(format, args);
    va_end(args);
}

void WriteLogFormatAlways(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    QueueFormatted(format, args);
    va_end(args);
}

void WriteErrorLog(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatV(kErrorLogFormatLimit, format, args);
    va_end(args);
    WriteErrorLogText(std::move(text));
}

void FlushLog() { FlushLog(std::time(nullptr)); }

void FlushLog(std::time_t now)
{
    std::lock_guard<std::mutex> flushLock(g_csLogFlush);
    std::deque<std::wstring> texts;
    std::uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(g_csLog);
        if (g_LogQueue.empty() && g_nLogDropped == 0)
            return;
        // The file is written outside g_csLog so loggers never wait for disk.
        texts.swap(g_LogQueue);
        g_nLogQueueChars = 0;
        dropped = g_nLogDropped;
        g_nLogDropped = 0;
    }
    if (dropped)
        texts.push_back(FormatLogText(kLogFormatLimit, L"日志队列已满，丢弃了%I64d条日志\r\n",
                                      static_cast<long long>(dropped)));

    std::tm t {};
    localtime_r(&now, &t);
    std::string folder = Narrow(g_strExeDir) + "/Logs";
    char name[48];
    std::snprintf(name, sizeof name, "/%d-%02d-%02d.log", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday);
    std::string bytes;
    for (const std::wstring& text : texts)
        bytes += StampedLine(t, text);
    const std::string path = folder + name;
    TellDailyLogOutcome(path, WriteDailyLog(folder, path, bytes), texts.size(), t);
}
