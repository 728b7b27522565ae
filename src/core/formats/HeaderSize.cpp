/*
 * Finds an image's lines and columns through the header reader that the format's table entry
 * names, and gives such readers their byte-level helpers.
 */
#include "core/formats/HeaderSize.h"

#include "core/files/InputFile.h"
#include "core/formats/FormatTable.h"

namespace vesk {

namespace detail {

bool ReadAt(InputFile& file, std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
    return file.readAt(offset, bytes, count) == static_cast<std::int64_t>(count);
}

std::uint64_t Number(const std::uint8_t* bytes, std::size_t count, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = bigEndian ? i : count - 1 - i;
        // The most significant byte is taken first in either order: the bytes 01 02 give 258 as
        // big-endian and 513 as little-endian. Above 8 bytes, the first ones taken are shifted
        // out.
        value = (value << 8) | bytes[at];
    }
    return value;
}

std::optional<HeaderSize> SizeFromHeader(const std::filesystem::path& path,
                                         std::optional<HeaderSize> (*read)(InputFile& file)) {
    InputFile file;
    if (!file.open(path)) return std::nullopt;
    return read(file);
}

}  // namespace detail

std::optional<HeaderSize> ReadHeaderSize(const std::filesystem::path& path, FileFormat format,
                                         std::optional<HeaderSize> rawSize) {
    const FormatUnit* unit = UnitOf(format);
    // A format with no header reader gives no size, even when rawSize was passed.
    if (unit == nullptr || unit->headerSize == nullptr) return std::nullopt;
    return unit->headerSize(path, rawSize);
}

}  // namespace vesk
