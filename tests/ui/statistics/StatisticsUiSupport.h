#pragma once
// Fixtures of the statistics and About window tests: images put into an image state as the open
// command leaves them, a temporary folder, message boxes recorded, a user's click on a radio
// button, and a look at the pixels a widget paints.

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/ImageState.h"

class QMessageBox;
class QRadioButton;
class QWidget;

namespace vesk::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] QString name(const std::string& file) const;

private:
    std::filesystem::path path_;
};

// Pixel (column, line) of an image.
using PixelRule = std::function<std::uint8_t(std::int32_t column, std::int32_t line)>;

// What a successful open leaves: the image, a zero-filled result of its size, the counts.
void PutOpenedImage(ImageState& state, std::int32_t columns, std::int32_t lines,
                    const PixelRule& pixel);
// A treatment result in place of the zero-filled one.
void PutResult(ImageState& state, const PixelRule& pixel);

[[nodiscard]] std::string FileText(const std::filesystem::path& path);

// A user's click on a radio button, on its indicator.
void ClickRadio(QRadioButton* button);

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
