/*
 * Shrinks the outer size by the window's measured frame and resizes once per change of frame,
 * skipping negative results.
 */
#include "about/OuterGeometry.h"

#include <QWidget>

namespace vesk::ui {

void OuterGeometry::Apply(QWidget& window) {
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    if (frameUsed_ && *frameUsed_ == frame) return;
    frameUsed_ = frame;
    const QSize client = outer_ - frame;
    if (client.isValid()) window.resize(client);
}

}  // namespace vesk::ui
