#include "about/InformationForm.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

namespace vesk::ui {

InformationForm::InformationForm(QWidget* parent, const QString& objectName, QSize outer,
                                 QRect memoPlace, QRect okPlace,
                                 std::span<const std::string_view> lines)
    : AboutDialog(parent, objectName, QStringLiteral(" Info"), outer, okPlace) {
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string_view line : lines) {
        text.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(memoPlace);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setPlainText(text.join(QLatin1Char('\n')));
    // The OK button is the first stop of the tab order, so Enter closes the dialog at once; the
    // text box takes the focus only when the user goes to it.
    setTabOrder(BitBtn1, Memo1);
    BitBtn1->setFocus();
}

}  // namespace vesk::ui
