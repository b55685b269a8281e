#include "service/Startup.h"

#include "service/Log.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>


namespace {

TEST(Startup, StopsWithOneErrorLineWhenTheConfigurationIsIncomplete)
{
    struct Case {
        const char* m_szIni;  // nullptr: no file
        const char* m_szError;
    };
    const Case cases[] = {
        {nullptr, "错误: 配置文件不存在\r\n"},
        // What the tool writes on its first start: ports, no [Server].
        {"[LPT1]\nEnable=1\nType=LPT\nName=Front\n", "错误: 本地服务名称不能为空\r\n"},
        {"[Server]\nServiceName=\nAccount=a\nPassword=p\n", "错误: 本地服务名称不能为空\r\n"},
        {"[Server]\nServiceName=Desk\nPassword=p\n", "错误: 登录账号不能为空\r\n"},
        {"[Server]\nServiceName=Desk\nAccount=a\nPassword=\"\"\n", "错误: 登录密码不能为空\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szIni ? c.m_szIni : "(no file)");
        testsupport::TempDir dir;
        if (c.m_szIni) {
            ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("Velmorad.ini"), c.m_szIni));
        }
        RunService(std::wstring(dir.Path().begin(), dir.Path().end()));
        EXPECT_FALSE(g_bRunning);
        const std::string log = testsupport::ReadFileText(dir.File("Log/error.log"));
        EXPECT_NE(log.find(c.m_szError), std::string::npos) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line only: " << log;
    }
}

TEST(Startup, ADirectoryIsNoConfigurationFile)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("Velmorad.ini").c_str(), 0755), 0);
    RunService(std::wstring(dir.Path().begin(), dir.Path().end()));
    EXPECT_NE(testsupport::ReadFileText(dir.File("Log/error.log")).find("错误: 配置文件不存在"), std::string::npos);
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
