#pragma once
// The program's dialogs are laid out by designed pixel sizes: the outer size of a window, frame
// included, and the sizes of its controls, made for a narrow 11-pixel font. These helpers keep
// those sizes whatever the platform's frame and fonts are.

#include <QSize>
#include <optional>

class QDialog;
class QFont;
class QString;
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

// The set-up every designed dialog starts with: its object name and caption, no context-help
// button, the program's 11-pixel font, and the client size that `outer` asks for.
void SetUpDesignedDialog(QDialog& dialog, const QString& objectName, const QString& caption,
                         OuterGeometry& outer);

// Narrows `font` by one step (same height, condensed). False, leaving it as it is, once it is as
// narrow as a text stays readable.
[[nodiscard]] bool NarrowByOneStep(QFont& font);

// Narrows the font of `control` (same height, condensed) until what it shows fits its designed
// width, so that a caption is never cut where the platform's font is wider than the design's.
// A control that fits already keeps its font.
void CondenseToFit(QWidget& control);

}  // namespace vesk::ui
