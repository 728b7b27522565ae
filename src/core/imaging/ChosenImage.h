#pragma once
// What the image selection names: the raster the next statistic (histogram, grey-tone count) is
// computed over.

#include <cstdint>

#include "core/imaging/ImageState.h"

namespace vesk {

// The opened image for 0, the treatment result for any other value; none when that raster does
// not exist.
[[nodiscard]] const GreyRaster* ChosenRaster(const ImageState& state, std::int32_t selectedImage);

}  // namespace vesk
