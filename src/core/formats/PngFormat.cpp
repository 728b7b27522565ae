// The PNG file as a format unit: recognised by its signature, read whole (a grey image by the
// reader's own decoder, every other layout through libpng; its reader counts its own memory; a
// 16-bit file for a caller that accepts one) or, for a grey image, band by band in order, written
// whole (a 16-bit image keeps its 16 bits) or band by band below level 9, its size from its first
// chunk, decoded whole for the preview.
#include <array>
#include <string_view>

#include "core/files/InputFile.h"
#include "core/formats/ByteCounts.h"
#include "core/formats/FormatUnit.h"
#include "core/formats/PngFile.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::array kExtensions{".png"sv};

// IHDR is the first chunk, its width and height the first two big-endian words of its data.
std::optional<HeaderSize> PngSize(detail::InputFile& file) {
    std::array<std::uint8_t, 24> head{};
    if (!detail::ReadAt(file, 0, head.data(), head.size())) return std::nullopt;
    const std::uint64_t width = detail::Number(&head[16], 4, true);
    const std::uint64_t height = detail::Number(&head[20], 4, true);
    if (width == 0 || height == 0) return std::nullopt;
    return HeaderSize{static_cast<std::int64_t>(height), static_cast<std::int64_t>(width)};
}

}  // namespace

const FormatUnit& PngFormat() {
    static constexpr FormatUnit kUnit{
        .format = FileFormat::Png,
        .name = "PNG",
        .extensions = kExtensions,
        .recognises =
            [](std::span<const std::uint8_t> bytes) {
                return detail::BeginsWith(bytes, "\x89PNG\r\n\x1A\n"sv);
            },
        .readWhole =
            [](const fs::path& path, const ImageReadRequest& request) {
                return LoadedFrom(ReadPngFile(
                    path, GreyReadLimits{request.bytesPerPixel, 0, request.acceptsDeep}));
            },
        .openLines =
            [](const fs::path& path, const ImageReadRequest& request) {
                return OpenPngLines(path,
                                    GreyReadLimits{request.bytesPerPixel, 0, request.acceptsDeep});
            },
        .writeWhole = WritePng,
        .writeDeep = WriteDeepPng,
        .lineHead = nullptr,
        .lineWriter = &kPngLineWriter,
        .headerSize =
            [](const fs::path& path, std::optional<HeaderSize> /*rawSize*/) {
                return detail::SizeFromHeader(path, PngSize);
            },
        .readerBytes = [](const fs::path& path) { return PngReaderBytes(path).value_or(0); },
        .outputBytes =
            [](std::uint64_t lines, std::uint64_t columns) {
                // A filter byte before each row; deflate stores what does not compress in blocks of
                // at most 65535 bytes with 5 of their own, and libpng cuts the data into chunks of
                // 8 KB with 12 of theirs: together less than a 512th more.
                const std::uint64_t data =
                    detail::SaturatingProduct(lines, detail::SaturatingSum(columns, 1));
                return detail::SaturatingSum(detail::SaturatingSum(data, data / 512),
                                             detail::kWriterHeadBytes);
            },
        // Four 16-bit samples: a grey picture stored as colour with alpha.
        .mostBytesPerPixel = 8,
        .headerChecksLength = false,
        .decodeForPreview = [](const fs::path& path,
                               std::uint64_t memoryBytes) -> std::optional<GreyRaster> {
            return std::move(ReadPngFile(path, GreyReadLimits{1, memoryBytes}).image);
        },
    };
    return kUnit;
}

}  // namespace vesk
