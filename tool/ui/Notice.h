// The tool's two ways of telling the user something: a message box with an
// OK button, and a balloon tip on an edit field. Both go through one hook
// that tests set, so a test reads the text instead of waiting on a modal box.
#pragma once

#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

enum class NoticeKind { MessageBox, BalloonTip };

// Called on the user-interface thread with the kind, the widget the notice
// belongs to (may be null) and its text.
using NoticeHook = std::function<void(NoticeKind kind, QWidget* widget, const QString& text)>;

// Replaces the hook; an empty one restores the real boxes and tips.
void SetNoticeHook(NoticeHook hook);

void ShowMessageBox(QWidget* parent, const QString& text);
void ShowBalloonTip(QLineEdit* edit, const QString& text);
