#pragma once
// The program's dialogs are designed by their outer size, frame included. The frame is the
// platform's and is known only once a window has been shown, so the client size is corrected at
// a showing once the frame is known; after that a size the user gave the window is kept.

#include <QSize>
#include <optional>

class QWidget;

namespace vesk::ui {

class OuterGeometry {
public:
    explicit OuterGeometry(QSize outer) : outer_(outer) {}

    // Gives `window` the client size that leaves the outer size to its frame; call at creation
    // and from the window's show event.
    void Apply(QWidget& window);

private:
    QSize outer_;
    std::optional<QSize> frameUsed_;
};

}  // namespace vesk::ui
