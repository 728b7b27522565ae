#pragma once
// Fixtures shared by the treatment and save window tests, beside the scratch folders and
// whole-file reads and writes every test area shares.

#include <QMdiArea>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ModalHelper.h"
#include "core/images/ImageState.h"
#include "core/images/Raster.h"
#include "core/treatment/Stretching.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"
#include "ui/dialogs/Vesk.h"
#include "ui/views/ResultImage.h"

class QImage;
class QMessageBox;
class QRadioButton;
class QWidget;

namespace vesk::test {

// A raster of `columns` x `lines` holding `pixels` line by line.
[[nodiscard]] GreyRaster MakeRaster(std::int32_t columns, std::int32_t lines,
                                    const std::vector<std::uint8_t>& pixels);
// A pseudo-random raster (fixed seed), varied enough that every stretching mode gives its own
// result.
[[nodiscard]] GreyRaster NoiseRaster(std::int32_t columns, std::int32_t lines, std::uint32_t seed);

// What the open command leaves behind: the image, a zero-filled result of its size, the counts.
void PutOpenedImage(ImageState& state, GreyRaster image);

[[nodiscard]] std::vector<std::uint8_t> Pixels(const GreyRaster& raster);

// The grey values of a window's bitmap, line by line; none for no bitmap.
[[nodiscard]] std::vector<std::uint8_t> BitmapPixels(const QImage& bitmap);
[[nodiscard]] std::vector<std::uint8_t> BitmapPixels(const QImage* bitmap);

// The stages alone (sums, then stretching), for comparing the command's result with.
[[nodiscard]] std::vector<std::uint8_t> StagesResult(const GreyRaster& image, int vicinity,
                                                     StretchParameters parameters);

// What a treatment works with: the image state, the parameters dialog and a result window shown
// in an MDI area (which owns it), as the program's frame has them.
struct TreatmentHost {
    TreatmentHost();
    ImageState state;
    QMdiArea area;
    ui::TVeskForm vesk;
    ui::TResultImageForm* result = nullptr;
};

// Answers the modal windows of one command in the order they are shown, counting every showing:
// the same dialog shown twice in a row is two showings even when no event was handled between
// them. Each action runs from the shown window's own event loop, and again while the window stays
// open; past the deadline the test fails and the window is closed by force. A showing beyond the
// script is rejected at once (and counted), so a fault never leaves a test waiting on a dialog.
class ShowingScript : public QObject {
public:
    explicit ShowingScript(std::vector<std::function<void(QWidget*)>> actions,
                           int deadlineMs = kAnswerDeadlineMs);
    ~ShowingScript() override;
    [[nodiscard]] int showings() const { return showings_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::function<void(QWidget*)>> actions_;
    int deadlineMs_;
    int showings_ = 0;
    ShowingWatches watches_;
    QTimer checks_;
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
