#include "core/treatment/DeepSumStatistics.h"

#include <algorithm>

namespace vesk {
namespace {

// Folded before any 32-bit counter could pass its limit, whatever the sums.
constexpr std::uint64_t kFoldAfter = 0xFFFFFFFFU;
// Room for the outer pixels of two whole lines and a few thousand line ends between folds.
constexpr std::size_t kBorderRoomBeyondLines = 4096;

std::size_t BorderRoom(std::size_t columns) { return 2 * columns + kBorderRoomBeyondLines; }

}  // namespace

DeepSumCounter::DeepSumCounter(std::int32_t columns, std::int32_t lines, DeepSumTotals& totals)
    : columns_(static_cast<std::size_t>(std::max(columns, 0))), lines_(lines), totals_(totals) {
    borderSums_.reserve(BorderRoom(columns_));
}

std::uint64_t DeepSumCounter::Bytes(std::int32_t columns) {
    return sizeof(DeepSumCounter) + sizeof(std::uint32_t) * kDeepSumHistogramSize +
           sizeof(std::uint32_t) * BorderRoom(static_cast<std::size_t>(std::max(columns, 0)));
}

void DeepSumCounter::addLine(const std::uint32_t* sums, std::int32_t line) {
    const std::size_t columns = columns_;
    if (columns == 0) return;
    if (sinceFold_ + columns > kFoldAfter || borderSums_.size() + columns > borderSums_.capacity())
        fold();
    // The line's range first, in a loop of its own that vectorises, for the fold to know which
    // counters to visit.
    std::uint32_t low = seenLow_;
    std::uint32_t high = seenHigh_;
    for (std::size_t k = 0; k < columns; ++k) {
        low = std::min(low, sums[k]);
        high = std::max(high, sums[k]);
    }
    seenLow_ = low;
    seenHigh_ = high;
    std::uint32_t* const bins = bins_.data();
    for (std::size_t k = 0; k < columns; ++k) ++bins[sums[k]];
    if (line == 0 || line == lines_ - 1) {
        borderSums_.insert(borderSums_.end(), sums, sums + columns);
    } else {
        borderSums_.push_back(sums[0]);
        if (columns > 1) borderSums_.push_back(sums[columns - 1]);
    }
    sinceFold_ += columns;
}

void DeepSumCounter::fold() {
    if (sinceFold_ == 0) return;
    {
        const std::lock_guard<std::mutex> hold(totals_.lock);
        DeepSumStatistics& t = totals_.statistics;
        for (std::uint32_t v = seenLow_; v <= seenHigh_; ++v) t.all[v] += bins_[v];
        for (const std::uint32_t s : borderSums_) ++t.border[s];
        t.lowest = std::min(t.lowest, static_cast<std::int32_t>(seenLow_));
        t.highest = std::max(t.highest, static_cast<std::int32_t>(seenHigh_));
    }
    std::fill(bins_.data() + seenLow_, bins_.data() + seenHigh_ + 1, 0U);
    borderSums_.clear();
    sinceFold_ = 0;
    seenLow_ = kDeepSumHistogramSize;
    seenHigh_ = 0;
}

void DeepSumCounter::finish() { fold(); }

}  // namespace vesk
