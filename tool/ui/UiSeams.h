// Questions and modal dialogs of the tool's pages go through these calls, so
// that tests can answer them without a blocking modal loop. Messages with an
// OK button go through Notice.h.
#pragma once

#include <functional>

#include <QString>

class QDialog;
class QWidget;

namespace toolui {

// A question with Yes and No buttons; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text);
// Runs the dialog modally; returns QDialog::Accepted or QDialog::Rejected.
int RunDialog(QDialog& dialog);

// Replacements for tests; an empty function restores the real box or loop.
using QuestionHook = std::function<bool(const QString& text)>;
using DialogHook = std::function<int(QDialog& dialog)>;
void SetQuestionHook(QuestionHook hook);
void SetDialogHook(DialogHook hook);

}  // namespace toolui
