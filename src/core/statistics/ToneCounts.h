#pragma once
// The grey-tone statistics: 256 counters over every pixel of a raster, the number of distinct
// tones, and the histogram file (256 lines of decimal counts, CR LF).

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/files/SafeFile.h"
#include "core/formats/LineFiles.h"
#include "core/images/Raster.h"
#include "core/images/RowView.h"

namespace vesk {

// 64 bits: one tone of an image may cover more pixels than a 32-bit counter holds (an image of
// 46341 x 46341 has more than 2^31).
using ToneCountTable = std::array<std::int64_t, 256>;

// Counts the pixels of `raster` within lines x columns (the recorded size); never reads outside
// the raster when the recorded size and the raster disagree. No raster counts nothing.
[[nodiscard]] ToneCountTable CountTones(const GreyRaster* raster, std::int32_t lines,
                                        std::int32_t columns);

// The counts of every line of `source`, read once a band at a time (LineBands.h), so that an
// image far larger than the memory is counted; the same counts as CountTones gives for the image
// held whole. On a failed read, the source's reason and no counts.
struct CountedTones {
    ToneCountTable counts{};
    std::string problem;
    [[nodiscard]] explicit operator bool() const { return problem.empty(); }
};
[[nodiscard]] CountedTones CountToneLines(LineSource& source);

[[nodiscard]] std::int32_t DistinctTones(const ToneCountTable& counts);

// The counts of a view of someone else's pixels (RowView.h), whatever its steps.
[[nodiscard]] ToneCountTable CountToneRows(const GreyRowView& view);

// The first strictly greatest count walking 0..255 from 0.
[[nodiscard]] std::int64_t LargestCount(const ToneCountTable& counts);

// Row at which the bar of `count` ends: trunc((1 - count / maximum) x baseline). With a maximum
// of 0 (nothing counted) it is the baseline itself, so no bar is drawn.
[[nodiscard]] std::int32_t HistogramBarTop(std::int64_t count, std::int64_t maximum,
                                           std::int32_t baseline);

// Line k holds counts[k] in decimal; every line ends with CR LF. (256 counts for an 8-bit image,
// 65536 for a 16-bit one.)
[[nodiscard]] std::string HistogramFileText(std::span<const std::int64_t> counts);
// Writes the file at `path` exactly (the caller adds any suffix), never leaving it half-written.
[[nodiscard]] WriteOutcome WriteHistogramFile(const std::filesystem::path& path,
                                              std::span<const std::int64_t> counts);

}  // namespace vesk
