#pragma once
// The program's dialogs are laid out by designed pixel sizes: the outer size of a window, frame
// included, and the sizes of its controls, made for a narrow 11-pixel font. Two helpers keep those
// sizes whatever the platform's frame and fonts are.

#include <QSize>
#include <optional>

class QWidget;

namespace vesk::ui {

// The frame is the platform's and is known only once a window has been shown, so the client size
// is corrected at a showing once the frame is known; after that a size the user gave the window is
// kept.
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

// Narrows the font of `control` (same height, condensed) until what it shows fits its designed
// width, so that a caption is never cut where the platform's font is wider than the design's.
// A control that fits already keeps its font.
void CondenseToFit(QWidget& control);

}  // namespace vesk::ui
