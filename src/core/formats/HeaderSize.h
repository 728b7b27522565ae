#pragma once
// The size of an image from its file's header alone, without reading a pixel: lets a caller
// that runs several files at once know how much memory each will take before it reads any.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/formats/FileFormat.h"

namespace vesk {

struct HeaderSize {
    std::int64_t lines = 0;
    std::int64_t columns = 0;
};

// The lines and columns that the header of `path`, a file of `format` (RecogniseFile), gives:
// a bitmap's and a PGM file's after their readers' checks, a PNG file's and the first image of a
// TIFF file's as their headers state them, and a raw file's from `rawSize` or, without it, from
// its descriptor. None when the header cannot be read or gives no size; the reader then refuses
// the file with its own reason.
[[nodiscard]] std::optional<HeaderSize> ReadHeaderSize(const std::filesystem::path& path,
                                                       FileFormat format,
                                                       std::optional<HeaderSize> rawSize = {});

namespace detail {

class InputFile;

// Reads `count` bytes at `offset`; false when the file is shorter.
[[nodiscard]] bool ReadAt(InputFile& file, std::uint64_t offset, std::uint8_t* bytes,
                          std::size_t count);

// The unsigned number in `count` bytes, in either byte order.
[[nodiscard]] std::uint64_t Number(const std::uint8_t* bytes, std::size_t count, bool bigEndian);

// The size a file's header gives, read by `read` from the file opened; none when it cannot be.
[[nodiscard]] std::optional<HeaderSize> SizeFromHeader(
    const std::filesystem::path& path, std::optional<HeaderSize> (*read)(InputFile& file));

// The size in a bitmap's or a PGM file's header, once its reader checked it.
template <class InfoResult>
[[nodiscard]] std::optional<HeaderSize> SizeOfInfo(const InfoResult& read) {
    if (!read) return std::nullopt;
    return HeaderSize{read.info->height, read.info->width};
}

}  // namespace detail

}  // namespace vesk
