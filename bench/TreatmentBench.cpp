// The two treatment stages on a large image, beside a plain copy of the same image in the same
// run. Both stages stream over memory, so their cost is best read against what merely moving the
// image costs on this machine: the figure printed at the end is the stages' time over the copy's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/imaging/Raster.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"

namespace {

using namespace vesk;

constexpr std::int32_t kSide = 8192;
constexpr double kGoal = 10.0;
constexpr double kLimitEightSymmetric = 16.0;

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
                static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
    return image;
}

Images& Shared() {
    static Images images{Structured(), Made<std::int32_t>(), Made<std::uint8_t>(), Made<std::uint8_t>()};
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
    static const StretchParameters none{kWithoutSaturation, 0, 0, 0};
    static const StretchParameters symmetric{kSymmetricSaturation, 5, 0, 0};
    static const StretchParameters asymmetric{kAsymmetricSaturation, 0, 2, 8};
    return mode == kSymmetricSaturation ? symmetric : mode == kAsymmetricSaturation ? asymmetric : none;
}

void Treatment(benchmark::State& state) {
    Images& images = Shared();
    const auto vicinity = static_cast<std::int32_t>(state.range(0));
    const StretchParameters& parameters = ParametersOf(static_cast<std::int32_t>(state.range(1)));
    SumStatistics statistics;
    for (auto _ : state) {
        ComputeSums(images.image, vicinity, images.sums, statistics);
        const StretchReport report = StretchSums(images.sums, statistics, parameters, images.stretched);
        benchmark::DoNotOptimize(report);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// The stages alone, to see where the time goes.
void SumsOnly(benchmark::State& state) {
    Images& images = Shared();
    const auto vicinity = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        ComputeSums(images.image, vicinity, images.sums);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// The sums with the counts the stretching takes from them.
void SumsCounted(benchmark::State& state) {
    Images& images = Shared();
    const auto vicinity = static_cast<std::int32_t>(state.range(0));
    SumStatistics statistics;
    for (auto _ : state) {
        ComputeSums(images.image, vicinity, images.sums, statistics);
        benchmark::DoNotOptimize(statistics);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// The stretching with those counts given.
void StretchCountedOnly(benchmark::State& state) {
    Images& images = Shared();
    SumStatistics statistics;
    ComputeSums(images.image, 8, images.sums, statistics);
    const StretchParameters& parameters = ParametersOf(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        const StretchReport report = StretchSums(images.sums, statistics, parameters, images.stretched);
        benchmark::DoNotOptimize(report);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void StretchOnly(benchmark::State& state) {
    Images& images = Shared();
    ComputeSums(images.image, 8, images.sums);
    const StretchParameters& parameters = ParametersOf(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        const StretchReport report = StretchSums(images.sums, parameters, images.stretched);
        benchmark::DoNotOptimize(report);
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

const char* kModeNames[] = {"without saturation", "symmetric", "asymmetric"};

// Keeps every case's time so that the ratios can be printed once all have run: the median when
// the cases are repeated (--benchmark_repetitions), otherwise the one measurement.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                singles_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    [[nodiscard]] std::map<std::string, double> times() const {
        std::map<std::string, double> times = singles_;
        for (const auto& [name, time] : medians_) times[name] = time;
        return times;
    }

private:
    std::map<std::string, double> singles_;
    std::map<std::string, double> medians_;
};

// Prints the ratios; false when a hard limit is missed.
bool PrintRatios(const std::map<std::string, double>& times) {
    const auto copy = times.find("Copy");
    if (copy == times.end() || copy->second <= 0) return true;
    std::printf("\nTreatment time over the time of one copy of the same %d x %d image:\n", kSide, kSide);
    bool withinLimits = true;
    for (const int vicinity : {4, 8}) {
        for (int mode = 0; mode < 3; ++mode) {
            const std::string name =
                "Treatment/vicinity:" + std::to_string(vicinity) + "/mode:" + std::to_string(mode);
            const auto found = times.find(name);
            if (found == times.end()) continue;
            const double ratio = found->second / copy->second;
            const bool hard = vicinity == 8 && mode == kSymmetricSaturation;
            const bool limitMet = !hard || ratio < kLimitEightSymmetric;
            withinLimits = withinLimits && limitMet;
            std::printf("  %d neighbours, %-18s ratio %6.2f   goal <= %.0f%s   %s\n", vicinity,
                        kModeNames[mode], ratio, kGoal, hard ? ", limit < 16" : "",
                        !limitMet ? "LIMIT MISSED" : ratio <= kGoal ? "met" : "goal missed");
        }
    }
    return withinLimits;
}

}  // namespace

BENCHMARK(Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(Treatment)
    ->ArgNames({"vicinity", "mode"})
    ->ArgsProduct({{4, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SumsOnly)->ArgNames({"vicinity"})->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(SumsCounted)->ArgNames({"vicinity"})->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchOnly)->ArgNames({"mode"})->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchCountedOnly)->ArgNames({"mode"})->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return PrintRatios(reporter.times()) ? 0 : 1;
}
