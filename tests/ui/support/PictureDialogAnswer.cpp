#include "PictureDialogAnswer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::test {

void AnswerFileDialog(QWidget* modal, const QString& fileName, int filterEntry) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
        ADD_FAILURE() << "expected a file dialog, got "
                      << (modal ? modal->metaObject()->className() : "nothing");
        if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
        return;
    }
    const QStringList filters = dialog->nameFilters();
    if (filterEntry >= 1 && filterEntry <= filters.size()) {
        dialog->selectNameFilter(filters.at(filterEntry - 1));
    } else {
        ADD_FAILURE() << "the dialog has no filter entry " << filterEntry;
    }
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
        ADD_FAILURE() << "the file dialog has no name field";
        dialog->reject();
        return;
    }
    // Into the file's folder first, then its name typed, as a user goes about it.
    const QFileInfo file(fileName);
    if (file.isAbsolute()) dialog->setDirectory(file.absolutePath());
    const QString typed = file.isAbsolute() ? file.fileName() : fileName;
    // The typed name is the choice. Typing into the focused name field drops what the file list
    // had selected, but on a busy machine the dialog may not be active yet, the field then has no
    // focus, and an old selection (the last file chosen, a folder) would win over the name: the
    // dialog would open that folder and stay, however often it is answered.
    for (const char* list : {"listView", "treeView"}) {
        auto* view = dialog->findChild<QAbstractItemView*>(QString::fromLatin1(list));
        if (view != nullptr && view->selectionModel() != nullptr)
            view->selectionModel()->clearSelection();
    }
    name->setFocus();
    // Typed over the name the dialog offers, as a user does. Emptying the field first would make
    // the dialog select its own folder, which a focused field undoes but an offscreen one keeps.
    name->selectAll();
    // Typed as one text: a key at a time would open the completer's popup over the dialog.
    QTest::sendKeyEvent(QTest::KeyAction::Click, name, Qt::Key_unknown, typed, Qt::NoModifier);
    if (name->text() != typed) name->setText(typed);

    QAbstractButton* accept = nullptr;
    if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
        accept =
            box->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                        : QDialogButtonBox::Save);
    }
    if (accept != nullptr && accept->isEnabled()) {
        accept->click();
    } else {
        ADD_FAILURE() << "the file dialog's accept button is not there or not enabled";
        dialog->reject();
    }
}

std::function<void(QWidget*)> ChooseFile(const QString& fileName, int filterEntry) {
    return
        [fileName, filterEntry](QWidget* modal) { AnswerFileDialog(modal, fileName, filterEntry); };
}

}  // namespace vesk::test
