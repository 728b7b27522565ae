// One full repaint of a 1024 x 768 image window at each zoom step, on a 16384 x 16384 image and on
// a 1024 x 1024 one. The drawing samples only the pixels it shows, so what a repaint costs follows
// the area repainted, not the image behind it: the large image's repaint over the small one's is
// the figure, step by step. The window is the program's own, zoomed by its own clicks and scrolled
// to the middle of the view; its view draws into a picture of the kind a screen's backing store
// holds (32-bit RGB). Unless told otherwise, each benchmark is repeated 7 times in a shuffled
// order and the figures compare medians.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "core/common/ViewGeometry.h"
#include "core/images/Image.h"
#include "ui/views/ImageWindow.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 768;
constexpr std::int32_t kLarge = 16384;
constexpr std::int32_t kSmall = 1024;
constexpr double kGoal = 1.5;

// One image window with its own image state, in the frame's multiple-document area.
struct Window {
    ImageState state;
    std::unique_ptr<ui::TImageForm> form;
};

struct Setting {
    QMainWindow frame;
    QMdiArea* area = new QMdiArea(&frame);  // owned by the frame
    QAction zoom;
    std::map<std::int32_t, Window> windows;
    QImage target{kClientWidth, kClientHeight, QImage::Format_RGB32};
};

Setting* setting = nullptr;

Window& WindowOf(std::int32_t side) {
    Window& window = setting->windows[side];
    if (!window.form) {
        window.form = std::make_unique<ui::TImageForm>(window.state, setting->area);
        window.form->ConnectFrame(&setting->zoom, {nullptr, nullptr, nullptr});
        IMAGE image(PhotoLike(side, side), window.state);
        window.form->SetImage(image);
        QCoreApplication::processEvents();
    }
    return window;
}

// 1 and -1 are both 1:1.
std::int32_t Order(std::int32_t step) { return step == -1 ? 1 : step; }

// The zoom step reached as a user reaches it: presses on the middle of the view with the zoom
// button down, left to enlarge, right to reduce.
void ZoomTo(ui::TImageForm& form, std::int32_t step) {
    setting->zoom.setChecked(true);
    for (int presses = 0; Order(form.ZoomStep()) != Order(step) && presses < 50; ++presses) {
        ui::ImageView& view = form.View();
        const int x = view.OffsetX() + view.viewport()->width() / 2;
        const int y = view.OffsetY() + view.viewport()->height() / 2;
        form.PaintBoxMouseDown(
            Order(step) > Order(form.ZoomStep()) ? Qt::LeftButton : Qt::RightButton, x, y);
    }
    setting->zoom.setChecked(false);
    QCoreApplication::processEvents();
}

// Sizes the window so that its client area (the paint box that shows) is the wanted size, with
// whatever scroll bars the view now needs, then scrolls to the middle of the view.
bool FitAndCentre(ui::TImageForm& form) {
    const QSize wanted(kClientWidth, kClientHeight);
    for (int attempt = 0; attempt < 6 && form.View().viewport()->size() != wanted; ++attempt) {
        form.resize(form.size() + wanted - form.View().viewport()->size());
        QCoreApplication::processEvents();
    }
    QScrollBar* h = form.View().horizontalScrollBar();
    QScrollBar* v = form.View().verticalScrollBar();
    h->setValue(h->maximum() / 2);
    v->setValue(v->maximum() / 2);
    QCoreApplication::processEvents();
    return form.View().viewport()->size() == wanted;
}

void Repaint(benchmark::State& state) {
    const auto side = static_cast<std::int32_t>(state.range(0));
    const auto step = static_cast<std::int32_t>(state.range(1));
    ui::TImageForm& form = *WindowOf(side).form;
    ZoomTo(form, step);
    if (Order(form.ZoomStep()) != Order(step) || !FitAndCentre(form)) {
        state.SkipWithError("the window could not be brought to the zoom step and size");
        return;
    }
    QWidget& paintBox = *form.View().viewport();
    const int before = form.LastDrawing().count;
    for (auto _ : state) {
        paintBox.render(&setting->target, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::ClobberMemory();
    }
    const ui::DrawingRecord& drawn = form.LastDrawing();
    if (drawn.count == before || drawn.centred ||
        drawn.update != vesk::Rect{0, 0, kClientWidth, kClientHeight}) {
        state.SkipWithError("the repaint did not cover the client area in the ordinary way");
    }
    state.counters["image_columns_shown"] = drawn.image.right - drawn.image.left;
}

// For reference: merely touching, once per 64-byte line, the part of each bitmap row that a 1:20
// repaint of the large image would sample from the bitmap itself (the samples lie 20 bytes apart,
// so it needs every line of those rows from memory): the least such a repaint could cost on this
// machine, which the reduced copy it reads instead avoids.
void RowsSampledAtOneToTwenty(benchmark::State& state) {
    ui::TImageForm& form = *WindowOf(kLarge).form;
    ZoomTo(form, -20);
    if (form.ZoomStep() != -20 || !FitAndCentre(form)) {
        state.SkipWithError("the window could not be brought to the zoom step and size");
        return;
    }
    const QImage& bitmap = *form.ImageBitmap();
    const float ratio = vesk::ZoomRatioFloat(-20);
    const int sy = form.View().OffsetY();
    const auto span = static_cast<std::size_t>(
        std::min<long double>(bitmap.width(), static_cast<long double>(kClientWidth) / ratio));
    for (auto _ : state) {
        unsigned sum = 0;
        for (int y = 0; y < kClientHeight; ++y) {
            const auto line = static_cast<int>(static_cast<long double>(y + sy) / ratio);
            if (line >= bitmap.height()) break;
            const uchar* row = bitmap.constScanLine(line);
            for (std::size_t x = 0; x < span; x += 64) sum += row[x];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(RowsSampledAtOneToTwenty)->Unit(benchmark::kMicrosecond);

std::string StepName(std::int32_t step) {
    if (step < -1) return "1:" + std::to_string(-step);
    if (step > 1) return std::to_string(step) + ":1";
    return "1:1";
}

// 1:2 is the one reduced step drawn from the bitmap itself; from 1:3 down, the drawing reads a
// reduced copy.
constexpr std::array<std::int32_t, 7> kSteps{-20, -7, -3, -2, 1, 3, 20};

// Both sides of a figure repeated and run in a shuffled order, so that a change of load on a
// shared machine falls on both; each figure then takes the medians. The command line may say
// otherwise.
std::vector<char*> WithRepetitions(int argc, char** argv, std::vector<std::string>& added) {
    std::vector<char*> args(argv, argv + argc);
    bool repetitions = false;
    bool interleaving = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        repetitions = repetitions || arg.starts_with("--benchmark_repetitions");
        interleaving = interleaving || arg.starts_with("--benchmark_enable_random_interleaving");
    }
    if (!repetitions) added.emplace_back("--benchmark_repetitions=7");
    if (!interleaving) added.emplace_back("--benchmark_enable_random_interleaving=true");
    if (!repetitions) added.emplace_back("--benchmark_display_aggregates_only=true");
    for (std::string& arg : added) args.push_back(arg.data());
    return args;
}

}  // namespace

BENCHMARK(Repaint)
    ->ArgNames({"side", "step"})
    ->ArgsProduct({{kLarge, kSmall}, {kSteps.begin(), kSteps.end()}})
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VESK"));
    Setting made;
    setting = &made;
    made.zoom.setCheckable(true);
    made.frame.setCentralWidget(made.area);
    made.frame.resize(1600, 1200);
    made.frame.show();
    QCoreApplication::processEvents();

    std::vector<Figure> figures;
    for (const std::int32_t step : kSteps) {
        const std::string args = "/step:" + std::to_string(step);
        figures.push_back({std::string("repaint 1024 x 768 at ") + StepName(step),
                           "Repaint/side:" + std::to_string(kLarge) + args,
                           "Repaint/side:" + std::to_string(kSmall) + args, kGoal});
    }
    std::vector<std::string> added;
    std::vector<char*> args = WithRepetitions(argc, argv, added);
    int count = static_cast<int>(args.size());
    const int status = RunFigures(
        count, args.data(),
        "Repaint of a 1024 x 768 client area, 16384 x 16384 image over 1024 x 1024 image:",
        figures);
    made.windows.clear();
    setting = nullptr;
    return status;
}
