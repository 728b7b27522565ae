#pragma once
// The image state that the main window holds for every command and window: the opened image, the
// result, the treatment's copy, the recorded image size, the caption bases and the paths.
// Commands read and write the members directly.

#include <cstdint>
#include <optional>
#include <string>

#include "core/images/Raster.h"

namespace vesk {

struct ImageState {
    // Paths and names, UTF-8, without any length limit.
    std::string CurrentFileName;
    std::string DescriptorFileName;
    std::string HistogramFileName;
    std::string OriginalCaption;
    std::string ImageDirectory;
    std::string ImagePath;
    std::string ResultCaption;
    std::string SavePath;

    std::optional<GreyRaster> OriginalImage;
    // The opened image when its file holds 9 to 16 bits a sample, its tones as stored; then
    // OriginalImage is none. The result of its treatment is 8-bit, in StretchedImage, as always.
    std::optional<DeepRaster> DeepOriginalImage;
    std::optional<GreyRaster> StretchedImage;
    std::optional<GreyRaster> WorkImage;

    // The recorded image size. It can disagree with the rasters (the image-size dialog writes it
    // while it is shown); every reader of a raster keeps within the raster all the same.
    std::int32_t LineCount = 0;
    std::int32_t ColumnCount = 0;
};

// The texts and counts of an ImageState, without its rasters: what the open command saves before
// it starts and puts back when the open is refused or cancelled.
struct ImageStateTexts {
    std::string CurrentFileName;
    std::string DescriptorFileName;
    std::string OriginalCaption;
    std::string ImageDirectory;
    std::string ImagePath;
    std::int32_t LineCount = 0;
    std::int32_t ColumnCount = 0;
};

[[nodiscard]] ImageStateTexts SnapshotTexts(const ImageState& state);
void RestoreTexts(ImageState& state, const ImageStateTexts& snapshot);

}  // namespace vesk
