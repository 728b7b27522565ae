/*
 * Applies the size, memory and colour checks that stand before an image is accepted, and turns the
 * readers' different results into one LoadedImage. The bitmap and raw loaders check the size first
 * and call the reader of the pixels only afterwards, so an image too large is refused before its
 * pixels are read. A refusal carries a reason and no image; the one for a colour bitmap also sets
 * a flag.
 */
#include "core/formats/ImageLoading.h"

#include <limits>

#include "core/common/TextBuilding.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/RawImage.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {

// rgbRefusal keeps its default of false, as a GreyImageResult has no such flag to pass on.
LoadedImage LoadedFrom(GreyImageResult read) {
    LoadedImage result;
    result.image = std::move(read.image);
    result.deepImage = std::move(read.deepImage);
    result.deepSamples = read.deepSamples;
    result.reason = std::move(read.reason);
    result.note = std::move(read.note);
    return result;
}

namespace {

using texts::SizeText;

LoadedImage Refused(std::string reason, bool rgb = false) {
    LoadedImage result;
    result.reason = std::move(reason);
    result.rgbRefusal = rgb;
    return result;
}

LoadedImage RgbRefusal() { return Refused(std::string(texts::kRgbBitmapRefusal), true); }

}  // namespace

std::string CheckImageSize(std::int64_t lines, std::int64_t columns, unsigned bytesPerPixel) {
    // Both range checks come before the memory check, which then gets two values from 1 to
    // 2147483647, whose product stays below 2^62.
    if (lines <= 0 || columns <= 0) {
        return "The image size must be at least 1 line and 1 column; the size given is " +
               SizeText(lines, columns) + ".";
    }
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    if (lines > kLargest || columns > kLargest) {
        return "The image size must be at most 2147483647 lines and 2147483647 columns; the size "
               "given is " +
               SizeText(lines, columns) + ".";
    }
    return CheckImageFitsInMemory(lines, columns, bytesPerPixel);
}

LoadedImage LoadBitmapImage(const std::filesystem::path& path, unsigned bytesPerPixel) {
    // The headers first: a colour file, or one too large for the memory, is refused before a
    // single row of it is read.
    const BmpInfoResult info = ReadBmpInfo(path);
    if (!info) return Refused(info.reason);
    if (info.info->bytesPerPixel != 1) return RgbRefusal();
    if (std::string reason =
            CheckImageFitsInMemory(info.info->height, info.info->width, bytesPerPixel);
        !reason.empty()) {
        // The memory check is not given the path, so FileProblem adds it here; the reader's own
        // reasons are passed on unchanged.
        return Refused(FileProblem({}, path, reason));
    }

    BmpReadResult read = ReadBmpFile(path);
    if (!read) return Refused(std::move(read.reason));
    // The file may have been replaced since its headers were read.
    if (read.image->bytesPerPixel != 1) return RgbRefusal();
    LoadedImage result;
    result.image = std::move(read.image->rows);
    return result;
}

LoadedImage LoadRawImage(const std::filesystem::path& path, std::int32_t lines,
                         std::int32_t columns, unsigned bytesPerPixel) {
    if (std::string reason = CheckImageSize(lines, columns, bytesPerPixel); !reason.empty()) {
        return Refused(FileProblem({}, path, reason));
    }
    // Columns go before lines here, the reverse of this function's own parameters; both are
    // std::int32_t, so a swap would be easy to miss.
    RawReadResult read = ReadRawFile(path, columns, lines);
    if (!read) return Refused(std::move(read.reason));
    LoadedImage result;
    result.image = std::move(read.image);
    return result;
}

LoadedImage LoadDeepRawImage(const std::filesystem::path& path, std::int32_t lines,
                             std::int32_t columns, unsigned bytesPerPixel, bool bigEndian) {
    // A caller that counts 4 bytes a pixel is checked at 5 here, so 1000 x 1000 pixels need
    // 5000000 bytes.
    if (std::string reason = CheckImageSize(lines, columns, DeepBytesPerPixel(bytesPerPixel));
        !reason.empty()) {
        return Refused(FileProblem({}, path, reason));
    }
    DeepRawReadResult read = ReadDeepRawFile(path, columns, lines, bigEndian);
    if (!read) return Refused(std::move(read.reason));
    LoadedImage result;
    result.deepImage = std::move(read.image);
    // This is the full range of an unsigned 16-bit sample, not the largest value found in the
    // pixels.
    result.deepSamples = {16, 65535, false};
    return result;
}

}  // namespace vesk
