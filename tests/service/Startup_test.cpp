#include "service/Startup.h"

#include "service/Log.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>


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

// Each start-up failure is one line that says what is wrong; "{ini}" stands
// for the configuration file's path.
TEST(Startup, StopsWithOneErrorLineThatSaysWhatIsWrong)
{
    struct Case {
        const char* m_szName;
        std::optional<std::string> m_ini;  // none: no file
        std::string m_strError;
    };
    const std::string saveAs = "，请存为UTF-8或带字节序标记的UTF-16LE";
    const Case cases[] = {
        {"no file", std::nullopt, "错误: 配置文件不存在: {ini}\r\n"},
        // What the tool writes on its first start: ports, no [Server].
        {"no [Server]", "[LPT1]\nEnable=1\nType=LPT\nName=Front\n", "错误: 本地服务名称不能为空\r\n"},
        {"empty name", "[Server]\nServiceName=\nAccount=a\nPassword=p\n", "错误: 本地服务名称不能为空\r\n"},
        {"no account", "[Server]\nServiceName=Desk\nPassword=p\n", "错误: 登录账号不能为空\r\n"},
        {"empty key", "[Server]\nServiceName=Desk\nAccount=a\nPassword=\"\"\n", "错误: 登录密码不能为空\r\n"},
        // Files that cannot be read are not taken for empty ones.
        {"over 4 MB", kComplete + std::string(4u << 20, ';'), "错误: 配置文件无法读取: {ini}: 文件超过4 MB\r\n"},
        {"UTF-16BE", Utf16(kComplete, true, true), "错误: 配置文件无法读取: {ini}: UTF-16大端序的文件不能读取" + saveAs + "\r\n"},
        {"UTF-16LE without BOM", Utf16(kComplete, false, false),
         "错误: 配置文件无法读取: {ini}: 没有字节序标记的UTF-16文件不能读取" + saveAs + "\r\n"},
        {"UTF-16BE without BOM", Utf16(kComplete, true, false),
         "错误: 配置文件无法读取: {ini}: 没有字节序标记的UTF-16文件不能读取" + saveAs + "\r\n"},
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
        if (const size_t at = expected.find("{ini}"); at != std::string::npos)
            expected.replace(at, 5, dir.File("Velmorad.ini"));
        const std::string log = testsupport::ReadFileText(dir.File("Log/error.log"));
        ASSERT_GT(log.size(), 11u) << log;
        EXPECT_EQ(log.substr(11), expected);
    }
}

TEST(Startup, ADirectoryIsNoConfigurationFile)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("Velmorad.ini").c_str(), 0755), 0);
    EXPECT_FALSE(RunService(std::wstring(dir.Path().begin(), dir.Path().end())));
    EXPECT_NE(testsupport::ReadFileText(dir.File("Log/error.log")).find("错误: 配置文件不存在: " + dir.File("Velmorad.ini") + " 是文件夹\r\n"),
              std::string::npos);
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
