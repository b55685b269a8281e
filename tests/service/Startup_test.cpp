#include "service/Startup.h"

#include "service/Log.h"
#include "service/PrintParams.h"

#include "platform/IniFile.h"
#include "support/ChildCost.h"
#include "support/Fixtures.h"
#include "support/StderrCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>


namespace {

// Text of an INI file in UTF-16 of either byte order, with or without its
// byte order mark.
std::string Utf16(const std::string& ascii, bool bigEndian, bool bom)
{
    std::string bytes = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) {
        bytes += bigEndian ? '\0' : c;
        bytes += bigEndian ? c : '\0';
    }
    return bytes;
}

const char kComplete[] = "[Server]\r\nServiceName=Desk\r\nAccount=a\r\nPassword=p\r\n";
const char kNulInName[] = "[Server]\r\nServiceName=De\0sk\r\nAccount=a\r\nPassword=p\r\n";

// The error log's lines without their time stamps.
std::string LoggedLines(const std::string& path)
{
    std::istringstream log(testsupport::ReadFileText(path));
    std::string lines, line;
    while (std::getline(log, line))
        lines += (line.size() > 11 ? line.substr(11) : line) + "\n";
    return lines;
}

// Each start-up failure is one line that says what is wrong; "{ini}" stands
// for the configuration file's path.
TEST(Startup, StopsWithOneErrorLineThatSaysWhatIsWrong)
{
    struct Case {
        const char* m_szName;
        std::optional<std::string> m_ini;  // none: no file
        std::string m_strError;
    };
    const std::string saveAs = "，请将文件另存为UTF-8编码";
    std::string crOnly = kComplete;
    for (std::size_t at = crOnly.find("\r\n"); at != std::string::npos; at = crOnly.find("\r\n", at))
        crOnly.erase(at + 1, 1);
    const Case cases[] = {
        {"no file", std::nullopt, "错误: 配置文件不存在: {ini}\r\n"},
        // What the tool writes on its first start: ports, no [Server].
        {"no [Server]", "[LPT1]\nEnable=1\nType=LPT\nName=Front\n",
         "错误: 本地服务名称不能为空: 配置文件 {ini} 中没有 [Server] 节（须在其中设置 ServiceName）\r\n"},
        {"empty name", "[Server]\nServiceName=\nAccount=a\nPassword=p\n",
         "错误: 本地服务名称不能为空: 配置文件 {ini} 的 [Server] 节中 ServiceName 为空\r\n"},
        {"no account", "[Server]\nServiceName=Desk\nPassword=p\n",
         "错误: 登录账号不能为空: 配置文件 {ini} 的 [Server] 节中没有 Account\r\n"},
        {"empty key", "[Server]\nServiceName=Desk\nAccount=a\nPassword=\"\"\n",
         "错误: 登录密码不能为空: 配置文件 {ini} 的 [Server] 节中 Password 为空\r\n"},
        {"key in another section", "[Server]\nServiceName=Desk\nAccount=a\n[LPT1]\nPassword=p\n",
         "错误: 登录密码不能为空: 配置文件 {ini} 的 [Server] 节中没有 Password\r\n"},
        // Files that cannot be read are not taken for empty ones.
        {"over 4 MB", kComplete + std::string(4u << 20, ';'), "错误: 配置文件无法读取: {ini}: 文件超过4 MB\r\n"},
        {"UTF-16BE", Utf16(kComplete, true, true), "错误: 配置文件无法读取: {ini}: 文件是UTF-16BE编码，不能读取" + saveAs + "\r\n"},
        {"UTF-16LE without BOM", Utf16(kComplete, false, false),
         "错误: 配置文件无法读取: {ini}: 文件是没有BOM的UTF-16编码，不能读取" + saveAs + "\r\n"},
        {"UTF-16BE without BOM", Utf16(kComplete, true, false),
         "错误: 配置文件无法读取: {ini}: 文件是没有BOM的UTF-16编码，不能读取" + saveAs + "\r\n"},
        // As a Chinese editor saves it ("ANSI"): the name would reach the cloud garbled.
        {"GBK", "[Server]\r\nServiceName=\xC7\xB0\xCC\xA8\xB4\xF2\xD3\xA1\r\nAccount=a\r\nPassword=p\r\n",
         "错误: 配置文件无法读取: {ini}: 第2行不是UTF-8文字，可能是GBK等编码" + saveAs + "\r\n"},
        {"unpaired surrogate in UTF-16LE", Utf16(kComplete, false, true) + std::string("\x00\xDC", 2),
         "错误: 配置文件无法读取: {ini}: 文件开头标明是UTF-16LE编码，第5行却不是UTF-16LE文字" + saveAs + "\r\n"},
        // Files that would read as something else say what they are.
        {"CR line ends", crOnly,
         "错误: 配置文件无法读取: {ini}: 第1行有单独的CR字符：只用CR作行尾会把多行读成一行，"
         "请将文件另存为CRLF或LF行尾\r\n"},
        {"NUL in UTF-16LE", Utf16(std::string(kNulInName, sizeof kNulInName - 1), false, true),
         "错误: 配置文件无法读取: {ini}: 第2行含有NUL字符，不是文本\r\n"},
        {"UTF-32LE", std::string("\xFF\xFE\0\0", 4) + Utf16(kComplete, false, false),
         "错误: 配置文件无法读取: {ini}: 文件是UTF-32编码，不能读取" + saveAs + "\r\n"},
        {"second [Server]", "[Server]\nServiceName=Desk\nPassword=p\n[LPT1]\nEnable=0\n[server]\nAccount=a\n",
         "警告: 配置文件 {ini} 中有2个 [Server] 节（第1、6行），只读第一个\r\n"
         "错误: 登录账号不能为空: 配置文件 {ini} 的 [Server] 节中没有 Account（第6行的 [Server] 节是重复的，不读）\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        testsupport::TempDir dir;
        if (c.m_ini) {
            ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("Velmorad.ini"), *c.m_ini));
        }
        EXPECT_FALSE(RunService(std::wstring(dir.Path().begin(), dir.Path().end())));
        EXPECT_FALSE(g_bRunning);
        std::string expected = c.m_strError;
        for (size_t at = expected.find("{ini}"); at != std::string::npos; at = expected.find("{ini}"))
            expected.replace(at, 5, dir.File("Velmorad.ini"));
        EXPECT_EQ(LoggedLines(dir.File("Log/error.log")), expected);
    }
}

// What is not a regular file is refused at once with its kind: a FIFO would
// hold start-up for good, waiting for a writer.
TEST(Startup, WhatIsNotAFileIsRefusedAtOnceWithItsKind)
{
    const struct {
        const char* m_szName;
        int (*m_pfnMake)(const char* path);
        const char* m_szError;
    } cases[] = {
        {"folder", [](const char* path) { return ::mkdir(path, 0755); }, "错误: 配置文件不存在: {ini} 是文件夹\r\n"},
        {"FIFO", [](const char* path) { return ::mkfifo(path, 0600); },
         "错误: 配置文件无法读取: {ini}: 不是普通文件，而是命名管道（FIFO）\r\n"},
        {"link to nothing", [](const char* path) { return ::symlink((std::string(path) + "-gone").c_str(), path); },
         "错误: 配置文件不存在: {ini}: 它是指向 {ini}-gone 的符号链接，而链接的目标不存在\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szName);
        testsupport::TempDir dir;
        ASSERT_EQ(c.m_pfnMake(dir.File("Velmorad.ini").c_str()), 0);
        EXPECT_FALSE(RunService(std::wstring(dir.Path().begin(), dir.Path().end())));
        std::string expected = c.m_szError;
        for (size_t at = expected.find("{ini}"); at != std::string::npos; at = expected.find("{ini}"))
            expected.replace(at, 5, dir.File("Velmorad.ini"));
        EXPECT_EQ(LoggedLines(dir.File("Log/error.log")), expected);
    }
}

// The ports of a table with the integers start-up read for them.
std::string PortsRead(const CPrintParamsMap& table)
{
    std::string text;
    for (const auto& [name, port] : table.m_map) {
        text += name;
        if (const auto* com = dynamic_cast<const CParamCOM*>(port.get()))
            text += " " + std::to_string(com->m_nRate) + "," + std::to_string(com->m_byByteSize) + "," +
                    std::to_string(com->m_byParity) + "," + std::to_string(com->m_byStopBits);
        if (const auto* printer = dynamic_cast<const CParamPrinter*>(port.get()))
            text += " " + std::to_string(printer->m_nLangSet) + "," + std::to_string(printer->m_nAutoAdaptive) +
                    "," + std::to_string(printer->m_nSingleColor);
        text += ";";
    }
    return text;
}

// Settings that are not whole numbers in their range are read as they always
// were, and start-up says so once each: the key, its section, the value and
// what is used. Keys the service does not read are not looked at.
TEST(Startup, SettingsThatAreNotWholeNumbersAreReadAsBeforeAndTold)
{
    const std::string server = "[Server]\nServiceName=Desk\nAccount=a\nPassword=p\n";
    const std::string rates = "不是1200、2400、4800、9600、14400、19200、38400之一";
    const struct {
        const char* m_szName;
        std::string m_strIni;
        std::vector<std::string> m_told;  // after "警告: 配置文件 {ini} 的 "
        int m_nLogLevel;
        int m_nInterval;
        std::string m_strPorts;
    } cases[] = {
        {"whole numbers", server + "LogLevel=-1\nInterval= +20 \n[COM1]\nEnable=1\nType=COM\nRate=19200\nByteSize=7\n"
                                   "Parity=2\nStopBits=\"2\"\n[Shelf]\nEnable=1\nType=LOCAL\nLangSet=1\n",
         {}, -1, 20, "COM1 19200,7,2,2;Shelf 1,0,0;"},
        {"letters", server + "LogLevel=abc\n", {"[Server] 节中 LogLevel=abc 不是整数，按 0 使用"}, 0, 10, ""},
        {"past int", server + "LogLevel=99999999999\n", {"[Server] 节中 LogLevel=99999999999 不是整数，按 2147483647 使用"},
         2147483647, 10, ""},
        {"exponent", server + "Interval=9e9\n", {"[Server] 节中 Interval=9e9 不是0到10000的整数，按 9 使用"}, 5, 9, ""},
        {"negative", server + "Interval=-5\n", {"[Server] 节中 Interval=-5 不是0到10000的整数，按 0 使用"}, 5, -5, ""},
        {"too long", server + "Interval=20000\n", {"[Server] 节中 Interval=20000 不是0到10000的整数，按 10000 使用"}, 5,
         20000, ""},
        {"ports", server + "[COM1]\nEnable=1\nType=COM\nRate=96OO\nByteSize=9\n[Shelf]\nEnable=yes\nType=LOCAL\n"
                           "[Desk]\nEnable=1\nType=LOCAL\nLangSet=on\nSingleColor=2\n",
         {"[COM1] 节中 Rate=96OO " + rates + "，按 96 使用", "[COM1] 节中 ByteSize=9 不是5到8的整数，按 9 使用",
          "[Shelf] 节中 Enable=yes 不是0到1的整数，按 0 使用，不启用", "[Desk] 节中 LangSet=on 不是0到1的整数，按 0 使用",
          "[Desk] 节中 SingleColor=2 不是0到1的整数，按 2 使用"},
         5, 10, "COM1 96,9,0,0;Desk 0,0,2;"},
        {"not read", server + "[LPT1]\nEnable=1\nType=LPT\nRate=x\nLangSet=y\n[COM2]\nEnable=0\nType=COM\nRate=z\n",
         {}, 5, 10, "LPT1;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szName);
        testsupport::TempDir dir;
        g_strExeDir = std::wstring(dir.Path().begin(), dir.Path().end());
        const std::string ini = dir.File("Velmorad.ini");
        ASSERT_TRUE(testsupport::WriteFileBytes(ini, c.m_strIni));
        platform::IniDocument config;
        ServerSettings settings;
        CPrintParamsMap table;
        testsupport::StderrCapture console(dir.File("console"));
        ASSERT_TRUE(ReadConfiguration(std::wstring(ini.begin(), ini.end()), config, settings));
        BuildPrinterTable(config, table);
        const std::string shown = console.Take();
        EXPECT_EQ(settings.m_nLogLevel, c.m_nLogLevel);
        EXPECT_EQ(settings.m_nInterval, c.m_nInterval);
        EXPECT_EQ(PortsRead(table), c.m_strPorts);
        std::string expectedLog, expectedShown;
        for (const std::string& told : c.m_told) {
            expectedLog += "警告: 配置文件 " + ini + " 的 " + told + "\r\n";
            expectedShown += "Velmorad: 警告: 配置文件 " + ini + " 的 " + told + "\n";
        }
        EXPECT_EQ(LoggedLines(dir.File("Log/error.log")), expectedLog);
        EXPECT_EQ(shown, expectedShown);
    }
    g_strExeDir.clear();
}

// A file of as many sections as the size limit holds reads in about the time
// its bytes take: finding where each name stands must not walk every header
// again (that took an hour for 4 MB). The bound leaves room for a slow
// sanitized build many times over.
TEST(Startup, AFileOfManySectionsIsReadInTimeFollowingItsSize)
{
    testsupport::TempDir dir;
    g_strExeDir = std::wstring(dir.Path().begin(), dir.Path().end());
    const std::string ini = dir.File("Velmorad.ini");
    std::string text = "[Server]\nServiceName=Desk\nAccount=a\nPassword=p\n[LPT1]\nEnable=1\nType=LPT\n";
    std::size_t lines = 7;
    for (int i = 0; text.size() + 32 < platform::kIniMaxFileSize; ++i, ++lines)
        text += "[s" + std::to_string(i) + "]\n";
    text += "[lpt1]\nEnable=0\n";
    const std::size_t second = lines + 1;
    ASSERT_TRUE(testsupport::WriteFileBytes(ini, text));

    const testsupport::ChildCost cost = testsupport::RunInChild(
        [&] {
            platform::IniDocument config;
            ServerSettings settings;
            CPrintParamsMap table;
            testsupport::StderrCapture console(dir.File("console"));
            return ReadConfiguration(std::wstring(ini.begin(), ini.end()), config, settings)
                   && BuildPrinterTable(config, table).size() == 1;
        },
        20);
    EXPECT_TRUE(cost.finished) << (cost.outOfTime ? "out of time" : "");
    EXPECT_EQ(LoggedLines(dir.File("Log/error.log")),
              "警告: 配置文件 " + ini + " 中有2个 [LPT1] 节（第5、" + std::to_string(second) + "行），只读第一个\r\n");
    g_strExeDir.clear();
}

TEST(Startup, FontLoadsAgainFromTheSameBytes)
{
    ASSERT_TRUE(LoadFontResource());
    const unsigned char* first = g_FontData.data();
    ASSERT_TRUE(LoadFontResource());
    EXPECT_EQ(g_FontData.data(), first);
    EXPECT_FALSE(g_FontData.empty());
}

}  // namespace
