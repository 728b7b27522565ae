// The two passes of the treatment over bands of lines, on a group of threads that meet once, at a
// barrier between the passes, where the counts are merged and the table made.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/treatment/BandedRun.h"
#include "core/treatment/DeepSumStatistics.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/SumStatistics.h"
#include "core/treatment/Treatment.h"

namespace vesk {
namespace detail {
namespace {

// Bands of at most this many lines: a few bands for each thread, so that a thread slowed by other
// work on the machine leaves the rest of its share to the others, and few enough that handing
// them out costs nothing.
constexpr std::int32_t kLongestBand = 64;
constexpr std::int64_t kBandsPerThread = 8;

std::int32_t BandLinesFor(std::int32_t lines, unsigned threads, std::int32_t asked) {
    if (asked > 0) return std::min(asked, lines);
    const std::int64_t share = lines / (std::int64_t{threads} * kBandsPerThread);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(share, 1, kLongestBand));
}

bool Saturates(const StretchParameters& parameters) {
    return IsSaturated(parameters.saturationMode);
}

// The extremes of one line. Every sum fits in 15 bits, so the comparisons may be signed 16-bit
// ones, which every x86-64 processor has in vector form.
void AddExtremes(std::span<const std::uint16_t> sums, SumExtremes& extremes) {
    std::int16_t smallest = 0x7FFF;
    std::int16_t largest = 0;
    for (const std::uint16_t s : sums) {
        const auto v = static_cast<std::int16_t>(s);
        smallest = std::min(smallest, v);
        largest = std::max(largest, v);
    }
    extremes.smallest = std::min<std::int32_t>(extremes.smallest, smallest);
    extremes.largest = std::max<std::int32_t>(extremes.largest, largest);
}

// The extremes of one line of a 16-bit image's sums. Made twice, as the line sums are: without
// SSE4.1 each unsigned 32-bit minimum or maximum takes five vector instructions.
#if defined(VESK_NO_TARGET_CLONES)
#define VESK_EXTREMES_ATTRIBUTES
#else
#define VESK_EXTREMES_ATTRIBUTES [[gnu::target_clones("avx2", "default")]]
#endif
VESK_EXTREMES_ATTRIBUTES void AddExtremes(std::span<const std::uint32_t> sums,
                                          SumExtremes& extremes) {
    std::uint32_t smallest = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t largest = 0;
    for (const std::uint32_t s : sums) {
        smallest = std::min(smallest, s);
        largest = std::max(largest, s);
    }
    extremes.smallest = std::min<std::int32_t>(
        extremes.smallest,
        static_cast<std::int32_t>(std::min<std::uint32_t>(smallest, 0x7FFFFFFF)));
    extremes.largest = std::max<std::int32_t>(extremes.largest, static_cast<std::int32_t>(largest));
}

// What differs between the depths: the width of a sum, the counter and the plan. The 8-bit run
// keeps its own small tables per thread; the 16-bit one folds its threads' counters into one
// shared total, so that its far larger tables are not multiplied by the threads.
template <typename Pixel>
struct Depth;

template <>
struct Depth<std::uint8_t> {
    using Sum = std::uint16_t;
    using Counter = SumCounter;
    using Totals = SumStatistics;
    using Plan = StretchPlan;
    // Every extreme of a line lies below the scan's start of 10000.
    static constexpr SumExtremes kExtremesStart{};
};

template <>
struct Depth<std::uint16_t> {
    using Sum = std::uint32_t;
    using Counter = DeepSumCounter;
    using Totals = DeepSumTotals;
    using Plan = DeepStretchPlan;
    static constexpr SumExtremes kExtremesStart{std::numeric_limits<std::int32_t>::max(), 0};
};

// The pixels of one mapped line that became 0 and 255, for the linear mode's report. Byte-wide
// counters, 16 at a time, widened before they can wrap.
void CountBlackAndWhite(std::span<const std::uint8_t> pixels, std::uint64_t& black,
                        std::uint64_t& white) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
    __m128i blacks = zero;
    __m128i whites = zero;
    while (k + 16 <= pixels.size()) {
        __m128i b = zero;
        __m128i w = zero;
        for (unsigned step = 0; step < 255 && k + 16 <= pixels.size(); ++step, k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels.data() + k));
            b = _mm_sub_epi8(b, _mm_cmpeq_epi8(v, zero));
            w = _mm_sub_epi8(w, _mm_cmpeq_epi8(v, full));
        }
        blacks = _mm_add_epi64(blacks, _mm_sad_epu8(b, zero));
        whites = _mm_add_epi64(whites, _mm_sad_epu8(w, zero));
    }
    std::uint64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), blacks);
    black += lanes[0] + lanes[1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), whites);
    white += lanes[0] + lanes[1];
#endif
    for (; k < pixels.size(); ++k) {
        black += pixels[k] == 0 ? 1 : 0;
        white += pixels[k] == 255 ? 1 : 0;
    }
}

// What each thread works with: its line of sums and its own counts.
template <typename Pixel>
struct alignas(64) Worker {
    std::vector<typename Depth<Pixel>::Sum> sums;
    std::unique_ptr<typename Depth<Pixel>::Counter> counter;  // the saturation modes only
    SumExtremes extremes = Depth<Pixel>::kExtremesStart;      // the linear mode only
    std::uint64_t black = 0;                                  // the linear mode only
    std::uint64_t white = 0;
};

template <typename Pixel>
class BandedRun {
public:
    using Sum = typename Depth<Pixel>::Sum;
    static constexpr bool kDeep = sizeof(Pixel) > 1;

    // Allocates everything the run needs; throws std::bad_alloc when it cannot.
    BandedRun(std::int32_t columns, std::int32_t lines, const TreatmentSettings& settings,
              const BandSplit& split, BandLinesOf<Pixel>& bands, BandPasses passes)
        : bands_(bands),
          columns_(columns),
          lines_(lines),
          parameters_(settings.stretch),
          eight_(settings.vicinity == Vicinity::Eight),
          saturated_(Saturates(settings.stretch)),
          countOnly_(passes == BandPasses::CountOnly),
          counted_(saturated_ || countOnly_),
          bandLines_(split.bandLines),
          bandCount_(split.bandCount),
          tiled_(split.tileColumns > 0),
          tileColumns_(tiled_ ? std::min(split.tileColumns, columns) : columns),
          tileCount_(tiled_ ? split.tileCount : 1),
          workers_(split.workers),
          barrier_(static_cast<std::ptrdiff_t>(split.workers), MakePlan{this}) {
        if (counted_) {
            totals_ = std::make_unique<typename Depth<Pixel>::Totals>();
            if constexpr (kDeep) {
                totals_->statistics.columns = columns;
                totals_->statistics.lines = lines;
            } else {
                totals_->columns = columns;
                totals_->lines = lines;
            }
        }
        for (Worker<Pixel>& worker : workers_) {
            // A tile's sums take its halo columns too.
            worker.sums.resize(static_cast<std::size_t>(
                std::min<std::int64_t>(columns, std::int64_t{tileColumns_} + 2)));
            if (counted_) {
                if constexpr (kDeep) {
                    worker.counter = std::make_unique<DeepSumCounter>(
                        columns, lines, *totals_, static_cast<std::int32_t>(worker.sums.size()));
                } else {
                    // Every sum of ComputeLineSums lies in 0..2295.
                    worker.counter = std::make_unique<SumCounter>(columns, lines, true);
                }
            }
        }
    }

    [[nodiscard]] bool tiled() const { return tiled_; }
    [[nodiscard]] std::size_t workerCount() const { return workers_.size(); }
    [[nodiscard]] bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // A thread that will not come: the barrier stops waiting for it. Its bands go to the others.
    void withoutWorker() { barrier_.arrive_and_drop(); }

    // The whole share of one thread: bands of pass 1 as long as there are any, the barrier, then
    // bands of pass 2. After a failed load or store, or an exception (a read that could not have
    // its buffer), every thread stops taking bands. An exception never leaves the thread: a
    // helper's would end the process, and the calling thread's would leave the helpers waiting
    // at the barrier for ever. Each thread reaches the barrier whatever happened before it.
    void work(std::size_t index) noexcept {
        guarded([&] {
            countBands(index);
            // A 16-bit run's counters are folded by their own threads, in parallel, rather than
            // one after another by the thread that makes the plan.
            if constexpr (kDeep) {
                if (counted_) withCounters([&] { workers_[index].counter->finish(index); });
            }
        });
        barrier_.arrive_and_wait();
        if (!countOnly_) guarded([&] { mapBands(index); });
    }

    // Once every thread has finished: whether the plan could not have its memory.
    [[nodiscard]] bool noMemory() const { return noMemory_.load(std::memory_order_relaxed); }

    // Once every thread has finished: the first exception a thread caught, if any.
    [[nodiscard]] std::exception_ptr exception() const { return exception_; }

    // Once every thread has finished.
    [[nodiscard]] StretchReport report() const {
        StretchReport report = plan_.report;
        if (!counted_) {
            for (const Worker<Pixel>& worker : workers_) {
                report.black += worker.black;
                report.white += worker.white;
            }
        }
        return report;
    }

private:
    // The line `line` of a band that begins at `first`, with its neighbours as far as the image
    // has them.
    [[nodiscard]] LineRowsOf<Pixel> rowsOf(const BandRowsOf<Pixel>& rows, std::int32_t first,
                                           std::int32_t line) const {
        const Pixel* mid = rows.input + static_cast<std::size_t>(line - first) * rows.stride;
        return {line > 0 ? mid - rows.stride : nullptr, mid,
                line + 1 < lines_ ? mid + rows.stride : nullptr};
    }

    // The sums of columns [left, right) of `line`, made into `sums` over the tile and its halo
    // columns: the sum of a tile's first column then sees its left neighbour, and a column at the
    // image's edge counts itself as the neighbour outside, as on a whole line.
    [[nodiscard]] std::span<const Sum> tileSums(const BandRowsOf<Pixel>& rows, std::int32_t first,
                                                std::int32_t line, std::int32_t left,
                                                std::int32_t right, std::span<Sum> sums) const {
        const std::int32_t from = left > 0 ? left - 1 : 0;
        const std::int32_t to = right < columns_ ? right + 1 : columns_;
        LineRowsOf<Pixel> around = rowsOf(rows, first, line);
        const auto back = static_cast<std::size_t>(left - from);
        around.mid -= back;
        if (around.up != nullptr) around.up -= back;
        if (around.down != nullptr) around.down -= back;
        ComputeLineSums(around, to - from, eight_, sums.data());
        return sums.subspan(back, static_cast<std::size_t>(right - left));
    }

    // Pass 1 of one thread: the sums of its bands counted (in the linear mode of a run that maps
    // them, only their extremes).
    void countBands(std::size_t index) {
        Worker<Pixel>& worker = workers_[index];
        const std::span<Sum> sums(worker.sums);
        forEachNextBand(nextToCount_, index,
                        [&](const BandRowsOf<Pixel>& rows, std::int32_t first, std::int32_t end,
                            std::int32_t left, std::int32_t right) {
                            for (std::int32_t line = first; line < end; ++line) {
                                const std::span<const Sum> tile =
                                    tileSums(rows, first, line, left, right, sums);
                                const auto count = static_cast<std::int32_t>(tile.size());
                                if (!counted_) {
                                    AddExtremes(tile, worker.extremes);
                                } else if constexpr (kDeep) {
                                    if (!withCounters([&] {
                                            worker.counter->addSegment(tile.data(), line, left,
                                                                       count);
                                        })) {
                                        return false;
                                    }
                                } else {
                                    worker.counter->addSegment(tile.data(), line, left, count);
                                }
                            }
                            return true;
                        });
    }

    // Pass 2 of one thread: the sums of its bands made again, mapped through the table and sent on.
    void mapBands(std::size_t index) {
        Worker<Pixel>& worker = workers_[index];
        const std::span<Sum> sums(worker.sums);
        forEachNextBand(
            nextToMap_, index,
            [&](const BandRowsOf<Pixel>& rows, std::int32_t first, std::int32_t end,
                std::int32_t left, std::int32_t right) {
                for (std::int32_t line = first; line < end; ++line) {
                    const std::span<const Sum> tile =
                        tileSums(rows, first, line, left, right, sums);
                    std::uint8_t* const out =
                        rows.output + static_cast<std::size_t>(line - first) * rows.stride;
                    if constexpr (kDeep) {
                        MapSumsThroughTable(tile, out, plan_);
                    } else {
                        MapSumsThroughTable(tile, out, plan_.table);
                    }
                    if (!saturated_) {
                        CountBlackAndWhite({out, tile.size()}, worker.black, worker.white);
                    }
                }
                return tiled() ? bands_.storeTile(index, first, end, left, right)
                               : bands_.store(index, first, end);
            });
    }

    // Runs `part`, which counts: a 16-bit counter takes its memory as the sums come, and when it
    // cannot have it the run stops without the plan's memory (false), as it does when the plan
    // cannot have its table.
    template <typename Part>
    bool withCounters(Part part) {
        try {
            part();
            return true;
        } catch (const std::bad_alloc&) {
            noMemory_.store(true, std::memory_order_relaxed);
            stopped_.store(true, std::memory_order_relaxed);
            return false;
        }
    }

    // Runs `part` of a thread's share; an exception stops the run and is kept, the first one
    // for the caller, the others dropped (they are most often the same failure met again).
    template <typename Part>
    void guarded(Part part) noexcept {
        try {
            part();
        } catch (...) {
            if (!caught_.exchange(true, std::memory_order_relaxed)) {
                exception_ = std::current_exception();
            }
            stopped_.store(true, std::memory_order_relaxed);
        }
    }

    // Takes bands from `next` until none is left or the run has stopped, each loaded and given
    // to `each`, which says whether the band went through.
    template <typename Each>
    void forEachNextBand(std::atomic<std::int64_t>& next, std::size_t index, Each each) {
        while (!stopped()) {
            const std::int64_t item = next.fetch_add(1, std::memory_order_relaxed);
            if (item >= bandCount_ * tileCount_) return;
            // The tiles of one band follow each other, so that the workers read neighbouring
            // parts of the same rows at once.
            const std::int64_t band = item / tileCount_;
            const std::int64_t tile = item % tileCount_;
            const auto first = static_cast<std::int32_t>(band * bandLines_);
            const auto end = static_cast<std::int32_t>(
                std::min<std::int64_t>(first + std::int64_t{bandLines_}, lines_));
            const auto left = static_cast<std::int32_t>(tile * tileColumns_);
            const auto right = static_cast<std::int32_t>(
                std::min<std::int64_t>(left + std::int64_t{tileColumns_}, columns_));
            BandRowsOf<Pixel> rows;
            const bool loaded = tiled() ? bands_.loadTile(index, first, end, left, right, rows)
                                        : bands_.load(index, first, end, rows);
            if (!loaded || !each(rows, first, end, left, right)) {
                stopped_.store(true, std::memory_order_relaxed);
                return;
            }
        }
    }

    // Runs on the last thread to reach the barrier, while the others wait: the counts of every
    // thread merged, then the cuts and the table made from them, the same as from one thread's.
    void makePlan() noexcept {
        if constexpr (kDeep) {
            // The plan's table is the one allocation made here; a failure stops the run.
            try {
                if (counted_) {
                    // A worker that never started (or stopped) folds nothing more here.
                    for (Worker<Pixel>& worker : workers_) worker.counter->finish();
                    plan_ = PlanDeepStretch(totals_->statistics, parameters_);
                } else {
                    plan_ = PlanDeepLinearStretch(mergedExtremes());
                }
            } catch (const std::bad_alloc&) {
                noMemory_.store(true, std::memory_order_relaxed);
                stopped_.store(true, std::memory_order_relaxed);
            }
        } else if (counted_) {
            for (Worker<Pixel>& worker : workers_) {
                MergeStatistics(*totals_, worker.counter->finish());
            }
            plan_ = PlanStretch(*totals_, parameters_);
        } else {
            plan_ = PlanLinearStretch(mergedExtremes());
        }
    }

    [[nodiscard]] SumExtremes mergedExtremes() const {
        SumExtremes extremes = Depth<Pixel>::kExtremesStart;
        for (const Worker<Pixel>& worker : workers_) {
            extremes.smallest = std::min(extremes.smallest, worker.extremes.smallest);
            extremes.largest = std::max(extremes.largest, worker.extremes.largest);
        }
        return extremes;
    }

    struct MakePlan {
        BandedRun* run;
        void operator()() noexcept { run->makePlan(); }
    };

    BandLinesOf<Pixel>& bands_;
    const std::int32_t columns_;
    const std::int32_t lines_;
    const StretchParameters parameters_;
    const bool eight_;
    const bool saturated_;
    const bool countOnly_;
    const bool counted_;  // every sum counted: the saturation modes, and any run counting only
    const std::int32_t bandLines_;
    const std::int64_t bandCount_;
    const bool tiled_;
    const std::int32_t tileColumns_;  // the image's columns in a run of whole lines
    const std::int64_t tileCount_;
    std::vector<Worker<Pixel>> workers_;
    std::unique_ptr<typename Depth<Pixel>::Totals> totals_;
    typename Depth<Pixel>::Plan plan_;
    std::atomic<bool> stopped_{false};
    // The counters or the plan's tables could not be had (a 16-bit run).
    std::atomic<bool> noMemory_{false};
    std::atomic<bool> caught_{false};
    std::exception_ptr exception_;  // written by the one thread that set caught_
    // The next band of each pass; 64 bits, since each thread takes one past the last.
    alignas(64) std::atomic<std::int64_t> nextToCount_{0};
    alignas(64) std::atomic<std::int64_t> nextToMap_{0};
    std::barrier<MakePlan> barrier_;
};

// The bands of a raster in memory: the image's own rows, the result's own rows.
template <typename Pixel>
class RasterBands final : public BandLinesOf<Pixel> {
public:
    RasterBands(const Raster<Pixel>& image, GreyRaster& result) : image_(image), result_(result) {}
    bool load(std::size_t, std::int32_t first, std::int32_t, BandRowsOf<Pixel>& rows) override {
        rows.input = image_.row(first).data();
        rows.output = result_.row(first).data();
        rows.stride = static_cast<std::size_t>(image_.columns());
        return true;
    }
    bool store(std::size_t, std::int32_t, std::int32_t) override { return true; }

private:
    const Raster<Pixel>& image_;
    GreyRaster& result_;
};

// The bands of a raster in memory read by the first pass alone, which writes nothing.
template <typename Pixel>
class ImageBands final : public BandLinesOf<Pixel> {
public:
    explicit ImageBands(const Raster<Pixel>& image) : image_(image) {}
    bool load(std::size_t, std::int32_t first, std::int32_t, BandRowsOf<Pixel>& rows) override {
        rows.input = image_.row(first).data();
        rows.stride = static_cast<std::size_t>(image_.columns());
        return true;
    }
    bool store(std::size_t, std::int32_t, std::int32_t) override { return false; }

private:
    const Raster<Pixel>& image_;
};

}  // namespace

BandSplit SplitIntoBands(std::int32_t lines, unsigned threads, std::int32_t bandLines) {
    BandSplit split;
    const unsigned asked = std::max(threads, 1U);
    split.bandLines = BandLinesFor(lines, asked, bandLines);
    split.bandCount = (std::int64_t{lines} + split.bandLines - 1) / split.bandLines;
    split.workers = static_cast<unsigned>(std::min<std::int64_t>(asked, split.bandCount));
    return split;
}

BandSplit SplitIntoTiles(BandSplit split, std::int32_t columns, unsigned threads,
                         std::int32_t tileColumns) {
    split.tileColumns = std::clamp(tileColumns, 1, std::max(columns, 1));
    split.tileCount = (std::int64_t{columns} + split.tileColumns - 1) / split.tileColumns;
    split.workers = static_cast<unsigned>(
        std::min<std::int64_t>(std::max(threads, 1U), split.bandCount * split.tileCount));
    return split;
}

std::uint64_t WorkerBytes(std::int32_t columns, const StretchParameters& stretch,
                          BandPasses passes) {
    const std::uint64_t sums = sizeof(std::uint16_t) * static_cast<std::uint64_t>(columns);
    // SumCounter's parts and edge bins and its totals.
    const std::uint64_t counter = Saturates(stretch) || passes == BandPasses::CountOnly
                                      ? 9 * 4 * (kSumHistogramSize + 1) + sizeof(SumStatistics)
                                      : 0;
    return sizeof(Worker<std::uint8_t>) + sums + counter;
}

namespace {

template <typename Pixel>
TreatmentOutcome RunBandsOf(std::int32_t columns, std::int32_t lines,
                            const TreatmentSettings& settings, const BandSplit& split,
                            BandLinesOf<Pixel>& bands, BandPasses passes) {
    TreatmentOutcome outcome;
    std::unique_ptr<BandedRun<Pixel>> run;
    std::vector<std::jthread> helpers;
    try {
        run = std::make_unique<BandedRun<Pixel>>(columns, lines, settings, split, bands, passes);
        helpers.reserve(split.workers - 1);
    } catch (const std::bad_alloc&) {
        outcome.failure = TreatmentFailure::NoMemoryForSums;
        return outcome;
    }
    BandedRun<Pixel>& shared = *run;
    for (std::size_t index = 1; index < shared.workerCount(); ++index) {
        try {
            helpers.emplace_back([&shared, index] { shared.work(index); });
        } catch (const std::exception&) {
            // The system has no more threads for us: the ones running (and this one) do it all.
            for (std::size_t missing = index; missing < shared.workerCount(); ++missing) {
                shared.withoutWorker();
            }
            break;
        }
    }
    shared.work(0);
    helpers.clear();  // joins
    if (const std::exception_ptr exception = shared.exception()) std::rethrow_exception(exception);
    if (shared.noMemory()) {
        outcome.failure = TreatmentFailure::NoMemoryForSums;
        return outcome;
    }
    if (shared.stopped()) {
        outcome.failure = TreatmentFailure::LinesUnavailable;
        return outcome;
    }
    outcome.report = shared.report();
    return outcome;
}

}  // namespace

TreatmentOutcome RunBands(std::int32_t columns, std::int32_t lines,
                          const TreatmentSettings& settings, const BandSplit& split,
                          BandLines& bands, BandPasses passes) {
    return RunBandsOf(columns, lines, settings, split, bands, passes);
}

TreatmentOutcome RunBands(std::int32_t columns, std::int32_t lines,
                          const TreatmentSettings& settings, const BandSplit& split,
                          DeepBandLines& bands, BandPasses passes) {
    return RunBandsOf(columns, lines, settings, split, bands, passes);
}

std::uint64_t DeepWorkerBytes(std::int32_t columns, const StretchParameters& stretch,
                              BandPasses passes) {
    const std::uint64_t sums = sizeof(std::uint32_t) * static_cast<std::uint64_t>(columns);
    const std::uint64_t counter = Saturates(stretch) || passes == BandPasses::CountOnly
                                      ? DeepSumCounter::memoryFor(columns)
                                      : 0;
    return sizeof(Worker<std::uint16_t>) + sums + counter;
}

std::uint64_t DeepSharedBytes(const StretchParameters& stretch, BandPasses passes) {
    const bool counted = Saturates(stretch) || passes == BandPasses::CountOnly;
    // The table, and with counts the two 64-bit totals (every page of them) and the interior the
    // cut walks read: each at most one counter a sum, fewer where the sums span less.
    const std::uint64_t table = kDeepSumHistogramSize;
    const std::uint64_t pages = DeepSumPages::kPages * DeepSumPages::kPageSums;
    const std::uint64_t totals =
        counted ? sizeof(std::uint64_t) * (2 * pages + kDeepSumHistogramSize) : 0;
    return table + totals;
}

}  // namespace detail

namespace {

// What the stages report on an empty raster: nothing counted, the extremes' starts.
TreatmentOutcome EmptyImageOutcome(const TreatmentSettings& settings) {
    TreatmentOutcome outcome;
    SumStatistics nothing;
    outcome.report = PlanStretch(nothing, settings.stretch).report;
    return outcome;
}

// The treatment of an 8-bit or a 16-bit image into an 8-bit result, which may not be the image
// itself (its rows are read after they would be written).
template <typename Pixel>
TreatmentOutcome TreatRasterInto(const Raster<Pixel>& image, const TreatmentSettings& settings,
                                 GreyRaster& result, TreatmentThreads threads) {
    bool sameRows = false;
    if constexpr (std::is_same_v<Pixel, std::uint8_t>) {
        sameRows = !image.empty() && result.data() == image.data();
    }
    if (result.columns() != image.columns() || result.lines() != image.lines() || sameRows) {
        TreatmentOutcome outcome;
        outcome.failure = TreatmentFailure::Unusable;
        return outcome;
    }
    if (image.empty()) return EmptyImageOutcome(settings);
    detail::RasterBands<Pixel> bands(image, result);
    return detail::RunBands(
        image.columns(), image.lines(), settings,
        detail::SplitIntoBands(image.lines(), threads.threads, threads.bandLines), bands);
}

template <typename Pixel>
TreatmentOutcome ReportRaster(const Raster<Pixel>& image, const TreatmentSettings& settings,
                              TreatmentThreads threads) {
    if (image.empty()) return EmptyImageOutcome(settings);
    detail::ImageBands<Pixel> bands(image);
    return detail::RunBands(
        image.columns(), image.lines(), settings,
        detail::SplitIntoBands(image.lines(), threads.threads, threads.bandLines), bands,
        detail::BandPasses::CountOnly);
}

template <typename Pixel>
TreatedImage TreatRaster(const Raster<Pixel>& image, const TreatmentSettings& settings,
                         TreatmentThreads threads) {
    TreatedImage treated;
    treated.image = AllocGreyRaster(image.columns(), image.lines());
    if (!treated.image) {
        treated.outcome.failure = TreatmentFailure::NoMemoryForResult;
        return treated;
    }
    treated.outcome = TreatRasterInto(image, settings, *treated.image, threads);
    if (!treated.outcome) treated.image.reset();
    return treated;
}

}  // namespace

TreatmentOutcome TreatInto(const GreyRaster& image, const TreatmentSettings& settings,
                           GreyRaster& result, TreatmentThreads threads) {
    return TreatRasterInto(image, settings, result, threads);
}

TreatmentOutcome ReportImage(const GreyRaster& image, const TreatmentSettings& settings,
                             TreatmentThreads threads) {
    return ReportRaster(image, settings, threads);
}

TreatedImage TreatImage(const GreyRaster& image, const TreatmentSettings& settings,
                        TreatmentThreads threads) {
    return TreatRaster(image, settings, threads);
}

TreatmentOutcome TreatInto(const DeepRaster& image, const TreatmentSettings& settings,
                           GreyRaster& result, TreatmentThreads threads) {
    return TreatRasterInto(image, settings, result, threads);
}

TreatmentOutcome ReportImage(const DeepRaster& image, const TreatmentSettings& settings,
                             TreatmentThreads threads) {
    return ReportRaster(image, settings, threads);
}

TreatedImage TreatImage(const DeepRaster& image, const TreatmentSettings& settings,
                        TreatmentThreads threads) {
    return TreatRaster(image, settings, threads);
}

}  // namespace vesk
