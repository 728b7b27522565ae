#pragma once
// The room an output file takes on its disk and the room its disk has left: what a caller that
// writes several files at once sets aside for each before it starts it, so that the files written
// together fit beside each other as each one fits alone.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/formats/FileFormat.h"

namespace vesk {

// The most bytes a file of `format` holding an image of lines x columns takes: exactly what a raw
// image (its descriptor counted too), a bitmap or a PGM file takes; for PNG and TIFF, what their
// writers cannot pass (every pixel stored as it is, with the filters, chunks and strip tables
// around them), which a PNG file that compresses stays well below. 0 without pixels or for a
// format that writes no image.
[[nodiscard]] std::uint64_t OutputFileBytes(FileFormat format, std::int64_t lines,
                                            std::int64_t columns);

struct DiskRoom {
    std::uint64_t disk = 0;       // the file system's device: files with the same share its room
    std::uint64_t freeBytes = 0;  // the room a user without privileges may still take
};

// The disk a file at `path` (which need not exist yet) goes to, and its room left now. None when
// the folder cannot be looked at or the system does not say.
[[nodiscard]] std::optional<DiskRoom> RoomOnDiskOf(const std::filesystem::path& path);

}  // namespace vesk
