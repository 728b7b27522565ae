#pragma once
// Counts of the sums of a 16-bit image by value (0..9 x 65535), of every pixel and of the pixels
// on the outer lines and columns apart, as SumStatistics gives them for an 8-bit image.
//
// A table of 589,816 counts is far larger than the 8-bit one, so the threads do not each keep a
// 64-bit copy of it: each counts into a table of 32-bit counters (2.3 MB) and folds it into the
// one shared 64-bit total before a counter can wrap, and when it is done (two such tables, in
// fact, taken in turn). The outer pixels, which
// are few, are kept as their sums and counted at the fold. The tables come zeroed from the system
// and only the range of sums a counter saw is folded and cleared, so a small image, or one of a
// narrow range of tones, touches only the few pages of counters its sums fall in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

namespace vesk {

// Every sum of a 16-bit image lies in 0..kDeepSumHistogramSize - 1.
inline constexpr std::int32_t kDeepSumHistogramSize = 9 * 65535 + 1;

// kDeepSumHistogramSize zeroed counters, taken from the system as zero pages: the pages no count
// reaches are never touched. Throws std::bad_alloc when the memory cannot be had.
template <typename Count>
class DeepCountTable {
public:
    DeepCountTable()
        : counts_(static_cast<Count*>(std::calloc(kDeepSumHistogramSize, sizeof(Count)))) {
        if (!counts_) throw std::bad_alloc();
    }
    [[nodiscard]] Count* data() { return counts_.get(); }
    [[nodiscard]] const Count* data() const { return counts_.get(); }
    [[nodiscard]] Count& operator[](std::size_t sum) { return counts_[sum]; }
    [[nodiscard]] Count operator[](std::size_t sum) const { return counts_[sum]; }
    [[nodiscard]] std::span<Count> span() { return {counts_.get(), kDeepSumHistogramSize}; }
    [[nodiscard]] std::span<const Count> span() const {
        return {counts_.get(), kDeepSumHistogramSize};
    }

private:
    struct Free {
        void operator()(Count* counts) const { std::free(counts); }
    };
    std::unique_ptr<Count[], Free> counts_;
};

struct DeepSumStatistics {
    DeepCountTable<std::uint64_t> all;     // every pixel, by its sum
    DeepCountTable<std::uint64_t> border;  // the pixels of the outer lines and columns
    // The range of sums counted: no count lies outside it (none counted when lowest > highest).
    std::int32_t lowest = kDeepSumHistogramSize;
    std::int32_t highest = -1;
    std::int32_t columns = 0;  // the size of the raster counted
    std::int32_t lines = 0;
};

// The shared totals of a run and the locks its counters fold under: one for each stretch of sums,
// so that threads folding at the same time, each starting at a stretch of its own, seldom wait.
struct DeepSumTotals {
    static constexpr std::size_t kStretches = 16;
    DeepSumStatistics statistics;
    std::array<std::mutex, kStretches> stretchLocks;
    std::mutex borderLock;  // the outer pixels' counts, and the range counted
};

// One thread's counts of the lines it is given, in any order, each line once. Every sum must come
// from ComputeLineSums (at most 589815): there is no counter for any other.
class DeepSumCounter {
public:
    // Allocates its counters; throws std::bad_alloc when it cannot.
    // `segmentColumns` (0: columns) is the widest run of sums given at once, which sizes its
    // store of the outer pixels' sums: a run cut into tiles of columns keeps it to a tile's width.
    DeepSumCounter(std::int32_t columns, std::int32_t lines, DeepSumTotals& totals,
                   std::int32_t segmentColumns = 0);

    void addLine(const std::uint32_t* sums, std::int32_t line);
    // The sums of columns [left, left + count) of one line (count at most segmentColumns); the
    // segments of a line together count as the line would.
    void addSegment(const std::uint32_t* sums, std::int32_t line, std::int32_t left,
                    std::int32_t count);

    // Folds what is left into the totals; the counter may go on counting afterwards. `first` is
    // the stretch of sums to fold first: threads that fold together give different ones.
    void finish(std::size_t first = 0);

    // The most memory one counter takes, for a memory check.
    [[nodiscard]] static std::uint64_t memoryFor(std::int32_t columns);

private:
    void fold(std::size_t first = 0);

    std::size_t columns_;
    std::int32_t lines_;
    DeepSumTotals& totals_;
    std::uint64_t sinceFold_ = 0;
    std::uint32_t seenLow_ = kDeepSumHistogramSize;  // the range of sums since the last fold
    std::uint32_t seenHigh_ = 0;
    // Two tables in turn, even and odd pixels: a run of equal sums (a flat area) then makes each
    // increment wait for the one before it only every other pixel.
    DeepCountTable<std::uint32_t> bins_;
    DeepCountTable<std::uint32_t> oddBins_;
    std::vector<std::uint32_t> borderSums_;  // the sums of the outer pixels since the last fold
};

}  // namespace vesk
