#pragma once
// The acceptance rules that the open command and the command-line program share: bytes in, an
// image or a reason out. Written once so both programs accept and refuse the same files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/formats/GreyImageFile.h"
#include "core/images/Raster.h"

namespace vesk {

struct LoadedImage {
    std::optional<GreyRaster> image;  // lines() and columns() give the size
    // A 16-bit image, in place of `image`, from a file of 9 to 16 bits a sample; only ever given
    // to a caller whose request accepts one (ImageReadRequest::acceptsDeep).
    std::optional<DeepRaster> deepImage;
    DeepSamples deepSamples;
    std::string reason;       // why there is no image; names the file
    bool rgbRefusal = false;  // refused because it is a 24-bit bitmap
    // Something to tell the user about an image that was read ("the file holds 3 images; only the
    // first is read"); empty when there is nothing to say.
    std::string note;
    explicit operator bool() const { return image.has_value() || deepImage.has_value(); }
    [[nodiscard]] bool deep() const { return deepImage.has_value(); }
};

// The result of a reader of other programs' files (PNG, TIFF) as the open rules give it.
[[nodiscard]] LoadedImage LoadedFrom(GreyImageResult read);

// A bitmap: 8-bit files the reader accepts are accepted whatever their size; 24-bit files are
// refused with the "RBV Bitmap" text (rgbRefusal set); reader refusals carry their reason; an
// image whose working set does not fit in memory is refused.
[[nodiscard]] LoadedImage LoadBitmapImage(const std::filesystem::path& path,
                                          unsigned bytesPerPixel);

// Empty when lines x columns is a size an image may have (both above 0, working set in memory);
// otherwise the reason.
[[nodiscard]] std::string CheckImageSize(std::int64_t lines, std::int64_t columns,
                                         unsigned bytesPerPixel);

// A raw file of the given size, after CheckImageSize.
[[nodiscard]] LoadedImage LoadRawImage(const std::filesystem::path& path, std::int32_t lines,
                                       std::int32_t columns, unsigned bytesPerPixel);
// A raw file of the given size in samples of two bytes in the order given, as a 16-bit image
// (deepImage), after CheckImageSize of its working set (DeepBytesPerPixel(bytesPerPixel)).
[[nodiscard]] LoadedImage LoadDeepRawImage(const std::filesystem::path& path, std::int32_t lines,
                                           std::int32_t columns, unsigned bytesPerPixel,
                                           bool bigEndian);

}  // namespace vesk
