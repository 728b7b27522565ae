/*
 * Counts how often each 16-bit tone occurs, for a raster in memory, a stepped view of pixels, or a
 * source read band by band. Each way feeds runs of samples to one tally, which counts in 32-bit
 * lanes and folds them into 64-bit totals. The tally's result is taken once, after the last run
 * has been added. The remaining functions work on a finished table, gathering it into 256 coarser
 * tones or counting the tones that occur.
 */
#include "core/statistics/DeepToneCounts.h"

#include <algorithm>
#include <span>
#include <tuple>

namespace vesk {
namespace {

// One 32-bit table folded into the 64-bit counts before it could wrap. Two tables in turn keep a
// run of equal pixels from making each increment wait for the one before.
class DeepTally {
public:
    DeepTally() : lanes_(2 * kDeepToneCount, 0), totals_(kDeepToneCount, 0) {}

    void add(std::span<const std::uint16_t> pixels) {
        while (!pixels.empty()) {
            // Never zero here, since a full tally is folded at once and sinceFold_ is then back at
            // 0; so each turn of the loop makes progress.
            const std::size_t now = std::min(pixels.size(), kFoldEvery - sinceFold_);
            const std::uint16_t* p = pixels.data();
            std::uint32_t* const first = lanes_.data();
            std::uint32_t* const second = first + kDeepToneCount;
            std::size_t i = 0;
            for (; i + 2 <= now; i += 2) {
                ++first[p[i]];
                ++second[p[i + 1]];
            }
            // An odd last pixel goes to the first lane; which lane holds a count does not matter,
            // as fold adds both.
            for (; i < now; ++i) ++first[p[i]];
            pixels = pixels.subspan(now);
            sinceFold_ += now;
            if (sinceFold_ == kFoldEvery) fold();
        }
    }

    // Folds what is still in the lanes, then moves the totals out, so the tally must not be used
    // afterwards.
    [[nodiscard]] DeepToneCountTable result() {
        fold();
        return std::move(totals_);
    }

private:
    // Even if every one of these 2^31 pixels lands on one counter of one lane, it stays below the
    // 2^32 at which it would wrap.
    static constexpr std::size_t kFoldEvery = std::size_t{1} << 31;

    void fold() {
        for (std::size_t tone = 0; tone < kDeepToneCount; ++tone) {
            totals_[tone] += static_cast<std::int64_t>(lanes_[tone]) +
                             static_cast<std::int64_t>(lanes_[kDeepToneCount + tone]);
        }
        std::fill(lanes_.begin(), lanes_.end(), 0U);
        sinceFold_ = 0;
    }

    std::vector<std::uint32_t> lanes_;
    DeepToneCountTable totals_;
    std::size_t sinceFold_ = 0;
};

}  // namespace

DeepToneCountTable CountDeepTones(const DeepRaster& raster) {
    DeepTally tally;
    tally.add(raster.cells());
    return tally.result();
}

DeepToneCountTable CountDeepToneRows(const DeepRowView& view) {
    DeepTally tally;
    if (!view.empty()) {
        const auto columns = static_cast<std::size_t>(view.columns);
        if (view.contiguous()) {
            tally.add({view.first, columns * static_cast<std::size_t>(view.lines)});
        } else if (view.rowsContiguous()) {
            for (std::int32_t line = 0; line < view.lines; ++line)
                tally.add({view.row(line), columns});
        } else {
            // One row buffer is reused for every line, so the extra memory is a single row however
            // many lines there are.
            std::vector<std::uint16_t> row(columns);
            for (std::int32_t line = 0; line < view.lines; ++line) {
                view.copyRow(line, row.data());
                tally.add(row);
            }
        }
    }
    return tally.result();
}

DeepToneCountTable CountDeepTones(const DeepRaster* raster, std::int32_t lines,
                                  std::int32_t columns) {
    if (raster == nullptr) return DeepToneCountTable(kDeepToneCount, 0);
    DeepRowView view;
    view.first = raster->data();
    view.columns = std::clamp(columns, 0, raster->columns());
    view.lines = std::clamp(lines, 0, raster->lines());
    // The step stays the raster's full width even when fewer columns are counted, so each line
    // still starts at its own row.
    view.lineStep = raster->columns();
    return CountDeepToneRows(view);
}

ToneCountTable GatherDeepTones(const DeepToneCountTable& counts) {
    ToneCountTable gathered{};
    constexpr std::size_t kWidth = kDeepToneCount / std::tuple_size_v<ToneCountTable>;
    const std::size_t tones = std::min(counts.size(), kDeepToneCount);
    // With kWidth 256, tone 513 goes to entry 2; the bound on tones keeps the index within the 256
    // entries for a longer table.
    for (std::size_t tone = 0; tone < tones; ++tone) gathered[tone / kWidth] += counts[tone];
    return gathered;
}

CountedDeepTones CountDeepToneLines(DeepLineSource& source) {
    CountedDeepTones counted;
    const std::int32_t columns = source.columns();
    const std::int32_t lines = source.lines();
    if (columns <= 0 || lines <= 0) {
        // An image without pixels is a success with a full table of zeros, unlike a failed read,
        // which leaves the table empty.
        counted.counts.assign(kDeepToneCount, 0);
        return counted;
    }
    // About a megabyte of samples a band, at least one line, as the 8-bit read takes.
    constexpr std::size_t kBandSamples = std::size_t{1} << 19;
    // 1000 columns give 524288 / 1000 = 524 lines a band; 600000 columns give 0, raised to 1.
    const auto bandLines = static_cast<std::int32_t>(std::clamp<std::size_t>(
        kBandSamples / static_cast<std::size_t>(columns), 1, static_cast<std::size_t>(lines)));
    std::vector<std::uint16_t> band(static_cast<std::size_t>(bandLines) *
                                    static_cast<std::size_t>(columns));
    DeepTally tally;
    for (std::int32_t first = 0; first < lines; first += bandLines) {
        const std::int32_t end = std::min(lines, first + bandLines);
        // The last band may be shorter, and the span is cut to it so that samples left from the
        // band before are not counted again.
        const std::span<std::uint16_t> into(
            band.data(), static_cast<std::size_t>(end - first) * static_cast<std::size_t>(columns));
        if (!source.readLines(first, end, into)) {
            counted.problem = source.problem();
            // An empty problem means success to the caller, so a failure without a reason needs
            // this text.
            if (counted.problem.empty()) counted.problem = "its lines could not be read";
            return counted;
        }
        tally.add(into);
    }
    counted.counts = tally.result();
    return counted;
}

std::int32_t DistinctDeepTones(const DeepToneCountTable& counts) {
    return static_cast<std::int32_t>(
        std::count_if(counts.begin(), counts.end(), [](std::int64_t count) { return count > 0; }));
}

}  // namespace vesk
