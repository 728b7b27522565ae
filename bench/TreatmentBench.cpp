// The treatment of a large image, beside a plain single-thread copy of the same image in the same
// run. The treatment streams over memory, so its cost is best read against what merely moving the
// image costs on this machine: the figures printed at the end are its times over the copy's, on
// every processor the process may use and on one, and those of the two single-thread stages with
// their raster of sums, as they ran before the banded treatment.
//
// Unless told otherwise, every case runs 5 times, the cases interleaved in random order so that
// the compared sides alternate and share whatever else the machine is doing; the figure is the
// fastest repetition of each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BenchArguments.h"
#include "FastestReporter.h"
#include "FigureLine.h"
#include "core/images/Raster.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"
#include "core/treatment/Treatment.h"

namespace {

using namespace vesk;

constexpr std::int32_t kSide = 8192;
// Goals, as ratios to one single-thread copy: on every processor, and on one.
constexpr double kGoalAllLinear = 1.0;
constexpr double kGoalAllSaturated = 1.5;
constexpr double kGoalOneLinear = 6.0;
constexpr double kGoalOneSaturated = 10.0;
// A gross regression fails the run: one thread over 16 copies.
constexpr double kLimitOneThread = 16.0;

struct Images {
    GreyRaster image;
    SumRaster sums;
    GreyRaster stretched;
    GreyRaster copy;
};

template <typename Cell>
Raster<Cell> Made() {
    auto raster = Raster<Cell>::allocate(kSide, kSide);
    if (!raster) {
        std::fprintf(stderr, "not enough memory for the benchmark images\n");
        std::exit(1);
    }
    // Touch every page now, so that no run pays for the first use of fresh memory.
    std::memset(raster->data(), 1, raster->cellCount() * sizeof(Cell));
    return std::move(*raster);
}

// Something like a photograph: broad gradients and waves, textured by noise, with a few flat areas
// (sky, shadow) where many equal sums meet.
GreyRaster Structured() {
    GreyRaster image = Made<std::uint8_t>();
    std::vector<int> across(kSide);
    std::vector<int> down(kSide);
    for (std::int32_t k = 0; k < kSide; ++k) {
        across[static_cast<std::size_t>(k)] = (k * 97 / kSide) + ((k / 61) % 7) * 9;
        down[static_cast<std::size_t>(k)] = (k * 61 / kSide) + ((k / 43) % 5) * 11;
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::int32_t line = 0; line < kSide; ++line) {
        const auto row = image.row(line);
        for (std::int32_t column = 0; column < kSide; ++column) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const bool flat = (line / 1024 + column / 1536) % 5 == 0;
            const int noise = flat ? 0 : static_cast<int>(state % 33) - 16;
            const int value = 40 + across[static_cast<std::size_t>(column)] +
                              down[static_cast<std::size_t>(line)] + noise;
            row[static_cast<std::size_t>(column)] =
                static_cast<std::uint8_t>(value < 0     ? 0
                                          : value > 255 ? 255
                                                        : value);
        }
    }
    return image;
}

Images& Shared() {
    static Images images{Structured(), Made<std::int32_t>(), Made<std::uint8_t>(),
                         Made<std::uint8_t>()};
    return images;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

void Copy(benchmark::State& state) {
    Images& images = Shared();
    for (auto _ : state) {
        std::memcpy(images.copy.data(), images.image.data(), images.image.cellCount());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

const StretchParameters& ParametersOf(std::int32_t mode) {
    static const StretchParameters none{SaturationMode::None, 0, 0, 0};
    static const StretchParameters symmetric{SaturationMode::Symmetric, 5, 0, 0};
    static const StretchParameters asymmetric{SaturationMode::Asymmetric, 0, 2, 8};
    switch (SaturationModeOfField(mode)) {
    case SaturationMode::Symmetric:
        return symmetric;
    case SaturationMode::Asymmetric:
        return asymmetric;
    case SaturationMode::None:
        break;
    }
    return none;
}

// The treatment as the program and vesk-batch run it: range(0) threads (0: every processor).
void Banded(benchmark::State& state) {
    Images& images = Shared();
    const unsigned threads =
        state.range(0) == 0 ? UsableProcessors() : static_cast<unsigned>(state.range(0));
    const TreatmentSettings settings{VicinityOfField(static_cast<std::int32_t>(state.range(1))),
                                     ParametersOf(static_cast<std::int32_t>(state.range(2)))};
    for (auto _ : state) {
        const TreatmentOutcome outcome =
            TreatInto(images.image, settings, images.stretched, {threads, 0});
        if (!outcome) state.SkipWithError("the treatment was refused");
        benchmark::DoNotOptimize(outcome);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// The two single-thread stages with their raster of sums, for comparison.
void Stages(benchmark::State& state) {
    Images& images = Shared();
    const auto vicinity = static_cast<std::int32_t>(state.range(0));
    const StretchParameters& parameters = ParametersOf(static_cast<std::int32_t>(state.range(1)));
    SumStatistics statistics;
    for (auto _ : state) {
        ComputeSums(images.image, VicinityOfField(vicinity), images.sums, statistics);
        const StretchReport report =
            StretchSums(images.sums, statistics, parameters, images.stretched);
        benchmark::DoNotOptimize(report);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

const char* kModeNames[] = {"without saturation", "symmetric", "asymmetric"};

using FastestReporter = vesk::bench::FastestReporter;

const char* Verdict(double ratio, double goal) { return ratio <= goal ? "met" : "MISSED"; }

// Prints the ratios; false when a hard limit is missed.
bool PrintRatios(const std::map<std::string, double>& times) {
    const auto copy = times.find("Copy");
    if (copy == times.end() || copy->second <= 0) return true;
    std::printf(
        "\nTreatment of a %d x %d image, fastest of the repetitions, over one single-thread "
        "copy of it (%u processors usable):\n",
        kSide, kSide, UsableProcessors());
    std::printf("  %-30s %18s %18s %14s\n", "", "every processor", "one thread", "stages");
    bool withinLimits = true;
    // The extremes of each group, for the table of every figure.
    struct Range {
        double low = std::numeric_limits<double>::infinity();
        double high = 0;
        bool met = true;
        void add(double ratio, double goal) {
            low = std::min(low, ratio);
            high = std::max(high, ratio);
            met = met && ratio <= goal;
        }
    };
    Range ranges[2][2];  // [one thread][saturated]
    const auto ratioOf = [&](const std::string& name) {
        const auto found = times.find(name);
        return found == times.end() ? std::numeric_limits<double>::quiet_NaN()
                                    : found->second / copy->second;
    };
    for (const int vicinity : {4, 8}) {
        for (int mode = 0; mode < 3; ++mode) {
            const std::string tail =
                "/vicinity:" + std::to_string(vicinity) + "/mode:" + std::to_string(mode);
            const double all = ratioOf("Banded/threads:0" + tail);
            const double one = ratioOf("Banded/threads:1" + tail);
            const double stages = ratioOf("Stages" + tail);
            const bool saturated = IsSaturated(SaturationModeOfField(mode));
            const double goalAll = saturated ? kGoalAllSaturated : kGoalAllLinear;
            const double goalOne = saturated ? kGoalOneSaturated : kGoalOneLinear;
            withinLimits = withinLimits && !(one >= kLimitOneThread);
            ranges[0][saturated ? 1 : 0].add(all, goalAll);
            ranges[1][saturated ? 1 : 0].add(one, goalOne);
            std::printf("  %d neighbours, %-18s %5.2f (<= %.1f) %-6s %5.2f (<= %2.0f) %-6s %6.2f\n",
                        vicinity, kModeNames[mode], all, goalAll, Verdict(all, goalAll), one,
                        goalOne, Verdict(one, goalOne), stages);
        }
    }
    for (const int one : {0, 1}) {
        for (const int saturated : {0, 1}) {
            const Range& range = ranges[one][saturated];
            if (range.high <= 0) continue;
            const double goal = one == 1 ? (saturated == 1 ? kGoalOneSaturated : kGoalOneLinear)
                                         : (saturated == 1 ? kGoalAllSaturated : kGoalAllLinear);
            bench::PrintFigureLine(
                std::string("core treatment ") +
                    (one == 1 ? "on one thread" : "on every processor") +
                    (saturated == 1 ? ", saturated" : ", linear") + ", over one copy",
                bench::NumberText("%.2f", range.low) + bench::NumberText(" to %.2f", range.high),
                bench::NumberText("<= %.1f", goal), bench::VerdictOf(range.met));
        }
    }
    return withinLimits;
}

}  // namespace

BENCHMARK(Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(Banded)
    ->ArgNames({"threads", "vicinity", "mode"})
    ->ArgsProduct({{0, 1}, {4, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Stages)
    ->ArgNames({"vicinity", "mode"})
    ->ArgsProduct({{4, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // 5 repetitions in random order unless the command line says otherwise.
    vesk::bench::BenchArguments arguments(
        argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"});
    benchmark::Initialize(arguments.count(), arguments.words());
    if (benchmark::ReportUnrecognizedArguments(*arguments.count(), arguments.words())) return 1;
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return PrintRatios(reporter.times()) ? 0 : 1;
}
