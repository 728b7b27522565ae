#include "core/treatment/DeepSumStatistics.h"

#include <algorithm>

namespace vesk {
namespace {

// Folded before any 32-bit counter could pass its limit, whatever the sums.
constexpr std::uint64_t kFoldAfter = 0xFFFFFFFFU;
// Room for the outer pixels of two whole lines and a few thousand line ends between folds.
constexpr std::size_t kBorderRoomBeyondLines = 4096;
// The smallest window a counter takes (4 KiB a table): a narrower one would only grow again.
constexpr std::size_t kLeastWindow = 1024;
// A sum listed outside the window costs about what this many counters of a window do (zeroed,
// and visited at each fold): the window grows over the listed sums' range once they are that
// many times fewer than its counters would be.
constexpr std::size_t kCountersPerListedSum = 4;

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

std::uint64_t* DeepSumPages::pageOf(std::size_t sum) {
    std::unique_ptr<std::uint64_t[]>& page = pages_[sum / kPageSums];
    if (!page) page = std::make_unique<std::uint64_t[]>(kPageSums);
    return page.get();
}

void DeepSumPages::add(std::size_t from, const std::uint32_t* first, const std::uint32_t* second,
                       std::size_t count) {
    if (count == 0) return;
    // A page no sum falls in is not taken: the sums of an image of two far tones (a dark and a
    // bright area) take the pages of each and not those between.
    if (!pages_[from / kPageSums]) {
        std::uint32_t any = 0;
        for (std::size_t k = 0; k < count; ++k) any |= first[k] | second[k];
        if (any == 0) return;
    }
    std::uint64_t* const counts = pageOf(from) + from % kPageSums;
    for (std::size_t k = 0; k < count; ++k) counts[k] += std::uint64_t{first[k]} + second[k];
}

template <typename Each>
void DeepSumPages::forEachPage(std::size_t from, std::size_t count, Each each) const {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t sum = from + done;
        const std::size_t n = std::min(count - done, kPageSums - sum % kPageSums);
        each(pages_[sum / kPageSums].get(), sum % kPageSums, done, n);
        done += n;
    }
}

void DeepSumPages::read(std::size_t from, std::size_t count, std::uint64_t* out) const {
    forEachPage(from, count,
                [out](const std::uint64_t* page, std::size_t at, std::size_t k, std::size_t n) {
                    if (page == nullptr) {
                        std::fill(out + k, out + k + n, 0U);
                    } else {
                        std::copy(page + at, page + at + n, out + k);
                    }
                });
}

void DeepSumPages::subtractFrom(std::size_t from, std::size_t count, std::uint64_t* out) const {
    forEachPage(from, count,
                [out](const std::uint64_t* page, std::size_t at, std::size_t k, std::size_t n) {
                    if (page == nullptr) return;
                    for (std::size_t i = 0; i < n; ++i) out[k + i] -= page[at + i];
                });
}

std::uint64_t DeepSumPages::total(std::size_t from, std::size_t count) const {
    std::uint64_t sum = 0;
    forEachPage(from, count,
                [&sum](const std::uint64_t* page, std::size_t at, std::size_t, std::size_t n) {
                    if (page == nullptr) return;
                    for (std::size_t i = 0; i < n; ++i) sum += page[at + i];
                });
    return sum;
}

std::size_t DeepSumPages::pagesTaken() const {
    return static_cast<std::size_t>(std::count_if(
        pages_.begin(), pages_.end(), [](const auto& page) { return page != nullptr; }));
}

DeepSumCounter::DeepSumCounter(std::int32_t columns, std::int32_t lines, DeepSumTotals& totals,
                               std::int32_t segmentColumns)
    : columns_(static_cast<std::size_t>(std::max(columns, 0))), lines_(lines), totals_(totals) {
    borderSums_.reserve(
        BorderRoom(segmentColumns > 0 ? std::min(columns_, static_cast<std::size_t>(segmentColumns))
                                      : columns_));
}

std::uint64_t DeepSumCounter::memoryFor(std::int32_t columns) {
    const auto width = static_cast<std::size_t>(std::max(columns, 0));
    return sizeof(DeepSumCounter) + 2 * sizeof(std::uint32_t) * kDeepSumHistogramSize +
           sizeof(std::uint32_t) * (BorderRoom(width) + kSpillRoom + width);
}

void DeepSumCounter::widen(std::uint32_t low, std::uint32_t high) {
    const std::size_t size = even_.size();
    std::size_t from = low;
    std::size_t to = high;  // the last sum covered
    if (size > 0) {
        from = std::min<std::size_t>(from, windowStart_);
        to = std::max<std::size_t>(to, windowStart_ + size - 1);
    }
    // Doubled at least, so that a range that creeps a little with every line (a gradient down
    // the image) makes only a few windows.
    constexpr auto kAllSums = static_cast<std::size_t>(kDeepSumHistogramSize);
    const std::size_t needed = to - from + 1;
    const std::size_t wanted = std::min(kAllSums, std::max({needed, 2 * size, kLeastWindow}));
    const std::size_t spare = wanted - needed;
    std::size_t start = from - std::min(from, spare / 2);
    start = std::min(start, kAllSums - wanted);
    // What the old window holds goes to the totals first, and its memory back before the new
    // window is taken: a counter never holds two windows at once.
    fold();
    std::vector<std::uint32_t>().swap(even_);
    std::vector<std::uint32_t>().swap(odd_);
    even_.assign(wanted, 0U);
    odd_.assign(wanted, 0U);
    windowStart_ = static_cast<std::uint32_t>(start);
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
    if (sinceFold_ + columns > kFoldAfter ||
        borderSums_.size() + columns > borderSums_.capacity()) {
        fold();
    } else if (spilled_.size() + columns > kSpillRoom + columns_) {
        // The list is full: as many sums fell outside the window since the last fold as it holds.
        // Folding would empty it only to fill it again, sorting it each time (a wide spread of
        // noise never reaches the share of counters that widens the window otherwise): the
        // window takes in what was listed instead.
        widen(spillLow_, spillHigh_);
    }
    // The line's range first, in a loop of its own that vectorises, for the window to cover and
    // the fold to know which counters to visit.
    std::uint32_t low = kDeepSumHistogramSize;
    std::uint32_t high = 0;
    AddLineRange(sums, columns, low, high);
    rangeLow_ = std::min(rangeLow_, low);
    rangeHigh_ = std::max(rangeHigh_, high);
    if (low < windowStart_ || high - windowStart_ >= even_.size()) {
        spillLine(sums, columns, low, high);
    } else {
        seenLow_ = std::min(seenLow_, low);
        seenHigh_ = std::max(seenHigh_, high);
        std::uint32_t* const even = even_.data();
        std::uint32_t* const odd = odd_.data();
        const std::uint32_t start = windowStart_;
        std::size_t k = 0;
        for (; k + 2 <= columns; k += 2) {
            ++even[sums[k] - start];
            ++odd[sums[k + 1] - start];
        }
        if (k < columns) ++even[sums[k] - start];
    }
    if (line == 0 || line == lines_ - 1) {
        borderSums_.insert(borderSums_.end(), sums, sums + columns);
    } else {
        // The image's first and last columns, where this segment holds them.
        if (from == 0) borderSums_.push_back(sums[0]);
        if (from + columns == columns_ && columns_ > 1) borderSums_.push_back(sums[columns - 1]);
    }
    sinceFold_ += columns;
}

void DeepSumCounter::spillLine(const std::uint32_t* sums, std::size_t columns, std::uint32_t low,
                               std::uint32_t high) {
    // The sums the window covers are counted there, the others listed.
    const std::uint32_t start = windowStart_;
    const std::size_t size = even_.size();
    std::size_t listed = 0;
    for (std::size_t k = 0; k < columns; ++k) {
        const std::uint32_t s = sums[k];
        if (s - start < size) {
            ++even_[s - start];
            seenLow_ = std::min(seenLow_, s);
            seenHigh_ = std::max(seenHigh_, s);
        } else {
            spilled_.push_back(s);
            ++listed;
        }
    }
    spilledSinceWiden_ += listed;
    spillLow_ = std::min(spillLow_, low);
    spillHigh_ = std::max(spillHigh_, high);
    // A wider window pays for its counters (zeroed, and visited at each fold) once enough sums
    // fall outside the one there is.
    std::size_t from = spillLow_;
    std::size_t to = spillHigh_;
    if (size > 0) {
        from = std::min<std::size_t>(from, start);
        to = std::max<std::size_t>(to, start + size - 1);
    }
    if (spilledSinceWiden_ * kCountersPerListedSum >= to - from + 1) widen(spillLow_, spillHigh_);
}

void DeepSumCounter::foldSpilled(std::size_t first) {
    if (spilled_.empty()) return;
    DeepSumStatistics& t = totals_.statistics;
    constexpr std::size_t kStretches = DeepSumTotals::kStretches;
    constexpr std::size_t kStretchSums = DeepSumTotals::kStretchSums;
    std::sort(spilled_.begin(), spilled_.end());
    for (std::size_t step = 0; step < kStretches; ++step) {
        const std::size_t stretch = (first + step) % kStretches;
        const auto from = std::lower_bound(spilled_.begin(), spilled_.end(),
                                           static_cast<std::uint32_t>(stretch * kStretchSums));
        const auto to = std::lower_bound(from, spilled_.end(),
                                         static_cast<std::uint32_t>((stretch + 1) * kStretchSums));
        if (from == to) continue;
        const std::lock_guard<std::mutex> hold(totals_.stretchLocks[stretch]);
        for (auto s = from; s != to; ++s) ++t.all.at(*s);
    }
    spilled_.clear();
}

void DeepSumCounter::fold(std::size_t first) {
    // (The sums of a line listed before its first widening are listed before they are counted.)
    if (sinceFold_ == 0 && spilled_.empty()) return;
    foldSpilled(first);
    spilledSinceWiden_ = 0;
    spillLow_ = kDeepSumHistogramSize;
    spillHigh_ = 0;
    DeepSumStatistics& t = totals_.statistics;
    constexpr std::size_t kStretches = DeepSumTotals::kStretches;
    constexpr std::size_t kStretchSums = DeepSumTotals::kStretchSums;
    constexpr std::size_t kPageSums = DeepSumPages::kPageSums;
    const std::size_t start = windowStart_;
    for (std::size_t step = 0; step < kStretches; ++step) {
        const std::size_t stretch = (first + step) % kStretches;
        const std::size_t from = std::max<std::size_t>(seenLow_, stretch * kStretchSums);
        const std::size_t to = std::min<std::size_t>(seenHigh_ + 1, (stretch + 1) * kStretchSums);
        if (from >= to) continue;
        const std::lock_guard<std::mutex> hold(totals_.stretchLocks[stretch]);
        // Page by page: a stretch begins on a page's first sum.
        for (std::size_t v = from; v < to;) {
            const std::size_t end = std::min(to, (v / kPageSums + 1) * kPageSums);
            t.all.add(v, even_.data() + (v - start), odd_.data() + (v - start), end - v);
            v = end;
        }
    }
    {
        const std::lock_guard<std::mutex> hold(totals_.borderLock);
        for (const std::uint32_t s : borderSums_) ++t.border.at(s);
        t.lowest = std::min(t.lowest, static_cast<std::int32_t>(rangeLow_));
        t.highest = std::max(t.highest, static_cast<std::int32_t>(rangeHigh_));
    }
    if (seenLow_ <= seenHigh_) {
        const auto seenFrom = static_cast<std::ptrdiff_t>(seenLow_ - start);
        const auto seenEnd = static_cast<std::ptrdiff_t>(seenHigh_ - start + 1);
        std::fill(even_.begin() + seenFrom, even_.begin() + seenEnd, 0U);
        std::fill(odd_.begin() + seenFrom, odd_.begin() + seenEnd, 0U);
    }
    borderSums_.clear();
    sinceFold_ = 0;
    seenLow_ = kDeepSumHistogramSize;
    seenHigh_ = 0;
    rangeLow_ = kDeepSumHistogramSize;
    rangeHigh_ = 0;
}

void DeepSumCounter::finish(std::size_t first) { fold(first); }

}  // namespace vesk
