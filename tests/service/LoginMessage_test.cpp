#include "service/LoginMessage.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>

namespace {

// Every text arrives as UTF-8, whatever bytes the configuration file held:
// a server reading the message strictly would refuse it otherwise.
TEST(LoginMessage, TextsGoOutAsUtf8)
{
    struct Case {
        const char* m_szGiven;
        const char* m_szSent;
    };
    const Case cases[] = {
        {"Front desk", "Front desk"},
        {"仓库 标签机", "仓库 标签机"},
        {"Caf\xe9", "Caf\xef\xbf\xbd"},           // Latin-1
        {"\xff\xfe 1", "\xef\xbf\xbd\xef\xbf\xbd 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szSent);
        const std::string text =
            BuildLoginMessage("0f3a2c1e-5b6d-4e7f-8091-a2b3c4d5e6f7", c.m_szGiven, c.m_szGiven, "ABC",
                              {{"LPT", "LPT1", c.m_szGiven}, {"USB", c.m_szGiven, "-"}});
        Json::CharReaderBuilder builder;
        builder["rejectDupKeys"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value login;
        std::string errors;
        ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &login, &errors)) << errors;
        EXPECT_EQ(login["type"], 200);
        EXPECT_EQ(login["name"], c.m_szSent);
        EXPECT_EQ(login["account"], c.m_szSent);
        EXPECT_EQ(login["password"], "ABC");
        ASSERT_EQ(login["printers"].size(), 2u);
        EXPECT_EQ(login["printers"][0]["desc"], c.m_szSent);
        EXPECT_EQ(login["printers"][1]["name"], c.m_szSent);
        EXPECT_EQ(login["printers"][1]["type"], "USB");
    }
}

}  // namespace
