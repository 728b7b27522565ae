/*
 * Lends out a raster the state holds, so the pointer must not outlive it.
 */
#include "core/imaging/ChosenImage.h"

namespace vesk {

const GreyRaster* ChosenRaster(const ImageState& state, std::int32_t selectedImage) {
    const auto& raster = selectedImage == 0 ? state.OriginalImage : state.StretchedImage;
    return raster ? &*raster : nullptr;
}

}  // namespace vesk
