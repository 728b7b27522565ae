// The TIFF file as a format unit: recognised by its byte order and version (classic and big),
// read whole through libtiff (its reader counts libtiff's own buffers) or band by band where its
// layout allows (OpenTiffLines), at 8 bits or, for a caller that accepts them, 16, written whole
// (at 8 or 16 bits) or line by line (its rows lie one after the other
// behind the directory), its size from its first directory, decoded whole for the preview.
#include <array>
#include <string_view>
#include <utility>

#include "core/files/InputFile.h"
#include "core/formats/ByteCounts.h"
#include "core/formats/FormatUnit.h"
#include "core/formats/TiffFile.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::array kExtensions{".tif"sv, ".tiff"sv};

// The width (tag 256) and length (tag 257) of the first image directory, of a classic or a big
// TIFF file.
std::optional<HeaderSize> TiffSize(detail::InputFile& file) {
    std::array<std::uint8_t, 16> head{};
    if (!detail::ReadAt(file, 0, head.data(), 8)) return std::nullopt;
    const bool big = head[0] == 'M';
    const std::uint64_t version = detail::Number(&head[2], 2, big);
    if (version != 42 && version != 43) return std::nullopt;
    const bool bigTiff = version == 43;
    std::uint64_t directory = 0;
    if (bigTiff) {
        if (!detail::ReadAt(file, 8, head.data() + 8, 8)) return std::nullopt;
        directory = detail::Number(&head[8], 8, big);
    } else {
        directory = detail::Number(&head[4], 4, big);
    }
    const std::size_t countBytes = bigTiff ? 8 : 2;
    const std::size_t entryBytes = bigTiff ? 20 : 12;
    const std::size_t valueAt = bigTiff ? 12 : 8;
    std::array<std::uint8_t, 20> entry{};
    if (!detail::ReadAt(file, directory, entry.data(), countBytes)) return std::nullopt;
    const std::uint64_t entries = detail::Number(entry.data(), countBytes, big);
    HeaderSize size;
    // A directory holds a few dozen entries; a count beyond that is damage, left to the reader.
    for (std::uint64_t i = 0; i < entries && i < 4096; ++i) {
        if (!detail::ReadAt(file, directory + countBytes + i * entryBytes, entry.data(),
                            entryBytes)) {
            return std::nullopt;
        }
        const std::uint64_t tag = detail::Number(&entry[0], 2, big);
        const std::uint64_t type = detail::Number(&entry[2], 2, big);
        if (tag != 256 && tag != 257) continue;
        // SHORT (3), LONG (4) or LONG8 (16), held in the entry itself.
        const std::size_t width = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (width == 0) return std::nullopt;
        const auto value = static_cast<std::int64_t>(detail::Number(&entry[valueAt], width, big));
        (tag == 256 ? size.columns : size.lines) = value;
    }
    if (size.lines <= 0 || size.columns <= 0) return std::nullopt;
    return size;
}

}  // namespace

const FormatUnit& TiffFormat() {
    static constexpr FormatUnit kUnit{
        .format = FileFormat::Tiff,
        .name = "TIFF",
        .extensions = kExtensions,
        // Classic TIFF and BigTIFF, in either byte order: libtiff reads both.
        .recognises =
            [](std::span<const std::uint8_t> bytes) {
                return detail::BeginsWith(bytes, "II*\0"sv) ||
                       detail::BeginsWith(bytes, "MM\0*"sv) ||
                       detail::BeginsWith(bytes, "II+\0"sv) || detail::BeginsWith(bytes, "MM\0+"sv);
            },
        .readWhole =
            [](const fs::path& path, const ImageReadRequest& request) {
                return LoadedFrom(ReadTiffFile(
                    path, GreyReadLimits{request.bytesPerPixel, 0, request.acceptsDeep}));
            },
        .openLines =
            [](const fs::path& path, const ImageReadRequest& request) {
                return OpenTiffLines(path,
                                     GreyReadLimits{request.bytesPerPixel, 0, request.acceptsDeep});
            },
        .writeWhole = WriteTiff,
        .writeDeep = WriteDeepTiff,
        .lineHead =
            [](std::int32_t columns, std::int32_t lines) {
                TiffLayout plan = PlanTiffLayout(columns, lines);
                LineFileHead file;
                file.head = std::move(plan.head);
                file.layout = {plan.pixelsAt, static_cast<std::uint64_t>(columns), false};
                return file;
            },
        .lineWriter = nullptr,
        .headerSize =
            [](const fs::path& path, std::optional<HeaderSize> /*rawSize*/) {
                return detail::SizeFromHeader(path, TiffSize);
            },
        .readerBytes = [](const fs::path& path) { return TiffReaderBytes(path).value_or(0); },
        .outputBytes =
            [](std::uint64_t lines, std::uint64_t columns) {
                // Uncompressed strips, each of at least one line, with their place and length of 8
                // bytes each in a large file.
                return detail::SaturatingSum(
                    detail::SaturatingSum(detail::SaturatingProduct(lines, columns),
                                          detail::SaturatingProduct(lines, 16)),
                    detail::kWriterHeadBytes);
            },
        // Four 16-bit samples: a grey picture stored as colour with alpha.
        .mostBytesPerPixel = 8,
        .headerChecksLength = false,
        .decodeForPreview = [](const fs::path& path,
                               std::uint64_t memoryBytes) -> std::optional<GreyRaster> {
            return std::move(ReadTiffFile(path, GreyReadLimits{1, memoryBytes}).image);
        },
    };
    return kUnit;
}

}  // namespace vesk
