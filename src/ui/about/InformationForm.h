#pragma once
// The three information dialogs differ only in their sizes and their text: a text box that wraps
// at its width and has no scroll bars, holding the explanation of the treatment. The user may edit
// it; the edit stays until the program ends and is never saved.

#include <QRect>
#include <span>
#include <string_view>

#include "ui/about/AboutDialog.h"

class QPlainTextEdit;

namespace vesk::ui {

class InformationForm : public AboutDialog {
    Q_OBJECT
public:
    QPlainTextEdit* Memo1 = nullptr;

protected:
    // `lines` in UTF-8, one entry per line of the text box.
    InformationForm(QWidget* parent, const QString& objectName, QSize outer, QRect memoPlace,
                    QRect okPlace, std::span<const std::string_view> lines);
};

}  // namespace vesk::ui
