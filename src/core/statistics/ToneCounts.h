#pragma once
// The grey-tone statistics: 256 counters over every pixel of a raster, the number of distinct
// tones, and the histogram file (256 lines of decimal counts, CR LF).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/imaging/Raster.h"
#include "core/imaging/RowView.h"
#include "core/imaging/SafeFile.h"

namespace vesk {

using ToneCountTable = std::array<std::int32_t, 256>;

// Counts the pixels of `raster` within lines x columns (the recorded size); never reads outside
// the raster when the recorded size and the raster disagree. No raster counts nothing.
[[nodiscard]] ToneCountTable CountTones(const GreyRaster* raster, std::int32_t lines,
                                        std::int32_t columns);

[[nodiscard]] std::int32_t DistinctTones(const ToneCountTable& counts);

// Counts that hold any image's: a view of someone else's pixels (RowView.h) may have more than
// 2^31 pixels of one tone.
using WideToneCounts = std::array<std::uint64_t, 256>;
[[nodiscard]] WideToneCounts CountToneRows(const GreyRowView& view);
[[nodiscard]] std::int32_t DistinctTones(const WideToneCounts& counts);

// The first strictly greatest count walking 0..255 from 0.
[[nodiscard]] std::int32_t LargestCount(const ToneCountTable& counts);

// Row at which the bar of `count` ends: trunc((1 - count / maximum) x baseline). With a maximum
// of 0 (nothing counted) it is the baseline itself, so no bar is drawn.
[[nodiscard]] std::int32_t HistogramBarTop(std::int32_t count, std::int32_t maximum,
                                           std::int32_t baseline);

// Line k holds counts[k] in decimal; every line ends with CR LF.
[[nodiscard]] std::string HistogramFileText(const ToneCountTable& counts);
// Writes the file at `path` exactly (the caller adds any suffix), never leaving it half-written.
[[nodiscard]] WriteOutcome WriteHistogramFile(const std::filesystem::path& path,
                                              const ToneCountTable& counts);

}  // namespace vesk
