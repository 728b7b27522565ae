#pragma once
// A picture of everything of the image that a refused or failed command must leave as it was,
// and the check that compares two of them.

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "core/images/ImageState.h"
#include "ui/views/ImageWindow.h"
#include "ui/views/ImageWindowBase.h"

namespace vesk::test {

// One raster as it stood: where its cells live and what they hold.
struct RasterPicture {
    bool present = false;
    const std::uint8_t* cells = nullptr;
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::string bytes;
};

// The rasters, the counts, the caption bases, the paths of the opened image, and both windows'
// bitmaps and titles.
struct ImagePicture {
    std::string descriptorFileName, originalCaption, imageDirectory, imagePath, resultCaption;
    std::int32_t lineCount = 0, columnCount = 0;
    RasterPicture original, stretched, work;
    std::string captionText;
    QString imageTitle, resultTitle;
    std::optional<QImage> imageBitmap, resultBitmap;
};

[[nodiscard]] ImagePicture TakeImagePicture(const vesk::ImageState& state,
                                            const vesk::ui::TImageForm& imageWindow,
                                            const vesk::ui::ImageWindowBase& resultWindow);
void ExpectSameImage(const ImagePicture& before, const ImagePicture& after);

}  // namespace vesk::test
