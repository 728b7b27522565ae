#pragma once
// A plain model of the two treatment stages, pixel by pixel, each rule written out the slow and
// obvious way: every neighbour looked up with a bounds test, extended-precision arithmetic on every
// pixel, the cut walks stepping over every sum from one extreme to the other. It is far too slow
// for real images and exists only to check the fast stages against.

#include <cstdint>

#include "core/images/Raster.h"
#include "core/treatment/Stretching.h"

namespace vesk::test {

void ReferenceSums(const GreyRaster& image, std::int32_t vicinity, SumRaster& sums);
void ReferenceSums(const DeepRaster& image, std::int32_t vicinity, SumRaster& sums);

// Which sums have a counter in the saturation histogram, and where the scan for the extremes
// starts its smallest: 0..2299 and 10000 for the sums of an 8-bit image, 0..589815 and past
// every sum for those of a 16-bit one (whose sums pass 10000).
struct SumRange {
    std::int64_t largestCounted = 2299;
    std::int64_t smallestStart = 10000;
};
inline constexpr SumRange kByteSums{};
inline constexpr SumRange kDeepSums{9 * 65535, std::int64_t{1} << 40};

StretchReport ReferenceStretch(const SumRaster& sums, const StretchParameters& parameters,
                               GreyRaster& stretched, SumRange range = kByteSums);

}  // namespace vesk::test
