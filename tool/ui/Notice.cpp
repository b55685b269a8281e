#include "tool/ui/Notice.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolTip>

namespace {

NoticeHook& Hook()
{
    static NoticeHook hook;
    return hook;
}

}  // namespace

void SetNoticeHook(NoticeHook hook)
{
    Hook() = std::move(hook);
}

void ShowMessageBox(QWidget* parent, const QString& text)
{
    if (Hook()) {
        Hook()(NoticeKind::MessageBox, parent, text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

void ShowBalloonTip(QLineEdit* edit, const QString& text)
{
    if (Hook()) {
        Hook()(NoticeKind::BalloonTip, edit, text);
        return;
    }
    edit->setFocus();
    QToolTip::showText(edit->mapToGlobal(QPoint(edit->width() / 4, edit->height())), text, edit);
}
