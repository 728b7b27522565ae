#include "ui/about/InformationForm.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <algorithm>

#include "ui/platform/DesignedGeometry.h"

namespace vesk::ui {

namespace {

// Each entry of a text is a line of its own, laid out for a narrow font. Where the platform's
// font is wider, the font is condensed (same height) until the widest line fits the box, so the
// text wraps only where it would have and is seen whole without scroll bars.
void FitLines(QPlainTextEdit& memo, const QStringList& lines) {
    constexpr int kCursorRoom = 2;
    const int margins = 2 * memo.frameWidth() +
                        2 * static_cast<int>(memo.document()->documentMargin() + 0.5) + kCursorRoom;
    const int room = memo.width() - margins;
    QFont font = memo.font();
    auto widest = [&lines](const QFont& candidate) {
        const QFontMetrics metrics(candidate);
        int width = 0;
        for (const QString& line : lines) {
            // Blanks at a line end never make it wrap.
            qsizetype end = line.size();
            while (end > 0 && line.at(end - 1) == QLatin1Char(' ')) --end;
            width = std::max(width, metrics.horizontalAdvance(line.left(end)));
        }
        return width;
    };
    while (widest(font) > room) {
        if (!NarrowByOneStep(font)) break;
    }
    memo.setFont(font);
}

}  // namespace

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
    FitLines(*Memo1, text);
    Memo1->setPlainText(text.join(QLatin1Char('\n')));
    // The OK button is the first stop of the tab order, so Enter closes the dialog at once; the
    // text box takes the focus only when the user goes to it.
    setTabOrder(BitBtn1, Memo1);
    BitBtn1->setFocus();
}

}  // namespace vesk::ui
