// The treatment of a 16-bit image of 256 x 256, 1024 x 1024 and 8192 x 8192, beside a plain
// single-thread copy of the same 16-bit image in the same run, and beside the treatment of its
// 8-bit counterpart: the figures printed at the end are the times over the copy's of the same
// size, on every processor the process may use and on one.
//
// Every case runs 5 times unless told otherwise, the cases interleaved in random order; the
// figure is the fastest repetition of each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchArguments.h"
#include "FastestReporter.h"
#include "core/images/Raster.h"
#include "core/treatment/Treatment.h"

namespace {

using namespace vesk;

constexpr std::int32_t kLargeSide = 8192;
constexpr double kGoalAll = 1.5;  // on every processor at 8192², over one copy of the 16-bit image

template <typename Cell>
Raster<Cell> Made(std::int32_t side) {
    auto raster = Raster<Cell>::allocate(side, side);
    if (!raster) {
        std::fprintf(stderr, "not enough memory for the benchmark images\n");
        std::exit(1);
    }
    std::memset(raster->data(), 1, raster->cellCount() * sizeof(Cell));
    return std::move(*raster);
}

// An instrument's picture: a high background with broad gradients, a faint pattern some tens of
// counts high and a few counts of noise, and flat areas where many equal sums meet. A smaller
// side is the top left corner of the 8192 x 8192 picture.
DeepRaster Structured(std::int32_t side) {
    DeepRaster image = Made<std::uint16_t>(side);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::int32_t line = 0; line < side; ++line) {
        const auto row = image.row(line);
        for (std::int32_t column = 0; column < side; ++column) {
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
    explicit Images(std::int32_t side)
        : image(Structured(side)),
          bytes(Made<std::uint8_t>(side)),
          copy(Made<std::uint16_t>(side)),
          stretched(Made<std::uint8_t>(side)) {
        for (std::size_t k = 0; k < bytes.cellCount(); ++k) {
            bytes.cells()[k] = static_cast<std::uint8_t>(image.cells()[k] >> 8);
        }
    }
    DeepRaster image;
    GreyRaster bytes;
    DeepRaster copy;
    GreyRaster stretched;
};

// The images of one side, made the first time a case asks for them.
Images& Shared(std::int64_t side) {
    static std::map<std::int64_t, std::unique_ptr<Images>> made;
    std::unique_ptr<Images>& images = made[side];
    if (!images) images = std::make_unique<Images>(static_cast<std::int32_t>(side));
    return *images;
}

void SetPixels(benchmark::State& state, const Images& images) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(images.image.cellCount()));
}

// range(0) the side.
void Copy(benchmark::State& state) {
    Images& images = Shared(state.range(0));
    for (auto _ : state) {
        std::memcpy(images.copy.data(), images.image.data(), images.image.cellCount() * 2);
        benchmark::ClobberMemory();
    }
    SetPixels(state, images);
}

StretchParameters ParametersOf(std::int64_t mode) {
    if (mode == 1) return {SaturationMode::Symmetric, 5, 0, 0};
    if (mode == 2) return {SaturationMode::Asymmetric, 0, 2, 8};
    return {};
}

// range(0) the side, range(1) threads (0: every processor), range(2) vicinity, range(3) mode,
// range(4) depth.
void Banded(benchmark::State& state) {
    Images& images = Shared(state.range(0));
    const unsigned threads =
        state.range(1) == 0 ? UsableProcessors() : static_cast<unsigned>(state.range(1));
    const TreatmentSettings settings{VicinityOfField(static_cast<std::int32_t>(state.range(2))),
                                     ParametersOf(state.range(3))};
    for (auto _ : state) {
        const TreatmentOutcome outcome =
            state.range(4) == 16
                ? TreatInto(images.image, settings, images.stretched, {threads, 0})
                : TreatInto(images.bytes, settings, images.stretched, {threads, 0});
        if (!outcome) state.SkipWithError("the treatment was refused");
        benchmark::DoNotOptimize(outcome);
        benchmark::ClobberMemory();
    }
    SetPixels(state, images);
}

using FastestReporter = vesk::bench::FastestReporter;

const char* kModeNames[] = {"without saturation", "symmetric", "asymmetric"};

void PrintRatios(const std::map<std::string, double>& times, std::int64_t side) {
    const std::string size = "/side:" + std::to_string(side);
    const auto copy = times.find("Copy" + size);
    if (copy == times.end() || copy->second <= 0) return;
    std::printf(
        "\nTreatment of a %lld x %lld image, fastest of the repetitions, over one single-thread copy "
        "of the 16-bit image (%.4f ms; %u processors usable):\n",
        static_cast<long long>(side), static_cast<long long>(side), copy->second,
        UsableProcessors());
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
            const double deepAll = ratioOf("Banded" + size + "/threads:0" + tail + "/depth:16");
            const double deepOne = ratioOf("Banded" + size + "/threads:1" + tail + "/depth:16");
            const double byteAll = ratioOf("Banded" + size + "/threads:0" + tail + "/depth:8");
            const double byteOne = ratioOf("Banded" + size + "/threads:1" + tail + "/depth:8");
            if (side == kLargeSide) {
                std::printf("  %d neighbours, %-18s %5.2f (<= %.1f) %-6s %12.2f %22.2f %12.2f\n",
                            vicinity, kModeNames[mode], deepAll, kGoalAll,
                            deepAll <= kGoalAll ? "met" : "MISSED", deepOne, byteAll, byteOne);
            } else {
                std::printf("  %d neighbours, %-18s %22.2f %12.2f %22.2f %12.2f\n", vicinity,
                            kModeNames[mode], deepAll, deepOne, byteAll, byteOne);
            }
        }
    }
}

}  // namespace

constexpr std::int64_t kSides[] = {256, 1024, kLargeSide};

BENCHMARK(Copy)
    ->ArgNames({"side"})
    ->Arg(256)
    ->Arg(1024)
    ->Arg(kLargeSide)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Banded)
    ->ArgNames({"side", "threads", "vicinity", "mode", "depth"})
    ->ArgsProduct({{256, 1024, kLargeSide}, {0, 1}, {4, 8}, {0, 1, 2}, {8, 16}})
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
    for (const std::int64_t side : kSides) PrintRatios(reporter.times(), side);
    return 0;
}
