#pragma once
// The second stage of the treatment: the sums are mapped back onto 0..255, linearly from the
// smallest to the largest sum, or with saturation at either end (the band between the cuts mapped
// onto 1..253).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/images/Raster.h"
#include "core/treatment/DeepSumStatistics.h"
#include "core/treatment/SumStatistics.h"

namespace vesk {

// How the sums are stretched back onto 0..255: linearly, or with saturation at both ends by one
// percentage or at each end by its own.
enum class SaturationMode : std::int32_t { None, Symmetric, Asymmetric };

// The parameters dialog's field (0 none, 1 symmetric, 2 asymmetric); any other value, as 0, is
// the linear mode.
[[nodiscard]] constexpr SaturationMode SaturationModeOfField(std::int32_t field) {
    if (field == 1) return SaturationMode::Symmetric;
    if (field == 2) return SaturationMode::Asymmetric;
    return SaturationMode::None;
}

[[nodiscard]] constexpr bool IsSaturated(SaturationMode mode) {
    return mode != SaturationMode::None;
}

struct StretchParameters {
    SaturationMode saturationMode = SaturationMode::None;
    double globPerc = 0.0;
    double leftPerc = 0.0;
    double rightPerc = 0.0;
};

// What one run found and did, for reports.
struct StretchReport {
    // As a scan that starts at 10000 and 0 finds them (an empty image keeps those starts).
    std::int32_t smallest = 0;
    std::int32_t largest = 0;
    // Saturation modes only (0 in the linear mode). The thresholds are pixel counts, which pass
    // 2^31 on an image of 46341 x 46341; the cuts are sums.
    std::int64_t lowThreshold = 0;
    std::int64_t highThreshold = 0;
    std::int32_t lowCut = 0;   // L
    std::int32_t highCut = 0;  // H
    // Every mode:
    std::uint64_t black = 0;  // pixels set to 0
    std::uint64_t white = 0;  // pixels set to 255
};

// The extremes of the sums, as a scan that starts at 10000 and 0 finds them.
struct SumExtremes {
    std::int32_t smallest = 10000;
    std::int32_t largest = 0;
};

// The grey value of every sum 0..2299 that lies between the extremes (the others are 0).
using StretchTable = std::array<std::uint8_t, kSumHistogramSize>;

// A run's table and its report, worked out from the counts before any pixel is mapped.
struct StretchPlan {
    StretchTable table{};
    StretchReport report;
};

// The plan from the counts of every sum of an image of counts.columns x counts.lines pixels,
// none outside 0..2299 (counts.outside is not looked at): the whole report, black and white
// included, exactly as StretchSums gives it.
[[nodiscard]] StretchPlan PlanStretch(const SumStatistics& counts,
                                      const StretchParameters& parameters);

// The plan of the linear mode, which needs only the extremes. It has no counts, so its report's
// black and white are 0: the caller counts the pixels it maps to 0 and 255.
[[nodiscard]] StretchPlan PlanLinearStretch(SumExtremes extremes);

// Maps one run of 16-bit sums through `table` into `out` (sums.size() bytes). Every sum must lie
// between the extremes the table was made for.
void MapSumsThroughTable(std::span<const std::uint16_t> sums, std::uint8_t* out,
                         const StretchTable& table);

// Maps `sums` into `stretched`, which must have the same size; every pixel is written. A
// `stretched` raster of another size is left as it is, and the report is all zeros.
//
// The mode is 0 (linear, smallest sum to 0, largest to 255), 1 (symmetric: globPerc at both ends)
// or 2 (asymmetric: leftPerc at the dark end, rightPerc at the bright end). Any other value is
// taken as 0: the linear mapping is the one that saturates nothing.
//
// The saturation histogram counts only the interior pixels (the outer lines and columns are left
// out). A walk that finds no cut puts it one step past its far end (low cut = largest sum, high cut
// = smallest sum) when the histogram counted at least one pixel, and at the walk's own extreme (low
// cut = smallest, high cut = largest) when it counted none (fewer than 3 lines or 3 columns).
//
// Sums outside 0..2299 never come from ComputeSums; they are still mapped soundly by the same
// formulas (they join the extremes but have no histogram counter), only more slowly.
StretchReport StretchSums(const SumRaster& sums, const StretchParameters& parameters,
                          GreyRaster& stretched);

// The same, with the counts ComputeSums gathered while it made `sums` in place of a counting pass
// of its own: the same pixels and the same report. Statistics of another size than `sums` are
// not taken (the sums are counted again).
StretchReport StretchSums(const SumRaster& sums, const SumStatistics& statistics,
                          const StretchParameters& parameters, GreyRaster& stretched);

// The same for the sums of a 16-bit image (0..589815): the same rules on the wider sums, and a
// report with the same keys. Its table has a grey value for every sum between the extremes and
// for no other: table[k] is the value of the sum tableStart + k.
struct DeepStretchPlan {
    std::vector<std::uint8_t> table;
    std::uint32_t tableStart = 0;
    StretchReport report;
};

// Throws std::bad_alloc when the tables cannot be had. Statistics with nothing counted give the
// report of an image without pixels.
[[nodiscard]] DeepStretchPlan PlanDeepStretch(const DeepSumStatistics& counts,
                                              const StretchParameters& parameters);
// The extremes are those of a non-empty image (smallest <= largest), or the starts of SumExtremes
// for an image without pixels. Throws std::bad_alloc when the table cannot be had.
[[nodiscard]] DeepStretchPlan PlanDeepLinearStretch(SumExtremes extremes);
// Every sum must lie between the extremes the plan was made for.
void MapSumsThroughTable(std::span<const std::uint32_t> sums, std::uint8_t* out,
                         const DeepStretchPlan& plan);

// N x 0.01 x p multiplied left to right in long double (0.01 the double constant), rounded to
// double, truncated toward zero. A product beyond the 64-bit range of the pixel count (huge or
// infinite percentages) gives the nearest 64-bit limit; a NaN product (a NaN percentage, or 0
// pixels times an infinite one) gives 0.
[[nodiscard]] std::int64_t SaturationThreshold(std::int64_t pixelCount, double percent);

}  // namespace vesk
