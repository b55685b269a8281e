#include "service/Log.h"

#include "label/Encoding.h"
#include "support/Fixtures.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whatever an earlier test left behind, queued or told, is written away.
        g_nLogLevel = 5;
        g_strExeDir = Utf8ToWide(m_dir.Path() + "/drain");
        std::filesystem::create_directory(m_dir.Path() + "/drain");
        {
            testsupport::StderrCapture quiet(m_dir.File("drain-stderr"));
            WriteLog(0, L"drain\r\n");
            FlushLog();
        }
        std::filesystem::remove_all(m_dir.Path() + "/drain");
        std::filesystem::remove(m_dir.File("drain-stderr"));
        g_strExeDir = Utf8ToWide(m_dir.Path());
        g_nLogLevel = 5;
    }
    void TearDown() override { g_nLogLevel = 5; }

    std::string DayLog(const char* day) const { return testsupport::ReadFileText(m_dir.File("Logs/") + day + ".log"); }

    testsupport::TempDir m_dir;
    const std::time_t m_noon = LocalTime(2026, 3, 4, 12, 5, 9);
};

TEST_F(LogTest, LevelThresholdDecidesAtCallTime)
{
    struct Case {
        int threshold;
        const char* expected;
    };
    const Case cases[] = {
        {-1, ""},
        {0, "[12:05:09] normal\r\n"},
        {4, "[12:05:09] normal\r\n"},
        {5, "[12:05:09] normal\r\n[12:05:09] detail 7\r\n"},
        {9, "[12:05:09] normal\r\n[12:05:09] detail 7\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        std::filesystem::remove_all(m_dir.File("Logs"));
        g_nLogLevel = c.threshold;
        WriteLog(0, L"normal\r\n");
        WriteLogFormat(5, L"detail %d\r\n", 7);
        g_nLogLevel = 9;  // raising it later does not bring dropped texts back
        FlushLog(m_noon);
        EXPECT_EQ(DayLog("2026-03-04"), c.expected);
        // An empty flush touches no folder.
        EXPECT_EQ(std::filesystem::exists(m_dir.File("Logs")), *c.expected != 0);
    }
}

TEST_F(LogTest, FlushWritesUtf8LinesStampedWithFlushTimeIntoDayFile)
{
    WriteLog(0, L"连接服务器成功\r\n");
    WriteLog(0, L"as received");  // no line end of its own: none is added
    WriteLog(0, std::wstring(L"tail\r\n"));
    FlushLog(LocalTime(2026, 3, 4, 23, 59, 59));
    EXPECT_EQ(DayLog("2026-03-04"), "[23:59:59] 连接服务器成功\r\n[23:59:59] as received[23:59:59] tail\r\n");

    // Queued before midnight, flushed after it: the new day's file, the new time;
    // a deleted folder is made again.
    WriteLog(0, L"late\r\n");
    std::filesystem::remove_all(m_dir.File("Logs"));
    FlushLog(LocalTime(2026, 3, 5, 0, 0, 1));
    EXPECT_EQ(DayLog("2026-03-05"), "[00:00:01] late\r\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("Logs/2026-03-04.log")));

    // Appends to an existing file.
    WriteLog(0, L"again\r\n");
    FlushLog(LocalTime(2026, 3, 5, 0, 0, 2));
    EXPECT_EQ(DayLog("2026-03-05"), "[00:00:01] late\r\n[00:00:02] again\r\n");
}

TEST_F(LogTest, UnwritableFolderLosesTextsWithoutFailing)
{
    testsupport::WriteFileBytes(m_dir.File("Logs"), "a file, not a folder");
    testsupport::StderrCapture quiet(m_dir.File("stderr"));
    WriteLog(0, L"lost\r\n");
    FlushLog(m_noon);
    std::lock_guard<std::mutex> lock(g_csLog);
    EXPECT_TRUE(g_LogQueue.empty());
}

// A daily log that cannot be written is told once, on standard error and in
// the error log where that can be written, with the file and why; and once
// more when writing works again, with how many texts were lost meanwhile.
// A file where a folder should be stops root as it stops any user.
TEST_F(LogTest, AnUnwritableDailyLogIsToldOnceAndAgainWhenItWorks)
{
    const std::string exe = m_dir.File("exe");
    const std::string day = "/Logs/2026-03-04.log";
    const std::string kept = "（日志将丢失，打印照常进行）";
    const struct {
        const char* name;
        std::string blocked;  // a file in this place
        std::string reason;
        std::string errorLogFailure;
    } cases[] = {
        {"Logs is a file", exe + "/Logs", "Not a directory", ""},
        {"no folder for either log", exe, "无法创建文件夹 " + exe + "/Logs: Not a directory",
         "Velmorad: cannot write the error log " + exe + "/Log/error.log: Not a directory\n"},
    };
    g_strExeDir = Utf8ToWide(exe);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string failure = "错误: 无法写入日志文件 " + exe + day + ": " + c.reason + kept;
        std::filesystem::remove_all(exe);
        if (c.blocked != exe) {
            ASSERT_TRUE(std::filesystem::create_directory(exe));
        }
        ASSERT_TRUE(testsupport::WriteFileBytes(c.blocked, "a file, not a folder"));
        testsupport::StderrCapture capture(m_dir.File("stderr"));
        for (int i = 0; i < 3; ++i) {
            WriteLog(0, L"lost\r\n");
            FlushLog(m_noon);
        }
        std::string told = capture.Take();
        EXPECT_EQ(told, "Velmorad: " + failure + "\n" + c.errorLogFailure);

        std::filesystem::remove(c.blocked);
        std::filesystem::create_directories(exe);
        testsupport::StderrCapture again(m_dir.File("stderr"));
        WriteLog(0, L"kept\r\n");
        FlushLog(m_noon);
        WriteLog(0, L"kept too\r\n");
        FlushLog(m_noon);
        // An error log that missed the failure learns of it with the recovery.
        const std::string missed = c.errorLogFailure.empty() ? "" : "自12:05:09起无法写入: " + c.reason + "，";
        const std::string recovered = "日志文件恢复写入: " + exe + day + "（" + missed + "此前有3条日志未能写入）";
        EXPECT_EQ(again.Take(), "Velmorad: " + recovered + "\n");
        EXPECT_EQ(testsupport::ReadFileText(exe + day), "[12:05:09] kept\r\n[12:05:09] kept too\r\n");
        std::string logged = testsupport::ReadFileText(exe + "/Log/error.log");
        std::string expected = c.errorLogFailure.empty() ? failure + "\r\n" : "";
        expected += recovered + "\r\n";
        std::string lines;
        for (std::size_t at = 0; at < logged.size();) {
            const std::size_t end = logged.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            lines += logged.substr(at + 11, end + 1 - at - 11);
            at = end + 1;
        }
        EXPECT_EQ(lines, expected);
    }
}

// A flush that cannot be written whole (a full disk; here a file size limit,
// which root meets too) leaves the file as it was before it, so that no cut
// line runs into the next; so does the error log's line that says so, which
// standard error still shows. Once writing works, the error log learns what
// it missed.
TEST_F(LogTest, AFlushThatCannotBeWrittenWholeLeavesTheFileAsItWas)
{
    const std::string day = m_dir.File("Logs/2026-03-04.log");
    const std::string errors = m_dir.File("Log/error.log");
    const std::string dayBefore = "[12:05:08] before\r\n";
    const std::string errorsBefore = "[12:05:00] an earlier failure\r\n";
    ASSERT_TRUE(std::filesystem::create_directory(m_dir.File("Logs")));
    ASSERT_TRUE(std::filesystem::create_directory(m_dir.File("Log")));
    ASSERT_TRUE(testsupport::WriteFileBytes(day, dayBefore));
    ASSERT_TRUE(testsupport::WriteFileBytes(errors, errorsBefore));
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // A write past the limit fails with EFBIG instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        dup2(console[1], STDERR_FILENO);
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit tight {64, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &tight);
        WriteLog(0, L"接收到打印指令：41277 and more than the room that is left\r\n");
        FlushLog(m_noon);
        setrlimit(RLIMIT_FSIZE, &limit);
        WriteLog(0, L"after\r\n");
        FlushLog(m_noon + 1);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    close(console[1]);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(console[0], buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(n));
    close(console[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string reason = std::strerror(EFBIG);
    const std::string recovered =
        "日志文件恢复写入: " + day + "（自12:05:09起无法写入: " + reason + "，此前有1条日志未能写入）";
    EXPECT_EQ(testsupport::ReadFileText(day), dayBefore + "[12:05:10] after\r\n");
    const std::string logged = testsupport::ReadFileText(errors);
    ASSERT_GT(logged.size(), errorsBefore.size() + 11);
    EXPECT_EQ(logged.substr(0, errorsBefore.size()), errorsBefore);
    EXPECT_EQ(logged.substr(errorsBefore.size() + 11), recovered + "\r\n");
    EXPECT_EQ(shown, "Velmorad: 错误: 无法写入日志文件 " + day + ": " + reason + "（日志将丢失，打印照常进行）\n"
                     "Velmorad: cannot write the error log " + errors + ": " + reason + "\n"
                     "Velmorad: " + recovered + "\n");
}

TEST_F(LogTest, FormatConversions)
{
    struct Case {
        std::wstring got;
        std::wstring expected;
    };
    const std::wstring name = L"端口COM1";
    const Case cases[] = {
        {FormatLogText(100, L"%s=%d", name.c_str(), -12), L"端口COM1=-12"},
        {FormatLogText(100, L"%I64d|%I64d", 9007199254740993LL, -1LL), L"9007199254740993|-1"},
        {FormatLogText(100, L"[%02d:%5d:%-3d]", 7, 42, 1), L"[07:   42:1  ]"},
        {FormatLogText(100, L"%c%c 100%%", L'打', L'印'), L"打印 100%"},
        {FormatLogText(100, L"%u %x %X", 4000000000u, 255, 255), L"4000000000 ff FF"},
        {FormatLogText(100, L"%.3s", L"abcdef"), L"abc"},
        {FormatLogText(6, L"%s", L"abcdefgh"), L"abcde"},
        {FormatLogText(kLogFormatLimit, L"%s", std::wstring(5000, L'x').c_str()), std::wstring(1023, L'x')},
        {FormatLogText(100, L"trailing %"), L"trailing "},
        {FormatLogText(100, L"a%nb%-5nc"), L"abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST_F(LogTest, ErrorLogWritesAtOnceInItsOwnFolder)
{
    WriteErrorLog(L"错误: 获取本机机器码失败%d\r\n", -1);
    WriteErrorLog(L"OpenService failed (%d)\r\n", 1060);
    std::string text = testsupport::ReadFileText(m_dir.File("Log/error.log"));
    ASSERT_EQ(text.size(), 11 + std::string("错误: 获取本机机器码失败-1\r\n").size() + 11 +
                               std::string("OpenService failed (1060)\r\n").size());
    EXPECT_EQ(text.substr(11, text.find('\n') - 10), "错误: 获取本机机器码失败-1\r\n");
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text.substr(9, 2), "] ");
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("Logs")));
}

// Each entry is one line, whether its text ends a line or not, and is shown
// on standard error too; so is a failure to write the error log.
TEST_F(LogTest, ErrorLogEntriesAreLinesShownOnStandardError)
{
    testsupport::StderrCapture capture(m_dir.File("stderr"));
    WriteErrorLog(L"Couldn't open service manager");
    WriteErrorLog(L"Couldn't create service: %s", L"refused");
    WriteErrorLog(L"错误: 配置文件不存在: %s\r\n", L"/opt/velmora/Velmorad.ini");
    WriteErrorLog(L"%s", std::wstring(1000, L'x').c_str());  // cut, its line end kept
    g_strExeDir = Utf8ToWide(m_dir.File("stderr"));           // a file: no folder beside it
    WriteErrorLog(L"lost");
    g_strExeDir = Utf8ToWide(m_dir.Path());
    const std::string shown = capture.Take();

    const std::string texts[] = {"Couldn't open service manager", "Couldn't create service: refused",
                                 "错误: 配置文件不存在: /opt/velmora/Velmorad.ini", std::string(499, 'x')};
    std::string lines;
    std::string expectedShown;
    std::string text = testsupport::ReadFileText(m_dir.File("Log/error.log"));
    for (const std::string& t : texts) {
        const std::size_t end = text.find('\n');
        ASSERT_NE(end, std::string::npos) << text;
        EXPECT_EQ(text.substr(11, end + 1 - 11), t + "\r\n");
        text.erase(0, end + 1);
        expectedShown += "Velmorad: " + t + "\n";
    }
    EXPECT_EQ(text, "");
    expectedShown += "Velmorad: lost\nVelmorad: cannot write the error log " + m_dir.File("stderr") +
                     "/Log/error.log: Not a directory\n";
    EXPECT_EQ(shown, expectedShown);
}

TEST_F(LogTest, QueueIsBoundedAndCountsWhatItDrops)
{
    // By entries.
    for (std::size_t i = 0; i < kLogQueueMaxEntries + 3; ++i)
        WriteLogFormat(0, L"%d\n", static_cast<int>(i));
    {
        std::lock_guard<std::mutex> lock(g_csLog);
        EXPECT_EQ(g_LogQueue.size(), kLogQueueMaxEntries);
        EXPECT_EQ(g_nLogDropped, 3u);
    }
    FlushLog(m_noon);
    std::string text = DayLog("2026-03-04");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kLogQueueMaxEntries + 1));
    EXPECT_NE(text.find("[12:05:09] 9999\n[12:05:09] 日志队列已满，丢弃了3条日志\r\n"), std::string::npos);

    // By characters; one huge text is cut, not refused.
    std::filesystem::remove_all(m_dir.File("Logs"));
    const std::wstring big(kLogTextMaxChars * 2, L'z');
    std::size_t kept = 0;
    for (int i = 0; i < 200; ++i) {
        WriteLog(0, big);
        if ((kept + 1) * kLogTextMaxChars <= kLogQueueMaxChars)
            ++kept;
    }
    {
        std::lock_guard<std::mutex> lock(g_csLog);
        EXPECT_EQ(g_LogQueue.size(), kept);
        EXPECT_EQ(g_LogQueue.front().size(), kLogTextMaxChars);
        EXPECT_EQ(g_nLogDropped, 200 - kept);
    }
    FlushLog(m_noon);
    {
        std::lock_guard<std::mutex> lock(g_csLog);
        EXPECT_TRUE(g_LogQueue.empty());
        EXPECT_EQ(g_nLogDropped, 0u);
    }
    // Room again after the flush.
    WriteLog(0, big);
    std::lock_guard<std::mutex> lock(g_csLog);
    EXPECT_EQ(g_LogQueue.size(), 1u);
}

TEST_F(LogTest, ConcurrentLoggersAndFlushesLoseNothing)
{
    constexpr int kThreads = 4, kTexts = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kTexts; ++i)
                WriteLogFormat(0, L"t%d-%d\r\n", t, i);
        });
    std::thread flusher([this] {
        for (int i = 0; i < 50; ++i)
            FlushLog(m_noon);
    });
    for (std::thread& t : threads)
        t.join();
    flusher.join();
    FlushLog(m_noon);
    std::string text = DayLog("2026-03-04");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kThreads * kTexts);
    EXPECT_NE(text.find("] t3-499\r\n"), std::string::npos);
}

TEST_F(LogTest, LogsAreKeptFromOtherUsers)
{
    // With no umask of its own, the mode is the one the service asks for.
    const mode_t oldMask = umask(0);
    WriteLog(0, L"text\r\n");
    FlushLog(m_noon);
    WriteErrorLog(L"error");
    umask(oldMask);
    struct Case {
        const char* m_szPath;
        unsigned m_nMode;
    };
    const Case cases[] = {
        {"Logs", 0750},
        {"Logs/2026-03-04.log", 0640},
        {"Log", 0750},
        {"Log/error.log", 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szPath);
        struct stat st {};
        ASSERT_EQ(stat(m_dir.File(c.m_szPath).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.m_nMode);
    }
}

TEST(LogSafeText, ControlCharactersAreWrittenOut)
{
    struct Case {
        const wchar_t* m_szText;
        const wchar_t* m_szLogged;
    };
    const Case cases[] = {
        {L"plain 中文 text", L"plain 中文 text"},
        {L"{\"ret\":1}\r\n[12:00:00] forged", L"{\"ret\":1}\\u000D\\u000A[12:00:00] forged"},
        {L"tab\there", L"tab\\u0009here"},
        {L"esc\x1B[2J del\x7F c1\x85", L"esc\\u001B[2J del\\u007F c1\\u0085"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogSafeText(c.m_szText), c.m_szLogged);
    }
}

}  // namespace
