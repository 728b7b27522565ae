#include "core/treatment/DeepSumStatistics.h"

#include <algorithm>

namespace vesk {
namespace {

// Folded before any 32-bit counter could pass its limit, whatever the sums.
constexpr std::uint64_t kFoldAfter = 0xFFFFFFFFU;
// Room for the outer pixels of two whole lines and a few thousand line ends between folds.
constexpr std::size_t kBorderRoomBeyondLines = 4096;

std::size_t BorderRoom(std::size_t columns) { return 2 * columns + kBorderRoomBeyondLines; }

// The smallest and largest of `count` sums, into `low` and `high` (which hold the range so far).
// Made twice, the one for the processor at hand chosen when the program starts, as the line sums
// are: without SSE4.1 an unsigned 32-bit minimum takes five vector instructions, which made this
// loop cost as much as the counting it serves. (A build whose runtime cannot choose at load makes
// only the default one.)
#if defined(VESK_NO_TARGET_CLONES)
#define VESK_LINE_RANGE_ATTRIBUTES
#else
#define VESK_LINE_RANGE_ATTRIBUTES [[gnu::target_clones("avx2", "default")]]
#endif
VESK_LINE_RANGE_ATTRIBUTES void AddLineRange(const std::uint32_t* sums, std::size_t count,
                                             std::uint32_t& low, std::uint32_t& high) {
    std::uint32_t smallest = low;
    std::uint32_t largest = high;
    for (std::size_t k = 0; k < count; ++k) {
        smallest = std::min(smallest, sums[k]);
        largest = std::max(largest, sums[k]);
    }
    low = smallest;
    high = largest;
}

}  // namespace

DeepSumCounter::DeepSumCounter(std::int32_t columns, std::int32_t lines, DeepSumTotals& totals,
                               std::int32_t segmentColumns)
    : columns_(static_cast<std::size_t>(std::max(columns, 0))), lines_(lines), totals_(totals) {
    borderSums_.reserve(
        BorderRoom(segmentColumns > 0 ? std::min(columns_, static_cast<std::size_t>(segmentColumns))
                                      : columns_));
}

std::uint64_t DeepSumCounter::memoryFor(std::int32_t columns) {
    return sizeof(DeepSumCounter) + 2 * sizeof(std::uint32_t) * kDeepSumHistogramSize +
           sizeof(std::uint32_t) * BorderRoom(static_cast<std::size_t>(std::max(columns, 0)));
}

void DeepSumCounter::addLine(const std::uint32_t* sums, std::int32_t line) {
    addSegment(sums, line, 0, static_cast<std::int32_t>(columns_));
}

void DeepSumCounter::addSegment(const std::uint32_t* sums, std::int32_t line, std::int32_t left,
                                std::int32_t count) {
    if (left < 0 || count <= 0) return;
    const auto from = static_cast<std::size_t>(left);
    const auto columns = static_cast<std::size_t>(count);
    if (from >= columns_ || columns > columns_ - from) return;
    if (sinceFold_ + columns > kFoldAfter || borderSums_.size() + columns > borderSums_.capacity())
        fold();
    // The line's range first, in a loop of its own that vectorises, for the fold to know which
    // counters to visit.
    AddLineRange(sums, columns, seenLow_, seenHigh_);
    std::uint32_t* const even = bins_.data();
    std::uint32_t* const odd = oddBins_.data();
    std::size_t k = 0;
    for (; k + 2 <= columns; k += 2) {
        ++even[sums[k]];
        ++odd[sums[k + 1]];
    }
    if (k < columns) ++even[sums[k]];
    if (line == 0 || line == lines_ - 1) {
        borderSums_.insert(borderSums_.end(), sums, sums + columns);
    } else {
        // The image's first and last columns, where this segment holds them.
        if (from == 0) borderSums_.push_back(sums[0]);
        if (from + columns == columns_ && columns_ > 1) borderSums_.push_back(sums[columns - 1]);
    }
    sinceFold_ += columns;
}

void DeepSumCounter::fold(std::size_t first) {
    if (sinceFold_ == 0) return;
    DeepSumStatistics& t = totals_.statistics;
    constexpr std::size_t kStretches = DeepSumTotals::kStretches;
    constexpr std::uint32_t kStretchSums = (kDeepSumHistogramSize + kStretches - 1) / kStretches;
    for (std::size_t step = 0; step < kStretches; ++step) {
        const std::size_t stretch = (first + step) % kStretches;
        const std::uint32_t from =
            std::max(seenLow_, static_cast<std::uint32_t>(stretch) * kStretchSums);
        const std::uint32_t to =
            std::min(seenHigh_ + 1, static_cast<std::uint32_t>(stretch + 1) * kStretchSums);
        if (from >= to) continue;
        const std::lock_guard<std::mutex> hold(totals_.stretchLocks[stretch]);
        for (std::uint32_t v = from; v < to; ++v) t.all[v] += std::uint64_t{bins_[v]} + oddBins_[v];
    }
    {
        const std::lock_guard<std::mutex> hold(totals_.borderLock);
        for (const std::uint32_t s : borderSums_) ++t.border[s];
        t.lowest = std::min(t.lowest, static_cast<std::int32_t>(seenLow_));
        t.highest = std::max(t.highest, static_cast<std::int32_t>(seenHigh_));
    }
    std::fill(bins_.data() + seenLow_, bins_.data() + seenHigh_ + 1, 0U);
    std::fill(oddBins_.data() + seenLow_, oddBins_.data() + seenHigh_ + 1, 0U);
    borderSums_.clear();
    sinceFold_ = 0;
    seenLow_ = kDeepSumHistogramSize;
    seenHigh_ = 0;
}

void DeepSumCounter::finish(std::size_t first) { fold(first); }

}  // namespace vesk
