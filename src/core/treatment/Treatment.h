#pragma once
// The whole treatment of an image, as the program and vesk-batch both run it: the neighbourhood
// sums, their counts, the cuts and the stretching, in two passes over bands of lines on as many
// threads as asked.
//
// Pass 1 makes the sums of each line into a small buffer that stays in the cache and counts them
// there (in the linear mode only their extremes, since nothing else is needed); the cuts and the
// mapping table are then made once from the merged counts; pass 2 makes the sums again and maps
// them through the table straight into the result. No raster of sums exists at any time, and
// every pixel and report value is the one the two stages (ComputeSums, StretchSums) give.

#include <cstdint>
#include <optional>

#include "core/common/Processors.h"
#include "core/images/Raster.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"

namespace vesk {

// What the user chose: the vicinity (8 for eight neighbours, anything else four) and the
// stretching.
struct TreatmentSettings {
    Vicinity vicinity = Vicinity::Four;
    StretchParameters stretch;
};

// How the work is shared out; changes nothing in the result.
struct TreatmentThreads {
    // Threads to run on, the calling one included; 0 counts as 1. Never more than there are bands.
    unsigned threads = 1;
    // Lines handed out at a time; 0 lets the treatment choose.
    std::int32_t bandLines = 0;
    // A streamed run over files that read and write tiles of columns (LineSource::readsRectangles):
    // the columns of a tile, which cuts every band into tiles even where whole lines would fit;
    // 0 lets the treatment choose (tiles only where a band of whole lines would be too large).
    std::int32_t tileColumns = 0;
};

enum class TreatmentFailure {
    None,
    Unusable,           // the result raster has another size than the image, or is the image
    NoMemoryForSums,    // the line buffers and counters could not be had
    NoMemoryForResult,  // TreatImage: the result raster could not be had
    LinesUnavailable,   // TreatStreamed: lines could not be read or written (the reason says why)
};

struct TreatmentOutcome {
    TreatmentFailure failure = TreatmentFailure::None;
    StretchReport report;
    [[nodiscard]] explicit operator bool() const { return failure == TreatmentFailure::None; }
};

// Treats `image` into `result`, which must have its size and be another raster. Everything the
// run needs is allocated before the first pixel of `result` is written: on any failure `result`
// is untouched. Threads the system refuses to start are done without: their bands go to the
// others. An empty image writes nothing and reports what the stages report on an empty raster.
[[nodiscard]] TreatmentOutcome TreatInto(const GreyRaster& image, const TreatmentSettings& settings,
                                         GreyRaster& result, TreatmentThreads threads = {});

struct TreatedImage {
    std::optional<GreyRaster> image;  // the result, when the run succeeded
    TreatmentOutcome outcome;
};

// The same into a new raster of the image's size.
[[nodiscard]] TreatedImage TreatImage(const GreyRaster& image, const TreatmentSettings& settings,
                                      TreatmentThreads threads = {});

// The report alone, from the first pass over `image`: the report TreatImage gives (black and white
// included), with no result raster and no pixel written.
[[nodiscard]] TreatmentOutcome ReportImage(const GreyRaster& image,
                                           const TreatmentSettings& settings,
                                           TreatmentThreads threads = {});

// The same for a 16-bit image: the same rules on its wider sums (up to 9 x 65535), a report with
// the same keys, and an 8-bit result as always. Its counts take a shared table of 589,816 64-bit
// totals and one of 32-bit counters per thread.
[[nodiscard]] TreatmentOutcome TreatInto(const DeepRaster& image, const TreatmentSettings& settings,
                                         GreyRaster& result, TreatmentThreads threads = {});
[[nodiscard]] TreatedImage TreatImage(const DeepRaster& image, const TreatmentSettings& settings,
                                      TreatmentThreads threads = {});
[[nodiscard]] TreatmentOutcome ReportImage(const DeepRaster& image,
                                           const TreatmentSettings& settings,
                                           TreatmentThreads threads = {});

// The threads the treatment of an image of columns x lines is worth on at most `processors`, at
// least one: the rule of ThreadsForPixels (core/common/Processors.h), which UsableProcessors and
// kThreadCostPixels come with. Bands are left for the treatment to choose from the count.
[[nodiscard]] TreatmentThreads ThreadsForImage(std::int64_t columns, std::int64_t lines,
                                               unsigned processors);

}  // namespace vesk
