#include "core/treatment/StreamedTreatment.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "core/formats/LineBands.h"
#include "core/treatment/BandedRun.h"

namespace vesk {
namespace {

// The lines of one band read at a time: large enough that a read costs little beside its bytes
// and the two extra lines of each band are a small part of it, small enough that a band of every
// thread stays in the shared cache.
constexpr std::uint64_t kBandBytes = std::uint64_t{1} << 20;
// The most the buffers of all workers may take before fewer workers are used.
constexpr std::uint64_t kAllBandsBytes = std::uint64_t{40} << 20;
constexpr std::int64_t kBandsPerThread = 4;
// The lines of a band cut into tiles of columns: enough that the two halo lines are a small part
// of what a tile reads, few enough that a tile's rows are long runs of bytes on the disk.
constexpr std::int32_t kTileLines = 16;

// Bytes of one worker's band buffer: the band's lines and the line above and below.
std::uint64_t BufferBytes(std::int32_t columns, std::int32_t bandLines,
                          std::uint64_t pixelBytes = 1) {
    return (static_cast<std::uint64_t>(bandLines) + 2) * static_cast<std::uint64_t>(columns) *
           pixelBytes;
}

// The sources of either depth and the pixels they give.
template <typename Source>
struct SourcePixel;
template <>
struct SourcePixel<LineSource> {
    using Type = std::uint8_t;
};
template <>
struct SourcePixel<DeepLineSource> {
    using Type = std::uint16_t;
};

// The band buffers of the workers, each (bandLines + 2) lines: the line above the band, the band,
// the line below. The result of a line is written over the line two above it in the buffer (the
// line above it in the image), which no sum needs any more by then, so one buffer serves both.
// In a buffer of 16-bit lines the result of line k takes the bytes [k, k + 1) x columns, which lie
// below the input of line k - 1 too, so the same holds.
template <typename Source>
class FileBands final : public detail::BandLinesOf<typename SourcePixel<Source>::Type> {
public:
    using Pixel = typename SourcePixel<Source>::Type;

    // No sink for a run that counts only: it stores no line. `progress` is told of each of the
    // `loads` bands the run reads.
    // `tileColumns` above 0: the bands are loaded a tile at a time, with its halo columns.
    FileBands(Source& source, LineSink* sink, unsigned workers, std::int32_t bandLines,
              std::int32_t tileColumns, const BandProgress& progress, std::uint64_t loads)
        : source_(source),
          sink_(sink),
          columns_(static_cast<std::size_t>(source.columns())),
          progress_(progress),
          loads_(loads),
          strides_(workers, 0),
          orderWakes_(std::make_unique<std::condition_variable[]>(workers)),
          waitingFor_(workers, kNotWaiting) {
        const std::int32_t width = tileColumns > 0
                                       ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                             source.columns(), std::int64_t{tileColumns} + 2))
                                       : source.columns();
        buffers_.reserve(workers);
        for (unsigned k = 0; k < workers; ++k) {
            // Not cleared: every line is read into it before it is used, and each worker has its
            // buffer's pages as it first fills it, all at once rather than one thread for all.
            buffers_.push_back(std::make_unique_for_overwrite<Pixel[]>(
                static_cast<std::size_t>(BufferBytes(width, bandLines))));
        }
    }

    // The tile and its halo lines and columns, as far as the image has them, in the worker's
    // buffer as rows of the halo's width; the results over the rows from the top, as in a band.
    bool loadTile(std::size_t worker, std::int32_t first, std::int32_t end, std::int32_t left,
                  std::int32_t right, detail::BandRowsOf<Pixel>& rows) override {
        Pixel* const buffer = buffers_[worker].get();
        const std::int32_t from = std::max(first - 1, 0);
        const std::int32_t to = std::min(end + 1, source_.lines());
        const std::int32_t leftmost = std::max(left - 1, 0);
        const std::int32_t rightmost =
            static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{right} + 1, columns_));
        const auto width = static_cast<std::size_t>(rightmost - leftmost);
        Pixel* const start = buffer + static_cast<std::size_t>(from - first + 1) * width;
        if (!readOrAbandon([&] {
                return source_.readRectangle(from, to, leftmost, rightmost,
                                             {start, static_cast<std::size_t>(to - from) * width});
            })) {
            return false;
        }
        rows.input = buffer + width + static_cast<std::size_t>(left - leftmost);
        rows.output = bytesOf(buffer);
        rows.stride = width;
        strides_[worker] = width;
        if (progress_) progress_(loaded_.fetch_add(1, std::memory_order_relaxed) + 1, loads_);
        return true;
    }

    bool storeTile(std::size_t worker, std::int32_t first, std::int32_t end, std::int32_t left,
                   std::int32_t right) override {
        if (sink_ == nullptr) return false;
        const std::size_t stride = strides_[worker];
        const auto width = static_cast<std::size_t>(right - left);
        return sink_->writeRectangle(first, end, left, right,
                                     {bytesOf(buffers_[worker].get()),
                                      static_cast<std::size_t>(end - first - 1) * stride + width},
                                     stride);
    }

    bool load(std::size_t worker, std::int32_t first, std::int32_t end,
              detail::BandRowsOf<Pixel>& rows) override {
        Pixel* const buffer = buffers_[worker].get();
        const std::int32_t from = std::max(first - 1, 0);
        const std::int32_t to = std::min(end + 1, source_.lines());
        Pixel* const start = buffer + static_cast<std::size_t>(from - first + 1) * columns_;
        if (!readInOrder(worker, first, end, [&] {
                return source_.readLines(from, to,
                                         {start, static_cast<std::size_t>(to - from) * columns_});
            })) {
            return false;
        }
        rows.input = buffer + columns_;
        rows.output = bytesOf(buffer);
        rows.stride = columns_;
        if (progress_) progress_(loaded_.fetch_add(1, std::memory_order_relaxed) + 1, loads_);
        return true;
    }

    bool store(std::size_t worker, std::int32_t first, std::int32_t end) override {
        return sink_ != nullptr &&
               sink_->writeLines(first, end,
                                 {bytesOf(buffers_[worker].get()),
                                  static_cast<std::size_t>(end - first) * columns_});
    }

private:
    // Runs `read`, worker `worker`'s load of the band [first, end): at once, or, for a source
    // that decodes its file from the start, once the bands above it in this pass are loaded.
    // Every band a worker takes is loaded, in the order taken, so the wait ends; a failed load
    // ends it too. Each load wakes the one worker whose band comes next, not every waiting one.
    template <typename Read>
    bool readInOrder(std::size_t worker, std::int32_t first, std::int32_t end, Read read) {
        if (!source_.readsInOrder()) return readOrAbandon(read);
        std::unique_lock lock(orderMutex_);
        waitingFor_[worker] = first;
        orderWakes_[worker].wait(lock, [&] { return orderBroken_ || comesNext(first); });
        waitingFor_[worker] = kNotWaiting;
        bool loaded = false;
        try {
            loaded = !orderBroken_ && readOrAbandon(read);
        } catch (...) {
            // A read that throws ends the order as a failed one does: no waiter is left behind.
            orderBroken_ = true;
            wakeNext();
            throw;
        }
        nextFirst_ = end;
        orderBroken_ = orderBroken_ || !loaded;
        wakeNext();
        return loaded;
    }

    // Wakes the worker whose band comes next, or, once the order is broken, every waiting one.
    // Called with the order's lock held.
    void wakeNext() {
        for (std::size_t k = 0; k < waitingFor_.size(); ++k) {
            if (waitingFor_[k] != kNotWaiting && (orderBroken_ || comesNext(waitingFor_[k]))) {
                orderWakes_[k].notify_one();
            }
        }
    }

    // Whether the band starting at `first` is the next to load: the first band of a pass
    // follows the last band of the one before.
    [[nodiscard]] bool comesNext(std::int32_t first) const {
        return first == nextFirst_ || (first == 0 && nextFirst_ == source_.lines());
    }

    // A read of the source; when it fails or throws, the run stops, and the sink is told at once
    // that the lines of this band will not come (its other writers may be waiting for them).
    template <typename Read>
    bool readOrAbandon(Read read) {
        bool got = false;
        try {
            got = read();
        } catch (...) {
            if (sink_ != nullptr) sink_->abandon();
            throw;
        }
        if (!got && sink_ != nullptr) sink_->abandon();
        return got;
    }

    // The buffer as the bytes the results are written into.
    static std::uint8_t* bytesOf(Pixel* buffer) {
        if constexpr (sizeof(Pixel) == 1) {
            return buffer;
        } else {
            return reinterpret_cast<std::uint8_t*>(buffer);
        }
    }

    Source& source_;
    LineSink* sink_;
    const std::size_t columns_;
    std::vector<std::unique_ptr<Pixel[]>> buffers_;
    const BandProgress& progress_;
    const std::uint64_t loads_;
    std::atomic<std::uint64_t> loaded_{0};
    std::vector<std::size_t> strides_;  // each worker's rows of its last tile
    // The bands of a source read in order: the first line of the next band to load, and the
    // band each worker waits to load.
    static constexpr std::int32_t kNotWaiting = -1;
    std::mutex orderMutex_;
    std::unique_ptr<std::condition_variable[]> orderWakes_;
    std::vector<std::int32_t> waitingFor_;
    std::int32_t nextFirst_ = 0;
    bool orderBroken_ = false;
};

// The bands of a run of `passes`.
// A 16-bit run reads two bytes a pixel into its bands, and takes larger counters per worker and
// shared totals besides.
// Whether a run over files that read and write tiles (`rectangles`) cuts its bands so: where asked
// to, or where a band of the fewest lines (the line and its halo) would pass a band's bytes.
bool CutsIntoTiles(std::int32_t columns, TreatmentThreads threads, std::uint64_t pixelBytes,
                   bool rectangles) {
    if (!rectangles) return false;
    return threads.tileColumns > 0 || BufferBytes(columns, 1, pixelBytes) > kBandBytes;
}

// The bands of a run cut into tiles of columns: tiles of about a band's bytes.
StreamedBands PlanTiles(std::int32_t columns, std::int32_t lines, const TreatmentSettings& settings,
                        TreatmentThreads threads, detail::BandPasses passes, bool deep) {
    const std::uint64_t pixelBytes = deep ? 2 : 1;
    const unsigned asked = std::max(threads.threads, 1U);
    const std::int32_t bandLines =
        threads.bandLines > 0 ? threads.bandLines : std::min(lines, kTileLines);
    const auto byBand = static_cast<std::int64_t>(
        kBandBytes / ((static_cast<std::uint64_t>(std::min(bandLines, lines)) + 2) * pixelBytes));
    const std::int32_t tileColumns =
        threads.tileColumns > 0
            ? threads.tileColumns
            : static_cast<std::int32_t>(std::clamp<std::int64_t>(byBand - 2, 1, columns));
    const detail::BandSplit split = detail::SplitIntoTiles(
        detail::SplitIntoBands(lines, asked, bandLines), columns, asked, tileColumns);
    const auto width = static_cast<std::int32_t>(
        std::min<std::int64_t>(columns, std::int64_t{split.tileColumns} + 2));
    const std::uint64_t perWorker = BufferBytes(width, split.bandLines, pixelBytes) +
                                    (deep ? detail::DeepWorkerBytes(width, settings.stretch, passes)
                                          : detail::WorkerBytes(width, settings.stretch, passes));
    StreamedBands bands;
    bands.bandLines = split.bandLines;
    bands.tileColumns = split.tileColumns;
    bands.workers = static_cast<unsigned>(
        std::clamp<std::uint64_t>(kAllBandsBytes / perWorker, 1, split.workers));
    bands.bytes = perWorker * bands.workers;
    if (deep) bands.bytes += detail::DeepSharedBytes(settings.stretch, passes);
    return bands;
}

StreamedBands PlanBands(std::int32_t columns, std::int32_t lines, const TreatmentSettings& settings,
                        TreatmentThreads threads, detail::BandPasses passes, bool deep = false,
                        bool rectangles = false) {
    if (CutsIntoTiles(columns, threads, deep ? 2 : 1, rectangles)) {
        return PlanTiles(columns, lines, settings, threads, passes, deep);
    }
    const std::uint64_t pixelBytes = deep ? 2 : 1;
    const unsigned asked = std::max(threads.threads, 1U);
    std::int32_t bandLines = threads.bandLines;
    if (bandLines <= 0) {
        const std::uint64_t bySize = std::max<std::uint64_t>(
            1, kBandBytes / (static_cast<std::uint64_t>(columns) * pixelBytes));
        const std::int64_t byShare =
            std::max<std::int64_t>(1, lines / (std::int64_t{asked} * kBandsPerThread));
        bandLines = static_cast<std::int32_t>(
            std::min<std::uint64_t>(bySize, static_cast<std::uint64_t>(byShare)));
    }
    const detail::BandSplit split = detail::SplitIntoBands(lines, asked, bandLines);
    const std::uint64_t perWorker =
        BufferBytes(columns, split.bandLines, pixelBytes) +
        (deep ? detail::DeepWorkerBytes(columns, settings.stretch, passes)
              : detail::WorkerBytes(columns, settings.stretch, passes));
    StreamedBands bands;
    bands.bandLines = split.bandLines;
    bands.workers = static_cast<unsigned>(
        std::clamp<std::uint64_t>(kAllBandsBytes / perWorker, 1, split.workers));
    bands.bytes = perWorker * bands.workers;
    if (deep) bands.bytes += detail::DeepSharedBytes(settings.stretch, passes);
    return bands;
}

// Both passes into `sink`, or the first pass only without one.
template <typename Source>
StreamedOutcome RunStreamed(Source& source, LineSink* sink, const TreatmentSettings& settings,
                            TreatmentThreads threads, const BandProgress& progress) {
    constexpr bool kDeep = std::is_same_v<Source, DeepLineSource>;
    const detail::BandPasses passes =
        sink != nullptr ? detail::BandPasses::CountAndMap : detail::BandPasses::CountOnly;
    StreamedOutcome streamed;
    const std::int32_t columns = source.columns();
    const std::int32_t lines = source.lines();
    if (columns <= 0 || lines <= 0) {
        streamed.outcome.failure = TreatmentFailure::Unusable;
        return streamed;
    }
    const bool rectangles =
        source.readsRectangles() && (sink == nullptr || sink->takesRectangles());
    StreamedBands plan = PlanBands(columns, lines, settings, threads, passes, kDeep, rectangles);
    // Bands as large as the sink's own or larger are given as a whole number of the sink's: each
    // then fills bands of the sink whole, and none waits in part for another thread's lines.
    const std::int32_t sinkLines = sink != nullptr ? sink->bandLines() : 0;
    if (sinkLines > 0 && threads.bandLines == 0 && plan.tileColumns == 0 &&
        plan.bandLines > sinkLines && plan.bandLines % sinkLines != 0) {
        threads.bandLines = plan.bandLines / sinkLines * sinkLines;
        plan = PlanBands(columns, lines, settings, threads, passes, kDeep, rectangles);
    }
    detail::BandSplit split = detail::SplitIntoBands(lines, plan.workers, plan.bandLines);
    if (plan.tileColumns > 0) {
        split = detail::SplitIntoTiles(split, columns, plan.workers, plan.tileColumns);
    }

    if (passes == detail::BandPasses::CountAndMap) source.expectTwoReads();
    std::optional<FileBands<Source>> bands;
    try {
        const std::uint64_t passCount = passes == detail::BandPasses::CountAndMap ? 2 : 1;
        bands.emplace(source, sink, split.workers, split.bandLines, plan.tileColumns, progress,
                      static_cast<std::uint64_t>(split.bandCount * split.tileCount) * passCount);
    } catch (const std::bad_alloc&) {
        streamed.outcome.failure = TreatmentFailure::NoMemoryForSums;
        return streamed;
    }
    streamed.outcome = detail::RunBands(columns, lines, settings, split, *bands, passes);
    if (streamed.outcome && !source.unchanged()) {
        streamed.outcome.failure = TreatmentFailure::LinesUnavailable;
    }
    if (streamed.outcome.failure == TreatmentFailure::LinesUnavailable) {
        streamed.reason = source.problem();
        if (streamed.reason.empty() && sink != nullptr) streamed.reason = sink->problem();
    }
    return streamed;
}

}  // namespace

StreamedBands PlanStreamedBands(std::int32_t columns, std::int32_t lines,
                                const TreatmentSettings& settings, TreatmentThreads threads,
                                bool rectangles) {
    return PlanBands(columns, lines, settings, threads, detail::BandPasses::CountAndMap, false,
                     rectangles);
}

std::uint64_t StreamedWorkingSet(StreamedWork work, std::int32_t columns, std::int32_t lines,
                                 const TreatmentSettings& settings, TreatmentThreads threads,
                                 bool rectangles) {
    switch (work) {
    case StreamedWork::Treat:
        return PlanBands(columns, lines, settings, threads, detail::BandPasses::CountAndMap, false,
                         rectangles)
            .bytes;
    case StreamedWork::Report:
        return PlanBands(columns, lines, settings, threads, detail::BandPasses::CountOnly, false,
                         rectangles)
            .bytes;
    case StreamedWork::Read:
        break;
    }
    return ReadBandBytes(columns, lines);
}

StreamedOutcome TreatStreamed(LineSource& source, LineSink& sink, const TreatmentSettings& settings,
                              TreatmentThreads threads, const BandProgress& progress) {
    return RunStreamed(source, &sink, settings, threads, progress);
}

StreamedOutcome ReportStreamed(LineSource& source, const TreatmentSettings& settings,
                               TreatmentThreads threads, const BandProgress& progress) {
    return RunStreamed(source, nullptr, settings, threads, progress);
}

StreamedOutcome TreatStreamed(DeepLineSource& source, LineSink& sink,
                              const TreatmentSettings& settings, TreatmentThreads threads,
                              const BandProgress& progress) {
    return RunStreamed(source, &sink, settings, threads, progress);
}

StreamedOutcome ReportStreamed(DeepLineSource& source, const TreatmentSettings& settings,
                               TreatmentThreads threads, const BandProgress& progress) {
    return RunStreamed(source, nullptr, settings, threads, progress);
}

std::uint64_t DeepStreamedWorkingSet(StreamedWork work, std::int32_t columns, std::int32_t lines,
                                     const TreatmentSettings& settings, TreatmentThreads threads,
                                     bool rectangles) {
    switch (work) {
    case StreamedWork::Treat:
        return PlanBands(columns, lines, settings, threads, detail::BandPasses::CountAndMap, true,
                         rectangles)
            .bytes;
    case StreamedWork::Report:
        return PlanBands(columns, lines, settings, threads, detail::BandPasses::CountOnly, true,
                         rectangles)
            .bytes;
    case StreamedWork::Read:
        break;
    }
    return 2 * ReadBandBytes(columns, lines);
}

}  // namespace vesk
