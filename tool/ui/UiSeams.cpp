#include "tool/ui/UiSeams.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>

#include <utility>

namespace toolui {

namespace {

QuestionHook& Questions() {
    static QuestionHook hook;
    return hook;
}

DialogHook& Dialogs() {
    static DialogHook hook;
    return hook;
}

}  // namespace

bool AskYesNo(QWidget* parent, const QString& text) {
    if (Questions()) return Questions()(text);
    return QMessageBox::question(parent, QCoreApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

int RunDialog(QDialog& dialog) {
    if (Dialogs()) return Dialogs()(dialog);
    return dialog.exec();
}

void SetQuestionHook(QuestionHook hook) { Questions() = std::move(hook); }
void SetDialogHook(DialogHook hook) { Dialogs() = std::move(hook); }

}  // namespace toolui
