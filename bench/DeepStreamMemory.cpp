// The peak memory of the streamed treatment of a 16-bit image that is never held whole: lines made
// on demand, results dropped, on every processor. Prints the process's peak resident size, which
// must stay within the bound whatever the image's size.
//
//   vesk_deep_stream_memory SIDE MODE   (MODE 0 linear, 1 symmetric saturation)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "core/formats/DeepLineSource.h"
#include "core/formats/LineFiles.h"
#include "core/treatment/StreamedTreatment.h"

namespace {

using namespace vesk;

// Computes each cell from its position alone, so lines can be asked for in any order, or again,
// with the same result and no stored image.
class MadeLines final : public DeepLineSource {
public:
    explicit MadeLines(std::int32_t side) : side_(side) {}
    std::int32_t columns() const override { return side_; }
    std::int32_t lines() const override { return side_; }
    // Fills `into` line by line without gaps; `end` is exclusive, so the span must hold (end -
    // first) * side_ cells.
    bool readLines(std::int32_t first, std::int32_t end, std::span<std::uint16_t> into) override {
        std::size_t k = 0;
        for (std::int32_t line = first; line < end; ++line) {
            for (std::int32_t column = 0; column < side_; ++column, ++k) {
                into[k] = static_cast<std::uint16_t>(30000 + (column * 7 + line * 13) % 4093);
            }
        }
        return true;
    }
    bool unchanged() override { return true; }
    std::string problem() const override { return {}; }

private:
    std::int32_t side_;
};

// Accepts every line and keeps none, so the results add nothing to the measured peak.
class Dropped final : public LineSink {
public:
    bool writeLines(std::int32_t, std::int32_t, std::span<const std::uint8_t>) override {
        return true;
    }
    std::string problem() const override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vesk_deep_stream_memory SIDE MODE\n");
        return 2;
    }
    const auto side = static_cast<std::int32_t>(std::atol(argv[1]));
    // Only a MODE that reads as 1 selects symmetric saturation; any other text runs without
    // saturation.
    const TreatmentSettings settings{
        Vicinity::Eight,
        {std::atoi(argv[2]) == 1 ? SaturationMode::Symmetric : SaturationMode::None, 2, 0, 0}};
    MadeLines source(side);
    Dropped sink;
    const StreamedOutcome outcome = TreatStreamed(source, sink, settings, {UsableProcessors(), 0});
    // Read after the treatment, as the figure is the highest resident size since the process
    // began. Linux gives it in KiB, hence the division by 1024 for MiB, while the working set, in
    // bytes, is divided by 1048576.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "%d x %d, mode %s: %s, smallest %d largest %d cuts %d %d, peak %.1f MiB, "
        "working set %.1f MiB\n",
        side, side, argv[2], outcome ? "treated" : "FAILED", outcome.outcome.report.smallest,
        outcome.outcome.report.largest, outcome.outcome.report.lowCut,
        outcome.outcome.report.highCut, static_cast<double>(usage.ru_maxrss) / 1024.0,
        static_cast<double>(DeepStreamedWorkingSet(StreamedWork::Treat, side, side, settings,
                                                   {UsableProcessors(), 0})) /
            1048576.0);
    // The status reflects the treatment's success alone; the peak is printed, not judged.
    return outcome ? 0 : 1;
}
