#include "ui/platform/MessageBox.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>
#include <QStringList>

#include "core/common/Texts.h"

namespace vesk::ui {

namespace {

// A line that opens with a word of letters is a sentence: its first letter becomes a capital. A
// line that opens with anything else, a path for instance, is left as it is.
QString CapitaliseLine(QString line) {
    qsizetype end = 0;
    while (end < line.size() && line.at(end).isLetter()) ++end;
    const bool word = end > 0 && (end == line.size() || line.at(end) == QLatin1Char(' '));
    if (word && line.at(0).isLower()) line[0] = line.at(0).toUpper();
    return line;
}

}  // namespace

QString AsSentences(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = CapitaliseLine(line);
    return lines.join(QLatin1Char('\n'));
}

void ShowMessage(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    // Some styles give the standard buttons a picture; the program's buttons show their text only.
    for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
    box.exec();
}

void ShowCaution(const QString& text) {
    ShowMessage(QString::fromUtf8(texts::kCautionTitle.data(),
                                  static_cast<qsizetype>(texts::kCautionTitle.size())),
                AsSentences(text));
}

}  // namespace vesk::ui
