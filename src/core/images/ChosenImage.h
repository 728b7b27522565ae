#pragma once
// What the image selection names: the raster the next statistic (histogram, grey-tone count) is
// computed over.

#include <cstdint>

#include "core/images/ImageState.h"

namespace vesk {

// The two rasters a statistic can run over.
enum class SelectedImage { Original, Result };

// The selection dialog's field: 0 is the opened image, any other value the treatment result.
[[nodiscard]] constexpr SelectedImage SelectedImageOfField(std::int32_t field) {
    return field == 0 ? SelectedImage::Original : SelectedImage::Result;
}

// The chosen raster; none when it does not exist.
[[nodiscard]] const GreyRaster* ChosenRaster(const ImageState& state, SelectedImage selected);
// The chosen raster when it is a 16-bit one (the opened image of a 16-bit file); none otherwise,
// and then ChosenRaster names it.
[[nodiscard]] const DeepRaster* ChosenDeepRaster(const ImageState& state, SelectedImage selected);

}  // namespace vesk
