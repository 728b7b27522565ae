#pragma once
// Answers the program's file dialogs in window tests: picks a filter entry, types a file name and
// presses the dialog's accept button, as a user would.

#include <QString>
#include <QWidget>
#include <functional>

namespace vesk::test {

// Acts on `modal`, which must be a QFileDialog: filter entry `filterEntry` (counted from 1), then
// `fileName` typed into the name field, then the Open/Save button.
void AnswerFileDialog(QWidget* modal, const QString& fileName, int filterEntry);

// The same, as an action for ModalAnswer / ModalSequence.
[[nodiscard]] std::function<void(QWidget*)> ChooseFile(const QString& fileName, int filterEntry);

}  // namespace vesk::test
