// Helpers for the tests of the tool's windows. Every such test program gets
// one QApplication on the offscreen platform for its whole run.
#pragma once

#include "tool/ui/Notice.h"

#include <QString>

#include <functional>
#include <ostream>
#include <vector>

// Texts in failure messages as text, not as bytes.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace testsupport {

// Records the message boxes and balloon tips shown while it lives, instead
// of showing them.
class NoticeCatcher {
public:
    struct Notice {
        NoticeKind kind;
        QString text;
    };

    NoticeCatcher();
    ~NoticeCatcher();
    NoticeCatcher(const NoticeCatcher&) = delete;
    NoticeCatcher& operator=(const NoticeCatcher&) = delete;

    const std::vector<Notice>& Notices() const { return m_notices; }
    // The texts of one kind, in order.
    std::vector<QString> Texts(NoticeKind kind) const;
    void Clear() { m_notices.clear(); }

private:
    std::vector<Notice> m_notices;
};

// Processes events until the condition holds or the time is up; whether it holds.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

}  // namespace testsupport
