/*
 * Shared steps of the grey image readers: checking a header's size against memory, turning decoded
 * lines into grey tones, and opening the file with its name put into any refusal. The size checks
 * return a reason as text, while the line conversion fills a PixelFaultAt that PixelFaultReason
 * puts into words. Reasons made below ReadOpenedFile leave the file's name out, since it is added
 * there once.
 */
#include "core/formats/GreyImageFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "core/files/InputFile.h"

namespace vesk::detail {

namespace {

std::string Number(std::int64_t value) {
    // The longest value, the most negative one, takes 20 characters, so to_chars cannot run out of
    // room. It writes no terminating zero, hence the string is built up to `end`.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

}  // namespace

UsableMemory MemoryOf(const GreyReadLimits& limits) {
    // Zero stands for no limit from the caller, and what the process may use is asked for instead.
    if (limits.memoryBytes != 0) return {limits.memoryBytes, false};
    return MemoryTheProcessMayUse();
}

std::string CheckReadSize(std::int64_t lines, std::int64_t columns, const GreyReadLimits& limits,
                          unsigned readerBytesPerPixel) {
    // Turns a reader's cost per pixel into bytes for the whole image; a reader whose own buffers
    // do not grow so calls CheckReadWorkingSet with its own figure.
    return CheckReadWorkingSet(lines, columns, limits,
                               WorkingSetBytes(lines, columns, readerBytesPerPixel));
}

std::string CheckReadWorkingSet(std::int64_t lines, std::int64_t columns,
                                const GreyReadLimits& limits, std::uint64_t readerBytes) {
    // The counts are signed and come from a header, so negative ones are refused here along with
    // zero.
    if (lines <= 0 || columns <= 0) {
        return "the image has no pixels (" + Number(lines) + " lines x " + Number(columns) +
               " columns)";
    }
    // The raster takes 32-bit counts.
    constexpr std::int64_t kLargest = 0x7fffffff;
    // Each side is bounded before the peak is worked out: two sides of at most 2^31 - 1 multiply
    // to less than 2^62, which 64 bits hold.
    if (lines > kLargest || columns > kLargest) {
        return "the image is too large to be read (" + Number(lines) + " lines x " +
               Number(columns) + " columns)";
    }
    // The peak of the read: the figure a caller that runs several files at once charges too.
    return CheckWorkingSetFits(lines, columns,
                               PeakReadBytes(lines, columns, limits.bytesPerPixel, readerBytes),
                               MemoryOf(limits));
}

std::string PixelFaultReason(const PixelFaultAt& at) {
    const std::string where =
        "the pixel at line " + Number(at.line) + ", column " + Number(at.column);
    if (at.fault == PixelFault::Colour) {
        return "it is a colour image (" + where + " is not grey); VESK reads grey images";
    }
    return "it has transparent pixels (" + where +
           " is not fully opaque); VESK reads opaque grey images";
}

namespace {

// One line of pixels of `channels` samples of any width into grey tones: a pixel is opaque when
// its alpha is the largest sample value, grey when its red, green and blue are equal.
template <typename Sample>
bool SamplesToGrey(const Sample* samples, int channels, std::int32_t columns, Sample* grey,
                   std::int64_t line, PixelFaultAt& fault) {
    // 255 for 8-bit samples, 65535 for 16-bit ones.
    constexpr Sample kOpaque = std::numeric_limits<Sample>::max();
    // `columns` must not be negative: the conversion would make it a huge width and the loops
    // would run off the line.
    const auto width = static_cast<std::size_t>(columns);
    // Returns false so that a caller can leave with it in one statement. `fault` is written only
    // here, and the tones already stored before the faulty column stay in `grey`.
    auto fail = [&](PixelFault kind, std::size_t column) {
        fault.fault = kind;
        fault.line = line;
        fault.column = static_cast<std::int64_t>(column);
        return false;
    };
    switch (channels) {
    case 1:
        std::copy(samples, samples + width, grey);
        return true;
    case 2:
        for (std::size_t i = 0; i < width; ++i) {
            // Samples go in pairs, tone then alpha: pixel 3 has its tone at index 6 and its alpha
            // at 7.
            if (samples[2 * i + 1] != kOpaque) return fail(PixelFault::Transparent, i);
            grey[i] = samples[2 * i];
        }
        return true;
    case 3:
    case 4:
        for (std::size_t i = 0; i < width; ++i) {
            const Sample* pixel = samples + static_cast<std::size_t>(channels) * i;
            // Alpha is tested before colour, so a pixel that is both coloured and not opaque is
            // reported as transparent. With 3 channels pixel[3] would belong to the next pixel, or
            // lie past the line's end, so the channel count is tested first.
            if (channels == 4 && pixel[3] != kOpaque) return fail(PixelFault::Transparent, i);
            if (pixel[0] != pixel[1] || pixel[1] != pixel[2]) return fail(PixelFault::Colour, i);
            grey[i] = pixel[0];
        }
        return true;
    default:
        // Any other channel count is refused as colour at column 0, without a sample being read.
        return fail(PixelFault::Colour, 0);
    }
}

}  // namespace

bool ToGreyLine(const std::uint8_t* samples, int channels, std::int32_t columns, std::uint8_t* grey,
                std::int64_t line, PixelFaultAt& fault) {
    return SamplesToGrey(samples, channels, columns, grey, line, fault);
}

bool ToGreyLine(const std::uint16_t* samples, int channels, std::int32_t columns,
                std::uint16_t* grey, std::int64_t line, PixelFaultAt& fault) {
    return SamplesToGrey(samples, channels, columns, grey, line, fault);
}

std::string CannotReadFile(const std::string& path, const std::string& why) {
    std::string text;
    // 14 is the length of "cannot read " and ": " together, so the appends need no second
    // allocation.
    text.reserve(14 + path.size() + why.size());
    text.append("cannot read ").append(path).append(": ").append(why);
    return text;
}

GreyImageResult ReadOpenedFile(const std::filesystem::path& path,
                               const std::function<GreyImageResult(InputFile&)>& read) {
    InputFile file;
    if (!file.open(path))
        return GreyImageResult::refused(CannotReadFile(path.native(), file.problem()));
    // Asked of the file already opened, so the answer is about the same file `read` is then given.
    if (!file.isRegular()) {
        return GreyImageResult::refused(CannotReadFile(path.native(), "it is not a regular file"));
    }
    // `file` is local and ends with this function, so the result must not refer to it.
    GreyImageResult result = read(file);
    if (!result) result.reason = CannotReadFile(path.native(), result.reason);
    return result;
}

}  // namespace vesk::detail
