#pragma once
// Shared pieces of the frame's window tests: image files written byte by byte, a host for the two
// image windows, and a recorder of the modal windows a command shows; with the scratch folders
// and whole-file reads and writes every test area shares.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModalHelper.h"
#include "core/images/Image.h"
#include "core/images/ImageState.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"
#include "ui/commands/OpenCommand.h"
#include "ui/dialogs/ImageSize.h"
#include "ui/platform/PictureFileDialog.h"
#include "ui/views/ImageWindow.h"
#include "ui/views/ResultImage.h"

namespace vesk::test {

[[nodiscard]] QString Q(const std::filesystem::path& path);

// The pixel pattern every test image uses, so any pixel can be checked from its position.
[[nodiscard]] std::uint8_t PatternPixel(std::int32_t column, std::int32_t line);

// Raw bytes of a lines x columns image in the pattern, top line first.
[[nodiscard]] std::string RawPattern(std::int32_t lines, std::int32_t columns);
// A raw file in the pattern, and (when descriptor is not empty) its descriptor text beside it.
void WriteRawImage(const std::filesystem::path& raw, std::int32_t lines, std::int32_t columns,
                   const std::string& descriptor);
// An 8-bit bitmap file in the pattern (grey palette), bottom line first, rows padded.
void WriteGreyBitmap(const std::filesystem::path& path, std::int32_t columns, std::int32_t lines);
// A 24-bit bitmap file of one colour.
void WriteColourBitmap(const std::filesystem::path& path, std::int32_t columns, std::int32_t lines);

// An IMAGE in the pattern (its construction records the counts in `state`).
[[nodiscard]] vesk::IMAGE PatternImage(std::int32_t columns, std::int32_t lines,
                                       vesk::ImageState& state);

// Lets the event loop run until `done` holds or `timeoutMs` passed.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 2000);

// A frame for the two image windows: an MDI area in a main window, a checkable zoom action and
// three status panels, as the program's frame has them.
class WindowHost {
public:
    explicit WindowHost(QSize size = QSize(900, 700));
    ~WindowHost();
    vesk::ImageState state;
    QMainWindow frame;
    QMdiArea* area = nullptr;
    QAction zoom;
    std::array<QLabel*, 3> panels{};
    // Made after the area, as the program makes them; the result window first.
    std::unique_ptr<vesk::ui::TResultImageForm> result;
    std::unique_ptr<vesk::ui::TImageForm> image;
    std::unique_ptr<vesk::ui::TImageSizeForm> sizeForm;
    std::unique_ptr<vesk::ui::PictureFileDialog> openDialog;

    [[nodiscard]] vesk::ui::OpenImageContext OpenContext();
    // Runs the open command with the file dialog answered by `answers` in order.
    void Open(std::vector<std::function<void(QWidget*)>> answers);
    // Opens `path` through filter entry `entry`, answering nothing else.
    void OpenFile(const std::filesystem::path& path, int entry);
};

// What one modal window looked like when it came up.
struct SeenModal {
    std::string className;
    QString title;
    QString text;  // a message box's text
};

// Answers modal windows as they come: records them, then does `answer` (OK for a message box,
// reject for a dialog, by default).
class ModalRecorder {
public:
    explicit ModalRecorder(std::function<void(QWidget*)> answer = {},
                           int deadlineMs = kAnswerDeadlineMs);
    ~ModalRecorder();
    ModalRecorder(const ModalRecorder&) = delete;
    ModalRecorder& operator=(const ModalRecorder&) = delete;
    [[nodiscard]] const std::vector<SeenModal>& seen() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// An action that records a message box's title and text into `seen`, then presses OK.
[[nodiscard]] std::function<void(QWidget*)> NoteMessage(std::vector<SeenModal>& seen);

// Grabs what a widget paints now (its paint event runs into an image).
[[nodiscard]] QImage Grab(QWidget& widget);

}  // namespace vesk::test
