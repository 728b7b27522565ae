// What a thread costs the treatment against the work it takes off the others: the in-memory
// treatment of images from a few thousand pixels to a few million, and of very wide and very tall
// ones, on a fixed number of threads (range 2) and with the count the treatment chooses by the
// image's size (0). The figures printed at the end are each image's time with the chosen count
// over its time on one thread, the goal being that no image is slower with the default; the raw
// times by thread count are where the size rule's constants come from.
//
// Unless told otherwise, every case runs 7 times, the cases interleaved in random order so that
// the compared sides alternate and share whatever else the machine is doing; the figure is the
// median repetition of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BenchArguments.h"
#include "FigureLine.h"
#include "core/images/Raster.h"
#include "core/treatment/Treatment.h"

namespace {

using namespace vesk;

// A worst case of one thread's slowdown allowed by the default choice.
constexpr double kGoal = 1.1;

struct Pair {
    GreyRaster image;
    GreyRaster result;
};

// One image of lines x columns and its result, made once per shape.
Pair& Shared(std::int32_t lines, std::int32_t columns) {
    static std::map<std::pair<std::int32_t, std::int32_t>, Pair> made;
    const auto key = std::pair{lines, columns};
    if (const auto found = made.find(key); found != made.end()) return found->second;
    auto image = GreyRaster::allocate(columns, lines);
    auto result = GreyRaster::allocate(columns, lines);
    if (!image || !result) {
        std::fprintf(stderr, "not enough memory for the benchmark images\n");
        std::exit(1);
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::size_t k = 0; k < image->cellCount(); ++k) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        image->data()[k] = static_cast<std::uint8_t>(state);
    }
    std::memset(result->data(), 0, result->cellCount());
    return made.emplace(key, Pair{std::move(*image), std::move(*result)}).first->second;
}

// range(0) lines, range(1) columns, range(2) threads (0: as the treatment chooses by size).
void Treat(benchmark::State& state) {
    const auto lines = static_cast<std::int32_t>(state.range(0));
    const auto columns = static_cast<std::int32_t>(state.range(1));
    Pair& pair = Shared(lines, columns);
    const TreatmentThreads threads =
        state.range(2) == 0 ? ThreadsForImage(columns, lines, UsableProcessors())
                            : TreatmentThreads{static_cast<unsigned>(state.range(2)), 0};
    const TreatmentSettings settings{Vicinity::Eight, {SaturationMode::Symmetric, 2, 0, 0}};
    for (auto _ : state) {
        const TreatmentOutcome outcome = TreatInto(pair.image, settings, pair.result, threads);
        if (!outcome) state.SkipWithError("the treatment was refused");
        benchmark::DoNotOptimize(outcome);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads.threads;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * lines * columns);
}

// Keeps every repetition's time of every case, so that medians can be printed once all have run.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.run_name.str();
            if (const auto suffix = name.find("/real_time"); suffix != std::string::npos) {
                name.erase(suffix);
            }
            times_[name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    [[nodiscard]] double median(const std::string& name) const {
        const auto found = times_.find(name);
        if (found == times_.end() || found->second.empty()) return 0;
        std::vector<double> sorted = found->second;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

struct Shape {
    std::int32_t lines;
    std::int32_t columns;
};

const std::vector<Shape> kShapes = {{64, 64},     {128, 128},     {256, 256},
                                    {512, 512},   {1024, 1024},   {2048, 2048},
                                    {4096, 4096}, {100, 1000000}, {1000000, 100}};

// The ratios of the default over one thread; false when a shape misses the goal.
bool PrintRatios(const RecordingReporter& reporter) {
    std::printf(
        "\nTreatment by image size, medians, the default threads over one thread (%u "
        "processors usable):\n",
        UsableProcessors());
    std::printf("  %-18s %8s %12s %12s %8s\n", "lines x columns", "threads", "one (ms)",
                "default (ms)", "ratio");
    bool met = true;
    for (const Shape& shape : kShapes) {
        const std::string base = "Treat/lines:" + std::to_string(shape.lines) +
                                 "/columns:" + std::to_string(shape.columns);
        const double one = reporter.median(base + "/threads:1");
        const double chosen = reporter.median(base + "/threads:0");
        if (one <= 0 || chosen <= 0) continue;
        const double ratio = chosen / one;
        met = met && ratio <= kGoal;
        std::printf("  %7d x %-8d %8u %12.3f %12.3f %8.2f %s\n", shape.lines, shape.columns,
                    ThreadsForImage(shape.columns, shape.lines, UsableProcessors()).threads,
                    one / 1e6, chosen / 1e6, ratio, ratio <= kGoal ? "met" : "MISSED");
        bench::PrintFigureLine(
            "core treatment of " + std::to_string(shape.lines) + " x " +
                std::to_string(shape.columns) + ", default threads over one thread",
            bench::RatioText(ratio, chosen / 1e6, one / 1e6, " ms"),
            bench::NumberText("<= %.1f", kGoal), bench::VerdictOf(ratio <= kGoal));
    }
    return met;
}

void Register() {
    for (const Shape& shape : kShapes) {
        for (const std::int64_t threads : {0, 1, 2, 4, 8, 15}) {
            benchmark::RegisterBenchmark("Treat", Treat)
                ->ArgNames({"lines", "columns", "threads"})
                ->Args({shape.lines, shape.columns, threads})
                ->UseRealTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    vesk::bench::BenchArguments arguments(
        argc, argv,
        {"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
         "--benchmark_min_time=0.05"});
    Register();
    benchmark::Initialize(arguments.count(), arguments.words());
    if (benchmark::ReportUnrecognizedArguments(*arguments.count(), arguments.words())) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return PrintRatios(reporter) ? 0 : 1;
}
