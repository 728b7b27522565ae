#pragma once
// Counts of the sums of a 16-bit image by value (0..9 x 65535), of every pixel and of the pixels
// on the outer lines and columns apart, as SumStatistics gives them for an 8-bit image.
//
// A table of 589,816 counts is far larger than the 8-bit one, and most images fill a small part
// of it (a background of 30,000 with structure some hundreds of counts deep puts its sums in a
// few thousand of them), so every table here is sized by the sums the image has:
// - each thread counts into 32-bit counters over a window of sums; the sums of a line outside it
//   are listed, and the window grows over them (doubling at least) once they are many enough to
//   pay for the wider window's counters, so that a few far sums (a bright speck, a small image of
//   noise) take no window of the whole range; the thread folds its window and its list into the
//   shared totals before a counter can wrap, when the list is full, before the window grows, and
//   when it is done;
// - the shared 64-bit totals are pages of counters, each taken the first time a count falls in
//   it, each stretch of pages folded into under its own lock.
// A small image, or one of a narrow range of tones, so takes and clears only the few kilobytes of
// counters its sums fall in, and no thread ever holds more than the whole range (4.5 MiB).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk {

// Every sum of a 16-bit image lies in 0..kDeepSumHistogramSize - 1.
inline constexpr std::int32_t kDeepSumHistogramSize = 9 * 65535 + 1;

// 64-bit counts of every sum 0..kDeepSumHistogramSize - 1, held in pages taken (zeroed) the first
// time a count goes into them: a sum in no page counts 0.
class DeepSumPages {
public:
    static constexpr std::size_t kPageSums = 4096;
    static constexpr std::size_t kPages =
        (static_cast<std::size_t>(kDeepSumHistogramSize) + kPageSums - 1) / kPageSums;

    // The count of `sum`.
    [[nodiscard]] std::uint64_t operator[](std::size_t sum) const {
        const std::uint64_t* page = pages_[sum / kPageSums].get();
        return page != nullptr ? page[sum % kPageSums] : 0;
    }
    // The counter of `sum`, its page taken if it has none. Throws std::bad_alloc when it cannot be.
    [[nodiscard]] std::uint64_t& at(std::size_t sum) { return pageOf(sum)[sum % kPageSums]; }
    // Adds first[k] + second[k] to the counts of the sums from + k, k < count, all of them in
    // one page. Throws std::bad_alloc when the page cannot be had.
    void add(std::size_t from, const std::uint32_t* first, const std::uint32_t* second,
             std::size_t count);
    // The counts of the sums from + k, k < count, into out[k].
    void read(std::size_t from, std::size_t count, std::uint64_t* out) const;
    // The counts of the sums from + k, k < count, taken from out[k].
    void subtractFrom(std::size_t from, std::size_t count, std::uint64_t* out) const;
    // The sum of the counts of the sums from + k, k < count.
    [[nodiscard]] std::uint64_t total(std::size_t from, std::size_t count) const;
    // The pages taken, for tests and memory checks.
    [[nodiscard]] std::size_t pagesTaken() const;

private:
    [[nodiscard]] std::uint64_t* pageOf(std::size_t sum);
    // Calls each(page or null, first counter in it, k, n) for the n sums from + k ... in one page.
    template <typename Each>
    void forEachPage(std::size_t from, std::size_t count, Each each) const;
    std::array<std::unique_ptr<std::uint64_t[]>, kPages> pages_;
};

struct DeepSumStatistics {
    DeepSumPages all;     // every pixel, by its sum
    DeepSumPages border;  // the pixels of the outer lines and columns
    // The range of sums counted: no count lies outside it (none counted when lowest > highest).
    std::int32_t lowest = kDeepSumHistogramSize;
    std::int32_t highest = -1;
    std::int32_t columns = 0;  // the size of the raster counted
    std::int32_t lines = 0;
};

// The shared totals of a run and the locks its counters fold under: one for each stretch of
// pages, so that threads folding at the same time, each starting at a stretch of its own, seldom
// wait.
struct DeepSumTotals {
    static constexpr std::size_t kStretches = 16;
    static constexpr std::size_t kStretchPages =
        (DeepSumPages::kPages + kStretches - 1) / kStretches;
    static constexpr std::size_t kStretchSums = kStretchPages * DeepSumPages::kPageSums;
    DeepSumStatistics statistics;
    std::array<std::mutex, kStretches> stretchLocks;
    std::mutex borderLock;  // the outer pixels' counts, and the range counted
};

// One thread's counts of the lines it is given, in any order, each line once. Every sum must come
// from ComputeLineSums (at most 589815): there is no counter for any other.
class DeepSumCounter {
public:
    // `segmentColumns` (0: columns) is the widest run of sums given at once, which sizes its
    // store of the outer pixels' sums: a run cut into tiles of columns keeps it to a tile's width.
    DeepSumCounter(std::int32_t columns, std::int32_t lines, DeepSumTotals& totals,
                   std::int32_t segmentColumns = 0);

    // Throws std::bad_alloc when the counters cannot be had (their window grown, or the totals'
    // pages taken).
    void addLine(const std::uint32_t* sums, std::int32_t line);
    // The sums of columns [left, left + count) of one line (count at most segmentColumns); the
    // segments of a line together count as the line would.
    void addSegment(const std::uint32_t* sums, std::int32_t line, std::int32_t left,
                    std::int32_t count);

    // Folds what is left into the totals; the counter may go on counting afterwards. `first` is
    // the stretch of sums to fold first: threads that fold together give different ones. Throws
    // std::bad_alloc when the totals' pages cannot be had.
    void finish(std::size_t first = 0);

    // The most memory one counter takes, for a memory check: a window over every sum.
    [[nodiscard]] static std::uint64_t memoryFor(std::int32_t columns);

    // The sums the counters cover now, for tests: [windowStart(), windowStart() + windowSize()).
    [[nodiscard]] std::uint32_t windowStart() const { return windowStart_; }
    [[nodiscard]] std::size_t windowSize() const { return even_.size(); }

private:
    // The sums listed outside the window before a fold: a line may pass it by its own width.
    static constexpr std::size_t kSpillRoom = std::size_t{1} << 16;

    void fold(std::size_t first = 0);
    void foldSpilled(std::size_t first);
    // Counts `columns` sums of a line whose sums [low, high] pass the window: those inside in it,
    // the others listed, and the window widened once enough have been.
    void spillLine(const std::uint32_t* sums, std::size_t columns, std::uint32_t low,
                   std::uint32_t high);
    // Makes the window cover [low, high] as well as the sums it covers already.
    void widen(std::uint32_t low, std::uint32_t high);

    std::size_t columns_;
    std::int32_t lines_;
    DeepSumTotals& totals_;
    std::uint64_t sinceFold_ = 0;
    std::uint32_t seenLow_ = kDeepSumHistogramSize;  // the window's sums counted since the fold
    std::uint32_t seenHigh_ = 0;
    std::uint32_t rangeLow_ = kDeepSumHistogramSize;  // every sum since the last fold
    std::uint32_t rangeHigh_ = 0;
    // Two windows of counters in turn, even and odd pixels: a run of equal sums (a flat area)
    // then makes each increment wait for the one before it only every other pixel. Counter k of
    // each counts the sum windowStart_ + k.
    std::uint32_t windowStart_ = 0;
    std::vector<std::uint32_t> even_;
    std::vector<std::uint32_t> odd_;
    std::vector<std::uint32_t> borderSums_;  // the sums of the outer pixels since the last fold
    // Sums outside the window, listed until the fold, and how many and which since the window was
    // last widened.
    std::vector<std::uint32_t> spilled_;
    std::size_t spilledSinceWiden_ = 0;
    std::uint32_t spillLow_ = kDeepSumHistogramSize;
    std::uint32_t spillHigh_ = 0;
};

}  // namespace vesk
