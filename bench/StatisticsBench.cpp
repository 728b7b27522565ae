// The two statistics over an 8192 x 8192 image, each against one memcpy of the image in the same
// run. The histogram is the histogram window's own drawing (it counts the chosen raster afresh at
// every paint, then draws the bars) into a picture of its drawing area. The grey-tone count is the
// program's command: its selection dialog answered, the time running from that answer to the
// moment the message box with the count comes up.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <cstdint>
#include <cstring>

#include "BenchSupport.h"
#include "core/images/ImageState.h"
#include "ui/commands/StatisticsCommands.h"
#include "ui/dialogs/SelectImage.h"
#include "ui/views/HistoGris.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

constexpr std::int32_t kSide = 8192;

struct Setting {
    QMainWindow frame;
    ImageState state;
    ui::TSelectImageForm selection{&frame};
    ui::THistoGrisForm histogram{state, selection, &frame};
    GreyRaster copy = Touched(kSide, kSide);
};

Setting* setting = nullptr;

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

void Copy(benchmark::State& state) {
    const GreyRaster& image = *setting->state.OriginalImage;
    for (auto _ : state) {
        std::memcpy(setting->copy.data(), image.data(), image.cellCount());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void Histogram(benchmark::State& state) {
    ui::THistoGrisForm& window = setting->histogram;
    QWidget& box = *window.PaintBox;
    QImage picture(box.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&picture);
        window.DrawHistogram(painter, box.rect());
    }
    // A histogram of all 64 M pixels, or nothing was counted.
    std::int64_t total = 0;
    for (const std::int64_t count : window.ToneCounts) total += count;
    if (total != std::int64_t{kSide} * kSide)
        state.SkipWithError("the histogram did not count every pixel");
    SetBytes(state);
}

void GreyToneCount(benchmark::State& state) {
    Clock::time_point chosen;
    double seconds = 0;
    bool counted = false;
    EveryModalAnswer answers([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Its Show, queued to the box's own loop: the count is done and reported.
            counted = box->text().contains(QStringLiteral(" gray tones in the Original Image "));
            AcceptDialog(box);
            return;
        }
        AcceptDialog(modal);
        chosen = Clock::now();
    });
    // The time stops when the message box is shown, before its own event loop runs.
    struct ShownStop : QObject {
        Clock::time_point* chosen;
        double* seconds;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) != nullptr) {
                *seconds = SecondsSince(*chosen);
            }
            return false;
        }
    } stop;
    stop.chosen = &chosen;
    stop.seconds = &seconds;
    qApp->installEventFilter(&stop);
    for (auto _ : state) {
        counted = false;
        ui::CountGreyTones(setting->state, setting->selection);
        if (!counted) {
            state.SkipWithError("the count's message did not come as planned");
            break;
        }
        state.SetIterationTime(seconds);
    }
    qApp->removeEventFilter(&stop);
    SetBytes(state);
}

}  // namespace

BENCHMARK(Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK(GreyToneCount)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VESK"));
    Setting made;
    setting = &made;
    made.state.OriginalImage = PhotoLike(kSide, kSide);
    made.state.StretchedImage = AllocGreyRaster(kSide, kSide);
    made.state.LineCount = kSide;
    made.state.ColumnCount = kSide;
    made.selection.SelectedImage = 0;
    made.frame.resize(900, 700);
    made.frame.show();
    QCoreApplication::processEvents();

    const int status =
        RunFigures(argc, argv, "Statistics over one memcpy of the same 8192 x 8192 image:",
                   {{"histogram recount 8192 x 8192", "Histogram", "Copy", 5.0},
                    {"grey-tone count 8192 x 8192", "GreyToneCount/manual_time", "Copy", 5.0}});
    setting = nullptr;
    return status;
}
