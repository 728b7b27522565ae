#pragma once
// Windows bitmap files: 8-bit files with a grey-ramp palette are written; 8-bit and 24-bit
// uncompressed files are read. All fields little-endian.
//
// The reader takes the width and height as the full signed 32-bit fields; width <= 0 or height 0
// is refused; a negative height is a top-down file (rows given back top first, height positive).
// The file must hold all the pixel rows its header promises, which is checked before any row is
// allocated, so a hostile header cannot make the reader allocate more than the file could fill.
// Compression code 1 is refused; every other code is read as 0.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "core/imaging/Raster.h"
#include "core/imaging/SafeFile.h"

namespace vesk {

struct BmpRows {
    // The line at the top of the image first; each row width x bytesPerPixel bytes (blue, green,
    // red for 24-bit files).
    GreyRaster rows;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bytesPerPixel = 1;
};

struct BmpReadResult {
    std::optional<BmpRows> image;
    std::string reason;  // why there are no rows: "not a bitmap file", ...
    explicit operator bool() const { return image.has_value(); }
};

// On failure the reason names the file: "cannot read /a/b.bmp: not a bitmap file".
[[nodiscard]] BmpReadResult ReadBmpFile(const std::filesystem::path& path);
// The same reader over any stream of `size` bytes (the reason then names no file).
[[nodiscard]] BmpReadResult ReadBmpStream(std::istream& in, std::uint64_t size);

// What a bitmap file holds, from its headers alone, after every check the reader makes before it
// reads a row (the file's size included): lets a caller refuse a file by its kind or size without
// paying for its pixels.
struct BmpInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive, whichever way the rows are stored
    int bytesPerPixel = 1;
    bool topDown = false;
};

struct BmpInfoResult {
    std::optional<BmpInfo> info;
    std::string reason;  // names the file
    explicit operator bool() const { return info.has_value(); }
};

[[nodiscard]] BmpInfoResult ReadBmpInfo(const std::filesystem::path& path);

// Writes `columns` x `lines` pixels as an 8-bit bitmap with the grey-ramp palette, bottom line
// first, rows padded to multiples of 4 bytes. Pixels the raster does not hold (no raster, or a
// raster smaller than the size) are written as 0. Written safely (SafeFile.h). A negative size,
// or one whose file would pass the format's 4 GB limit, is refused and nothing is written.
[[nodiscard]] WriteOutcome WriteBmp(const std::filesystem::path& path, const GreyRaster* raster,
                                    std::int32_t columns, std::int32_t lines);
// The same, 0 on success and -1 on failure.
[[nodiscard]] int WriteBmpFile(const std::filesystem::path& path, const GreyRaster* raster,
                               std::int32_t columns, std::int32_t lines);

// Row length in the file: width x bytes per pixel rounded up to a multiple of 4.
[[nodiscard]] std::uint64_t BmpRowLength(std::int64_t width, int bytesPerPixel);

}  // namespace vesk
