#include "ui/platform/DesignedGeometry.h"

#include <QFont>
#include <QWidget>

namespace vesk::ui {

void OuterGeometry::Apply(QWidget& window) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    if (frameUsed_ && *frameUsed_ == frame) return;
    frameUsed_ = frame;
    const QSize client = outer_ - frame;
    if (client.isValid()) window.resize(client);
}

void CondenseToFit(QWidget& control) {
    // Below about half width a text is no longer readable; it is then left as narrow as that.
    constexpr int kNarrowest = 50;
    constexpr int kStep = 4;
    QFont font = control.font();
    int stretch = font.stretch() > 0 ? font.stretch() : 100;
    while (control.sizeHint().width() > control.width() && stretch - kStep >= kNarrowest) {
        stretch -= kStep;
        font.setStretch(stretch);
        control.setFont(font);
    }
}

}  // namespace vesk::ui
