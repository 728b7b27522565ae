// The PGM file as a format unit: recognised by its magic number (binary or plain), read whole or,
// binary of maximum 255, line by line, written whole or line by line, its size from its header,
// decoded whole for the preview.
#include <array>
#include <string_view>

#include "core/common/TextBuilding.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ByteCounts.h"
#include "core/formats/FormatUnit.h"
#include "core/formats/Pgm.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::array kExtensions{".pgm"sv};

LoadedImage Load(const fs::path& path, const ImageReadRequest& request) {
    // The header first, so that an image too large for the memory is refused before its raster
    // is allocated, by the same working set as every other format.
    LoadedImage result;
    const PgmInfoResult info = ReadPgmInfo(path);
    if (!info) {
        result.reason = info.reason;
        return result;
    }
    if (std::string reason =
            CheckImageFitsInMemory(info.info->height, info.info->width, request.bytesPerPixel);
        !reason.empty()) {
        result.reason = FileProblem({}, path, reason);
        return result;
    }
    PgmReadResult read = ReadPgmFile(path);
    result.image = std::move(read.image);
    result.reason = std::move(read.reason);
    return result;
}

}  // namespace

LineSourceResult OpenPgmLines(const fs::path& path) {
    return OpenLaidOutLines(path, [&path] {
        LaidOutLines laid;
        const PgmInfoResult read = ReadPgmInfo(path);
        if (!read) {
            laid.refusal = read.reason;
            return laid;
        }
        const PgmInfo& info = *read.info;
        if (info.plain || info.maxValue != 255) {
            laid.refusal = FileProblem("cannot read", path, "its pixels are read only whole");
            return laid;
        }
        laid.columns = info.width;
        laid.lines = info.height;
        laid.layout = {info.pixelOffset, static_cast<std::uint64_t>(info.width), false};
        return laid;
    });
}

const FormatUnit& PgmFormat() {
    static constexpr FormatUnit kUnit{
        .format = FileFormat::Pgm,
        .name = "PGM",
        .extensions = kExtensions,
        .recognises =
            [](std::span<const std::uint8_t> bytes) {
                return detail::NetpbmMagic(bytes, '5') || detail::NetpbmMagic(bytes, '2');
            },
        .readWhole = Load,
        .openLines = [](const fs::path& path,
                        const ImageReadRequest& /*request*/) { return OpenPgmLines(path); },
        .writeWhole = WritePgm,
        .writeDeep = nullptr,
        .lineHead =
            [](std::int32_t columns, std::int32_t lines) {
                LineFileHead file;
                const std::string text = PgmHead(columns, lines);
                file.head.assign(text.begin(), text.end());
                file.layout = {file.head.size(), static_cast<std::uint64_t>(columns), false};
                return file;
            },
        .headerSize =
            [](const fs::path& path, std::optional<HeaderSize> /*rawSize*/) {
                return detail::SizeOfInfo(ReadPgmInfo(path));
            },
        .readerBytes = nullptr,
        .outputBytes = detail::OneBytePixelsAndHead,
        // A plain file's "255 " for each pixel.
        .mostBytesPerPixel = 4,
        .headerChecksLength = true,
        .decodeForPreview = [](const fs::path& path,
                               std::uint64_t memoryBytes) -> std::optional<GreyRaster> {
            return std::move(ReadPgmFile(path, memoryBytes).image);
        },
    };
    return kUnit;
}

}  // namespace vesk
