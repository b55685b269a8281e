// The account test: verdicts from replies, and the service page's button
// against the reference cloud service.
#include "support/Loopback.h"
#include "support/RefCloud.h"
#include "support/TempDir.h"
#include "support/ui/QtTestApp.h"
#include "support/ui/SilentServer.h"
#include "tool/ConfigFile.h"
#include "tool/ui/BasePage.h"
#include "tool/ui/LoginTest.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::NoticeCatcher;

std::vector<char> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

TEST(LoginReplyText, VerdictFollowsStatusAndReply)
{
    const struct {
        int result;
        const char* reply;
        const wchar_t* text;
        bool passed;
    } cases[] = {
        {0, R"({"ret":0,"msg":"登录成功"})", L"测试通过", true},
        {0, R"({"ret":0})", L"测试通过", true},
        {0, R"({"ret":0.0})", L"测试未通过", false},  // a real number is not the integer 0
        {0, R"({"ret":1,"msg":"签名错误"})", L"签名错误", false},
        {0, R"({"ret":"0","msg":"文字"})", L"文字", false},
        {0, R"({"ret":"0"})", L"测试未通过", false},
        {0, R"({"ret":3,"msg":7})", L"测试未通过", false},
        {0, R"({"msg":"x"})", L"测试未通过", false},
        {0, R"(null)", L"测试未通过", false},
        {0, R"([0])", L"测试未通过", false},
        {0, R"({"ret":0)", L"测试未通过", false},
        {0, R"({"ret":0} trailing)", L"测试未通过", false},
        {0, "", L"测试未通过", false},
        {0, R"({"ret":4294967296,"msg":"m"})", L"m", false},
        {-507, R"({"ret":0})", L"服务器内部异常", false},
        {-506, "", L"网络异常！", false},
        {-502, "", L"网络异常！", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        bool passed = !c.passed;
        EXPECT_EQ(LoginReplyText(c.result, Bytes(c.reply), passed), c.text);
        EXPECT_EQ(passed, c.passed);
    }
    // A reply nested deeper than a parser should recurse is refused, not followed.
    bool passed = true;
    EXPECT_EQ(LoginReplyText(0, Bytes(std::string(100000, '[')), passed), L"测试未通过");
    EXPECT_FALSE(passed);
}

TEST(MakeLoginBody, ValuesGoInAsTypedAndOneSecondGivesOneNonce)
{
    const std::string body = MakeLoginBody("a&b=c", "k", 1700000000);
    ASSERT_EQ(body.rfind("appid=a&b=c&nonce=", 0), 0u) << body;
    const std::string nonce = body.substr(18, 10);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
              std::string::npos);
    EXPECT_EQ(body.substr(28, 22), "&timestamp=1700000000&");
    EXPECT_EQ(body, MakeLoginBody("a&b=c", "k", 1700000000));
    EXPECT_NE(body, MakeLoginBody("a&b=c", "k", 1700000001));
}

class AccountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_cloud = new testsupport::RefCloud(
            {"--account", "acme:secret", "--account", "a&b=c:key&=", "--account", "用户:密钥"});
    }
    static void TearDownTestSuite()
    {
        delete s_cloud;
        s_cloud = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_cloud->Started());
        SetLoginTestServer(L"127.0.0.1", s_cloud->HttpPort());
        m_page.OnInitDialog();
    }
    void TearDown() override { SetLoginTestServer(L"127.0.0.1", 19000); }

    // Clicks "验证" with these texts; the message box shown when the button
    // is back, its text after "i " for an information and "! " for a warning.
    std::vector<QString> Verify(const QString& appid, const QString& appkey)
    {
        m_page.m_editAccount->setText(appid);
        m_page.m_editPassword->setText(appkey);
        NoticeCatcher notices;
        QTest::mouseClick(m_page.m_btnVerify, Qt::LeftButton);
        EXPECT_FALSE(m_page.m_btnVerify->isEnabled());  // while the worker runs
        EXPECT_TRUE(testsupport::WaitUntil([&] { return m_page.m_btnVerify->isEnabled(); }));
        std::vector<QString> boxes;
        for (const auto& notice : notices.Notices())
            boxes.push_back((notice.kind == NoticeKind::Information ? "i " : "! ") + notice.text);
        return boxes;
    }

    // Whether the page shows that a test is running.
    bool Verifying() const
    {
        for (const QLabel* label : m_page.findChildren<QLabel*>())
            if (label->isVisible() && label->text() == QStringLiteral("正在测试..."))
                return true;
        return false;
    }

    static testsupport::RefCloud* s_cloud;
    testsupport::TempDir m_dir;
    CBasePage m_page{ConfigFilePathIn(m_dir.Path())};
};

testsupport::RefCloud* AccountTest::s_cloud = nullptr;

TEST_F(AccountTest, TheServersVerdictIsShown)
{
    const struct {
        const char* appid;
        const char* appkey;
        const char* shown;
    } cases[] = {
        {"acme", "secret", "i 测试通过"},
        {"a&b=c", "key&=", "i 测试通过"},
        {"用户", "密钥", "i 测试通过"},
        {"acme", "Secret", "! 签名错误"},
        {"nobody", "secret", "! 账号不存在"},
    };
    // The suite's other tests share the server.
    const size_t before = s_cloud->Events("account_test").size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appid);
        EXPECT_EQ(Verify(QString::fromUtf8(c.appid), QString::fromUtf8(c.appkey)),
                  std::vector<QString>{QString::fromUtf8(c.shown)});
    }
    // The form went out unescaped, as typed.
    std::vector<Json::Value> tests = s_cloud->Events("account_test");
    ASSERT_EQ(tests.size(), before + std::size(cases));
    tests.erase(tests.begin(), tests.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(tests[1]["body"].asString().rfind("appid=a&b=c&nonce=", 0), 0u);
    EXPECT_EQ(tests[2]["body"].asString().rfind("appid=用户&nonce=", 0), 0u);
    EXPECT_EQ(tests[0]["content_type"].asString(), "application/x-www-form-urlencoded");
}

TEST_F(AccountTest, AServerThatIsDownGivesANetworkFailureAndTheButtonBack)
{
    SetLoginTestServer(L"127.0.0.1", testsupport::ClosedLoopbackPort());
    EXPECT_EQ(Verify("acme", "secret"), std::vector<QString>{QStringLiteral("! 网络异常！")});
    EXPECT_TRUE(m_page.m_btnVerify->isEnabled());
}

TEST_F(AccountTest, ARunningTestIsShownAndASilentServerEndsItAsTimedOut)
{
    testsupport::SilentServer server;
    ASSERT_TRUE(server.Ok());
    SetLoginTestServer(L"127.0.0.1", server.Port(), 1);
    m_page.show();
    m_page.m_editAccount->setText("acme");
    m_page.m_editPassword->setText("secret");
    NoticeCatcher notices;
    QTest::mouseClick(m_page.m_btnVerify, Qt::LeftButton);
    // While the request is out, the page says so beside the button.
    EXPECT_FALSE(m_page.m_btnVerify->isEnabled());
    EXPECT_TRUE(Verifying());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return server.Requests() == 1; }));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m_page.m_btnVerify->isEnabled(); }));
    EXPECT_FALSE(Verifying());
    EXPECT_EQ(notices.Texts(NoticeKind::MessageBox), std::vector<QString>{QStringLiteral("服务器在 1 秒内没有应答，测试未完成。")});
}

TEST_F(AccountTest, EmptyFieldsAreToldOnTheFieldAndSendNothing)
{
    const std::size_t before = s_cloud->Events("account_test").size();
    const struct {
        const char* appid;
        const char* appkey;
        QLineEdit* CBasePage::*field;
        const char* tip;
    } cases[] = {
        {"", "secret", &CBasePage::m_editAccount, "登录账号不能为空！"},
        {"", "", &CBasePage::m_editAccount, "登录账号不能为空！"},
        {"acme", "", &CBasePage::m_editPassword, "登录密码不能为空！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        m_page.m_editAccount->setText(QString::fromUtf8(c.appid));
        m_page.m_editPassword->setText(QString::fromUtf8(c.appkey));
        NoticeCatcher notices;
        QTest::mouseClick(m_page.m_btnVerify, Qt::LeftButton);
        ASSERT_EQ(notices.Notices().size(), 1u);
        EXPECT_EQ(notices.Notices()[0].kind, NoticeKind::BalloonTip);
        EXPECT_EQ(notices.Notices()[0].text, QString::fromUtf8(c.tip));
        EXPECT_TRUE(m_page.m_btnVerify->isEnabled());
    }
    EXPECT_EQ(s_cloud->Events("account_test").size(), before);
}

TEST_F(AccountTest, OverlappingTestsFromTwoPagesEachSendTheirOwnForm)
{
    CBasePage other(ConfigFilePathIn(m_dir.Path()));
    m_page.m_editAccount->setText("acme");
    m_page.m_editPassword->setText("secret");
    other.m_editAccount->setText(QStringLiteral("用户"));
    other.m_editPassword->setText(QStringLiteral("密钥"));
    NoticeCatcher notices;
    m_page.OnVerify();
    other.OnVerify();
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return m_page.m_btnVerify->isEnabled() && other.m_btnVerify->isEnabled(); }));
    EXPECT_EQ(notices.Texts(NoticeKind::Information),
              (std::vector<QString>{QStringLiteral("测试通过"), QStringLiteral("测试通过")}));
}

TEST_F(AccountTest, AClosedPageStillGetsItsVerdictShown)
{
    auto* page = new CBasePage(ConfigFilePathIn(m_dir.Path()));
    page->m_editAccount->setText("acme");
    page->m_editPassword->setText("secret");
    NoticeCatcher notices;
    page->OnVerify();
    delete page;  // the dialog closed while the worker runs
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !notices.Notices().empty(); }));
    EXPECT_EQ(notices.Texts(NoticeKind::Information), std::vector<QString>{QStringLiteral("测试通过")});
}

}  // namespace
