#pragma once
// Counts of a raster of sums by value: of every pixel, and of the pixels on the outer lines and
// columns apart (the interior is the difference). The stretching needs them; the sums stage can
// gather them while each line of sums is still in the cache, which saves the stretching a whole
// read of the sums.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vesk {

inline constexpr int kSumHistogramSize = 2300;

// Counts per sum 0..2299. 64 bits: an image may hold more pixels than a 32-bit counter can count.
using SumCounts = std::array<std::uint64_t, kSumHistogramSize>;

struct SumStatistics {
    SumCounts all{};            // every pixel, by its sum
    SumCounts border{};         // the pixels of the outer lines and columns
    std::uint64_t outside = 0;  // pixels whose sum has no counter (none, for sums from ComputeSums)
    std::int32_t columns = 0;   // the size of the raster counted
    std::int32_t lines = 0;
};

// Gathers SumStatistics one line at a time, lines in order from the top. Eight interleaved
// sub-histograms keep runs of equal sums from serialising on one counter; their 32-bit counters
// are folded into the 64-bit totals before they can wrap.
class SumCounter {
public:
    // `inRange` promises that every sum lies in 0..kSumHistogramSize - 1 (as every sum of
    // ComputeSums does), which spares the counting a test per pixel.
    SumCounter(std::int32_t columns, std::int32_t lines, bool inRange = false);

    // One line of `columns` sums; `line` is its index (the first and last lines are border).
    // With `copyTo`, the line is also copied there, past the caches: a raster of sums far larger
    // than the caches gains nothing from having each of its lines fetched before it is written
    // over, and the copy, spread over the counting, overlaps with it.
    void addLine(const std::int32_t* sums, std::int32_t line, std::int32_t* copyTo = nullptr);
    // One line of 16-bit sums, as the banded treatment makes them. The lines may come in any
    // order, each exactly once.
    void addLine(const std::uint16_t* sums, std::int32_t line);
    // The sums of columns [left, left + count) of one line, as a treatment cut into tiles of
    // columns makes them; together the segments of a line count as the line would.
    void addSegment(const std::uint16_t* sums, std::int32_t line, std::int32_t left,
                    std::int32_t count);

    // The totals; the counter is spent.
    [[nodiscard]] const SumStatistics& finish();

private:
    static constexpr std::size_t kParts = 8;
    static constexpr std::uint32_t kOutside = kSumHistogramSize;  // the bin of sums without counter
    static constexpr std::uint64_t kCounterLimit = 0xFFFFFFFF;
    using Bins = std::array<std::uint32_t, kSumHistogramSize + 1>;
    using EdgeBins = std::array<std::uint32_t, kSumHistogramSize + 1>;

    void fold();
    template <bool InRange, typename Cell>
    void addRun(const Cell* sums, std::size_t count, std::int32_t* copyTo);
    template <typename Cell>
    void countLine(const Cell* sums, std::int32_t line, std::size_t left, std::size_t count,
                   std::int32_t* copyTo);

    std::size_t columns_;
    std::int32_t lines_;
    bool inRange_;
    std::uint64_t sinceFold_ = 0;  // pixels counted since the last fold
    std::uint64_t partBound_ = 0;  // the most any one counter of the parts can hold now
    // On the heap: about 120 KB in all, more than belongs on the stack.
    std::unique_ptr<std::array<Bins, kParts>> part_;
    std::unique_ptr<EdgeBins> edge_;
    std::unique_ptr<SumStatistics> totals_;
};

// Adds the counts of `part` (another share of the lines of the same raster) into `total`.
void MergeStatistics(SumStatistics& total, const SumStatistics& part);

// The statistics of a whole raster of `columns` x `lines` sums, stored line after line.
[[nodiscard]] SumStatistics CountSums(std::span<const std::int32_t> sums, std::int32_t columns,
                                      std::int32_t lines);

}  // namespace vesk
