// The PGM file as a format unit: recognised by its magic number (binary or plain), read whole or,
// binary of maximum 255 (or 16-bit, for a caller that takes those), line by line, written whole
// or line by line, 16-bit images kept at 16 bits, its size from its header, decoded whole for the
// preview (8-bit files only).
#include <array>
#include <bit>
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
    const PgmInfoResult info = ReadPgmInfo(path, request.acceptsDeep);
    if (!info) {
        result.reason = info.reason;
        return result;
    }
    const bool deep = info.info->maxValue > 255;
    if (std::string reason = CheckImageFitsInMemory(
            info.info->height, info.info->width,
            deep ? DeepBytesPerPixel(request.bytesPerPixel) : request.bytesPerPixel);
        !reason.empty()) {
        result.reason = FileProblem({}, path, reason);
        return result;
    }
    if (!request.acceptsDeep) {
        PgmReadResult read = ReadPgmFile(path);
        result.image = std::move(read.image);
        result.reason = std::move(read.reason);
        return result;
    }
    PgmReadResult read = ReadPgmFile(path, PgmReadOptions{.memoryBytes = 0, .acceptsDeep = true});
    result.image = std::move(read.image);
    result.deepImage = std::move(read.deepImage);
    result.deepSamples = read.deepSamples;
    result.reason = std::move(read.reason);
    return result;
}

}  // namespace

LineSourceResult OpenPgmLines(const fs::path& path) { return OpenPgmLines(path, false); }

LineSourceResult OpenPgmLines(const fs::path& path, bool acceptsDeep) {
    // The header is read once here, to know the depth, and again by the opening, which checks
    // that the file it opened is the one described.
    const PgmInfoResult first = ReadPgmInfo(path, acceptsDeep);
    const bool deep = first && first.info->maxValue > 255;
    std::int32_t maxValue = 0;
    auto describe = [&path, acceptsDeep, deep, &maxValue] {
        LaidOutLines laid;
        const PgmInfoResult read = ReadPgmInfo(path, acceptsDeep);
        if (!read) {
            laid.refusal = read.reason;
            return laid;
        }
        const PgmInfo& info = *read.info;
        if (info.plain || (info.maxValue > 255) != deep || (!deep && info.maxValue != 255)) {
            laid.refusal = FileProblem("cannot read", path, "its pixels are read only whole");
            return laid;
        }
        maxValue = info.maxValue;
        laid.columns = info.width;
        laid.lines = info.height;
        laid.layout = {info.pixelOffset, static_cast<std::uint64_t>(info.width) * (deep ? 2U : 1U),
                       false};
        return laid;
    };
    if (!deep) return OpenLaidOutLines(path, describe);
    LineSourceResult opened = OpenLaidOutDeepLines(path, describe, true);
    if (opened) {
        const auto maximum = static_cast<std::uint32_t>(maxValue);
        opened.deepSamples = {static_cast<unsigned>(std::bit_width(maximum)), maximum, false};
    }
    return opened;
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
        .openLines =
            [](const fs::path& path, const ImageReadRequest& request) {
                return OpenPgmLines(path, request.acceptsDeep);
            },
        .writeWhole = WritePgm,
        .writeDeep = WriteDeepPgm,
        .lineHead =
            [](std::int32_t columns, std::int32_t lines) {
                LineFileHead file;
                const std::string text = PgmHead(columns, lines);
                file.head.assign(text.begin(), text.end());
                file.layout = {file.head.size(), static_cast<std::uint64_t>(columns), false};
                return file;
            },
        .lineWriter = nullptr,
        .headerSize =
            [](const fs::path& path, std::optional<HeaderSize> /*rawSize*/) {
                // The size whatever the depth: a 16-bit file has one too, which a caller of 8-bit
                // images only then hears refused by the reader.
                return detail::SizeOfInfo(ReadPgmInfo(path, true));
            },
        .readerBytes = nullptr,
        .outputBytes = detail::OneBytePixelsAndHead,
        // A plain file's "65535 " for each pixel.
        .mostBytesPerPixel = 6,
        .headerChecksLength = true,
        .decodeForPreview = [](const fs::path& path,
                               std::uint64_t memoryBytes) -> std::optional<GreyRaster> {
            return std::move(ReadPgmFile(path, memoryBytes).image);
        },
    };
    return kUnit;
}

}  // namespace vesk
