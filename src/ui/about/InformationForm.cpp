#include "ui/about/InformationForm.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "ui/platform/DesignedGeometry.h"

namespace vesk::ui {

namespace {

// The width of the widest line in `font`; blanks at a line end never make it wrap.
int WidestLine(const QFont& font, const QStringList& lines) {
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : lines) {
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1) == QLatin1Char(' ')) --end;
        widest = std::max(widest, metrics.horizontalAdvance(line.left(end)));
    }
    return widest;
}

// The height of the lines, one row each: the font's ascent, descent and any leading it asks for,
// rounded up to whole pixels as the box lays its rows out.
int RowsHeight(const QFont& font, const QStringList& lines) {
    const QFontMetricsF metrics(font);
    const qreal row = metrics.ascent() + metrics.descent() + std::max<qreal>(0, metrics.leading());
    return static_cast<int>(std::ceil(row)) * static_cast<int>(lines.size());
}

// `font` condensed (same height) until the widest line is no wider than `room`.
QFont Condensed(QFont font, const QStringList& lines, int room) {
    font.setStretch(100);
    while (WidestLine(font, lines) > room) {
        if (!NarrowByOneStep(font)) break;
    }
    return font;
}

// Each entry of a text is a line of its own, laid out for a narrow 11-pixel font, and the box has
// no scroll bars, so every line must be seen whole. Where the platform's font is wider, the font is
// condensed (same height) until the widest line fits the box, so the text wraps only where it
// would have. Where its rows are taller, so that the lines do not all fit the box's height, the
// margin inside the box is narrowed first, then the font is made a pixel smaller at a time.
void FitLines(QPlainTextEdit& memo, const QStringList& lines) {
    constexpr int kSmallestPixels = 9;
    constexpr int kSmallestMargin = 2;
    constexpr int kCursorRoom = 2;
    // The box counts its last row as seen only with a pixel to spare below it.
    constexpr int kRowRoom = 1;
    QTextDocument& document = *memo.document();
    const int designMargin = static_cast<int>(std::lround(document.documentMargin()));
    QFont font = memo.font();
    int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    for (;; --pixels) {
        font.setPixelSize(pixels);
        for (int margin = designMargin; margin >= std::min(designMargin, kSmallestMargin);
             --margin) {
            const int inside = 2 * memo.frameWidth() + 2 * margin;
            const QFont fitted = Condensed(font, lines, memo.width() - inside - kCursorRoom);
            const bool fits = RowsHeight(fitted, lines) <= memo.height() - inside - kRowRoom;
            const bool lastTry = pixels <= kSmallestPixels && margin <= kSmallestMargin;
            if (fits || lastTry) {
                document.setDocumentMargin(margin);
                memo.setFont(fitted);
                return;
            }
        }
    }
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
