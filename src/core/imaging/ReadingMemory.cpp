#include "core/imaging/ReadingMemory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/imaging/InputFile.h"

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

// ---- PNG ---------------------------------------------------------------------------------------

constexpr std::uint64_t kPngHeaderEnd = 33;  // the signature and the whole IHDR chunk
// Chunks looked at for a transparency chunk before the image data; a file puts it among the
// first few.
constexpr int kPngChunksLooked = 1024;

// Whether a tRNS chunk comes before the first IDAT chunk, where the format puts it.
bool HasTransparencyChunk(detail::InputFile& file) {
    std::uint64_t at = kPngHeaderEnd;
    std::array<std::uint8_t, 8> head{};
    for (int i = 0; i < kPngChunksLooked && ReadAt(file, at, head.data(), head.size()); ++i) {
        const std::uint64_t length = Number(head.data(), 4, true);
        const std::uint8_t* type = head.data() + 4;
        const auto is = [type](const char* name) { return std::equal(type, type + 4, name); };
        if (is("tRNS")) return true;
        if (is("IDAT") || is("IEND")) return false;
        at += 12 + length;
    }
    return false;
}

// The reader asks libpng for 8-bit samples, a palette as red, green and blue, a transparency
// chunk as an alpha channel; an interlaced image of more than one channel is then held whole in
// its samples until every pass is done.
unsigned PngReaderBytesPerPixel(detail::InputFile& file) {
    std::array<std::uint8_t, kPngHeaderEnd> head{};
    if (!ReadAt(file, 0, head.data(), head.size())) return 0;
    const std::uint8_t depth = head[24];
    const std::uint8_t colourType = head[25];
    const bool interlaced = head[28] != 0;
    if (!interlaced || depth > 8) return 0;
    unsigned channels = 0;
    switch (colourType) {
    case 0:  // grey
        channels = 1;
        break;
    case 2:  // red, green and blue
    case 3:  // a palette of them
        channels = 3;
        break;
    case 4:  // grey and alpha
        return 2;
    case 6:  // red, green, blue and alpha
        return 4;
    default:
        return 0;
    }
    if (HasTransparencyChunk(file)) ++channels;
    return channels > 1 ? channels : 0;
}

// ---- TIFF --------------------------------------------------------------------------------------

// The tags of the first image directory that say how large its strips or tiles are.
struct TiffBlocks {
    std::uint64_t width = 0;
    std::uint64_t length = 0;
    std::uint64_t bits = 1;
    std::uint64_t samples = 1;
    std::uint64_t rowsPerStrip = 0xffffffff;  // without the tag, one strip holds the image
    bool planar = false;
    std::uint64_t tileWidth = 0;
    std::uint64_t tileLength = 0;
};

class TiffDirectory {
public:
    explicit TiffDirectory(detail::InputFile& file) : file_(file) {}

    std::optional<TiffBlocks> read() {
        std::array<std::uint8_t, 16> head{};
        if (!ReadAt(file_, 0, head.data(), 8)) return std::nullopt;
        big_ = head[0] == 'M';
        const std::uint64_t version = Number(&head[2], 2, big_);
        if (version != 42 && version != 43) return std::nullopt;
        bigTiff_ = version == 43;
        std::uint64_t directory = 0;
        if (bigTiff_) {
            if (!ReadAt(file_, 8, head.data() + 8, 8)) return std::nullopt;
            directory = Number(&head[8], 8, big_);
        } else {
            directory = Number(&head[4], 4, big_);
        }
        const std::size_t countBytes = bigTiff_ ? 8 : 2;
        const std::size_t entryBytes = bigTiff_ ? 20 : 12;
        std::array<std::uint8_t, 20> entry{};
        if (!ReadAt(file_, directory, entry.data(), countBytes)) return std::nullopt;
        const std::uint64_t entries = Number(entry.data(), countBytes, big_);
        TiffBlocks blocks;
        // A directory holds a few dozen entries; a count beyond that is damage, left to the reader.
        for (std::uint64_t i = 0; i < entries && i < 4096; ++i) {
            if (!ReadAt(file_, directory + countBytes + i * entryBytes, entry.data(), entryBytes)) {
                return std::nullopt;
            }
            const std::optional<std::uint64_t> value = firstValue(entry);
            if (!value) continue;
            switch (Number(&entry[0], 2, big_)) {
            case 256:
                blocks.width = *value;
                break;
            case 257:
                blocks.length = *value;
                break;
            case 258:
                blocks.bits = *value;
                break;
            case 277:
                blocks.samples = *value;
                break;
            case 278:
                blocks.rowsPerStrip = *value;
                break;
            case 284:
                blocks.planar = *value == 2;
                break;
            case 322:
                blocks.tileWidth = *value;
                break;
            case 323:
                blocks.tileLength = *value;
                break;
            default:
                break;
            }
        }
        return blocks;
    }

private:
    // The first value of an entry of SHORT (3), LONG (4) or LONG8 (16) numbers, held in the entry
    // itself or at the place it gives.
    std::optional<std::uint64_t> firstValue(const std::array<std::uint8_t, 20>& entry) {
        const std::uint64_t type = Number(&entry[2], 2, big_);
        const std::size_t width = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (width == 0) return std::nullopt;
        const std::size_t countBytes = bigTiff_ ? 8 : 4;
        const std::size_t inEntry = bigTiff_ ? 8 : 4;
        const std::uint64_t count = Number(&entry[4], countBytes, big_);
        if (count == 0) return std::nullopt;
        const std::uint8_t* value = &entry[4 + countBytes];
        if (count <= inEntry / width) return Number(value, width, big_);
        std::array<std::uint8_t, 8> far{};
        if (!ReadAt(file_, Number(value, inEntry, big_), far.data(), width)) return std::nullopt;
        return Number(far.data(), width, big_);
    }

    detail::InputFile& file_;
    bool big_ = false;
    bool bigTiff_ = false;
};

// The reader holds one decoded strip or tile of every plane, spread here over the image's pixels.
unsigned TiffReaderBytesPerPixel(detail::InputFile& file) {
    const std::optional<TiffBlocks> read = TiffDirectory(file).read();
    if (!read) return 0;
    const TiffBlocks& b = *read;
    constexpr std::uint64_t kSide = 0xffffffff;
    if (b.width == 0 || b.length == 0 || b.width > kSide || b.length > kSide || b.bits == 0 ||
        b.bits > 64 || b.samples == 0 || b.samples > 64) {
        return 0;
    }
    const bool tiled = b.tileWidth != 0 && b.tileLength != 0;
    const std::uint64_t blockWidth = tiled ? std::min(b.tileWidth, kSide) : b.width;
    const std::uint64_t blockLength = tiled
                                          ? std::min(b.tileLength, kSide)
                                          : std::clamp<std::uint64_t>(b.rowsPerStrip, 1, b.length);
    const std::uint64_t rowBytes = (blockWidth * (b.planar ? 1 : b.samples) * b.bits + 7) / 8;
    const std::uint64_t planes = b.planar ? b.samples : 1;
    const std::uint64_t pixels = b.width * b.length;
    // Past 255 bytes a pixel, no memory holds the file anyway.
    constexpr std::uint64_t kMost = 255;
    const std::uint64_t rowBytesOfAllPlanes = rowBytes * planes;
    if (rowBytesOfAllPlanes > (std::uint64_t{1} << 31)) return kMost;
    const std::uint64_t blockBytes = rowBytesOfAllPlanes * blockLength;
    return static_cast<unsigned>(std::min(kMost, (blockBytes + pixels - 1) / pixels));
}

}  // namespace

unsigned ReaderBytesPerPixel(const std::filesystem::path& path, FileFormat format) {
    if (format != FileFormat::Png && format != FileFormat::Tiff) return 0;
    detail::InputFile file;
    if (!file.open(path) || !file.isRegular()) return 0;
    return format == FileFormat::Png ? PngReaderBytesPerPixel(file) : TiffReaderBytesPerPixel(file);
}

}  // namespace vesk
