#pragma once
// The two passes of the treatment over bands of lines, whatever holds the lines: a raster in
// memory (TreatInto) or files read and written a band at a time (TreatStreamed). Both give the
// same pixels and the same report, since the passes, the counts and the table are the same code.

#include <cstddef>
#include <cstdint>

#include "core/treatment/Treatment.h"

namespace vesk::detail {

// Where the run finds the lines of one band and puts their result. `input` is the row of the
// band's first line; the line above it (when the image has one) is at input - stride and the
// following lines, one past the band's end included (when the image has it), at input + k x stride.
// `output` is where the result of the band's first line goes, the following ones at + k x stride.
// Output rows may overlay input rows already used: the result of a line is written only after its
// sums are made, and a line's sums need nothing above the line before it. The stride counts cells
// of each: pixels of the input (one or two bytes), bytes of the output.
template <typename Pixel>
struct BandRowsOf {
    const Pixel* input = nullptr;
    std::uint8_t* output = nullptr;
    std::size_t stride = 0;
};
using BandRows = BandRowsOf<std::uint8_t>;
using DeepBandRows = BandRowsOf<std::uint16_t>;

// What the run reads from and writes to. Each worker calls with its own index, several at once.
template <typename Pixel>
class BandLinesOf {
public:
    virtual ~BandLinesOf() = default;
    // Makes the lines of [first, end), and the lines just above and below as far as the image has
    // them, readable through `rows`. False when they cannot be had: the run then stops.
    [[nodiscard]] virtual bool load(std::size_t worker, std::int32_t first, std::int32_t end,
                                    BandRowsOf<Pixel>& rows) = 0;
    // Pass 2, once every line of [first, end) has its result in the rows `load` gave: sends them
    // on. False when they cannot be: the run then stops.
    [[nodiscard]] virtual bool store(std::size_t worker, std::int32_t first, std::int32_t end) = 0;
    // The same for the tile of lines [first, end) x columns [left, right), in a run cut into tiles
    // of columns (BandSplit::tileColumns above 0): `rows.input` is the pixel (first, left), with
    // the columns just left and right of the tile beside it as far as the image has them, and
    // `rows.output` the result of that pixel, right - left bytes a line. Only bands that can be
    // had so take part in such a run; the others say false.
    [[nodiscard]] virtual bool loadTile(std::size_t /*worker*/, std::int32_t /*first*/,
                                        std::int32_t /*end*/, std::int32_t /*left*/,
                                        std::int32_t /*right*/, BandRowsOf<Pixel>& /*rows*/) {
        return false;
    }
    [[nodiscard]] virtual bool storeTile(std::size_t /*worker*/, std::int32_t /*first*/,
                                         std::int32_t /*end*/, std::int32_t /*left*/,
                                         std::int32_t /*right*/) {
        return false;
    }
};
using BandLines = BandLinesOf<std::uint8_t>;
using DeepBandLines = BandLinesOf<std::uint16_t>;

// How the lines of an image are shared out.
struct BandSplit {
    std::int32_t bandLines = 1;
    std::int64_t bandCount = 0;
    unsigned workers = 1;  // never more than there are bands (tiles, in a tiled run)
    // Above 0: a band is loaded and stored in tiles of `tileColumns` columns (the last one
    // narrower), `tileCount` of them, a single one when it is as wide as the image; 0: whole lines.
    std::int32_t tileColumns = 0;
    std::int64_t tileCount = 1;
};

// `lines` (at least 1) in bands of `bandLines` (0: chosen for `threads` as the in-memory run does),
// among at most `threads` workers.
[[nodiscard]] BandSplit SplitIntoBands(std::int32_t lines, unsigned threads,
                                       std::int32_t bandLines);

// The same split with each band cut into tiles of `tileColumns` (above 0) of the image's
// `columns`, the workers at most `threads` and never more than there are tiles.
[[nodiscard]] BandSplit SplitIntoTiles(BandSplit split, std::int32_t columns, unsigned threads,
                                       std::int32_t tileColumns);

// What a run does: the whole treatment, or only its first pass, which gives the whole report
// (black and white counted from the sums' counts, in every mode) and never stores a line.
enum class BandPasses { CountAndMap, CountOnly };

// The memory a worker takes beyond its lines, for a memory check: its line of sums and counters.
[[nodiscard]] std::uint64_t WorkerBytes(std::int32_t columns, const StretchParameters& stretch,
                                        BandPasses passes = BandPasses::CountAndMap);

// Runs both passes over an image of columns x lines (neither 0) on split.workers threads, the
// calling one included. LinesUnavailable when a load or store failed (the BandLines knows why);
// NoMemoryForSums when the buffers or counters could not be had, before any line is loaded. An
// exception from a load or store, on any thread, stops every thread after its band and is thrown
// again from here once all have ended (the first one, when several threads threw).
[[nodiscard]] TreatmentOutcome RunBands(std::int32_t columns, std::int32_t lines,
                                        const TreatmentSettings& settings, const BandSplit& split,
                                        BandLines& bands,
                                        BandPasses passes = BandPasses::CountAndMap);

// The same for a 16-bit image: its sums counted in 32-bit per-thread tables folded into one
// shared total (DeepSumStatistics.h).
[[nodiscard]] TreatmentOutcome RunBands(std::int32_t columns, std::int32_t lines,
                                        const TreatmentSettings& settings, const BandSplit& split,
                                        DeepBandLines& bands,
                                        BandPasses passes = BandPasses::CountAndMap);

// What a 16-bit run takes beyond its lines: each worker's line of sums and counters, and the
// shared totals and table.
[[nodiscard]] std::uint64_t DeepWorkerBytes(std::int32_t columns, const StretchParameters& stretch,
                                            BandPasses passes = BandPasses::CountAndMap);
[[nodiscard]] std::uint64_t DeepSharedBytes(const StretchParameters& stretch,
                                            BandPasses passes = BandPasses::CountAndMap);

}  // namespace vesk::detail
