#include "support/ui/QtTestApp.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        QApplication::setApplicationName(QStringLiteral("Velmora"));
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "velmora-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

// Registered before main runs, so that every test finds the application.
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

NoticeCatcher::NoticeCatcher()
{
    SetNoticeHook([this](NoticeKind kind, QWidget*, const QString& text) {
        m_notices.push_back({kind, text});
    });
}

NoticeCatcher::~NoticeCatcher()
{
    SetNoticeHook({});
}

std::vector<QString> NoticeCatcher::Texts(NoticeKind kind) const
{
    std::vector<QString> texts;
    for (const Notice& notice : m_notices)
        if (notice.kind == kind)
            texts.push_back(notice.text);
    return texts;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace testsupport
