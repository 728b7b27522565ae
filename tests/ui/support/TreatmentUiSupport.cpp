/*
 * Makes rasters, flattens rasters and bitmaps into vectors so that results compare directly, and
 * answers modal windows from a script. ShowingScript filters the events of the whole application:
 * a modal window's Show event picks an action by its place in the order of showings, a zero timer
 * passes both to `watches_`, and a 10 ms timer has `watches_` check them. The script has to exist
 * before the command that shows the windows, or earlier showings go uncounted.
 */
#include "TreatmentUiSupport.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <random>
#include <stdexcept>

#include "ModalHelper.h"
#include "core/treatment/NeighbourhoodSums.h"

namespace vesk::test {

GreyRaster MakeRaster(std::int32_t columns, std::int32_t lines,
                      const std::vector<std::uint8_t>& pixels) {
    auto raster = AllocGreyRaster(columns, lines);
    // A 3 x 2 raster needs exactly 6 values.
    if (!raster || pixels.size() != raster->cellCount()) throw std::invalid_argument("raster size");
    std::copy(pixels.begin(), pixels.end(), raster->cells().begin());
    return std::move(*raster);
}

GreyRaster NoiseRaster(std::int32_t columns, std::int32_t lines, std::uint32_t seed) {
    std::mt19937 random(seed);
    // The standard fixes the output of mt19937 but not of this distribution, so one seed may give
    // other pixels with another standard library.
    std::uniform_int_distribution<int> grey(0, 255);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(columns) * lines);
    for (auto& pixel : pixels) pixel = static_cast<std::uint8_t>(grey(random));
    return MakeRaster(columns, lines, pixels);
}

void PutOpenedImage(ImageState& state, GreyRaster image) {
    // The counts and the result's size are read before the move below, which may empty `image`.
    state.LineCount = image.lines();
    state.ColumnCount = image.columns();
    state.StretchedImage = AllocGreyRaster(image.columns(), image.lines());
    state.OriginalImage = std::move(image);
}

std::vector<std::uint8_t> Pixels(const GreyRaster& raster) {
    return {raster.cells().begin(), raster.cells().end()};
}

std::vector<std::uint8_t> BitmapPixels(const QImage& bitmap) {
    std::vector<std::uint8_t> pixels;
    const QImage grey = bitmap.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        // Copied line by line because rows may be padded: 61 pixels can take 64 bytes.
        pixels.insert(pixels.end(), line, line + grey.width());
    }
    return pixels;
}

std::vector<std::uint8_t> BitmapPixels(const QImage* bitmap) {
    if (bitmap == nullptr) return {};
    return BitmapPixels(*bitmap);
}

std::vector<std::uint8_t> StagesResult(const GreyRaster& image, int vicinity,
                                       StretchParameters parameters) {
    auto sums = AllocSumRaster(image.columns(), image.lines());
    auto stretched = AllocGreyRaster(image.columns(), image.lines());
    ComputeSums(image, VicinityOfField(vicinity), *sums);
    (void)StretchSums(*sums, parameters, *stretched);
    return Pixels(*stretched);
}

TreatmentHost::TreatmentHost() {
    area.resize(640, 480);
    area.show();
    // `state` is declared before `area`, so it is still alive when the area destroys this window.
    result = new ui::TResultImageForm(state, &area);  // the area owns it
    result->show();
}

ShowingScript::ShowingScript(std::vector<std::function<void(QWidget*)>> actions, int deadlineMs)
    : actions_(std::move(actions)), deadlineMs_(deadlineMs) {
    (void)ShowingsOf(nullptr);  // counting showings from now on
    qApp->installEventFilter(this);
    checks_.setInterval(10);
    connect(&checks_, &QTimer::timeout, this, [this] { watches_.Check(); });
    checks_.start();
}

ShowingScript::~ShowingScript() { qApp->removeEventFilter(this); }

bool ShowingScript::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow() || widget->windowModality() == Qt::NonModal) return false;
    // Numbered on showing, not on answering. With two actions the third showing has index 2 and
    // gets RejectDialog.
    const std::size_t index = static_cast<std::size_t>(showings_++);
    std::function<void(QWidget*)> action =
        index < actions_.size() ? actions_[index] : std::function<void(QWidget*)>(RejectDialog);
    // Becomes null if the window is deleted before the timer fires.
    QPointer<QWidget> shown(widget);
    // Later, from the modal loop: the window is only being shown yet.
    QTimer::singleShot(0, this, [this, shown, action] {
        if (shown && shown->isVisible()) watches_.Add(shown, action, deadlineMs_);
    });
    return false;
}

// A window that is no message box leaves `seen` as it was, but is still passed to AcceptDialog.
void ReadAndCloseMessage(QWidget* modal, SeenMessage& seen) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
    }
    AcceptDialog(modal);
}

}  // namespace vesk::test
