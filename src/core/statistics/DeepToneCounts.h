#pragma once
// The grey-tone statistics of a 16-bit image: 65536 counters over every pixel, the number of
// distinct 16-bit values, and the histogram file (65536 lines of decimal counts, CR LF, as the
// 8-bit file has 256).

#include <cstdint>
#include <string>
#include <vector>

#include "core/formats/DeepLineSource.h"
#include "core/images/Raster.h"
#include "core/images/RowView.h"
#include "core/statistics/ToneCounts.h"

namespace vesk {

inline constexpr std::size_t kDeepToneCount = 65536;

// kDeepToneCount counts, tone 0 first; 64 bits, as one tone may cover more than 2^32 pixels.
using DeepToneCountTable = std::vector<std::int64_t>;

// The counts of every pixel of `raster`. Throws std::bad_alloc when the half megabyte of counts
// cannot be had.
[[nodiscard]] DeepToneCountTable CountDeepTones(const DeepRaster& raster);

// The counts of `raster` within lines x columns (the recorded size), as CountTones counts an 8-bit
// raster: never outside the raster when the recorded size and the raster disagree; no raster
// counts nothing. Throws std::bad_alloc as CountDeepTones does.
[[nodiscard]] DeepToneCountTable CountDeepTones(const DeepRaster* raster, std::int32_t lines,
                                                std::int32_t columns);

// The counts of a view of someone else's 16-bit pixels, whatever its steps.
[[nodiscard]] DeepToneCountTable CountDeepToneRows(const DeepRowView& view);

// The counts of every line of `source`, read once a band of about a megabyte at a time, so that
// an image far larger than the memory is counted: the counts CountDeepTones gives for the image
// held whole. On a failed read, the source's reason and no counts.
struct CountedDeepTones {
    DeepToneCountTable counts;
    std::string problem;
    [[nodiscard]] explicit operator bool() const { return problem.empty(); }
};
[[nodiscard]] CountedDeepTones CountDeepToneLines(DeepLineSource& source);

[[nodiscard]] std::int32_t DistinctDeepTones(const DeepToneCountTable& counts);

// The 65536 counts gathered into 256, each the sum of 256 neighbouring tones (entry k: tones
// 256 k to 256 k + 255): what a grey axis of 256 steps shows of a 16-bit image.
[[nodiscard]] ToneCountTable GatherDeepTones(const DeepToneCountTable& counts);

// Its histogram file: HistogramFileText and WriteHistogramFile (ToneCounts.h) of the 65536 counts.

}  // namespace vesk
