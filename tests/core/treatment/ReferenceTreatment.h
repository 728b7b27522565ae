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

StretchReport ReferenceStretch(const SumRaster& sums, const StretchParameters& parameters,
                               GreyRaster& stretched);

}  // namespace vesk::test
