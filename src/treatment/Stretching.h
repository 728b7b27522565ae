#pragma once
// The second stage of the treatment: the sums are mapped back onto 0..255, linearly from the
// smallest to the largest sum, or with saturation at either end (the band between the cuts mapped
// onto 1..253).

#include <cstdint>

#include "imaging/Raster.h"

namespace vesk {

inline constexpr std::int32_t kWithoutSaturation = 0;
inline constexpr std::int32_t kSymmetricSaturation = 1;
inline constexpr std::int32_t kAsymmetricSaturation = 2;

inline constexpr int kSumHistogramSize = 2300;

struct StretchParameters {
    std::int32_t saturationMode = kWithoutSaturation;
    double globPerc = 0.0;
    double leftPerc = 0.0;
    double rightPerc = 0.0;
};

// What one run found and did, for reports.
struct StretchReport {
    std::int32_t smallest = 0;
    std::int32_t largest = 0;
    // Saturation modes only:
    std::int32_t lowThreshold = 0;
    std::int32_t highThreshold = 0;
    std::int32_t lowCut = 0;   // L
    std::int32_t highCut = 0;  // H
    std::uint64_t black = 0;   // pixels set to 0
    std::uint64_t white = 0;   // pixels set to 255
};

// Maps `sums` into `stretched`, which must have the same size; every pixel is written.
StretchReport StretchSums(const SumRaster& sums, const StretchParameters& parameters,
                          GreyRaster& stretched);

// N x 0.01 x p multiplied left to right in long double, rounded to double, truncated toward zero;
// clamped to the 32-bit range first.
[[nodiscard]] std::int32_t SaturationThreshold(std::int64_t pixelCount, double percent);

}  // namespace vesk
