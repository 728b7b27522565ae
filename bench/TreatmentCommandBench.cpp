// The treatment command on an 8192 x 8192 image, against the two treatment stages alone with the
// same parameters on memory that is already in use. The command is the program's own
// (RunTreatment, its dialog answered with OK); the time runs from the moment the dialog is
// accepted to the command's return: the copy, the sums, the stretching into a new result, the
// display raster and the result window's bitmap, with every allocation and release they make.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <cstdint>
#include <optional>
#include <cstring>

#include "BenchSupport.h"
#include "imaging/ImageState.h"
#include "treatment/NeighbourhoodSums.h"
#include "treatment/Stretching.h"
#include "treatment/TreatmentCommand.h"
#include "treatment/Vesk.h"
#include "views/ResultImage.h"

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
    {8, kSymmetricSaturation, 5.0, 0.0, 0.0},
    {4, kWithoutSaturation, 0.0, 0.0, 0.0},
};

struct Setting {
    QMainWindow frame;
    QMdiArea* area = new QMdiArea(&frame);  // owned by the frame
    ImageState state;
    ui::TResultImageForm result{state, area};
    ui::TVeskForm vesk{&frame};
    // The stages' own memory for the baseline, in use from the start.
    SumRaster sums = [] {
        std::optional<SumRaster> made = AllocSumRaster(kSide, kSide);
        if (!made) Fail("not enough memory for the sums");
        std::fill(made->cells().begin(), made->cells().end(), 1);
        return std::move(*made);
    }();
    GreyRaster stretched = Touched(kSide, kSide);
};

Setting* setting = nullptr;

StretchParameters StretchOf(const Parameters& p) { return {p.mode, p.glob, p.left, p.right}; }

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

void Stages(benchmark::State& state) {
    const Parameters& p = kParameters[state.range(0)];
    const GreyRaster& image = *setting->state.OriginalImage;
    for (auto _ : state) {
        ComputeSums(image, p.vicinity, setting->sums);
        const StretchReport report = StretchSums(setting->sums, StretchOf(p), setting->stretched);
        benchmark::DoNotOptimize(report);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// The same in memory fresh from the system at every run, as the command has it.
void StagesFresh(benchmark::State& state) {
    const Parameters& p = kParameters[state.range(0)];
    const GreyRaster& image = *setting->state.OriginalImage;
    for (auto _ : state) {
        std::optional<SumRaster> sums = AllocSumRaster(kSide, kSide);
        std::optional<GreyRaster> stretched = AllocGreyRaster(kSide, kSide);
        if (!sums || !stretched) Fail("not enough memory");
        ComputeSums(image, p.vicinity, *sums);
        const StretchReport report = StretchSums(*sums, StretchOf(p), *stretched);
        benchmark::DoNotOptimize(report);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void FreshBlock(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<GreyRaster> fresh = AllocGreyRaster(kSide, kSide);
        std::memset(fresh->data(), 3, fresh->cellCount());
        benchmark::ClobberMemory();
    }
}
void WarmBlock(benchmark::State& state) {
    for (auto _ : state) {
        std::memset(setting->stretched.data(), 3, setting->stretched.cellCount());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FreshBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmBlock)->Unit(benchmark::kMillisecond);

void Command(benchmark::State& state) {
    const Parameters& p = kParameters[state.range(0)];
    ui::TVeskForm& vesk = setting->vesk;
    vesk.Vicinity = p.vicinity;
    vesk.SaturationMode = p.mode;
    vesk.GlobPerc = p.glob;
    vesk.LeftPerc = p.left;
    vesk.RightPerc = p.right;
    Clock::time_point accepted;
    ModalAnswers answers([&](QWidget* modal) {
        Accept(modal);
        accepted = Clock::now();
    });
    for (auto _ : state) {
        const int before = answers.Answered();
        ui::RunTreatment(setting->state, vesk, setting->result);
        const double seconds = SecondsSince(accepted);
        if (answers.Answered() != before + 1 || !setting->state.WorkImage) {
            state.SkipWithError("the parameters dialog was not answered as planned");
            break;
        }
        state.SetIterationTime(seconds);
        QCoreApplication::processEvents();  // the result window's repaint is not the command's
    }
    SetBytes(state);
}

}  // namespace

BENCHMARK(Stages)->ArgName("parameters")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(StagesFresh)->ArgName("parameters")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(Command)->ArgName("parameters")->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
        "Treatment command over the two stages alone, same parameters (8192 x 8192):",
        {{"treatment, 8 neighbours, 5 % both", "Command/parameters:0/manual_time",
          "Stages/parameters:0", 1.6},
         {"treatment, 4 neighbours, linear", "Command/parameters:1/manual_time",
          "Stages/parameters:1", 1.6}});
    setting = nullptr;
    return status;
}
