// The treatment command on an 8192 x 8192 image, against the core treatment alone (TreatInto, on
// every processor) with the same parameters on memory that is already in use. The command is the
// program's own (RunTreatment, its dialog answered with OK); the time runs from the moment the
// dialog is accepted to the command's return: the treatment, the display raster and the result
// window's bitmap over the result's rows, with every allocation and release they make.
//
// Then the first treatment of a 16384 x 16384 image, as it comes after an open: the result is the
// zero raster the open made, fresh from the system, and the result window shows an earlier
// result. Five runs of each parameter set, the two sets alternated, each run on fresh memory; the
// median and the fastest beside the goal.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "BenchSupport.h"
#include "FigureLine.h"
#include "core/images/ImageState.h"
#include "core/treatment/Stretching.h"
#include "core/treatment/Treatment.h"
#include "ui/commands/TreatmentCommand.h"
#include "ui/dialogs/Vesk.h"
#include "ui/views/ResultImage.h"

namespace {

using namespace vesk;
using namespace vesk::bench;

constexpr std::int32_t kSide = 8192;

struct Parameters {
    int vicinity;
    int mode;
    double glob;
    double left;
    double right;
};

// Indexed by the benchmarks' argument.
constexpr Parameters kParameters[] = {
    {8, 1, 5.0, 0.0, 0.0},  // symmetric
    {4, 0, 0.0, 0.0, 0.0},  // linear
};

struct Setting {
    QMainWindow frame;
    QMdiArea* area = new QMdiArea(&frame);  // owned by the frame
    ImageState state;
    ui::TResultImageForm result{state, area};
    ui::TVeskForm vesk{&frame};
    // The baseline's result, in use from the start.
    GreyRaster stretched = Touched(kSide, kSide);
};

Setting* setting = nullptr;

StretchParameters StretchOf(const Parameters& p) {
    return {SaturationModeOfField(p.mode), p.glob, p.left, p.right};
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

TreatmentSettings SettingsOf(const Parameters& p) {
    return {VicinityOfField(p.vicinity), StretchOf(p)};
}

// The treatment as the command runs it, on every processor.
TreatmentThreads AllProcessors() { return {UsableProcessors(), 0}; }

void Core(benchmark::State& state) {
    const Parameters& p = kParameters[state.range(0)];
    const GreyRaster& image = *setting->state.OriginalImage;
    for (auto _ : state) {
        const TreatmentOutcome outcome =
            TreatInto(image, SettingsOf(p), setting->stretched, AllProcessors());
        if (!outcome) state.SkipWithError("the treatment was refused");
        benchmark::DoNotOptimize(outcome);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// The same into a result fresh from the system at every run, as the command has it.
void CoreFresh(benchmark::State& state) {
    const Parameters& p = kParameters[state.range(0)];
    const GreyRaster& image = *setting->state.OriginalImage;
    for (auto _ : state) {
        const TreatedImage treated = TreatImage(image, SettingsOf(p), AllProcessors());
        if (!treated.image) Fail("not enough memory");
        benchmark::DoNotOptimize(treated.outcome);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// The command on an image of one size. Every run but the first writes the copy, the result and
// the result window's bitmap over in place. With `first`, the result window is closed before each
// run (no bitmap, as before the first treatment), so that each run makes them all anew.
void Command(benchmark::State& state) {
    const Parameters& p = kParameters[state.range(0)];
    ui::TVeskForm& vesk = setting->vesk;
    vesk.Vicinity = p.vicinity;
    vesk.SaturationMode = p.mode;
    vesk.GlobPerc = p.glob;
    vesk.LeftPerc = p.left;
    vesk.RightPerc = p.right;
    const bool first = state.range(1) != 0;
    Clock::time_point accepted;
    EveryModalAnswer answers([&](QWidget* modal) {
        AcceptDialog(modal);
        accepted = Clock::now();
    });
    int inPlace = 0;
    // One run first, untimed, so that every timed run finds what it would find in use.
    ui::RunTreatment(setting->state, vesk, setting->result);
    for (auto _ : state) {
        if (first) {
            setting->result.close();
            QCoreApplication::processEvents();
        }
        const int before = answers.answered();
        const std::uint8_t* resultBefore = setting->state.StretchedImage->data();
        ui::RunTreatment(setting->state, vesk, setting->result);
        inPlace += setting->state.StretchedImage->data() == resultBefore ? 1 : 0;
        const double seconds = SecondsSince(accepted);
        if (answers.answered() != before + 1 || setting->state.WorkImage) {
            state.SkipWithError("the parameters dialog was not answered as planned");
            break;
        }
        state.SetIterationTime(seconds);
        QCoreApplication::processEvents();  // the result window's repaint is not the command's
    }
    // The share of runs that wrote over the last one's memory in place.
    state.counters["in_place"] = benchmark::Counter(inPlace, benchmark::Counter::kAvgIterations);
    SetBytes(state);
}

constexpr std::int32_t kLargeSide = 16384;
constexpr double kFirstLargeGoalSeconds = 0.3;
constexpr int kFirstLargeRuns = 5;

// One first treatment of the large image, in seconds from the dialog's answer to the command's
// return.
double FirstLargeRun(ImageState& state, ui::TResultImageForm& window, const Parameters& p) {
    // What the open leaves: a zero result of the image's size that nothing has touched.
    state.StretchedImage.reset();
    state.StretchedImage = AllocGreyRaster(kLargeSide, kLargeSide);
    if (!state.StretchedImage) Fail("not enough memory for the large image's result");
    ui::TVeskForm& vesk = setting->vesk;
    vesk.Vicinity = p.vicinity;
    vesk.SaturationMode = p.mode;
    vesk.GlobPerc = p.glob;
    vesk.LeftPerc = p.left;
    vesk.RightPerc = p.right;
    Clock::time_point accepted;
    EveryModalAnswer answers([&](QWidget* modal) {
        AcceptDialog(modal);
        accepted = Clock::now();
    });
    ui::RunTreatment(state, vesk, window);
    const double seconds = SecondsSince(accepted);
    if (answers.answered() != 1 || window.ImageBitmap() == nullptr ||
        window.ImageBitmap()->constBits() != state.StretchedImage->data()) {
        Fail("the large image's treatment did not show its result");
    }
    QCoreApplication::processEvents();  // the result window's repaint is not the command's
    return seconds;
}

void PrintFirstLargeRuns() {
    ImageState state;
    ui::TResultImageForm window{state, setting->area};
    state.OriginalImage = PhotoLike(kLargeSide, kLargeSide);
    state.LineCount = kLargeSide;
    state.ColumnCount = kLargeSide;
    // An earlier result, which the window shows while the new one is made, as after an open.
    FirstLargeRun(state, window, kParameters[1]);
    std::vector<double> times[2];
    for (int run = 0; run < kFirstLargeRuns; ++run) {
        for (int side = 0; side < 2; ++side) {
            const int which = (run % 2 == 0) ? side : 1 - side;  // alternated, in both orders
            times[which].push_back(FirstLargeRun(state, window, kParameters[which]));
        }
    }
    std::printf(
        "\nFirst treatment of a %d x %d image by the command, on fresh memory (%d runs each):\n",
        kLargeSide, kLargeSide, kFirstLargeRuns);
    const char* labels[2] = {"8 neighbours, 5 % both", "4 neighbours, linear"};
    for (int which = 0; which < 2; ++which) {
        std::vector<double>& t = times[which];
        std::sort(t.begin(), t.end());
        const double median = t[t.size() / 2];
        std::printf("  %-28s median %6.3f s, fastest %6.3f s   goal <= %.1f s   %s\n",
                    labels[which], median, t.front(), kFirstLargeGoalSeconds,
                    median <= kFirstLargeGoalSeconds ? "met" : "MISSED");
        PrintFigureLine(std::string("first treatment by the command, ") + labels[which],
                        NumberText("%.3f s (median)", median),
                        NumberText("<= %.1f s", kFirstLargeGoalSeconds),
                        VerdictOf(median <= kFirstLargeGoalSeconds));
    }
}

}  // namespace

BENCHMARK(Core)
    ->ArgName("parameters")
    ->DenseRange(0, 1)
    ->MinTime(1.5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Command)
    ->ArgNames({"parameters", "first"})
    ->ArgsProduct({{0, 1}, {0}})
    ->MinTime(1.5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// For reference: the treatment into memory fresh from the system, and the first run of an image
// size.
BENCHMARK(CoreFresh)
    ->ArgName("parameters")
    ->DenseRange(0, 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Command)
    ->ArgNames({"parameters", "first"})
    ->ArgsProduct({{0, 1}, {1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VESK"));
    Setting made;
    setting = &made;
    made.frame.setCentralWidget(made.area);
    made.frame.resize(900, 700);
    made.frame.show();
    // What the open command leaves: the image, a zero result of its size, the counts.
    made.state.OriginalImage = PhotoLike(kSide, kSide);
    made.state.StretchedImage = AllocGreyRaster(kSide, kSide);
    made.state.LineCount = kSide;
    made.state.ColumnCount = kSide;
    QCoreApplication::processEvents();

    const int status = RunFigures(
        argc, argv,
        "Treatment command over the core treatment alone, same parameters (8192 x 8192):",
        {{"treatment, 8 neighbours, 5 % both",
          "Command/parameters:0/first:0/min_time:1.500/manual_time",
          "Core/parameters:0/min_time:1.500/real_time", 1.6},
         {"treatment, 4 neighbours, linear",
          "Command/parameters:1/first:0/min_time:1.500/manual_time",
          "Core/parameters:1/min_time:1.500/real_time", 1.6}});
    const bool onlyFigures = argc == 1;
    if (onlyFigures) PrintFirstLargeRuns();
    setting = nullptr;
    return status;
}
