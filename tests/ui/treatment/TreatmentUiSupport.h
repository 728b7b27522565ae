#pragma once
// Fixtures shared by the treatment and save window tests.

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/ImageState.h"
#include "imaging/Raster.h"

class QMessageBox;
class QRadioButton;
class QWidget;

namespace vesk::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A raster of `columns` x `lines` holding `pixels` line by line.
[[nodiscard]] GreyRaster MakeRaster(std::int32_t columns, std::int32_t lines,
                                    const std::vector<std::uint8_t>& pixels);
// A pseudo-random raster (fixed seed), varied enough that every stretching mode gives its own
// result.
[[nodiscard]] GreyRaster NoiseRaster(std::int32_t columns, std::int32_t lines, std::uint32_t seed);

// What the open command leaves behind: the image, a zero-filled result of its size, the counts.
void PutOpenedImage(ImageState& state, GreyRaster image);

[[nodiscard]] std::vector<std::uint8_t> Pixels(const GreyRaster& raster);
[[nodiscard]] std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path);
[[nodiscard]] std::string FileText(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// A user's click on a radio button (on its indicator, where a click always lands).
void ClickRadio(QRadioButton* button);

// Answers the modal windows of one command in the order they are shown, counting every showing:
// the same dialog shown twice in a row is two showings even when no event was handled between
// them. Each action runs from the shown window's own event loop. A showing beyond the script is
// rejected at once (and counted), so a fault never leaves a test waiting on a dialog.
class ShowingScript : public QObject {
public:
    explicit ShowingScript(std::vector<std::function<void(QWidget*)>> actions);
    ~ShowingScript() override;
    [[nodiscard]] int showings() const { return showings_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::function<void(QWidget*)>> actions_;
    int showings_ = 0;
};

// What a message box said.
struct SeenMessage {
    bool shown = false;
    QString title;
    QString text;
};
// Records the message box and presses its OK.
void ReadAndCloseMessage(QWidget* modal, SeenMessage& seen);

}  // namespace vesk::test
