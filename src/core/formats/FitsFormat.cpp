// The FITS file as a format unit: recognised by its first card, read whole through cfitsio (its
// reader counts cfitsio's own buffers), never written, its size from the header of the image it
// reads, decoded whole for the preview when its samples are 8-bit.
#include <array>
#include <string_view>

#include "core/formats/FitsFile.h"
#include "core/formats/FormatUnit.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// The first is the one an output would be given; FITS files are only read, so none is.
constexpr std::array kExtensions{".fits"sv, ".fit"sv, ".fts"sv};

}  // namespace

const FormatUnit& FitsFormat() {
    static constexpr FormatUnit kUnit{
        .format = FileFormat::Fits,
        .name = "FITS",
        .extensions = kExtensions,
        // The first card as the standard has it: SIMPLE, then the value T in the 30th column.
        .recognises =
            [](std::span<const std::uint8_t> bytes) {
                return detail::BeginsWith(bytes, "SIMPLE  =                    T"sv);
            },
        .readWhole =
            [](const fs::path& path, const ImageReadRequest& request) {
                return LoadedFrom(ReadFitsFile(
                    path, GreyReadLimits{request.bytesPerPixel, 0, request.acceptsDeep}));
            },
        .openLines = nullptr,
        .writeWhole = nullptr,
        .writeDeep = nullptr,
        .lineHead = nullptr,
        .lineWriter = nullptr,
        .headerSize = [](const fs::path& path,
                         std::optional<HeaderSize> /*rawSize*/) { return FitsImageSize(path); },
        .readerBytes = [](const fs::path& path) { return FitsReaderBytes(path).value_or(0); },
        .outputBytes = nullptr,
        // Samples of 8 or 16 bits, their headers and any other units of the file aside.
        .mostBytesPerPixel = 8,
        .headerChecksLength = false,
        .decodeForPreview = [](const fs::path& path,
                               std::uint64_t memoryBytes) -> std::optional<GreyRaster> {
            return std::move(ReadFitsFile(path, GreyReadLimits{1, memoryBytes}).image);
        },
    };
    return kUnit;
}

}  // namespace vesk
