/*
 * Works out a window's client size from its designed outer size and measured frame, and narrows a
 * control's font stepwise until its size hint fits.
 */
#include "ui/platform/DesignedGeometry.h"

#include <QDialog>
#include <QFont>
#include <QString>
#include <QWidget>

namespace vesk::ui {

void OuterGeometry::Apply(QWidget& window) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    if (frameUsed_ && *frameUsed_ == frame) return;
    frameUsed_ = frame;
    // An outer 300x200 less a 16x39 frame leaves 284x161; a negative side skips the resize.
    const QSize client = outer_ - frame;
    if (client.isValid()) window.resize(client);
}

void SetUpDesignedDialog(QDialog& dialog, const QString& objectName, const QString& caption,
                         OuterGeometry& outer) {
    constexpr int kFontPixels = 11;
    dialog.setObjectName(objectName);
    dialog.setWindowTitle(caption);
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont face = dialog.font();
    face.setPixelSize(kFontPixels);
    dialog.setFont(face);
    outer.Apply(dialog);
}

bool NarrowByOneStep(QFont& font) {
    // Below about half width a text is no longer readable; it is then left as narrow as that.
    constexpr int kNarrowest = 50;
    constexpr int kStep = 4;
    // An unset stretch is 0 and counts as 100; steps from there stop at 52, since 48 is under the
    // limit.
    const int stretch = font.stretch() > 0 ? font.stretch() : 100;
    if (stretch - kStep < kNarrowest) return false;
    font.setStretch(stretch - kStep);
    return true;
}

void CondenseToFit(QWidget& control) {
    QFont font = control.font();
    // The control must already have its designed width; each new font changes the hint tested
    // next.
    while (control.sizeHint().width() > control.width() && NarrowByOneStep(font)) {
        control.setFont(font);
    }
}

}  // namespace vesk::ui
