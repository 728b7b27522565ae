#pragma once
// What the readers of other programs' image files (PNG, TIFF) share: the result they give, the
// memory they may take, and the rule that turns a pixel stored as colour or with an alpha channel
// into a grey tone. Many programs save grey pictures as colour or with an opaque alpha channel, so
// such a file reads as grey as long as every pixel is grey and fully opaque; one pixel of colour,
// or one that is not fully opaque, refuses the file with a reason that says where it is.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/files/MemoryBudget.h"
#include "core/images/Raster.h"

namespace vesk {

// What the samples of a 16-bit image are, for the report and the program to say. The values are
// kept as the file stores them: a 12-bit camera's 0..4095 stays 0..4095, a PGM of maximum 1000
// keeps 0..1000, since the stretch needs no scaling.
struct DeepSamples {
    unsigned bits = 16;             // the bits a stored sample has: 9 to 16
    std::uint32_t maximum = 65535;  // the largest value a sample may take (a PGM's maximum)
    bool signedByOrder = false;     // stored signed, read by order: 32768 added to each
};

struct GreyImageResult {
    std::optional<GreyRaster> image;  // lines() and columns() give the size
    std::string reason;               // why there is no image; names the file when read from one
    // Something the caller may tell the user about an image that was read: "the file holds 3
    // images; only the first is read". Empty when there is nothing to say.
    std::string note;
    // A 16-bit image in place of `image` (ImageLoading.h's LoadedImage says when).
    std::optional<DeepRaster> deepImage;
    DeepSamples deepSamples;
    explicit operator bool() const { return image.has_value() || deepImage.has_value(); }

    // No image, and why.
    [[nodiscard]] static GreyImageResult refused(std::string why) {
        GreyImageResult result;
        result.reason = std::move(why);
        return result;
    }
    // An 8-bit image read, with what there is to say about it.
    [[nodiscard]] static GreyImageResult read(GreyRaster read, std::string about = {}) {
        GreyImageResult result;
        result.image = std::move(read);
        result.note = std::move(about);
        return result;
    }
};

// How much memory a reader may assume: the image's working set, `bytesPerPixel` for each pixel,
// must fit in `memoryBytes` (0: the memory of this machine or its control group). The check runs on
// the size the file's header gives, before any row is allocated, and the libraries' own limits are
// set from the same amount.
struct GreyReadLimits {
    unsigned bytesPerPixel = kBatchBytesPerPixel;
    std::uint64_t memoryBytes = 0;
    // Whether a file of 9 to 16 bits a sample is read as a 16-bit image; when false it is refused
    // as an image VESK does not read, with the reason it has always had.
    bool acceptsDeep = false;
};

// The working set a pixel of a 16-bit image takes, for a caller whose 8-bit image takes
// `bytesPerPixel`: its original holds two bytes where an 8-bit one holds one.
[[nodiscard]] constexpr unsigned DeepBytesPerPixel(unsigned bytesPerPixel) {
    return bytesPerPixel + 1;
}

namespace detail {

class InputFile;

// The memory amount of `limits`; when it gives none, the memory the process may use (the
// machine's, or its control group's limit when lower).
[[nodiscard]] UsableMemory MemoryOf(const GreyReadLimits& limits);

// Empty when an image of lines x columns may be read under `limits`, while the reader holds
// `readerBytesPerPixel` bytes of its own for each pixel (a decoded block in several channels);
// otherwise the reason.
[[nodiscard]] std::string CheckReadSize(std::int64_t lines, std::int64_t columns,
                                        const GreyReadLimits& limits, unsigned readerBytesPerPixel);
// The same while the reader holds `readerBytes` of its own beside the raster, whatever the
// image's size (a line buffer, a decoded block, a library's rows).
[[nodiscard]] std::string CheckReadWorkingSet(std::int64_t lines, std::int64_t columns,
                                              const GreyReadLimits& limits,
                                              std::uint64_t readerBytes);

// The first pixel of an image that is not a grey tone: a colour, or not fully opaque.
enum class PixelFault { None, Colour, Transparent };
struct PixelFaultAt {
    PixelFault fault = PixelFault::None;
    std::int64_t line = 0;
    std::int64_t column = 0;
};

// "it is a colour image (the pixel at line 3, column 7 is not grey); VESK reads grey images", or
// the same for a pixel that is not fully opaque.
[[nodiscard]] std::string PixelFaultReason(const PixelFaultAt& at);

// Converts one line of 8-bit pixels of `channels` samples each (grey; grey and alpha; red, green
// and blue; or red, green, blue and alpha) into grey tones. False, with `fault` set, at the first
// pixel that has colour or is not fully opaque. Plain loops with nothing to destroy, so that the
// readers may call it between a library's setjmp and its longjmp.
[[nodiscard]] bool ToGreyLine(const std::uint8_t* samples, int channels, std::int32_t columns,
                              std::uint8_t* grey, std::int64_t line, PixelFaultAt& fault);
// The same for 16-bit samples, in the machine's byte order: fully opaque is an alpha of 65535.
[[nodiscard]] bool ToGreyLine(const std::uint16_t* samples, int channels, std::int32_t columns,
                              std::uint16_t* grey, std::int64_t line, PixelFaultAt& fault);

// "cannot read FILE: why", as the bitmap reader says it.
[[nodiscard]] std::string CannotReadFile(const std::string& path, const std::string& why);

// Opens `path`, refuses it when it is not a regular file, and gives what `read` makes of it; a
// reason, whether of the opening or of `read`, names the file.
[[nodiscard]] GreyImageResult ReadOpenedFile(
    const std::filesystem::path& path, const std::function<GreyImageResult(InputFile&)>& read);

}  // namespace detail
}  // namespace vesk
