#include "core/formats/HeaderSize.h"

#include <array>

#include "core/files/InputFile.h"
#include "core/formats/Pgm.h"
#include "core/formats/RawImage.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {

namespace {

// Reads `count` bytes at `offset`; false when the file is shorter.
bool ReadAt(detail::InputFile& file, std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
    return file.readAt(offset, bytes, count) == static_cast<std::int64_t>(count);
}

std::uint64_t Number(const std::uint8_t* bytes, std::size_t count, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = bigEndian ? i : count - 1 - i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

// IHDR is the first chunk, its width and height the first two big-endian words of its data.
std::optional<HeaderSize> PngSize(detail::InputFile& file) {
    std::array<std::uint8_t, 24> head{};
    if (!ReadAt(file, 0, head.data(), head.size())) return std::nullopt;
    const std::uint64_t width = Number(&head[16], 4, true);
    const std::uint64_t height = Number(&head[20], 4, true);
    if (width == 0 || height == 0) return std::nullopt;
    return HeaderSize{static_cast<std::int64_t>(height), static_cast<std::int64_t>(width)};
}

// The width (tag 256) and length (tag 257) of the first image directory, of a classic or a big
// TIFF file.
std::optional<HeaderSize> TiffSize(detail::InputFile& file) {
    std::array<std::uint8_t, 16> head{};
    if (!ReadAt(file, 0, head.data(), 8)) return std::nullopt;
    const bool big = head[0] == 'M';
    const std::uint64_t version = Number(&head[2], 2, big);
    if (version != 42 && version != 43) return std::nullopt;
    const bool bigTiff = version == 43;
    std::uint64_t directory = 0;
    if (bigTiff) {
        if (!ReadAt(file, 8, head.data() + 8, 8)) return std::nullopt;
        directory = Number(&head[8], 8, big);
    } else {
        directory = Number(&head[4], 4, big);
    }
    const std::size_t countBytes = bigTiff ? 8 : 2;
    const std::size_t entryBytes = bigTiff ? 20 : 12;
    const std::size_t valueAt = bigTiff ? 12 : 8;
    std::array<std::uint8_t, 20> entry{};
    if (!ReadAt(file, directory, entry.data(), countBytes)) return std::nullopt;
    const std::uint64_t entries = Number(entry.data(), countBytes, big);
    HeaderSize size;
    // A directory holds a few dozen entries; a count beyond that is damage, left to the reader.
    for (std::uint64_t i = 0; i < entries && i < 4096; ++i) {
        if (!ReadAt(file, directory + countBytes + i * entryBytes, entry.data(), entryBytes)) {
            return std::nullopt;
        }
        const std::uint64_t tag = Number(&entry[0], 2, big);
        const std::uint64_t type = Number(&entry[2], 2, big);
        if (tag != 256 && tag != 257) continue;
        // SHORT (3), LONG (4) or LONG8 (16), held in the entry itself.
        const std::size_t width = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (width == 0) return std::nullopt;
        const auto value = static_cast<std::int64_t>(Number(&entry[valueAt], width, big));
        (tag == 256 ? size.columns : size.lines) = value;
    }
    if (size.lines <= 0 || size.columns <= 0) return std::nullopt;
    return size;
}

std::optional<HeaderSize> RawSize(const std::filesystem::path& path,
                                  std::optional<HeaderSize> rawSize) {
    if (rawSize) return rawSize;
    const DescriptorResult read = ReadDescriptor(DescriptorNameForOpen(path.string()));
    if (read.status != DescriptorStatus::Read || read.lines <= 0 || read.columns <= 0) {
        return std::nullopt;
    }
    return HeaderSize{read.lines, read.columns};
}

}  // namespace

std::optional<HeaderSize> ReadHeaderSize(const std::filesystem::path& path, FileFormat format,
                                         std::optional<HeaderSize> rawSize) {
    switch (format) {
    case FileFormat::Raw:
        return RawSize(path, rawSize);
    case FileFormat::Bmp: {
        const BmpInfoResult info = ReadBmpInfo(path);
        if (!info) return std::nullopt;
        return HeaderSize{info.info->height, info.info->width};
    }
    case FileFormat::Pgm: {
        const PgmInfoResult info = ReadPgmInfo(path);
        if (!info) return std::nullopt;
        return HeaderSize{info.info->height, info.info->width};
    }
    case FileFormat::Png:
    case FileFormat::Tiff: {
        detail::InputFile file;
        if (!file.open(path)) return std::nullopt;
        return format == FileFormat::Png ? PngSize(file) : TiffSize(file);
    }
    case FileFormat::Unsupported:
    case FileFormat::Refused:
        break;
    }
    return std::nullopt;
}

}  // namespace vesk
