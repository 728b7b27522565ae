#pragma once
// Fixtures of the statistics and About window tests: images put into an image state as the open
// command leaves them, a scratch folder, message boxes recorded, a user's click on a radio
// button, and a look at the pixels a widget paints.

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/images/ImageState.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

class QMessageBox;
class QRadioButton;
class QWidget;

namespace vesk::test {

// A scratch folder that gives its files' names as a file dialog takes them.
class ScratchFolder : public TempFolder {
public:
    [[nodiscard]] QString name(const std::string& file) const;
};

// Pixel (column, line) of an image.
using PixelRule = std::function<std::uint8_t(std::int32_t column, std::int32_t line)>;

// What a successful open leaves: the image, a zero-filled result of its size, the counts.
void PutOpenedImage(ImageState& state, std::int32_t columns, std::int32_t lines,
                    const PixelRule& pixel);
// A treatment result in place of the zero-filled one.
void PutResult(ImageState& state, const PixelRule& pixel);

// The close box: the window is asked to close, as the platform asks it.
void PressCloseBox(QWidget* window);

// What a message box showed.
struct SeenMessage {
    bool shown = false;
    QString title;
    QString text;
    bool noIcon = false;
    bool okOnly = false;
    bool parentless = false;
};
// Records the message box (it must be one) into `seen` and presses its OK.
[[nodiscard]] std::function<void(QWidget*)> RecordMessage(SeenMessage& seen);

// The widget as it paints itself, one image pixel per widget pixel.
[[nodiscard]] QImage Rendered(QWidget& widget);

}  // namespace vesk::test
