// The bitmap as a format unit: recognised by "BM", read whole or line by line, written whole or
// line by line, its size from its header, its preview sampled in place by the dialog.
#include <array>
#include <string_view>

#include "core/common/TextBuilding.h"
#include "core/formats/ByteCounts.h"
#include "core/formats/FormatUnit.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr std::array kExtensions{".bmp"sv};

// The header and palette of 256 greys that VESK writes before the pixels.
constexpr std::uint64_t kBitmapHead = 54 + 1024;

}  // namespace

LineSourceResult OpenBmpLines(const fs::path& path) {
    return OpenLaidOutLines(path, [&path] {
        LaidOutLines laid;
        const BmpInfoResult read = ReadBmpInfo(path);
        if (!read) {
            laid.refusal = read.reason;
            return laid;
        }
        const BmpInfo& info = *read.info;
        if (info.bytesPerPixel != 1 || info.runLength || info.colourEntries) {
            laid.refusal = FileProblem("cannot read", path, "its rows are read only whole");
            return laid;
        }
        laid.columns = info.width;
        laid.lines = info.height;
        laid.layout = {info.pixelOffset, BmpRowLength(info.width, 1), !info.topDown};
        laid.tones = info.tones;
        return laid;
    });
}

const FormatUnit& BmpFormat() {
    static constexpr FormatUnit kUnit{
        .format = FileFormat::Bmp,
        .name = "BMP",
        .extensions = kExtensions,
        .recognises =
            [](std::span<const std::uint8_t> bytes) { return detail::BeginsWith(bytes, "BM"sv); },
        .readWhole =
            [](const fs::path& path, const ImageReadRequest& request) {
                return LoadBitmapImage(path, request.bytesPerPixel);
            },
        .openLines = [](const fs::path& path,
                        const ImageReadRequest& /*request*/) { return OpenBmpLines(path); },
        .writeWhole = WriteBmp,
        .writeDeep = nullptr,
        .lineHead =
            [](std::int32_t columns, std::int32_t lines) {
                LineFileHead file;
                const std::optional<BmpHead8> made = BmpFileHead8(columns, lines);
                if (!made) {
                    file.refusal =
                        "the image is too large for a bitmap file (the format ends at 4 GB)";
                    return file;
                }
                file.head.assign(made->begin(), made->end());
                file.layout = {kBmpHead8Bytes, BmpRowLength(columns, 1), true};
                return file;
            },
        .lineWriter = nullptr,
        .headerSize =
            [](const fs::path& path, std::optional<HeaderSize> /*rawSize*/) {
                return detail::SizeOfInfo(ReadBmpInfo(path));
            },
        .readerBytes = nullptr,
        .outputBytes =
            [](std::uint64_t lines, std::uint64_t columns) {
                return detail::SaturatingSum(
                    detail::SaturatingProduct(lines,
                                              BmpRowLength(static_cast<std::int64_t>(columns), 1)),
                    kBitmapHead);
            },
        // 24-bit pixels (read only to be refused) or run-length codes of at most 2 bytes a pixel.
        .mostBytesPerPixel = 3,
        .headerChecksLength = true,
        .decodeForPreview = nullptr,
    };
    return kUnit;
}

}  // namespace vesk
