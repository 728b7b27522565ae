/*
 * Picks one of the state's rasters by selection; the pointer returned looks into the state itself,
 * so it holds only until that raster is replaced or reset.
 */
#include "core/images/ChosenImage.h"

namespace vesk {

const GreyRaster* ChosenRaster(const ImageState& state, SelectedImage selected) {
    const auto& raster =
        selected == SelectedImage::Original ? state.OriginalImage : state.StretchedImage;
    return raster ? &*raster : nullptr;
}

const DeepRaster* ChosenDeepRaster(const ImageState& state, SelectedImage selected) {
    if (selected != SelectedImage::Original || !state.DeepOriginalImage) return nullptr;
    return &*state.DeepOriginalImage;
}

}  // namespace vesk
