// The treatment of a large 16-bit image, beside a plain single-thread copy of the same 16-bit image
// in the same run, and beside the treatment of its 8-bit counterpart: the figures printed at the
// end are the times over the copy's, on every processor the process may use and on one.
//
// Every case runs 5 times unless told otherwise, the cases interleaved in random order; the
// figure is the fastest repetition of each.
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
#include "core/images/Raster.h"
#include "core/treatment/Treatment.h"

namespace {

using namespace vesk;

constexpr std::int32_t kSide = 8192;
constexpr double kGoalAll = 1.5;  // on every processor, over one copy of the 16-bit image

template <typename Cell>
Raster<Cell> Made() {
    auto raster = Raster<Cell>::allocate(kSide, kSide);
    if (!raster) {
        std::fprintf(stderr, "not enough memory for the benchmark images\n");
        std::exit(1);
    }
    std::memset(raster->data(), 1, raster->cellCount() * sizeof(Cell));
    return std::move(*raster);
}

// An instrument's picture: a high background with broad gradients, a faint pattern some tens of
// counts high and a few counts of noise, and flat areas where many equal sums meet.
DeepRaster Structured() {
    DeepRaster image = Made<std::uint16_t>();
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::int32_t line = 0; line < kSide; ++line) {
        const auto row = image.row(line);
        for (std::int32_t column = 0; column < kSide; ++column) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const bool flat = (line / 1024 + column / 1536) % 5 == 0;
            const int noise = flat ? 0 : static_cast<int>(state % 9) - 4;
            const int ring =
                ((column - 4096) * (column - 4096) + (line - 4096) * (line - 4096)) / 40000 % 2 == 0
                    ? 40
                    : 0;
            const int value = 30000 + column / 8 + line / 16 + ring + noise;
            row[static_cast<std::size_t>(column)] = static_cast<std::uint16_t>(value);
        }
    }
    return image;
}

struct Images {
    DeepRaster image = Structured();
    GreyRaster bytes = [this] {
        GreyRaster narrow = Made<std::uint8_t>();
        for (std::size_t k = 0; k < narrow.cellCount(); ++k) {
            narrow.cells()[k] = static_cast<std::uint8_t>(image.cells()[k] >> 8);
        }
        return narrow;
    }();
    DeepRaster copy = Made<std::uint16_t>();
    GreyRaster stretched = Made<std::uint8_t>();
};

Images& Shared() {
    static Images images;
    return images;
}

void SetPixels(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}

void Copy(benchmark::State& state) {
    Images& images = Shared();
    for (auto _ : state) {
        std::memcpy(images.copy.data(), images.image.data(), images.image.cellCount() * 2);
        benchmark::ClobberMemory();
    }
    SetPixels(state);
}

StretchParameters ParametersOf(std::int64_t mode) {
    if (mode == 1) return {SaturationMode::Symmetric, 5, 0, 0};
    if (mode == 2) return {SaturationMode::Asymmetric, 0, 2, 8};
    return {};
}

// range(0) threads (0: every processor), range(1) vicinity, range(2) mode, range(3) depth.
void Banded(benchmark::State& state) {
    Images& images = Shared();
    const unsigned threads =
        state.range(0) == 0 ? UsableProcessors() : static_cast<unsigned>(state.range(0));
    const TreatmentSettings settings{VicinityOfField(static_cast<std::int32_t>(state.range(1))),
                                     ParametersOf(state.range(2))};
    for (auto _ : state) {
        const TreatmentOutcome outcome =
            state.range(3) == 16
                ? TreatInto(images.image, settings, images.stretched, {threads, 0})
                : TreatInto(images.bytes, settings, images.stretched, {threads, 0});
        if (!outcome) state.SkipWithError("the treatment was refused");
        benchmark::DoNotOptimize(outcome);
        benchmark::ClobberMemory();
    }
    SetPixels(state);
}

using FastestReporter = vesk::bench::FastestReporter;

const char* kModeNames[] = {"without saturation", "symmetric", "asymmetric"};

void PrintRatios(const std::map<std::string, double>& times) {
    const auto copy = times.find("Copy");
    if (copy == times.end() || copy->second <= 0) return;
    std::printf(
        "\nTreatment of a %d x %d image, fastest of the repetitions, over one single-thread copy of "
        "the 16-bit image (%u processors usable):\n",
        kSide, kSide, UsableProcessors());
    std::printf("  %-30s %22s %12s %22s %12s\n", "", "16-bit, every proc.", "16-bit, one",
                "8-bit, every proc.", "8-bit, one");
    const auto ratioOf = [&](const std::string& name) {
        const auto found = times.find(name);
        return found == times.end() ? std::numeric_limits<double>::quiet_NaN()
                                    : found->second / copy->second;
    };
    for (const int vicinity : {4, 8}) {
        for (int mode = 0; mode < 3; ++mode) {
            const std::string tail =
                "/vicinity:" + std::to_string(vicinity) + "/mode:" + std::to_string(mode);
            const double deepAll = ratioOf("Banded/threads:0" + tail + "/depth:16");
            const double deepOne = ratioOf("Banded/threads:1" + tail + "/depth:16");
            const double byteAll = ratioOf("Banded/threads:0" + tail + "/depth:8");
            const double byteOne = ratioOf("Banded/threads:1" + tail + "/depth:8");
            std::printf("  %d neighbours, %-18s %5.2f (<= %.1f) %-6s %12.2f %22.2f %12.2f\n",
                        vicinity, kModeNames[mode], deepAll, kGoalAll,
                        deepAll <= kGoalAll ? "met" : "MISSED", deepOne, byteAll, byteOne);
        }
    }
}

}  // namespace

BENCHMARK(Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(Banded)
    ->ArgNames({"threads", "vicinity", "mode", "depth"})
    ->ArgsProduct({{0, 1}, {4, 8}, {0, 1, 2}, {8, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    vesk::bench::BenchArguments arguments(
        argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"});
    benchmark::Initialize(arguments.count(), arguments.words());
    if (benchmark::ReportUnrecognizedArguments(*arguments.count(), arguments.words())) return 1;
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios(reporter.times());
    return 0;
}
