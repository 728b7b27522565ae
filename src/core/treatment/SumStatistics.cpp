/*
 * Counts how often each sum occurs in a raster, for all pixels and for the outer lines and
 * columns, in 32-bit counters that are emptied into 64-bit totals. The add calls lead to
 * countLine, which passes the values to addRun for the full count and then counts the border
 * pixels itself. Running bounds decide when fold must empty the counters, and finish folds once
 * more, so the totals are complete only after finish. CountSums drives this over a whole raster,
 * and MergeStatistics joins the results of separate counters.
 */
#include "core/treatment/SumStatistics.h"

#include <algorithm>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk {

// A negative width becomes 0 in columns_, which makes the add calls do nothing, while the totals
// keep the width as it was given.
SumCounter::SumCounter(std::int32_t columns, std::int32_t lines, bool inRange)
    : columns_(static_cast<std::size_t>(std::max(columns, 0))),
      lines_(lines),
      inRange_(inRange),
      part_(std::make_unique<std::array<Bins, kParts>>()),
      edge_(std::make_unique<EdgeBins>()),
      totals_(std::make_unique<SumStatistics>()) {
    totals_->columns = columns;
    totals_->lines = lines;
}

void SumCounter::fold() {
    SumStatistics& t = *totals_;
    for (Bins& sub : *part_) {
        for (std::size_t v = 0; v < t.all.size(); ++v) t.all[v] += sub[v];
        t.outside += sub[kOutside];
        sub.fill(0);
    }
    EdgeBins& edge = *edge_;
    // The loop stops before edge[kOutside], which is cleared without being added: a border pixel
    // whose sum has no counter shows up in `outside` alone.
    for (std::size_t v = 0; v < t.border.size(); ++v) t.border[v] += edge[v];
    edge.fill(0);
    sinceFold_ = 0;
    partBound_ = 0;
}

// Part i takes the pixels i, i + kParts, ... of the aligned middle; part 0 also the few before
// and after it.
template <bool InRange, typename Cell>
void SumCounter::addRun(const Cell* p, std::size_t count, std::int32_t* copyTo) {
    // Without a copy, 1003 pixels make 125 blocks and leave 3 pixels for part 0, so one counter
    // grows by at most 128, within the bound of 125 + 16 = 141.
    const std::uint64_t bound = count / kParts + 2 * kParts;
    if (partBound_ + bound > kCounterLimit) fold();
    const auto bin = [](Cell sum) {
        const auto value = static_cast<std::uint32_t>(sum);  // negative sums wrap to huge
        if constexpr (InRange) {
            // The value indexes the bins with no clamp, so the promise made by inRange must hold
            // for every sum.
            return value;
        } else {
            // A sum of -1 becomes 4294967295 and lands in bin 2300, together with the sums that
            // are too large.
            return std::min(value, kOutside);
        }
    };
    std::array<Bins, kParts>& part = *part_;
    const auto countBlock = [&](const Cell* q) {
        for (std::size_t i = 0; i < kParts; ++i) ++part[i][bin(q[i])];
    };
    std::size_t k = 0;
    if constexpr (std::is_same_v<Cell, std::int32_t>) {
        if (copyTo != nullptr) {
#if defined(__SSE2__)
            // A streamed store needs a target aligned to 16 bytes, so up to three cells are copied
            // singly first. The source may still be unaligned then, hence the unaligned load
            // below.
            for (; k < count && reinterpret_cast<std::uintptr_t>(copyTo + k) % 16 != 0; ++k) {
                copyTo[k] = p[k];
                ++part[0][bin(p[k])];
            }
            static_assert(kParts % 4 == 0, "a block is a whole number of 16-byte stores");
            for (; k + kParts <= count; k += kParts) {
                for (std::size_t i = 0; i < kParts; i += 4) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + i));
                    _mm_stream_si128(reinterpret_cast<__m128i*>(copyTo + k + i), v);
                }
                countBlock(p + k);
            }
#endif
            for (; k < count; ++k) {
                copyTo[k] = p[k];
                ++part[0][bin(p[k])];
            }
        }
    }
    // After a copy k already equals count, so neither of these loops counts a pixel twice.
    for (; k + kParts <= count; k += kParts) countBlock(p + k);
    for (; k < count; ++k) ++part[0][bin(p[k])];
    partBound_ += bound;
}

void SumCounter::addLine(const std::int32_t* p, std::int32_t line, std::int32_t* copyTo) {
    countLine(p, line, 0, columns_, copyTo);
}

void SumCounter::addLine(const std::uint16_t* p, std::int32_t line) {
    countLine(p, line, 0, columns_, nullptr);
}

void SumCounter::addSegment(const std::uint16_t* p, std::int32_t line, std::int32_t left,
                            std::int32_t count) {
    if (left < 0 || count <= 0) return;
    const auto from = static_cast<std::size_t>(left);
    const auto width = static_cast<std::size_t>(count);
    // The first test keeps the subtraction in the second from wrapping. A segment that does not
    // fit in the line is ignored whole, not cut to size.
    if (from >= columns_ || width > columns_ - from) return;
    countLine(p, line, from, width, nullptr);
}

// `p` holds the sums of columns [left, left + count) of `line`.
template <typename Cell>
void SumCounter::countLine(const Cell* p, std::int32_t line, std::size_t left, std::size_t count,
                           std::int32_t* copyTo) {
    constexpr std::uint64_t kFoldAfter = std::uint64_t{1} << 31;  // for the 32-bit edge counters
    constexpr std::size_t kRun = std::size_t{1} << 30;            // a run can never overflow
    const std::size_t columns = count;
    if (columns == 0) return;
    // Tested before the line is counted, because a border line of equal sums adds all its columns
    // to a single edge counter.
    if (sinceFold_ + columns > kFoldAfter) fold();
    for (std::size_t k = 0; k < columns; k += kRun) {
        const std::size_t run = std::min(kRun, columns - k);
        std::int32_t* const to = copyTo != nullptr ? copyTo + k : nullptr;
        if (inRange_) {
            addRun<true>(p + k, run, to);
        } else {
            addRun<false>(p + k, run, to);
        }
    }
#if defined(__SSE2__)
    if (copyTo != nullptr) _mm_sfence();  // the streamed stores are seen before anything later
#endif
    const auto bin = [](Cell sum) { return std::min(static_cast<std::uint32_t>(sum), kOutside); };
    EdgeBins& edge = *edge_;
    if (line == 0 || line == lines_ - 1) {
        for (std::size_t k = 0; k < columns; ++k) ++edge[bin(p[k])];
    } else {
        // The first and last columns of the image, where this segment holds them; an image one
        // column wide has its one column counted once.
        if (left == 0) ++edge[bin(p[0])];
        if (left + count == columns_ && columns_ > 1) ++edge[bin(p[columns - 1])];
    }
    sinceFold_ += columns;
}

// The reference points into the counter and is valid only as long as the counter lives.
const SumStatistics& SumCounter::finish() {
    fold();
    return *totals_;
}

// Adds counts only: the columns and lines of `total` stay as they were, so the caller has to set
// them.
void MergeStatistics(SumStatistics& total, const SumStatistics& part) {
    for (std::size_t v = 0; v < total.all.size(); ++v) total.all[v] += part.all[v];
    for (std::size_t v = 0; v < total.border.size(); ++v) total.border[v] += part.border[v];
    total.outside += part.outside;
}

// `sums` must hold columns x lines values. The counter is made without inRange, so values of any
// size are accepted, and the result is copied out before the counter is destroyed.
SumStatistics CountSums(std::span<const std::int32_t> sums, std::int32_t columns,
                        std::int32_t lines) {
    SumCounter counter(columns, lines);
    const auto width = static_cast<std::size_t>(std::max(columns, 0));
    for (std::int32_t line = 0; line < lines && width > 0; ++line) {
        counter.addLine(sums.data() + static_cast<std::size_t>(line) * width, line);
    }
    return counter.finish();
}

}  // namespace vesk
