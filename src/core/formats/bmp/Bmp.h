#pragma once
// Windows bitmap files: 8-bit files with a grey-ramp palette are written; every 8-bit file the
// format allows is read, and uncompressed 24-bit files. All fields little-endian.
//
// The reader takes information headers of 12 bytes (16-bit width and height, 3-byte palette
// entries) and of 40, 52, 56, 64, 108 and 124 bytes (signed 32-bit width and height); width <= 0
// or height 0 is refused; a negative height is a top-down file (rows given back top first, height
// positive). The pixels start where the file header says, anywhere after the headers and the
// palette. The palette has up to 256 entries (a count of 0 means 256). An 8-bit pixel is given as
// its grey tone: the grey of its palette entry when every entry is grey (an identity grey ramp,
// as VESK writes, gives the value itself), 0 for a value past the last entry; when the palette
// has colours, the value itself.
//
// 8-bit files may be run-length coded (compression 1, bottom-up only: BmpRunLength.h). 1-, 4-,
// 16- and 32-bit files and every other compression are refused, each with a reason that says
// what the file is. An uncompressed file must hold all the pixel rows its header promises, which
// is checked before any row is allocated; since run-length data can promise any number of pixels
// in a few bytes, every image is also checked against the memory before its raster is allocated.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "core/files/SafeFile.h"
#include "core/formats/LineFiles.h"
#include "core/images/Raster.h"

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

// On failure the reason names the file: "cannot read /a/b.bmp: not a bitmap file". The raster
// must fit in the memory the process may use (MemoryTheProcessMayUse), or in `memoryBytes` where
// it is given.
[[nodiscard]] BmpReadResult ReadBmpFile(const std::filesystem::path& path);
[[nodiscard]] BmpReadResult ReadBmpFile(const std::filesystem::path& path,
                                        std::uint64_t memoryBytes);
// The same reader over any stream of `size` bytes (the reason then names no file).
[[nodiscard]] BmpReadResult ReadBmpStream(std::istream& in, std::uint64_t size);
[[nodiscard]] BmpReadResult ReadBmpStream(std::istream& in, std::uint64_t size,
                                          std::uint64_t memoryBytes);

// What a bitmap file holds, from its headers and palette alone, after every check the reader makes
// before it reads a row (the file's size included; not the memory): lets a caller refuse a file by
// its kind or size without paying for its pixels. The run-length data of a compressed file is
// judged only when it is read, so the reader may still refuse a file its headers allow.
struct BmpInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive, whichever way the rows are stored
    int bytesPerPixel = 1;
    bool topDown = false;
    bool runLength = false;
    std::uint64_t pixelOffset = 0;          // where the pixel data starts in the file
    std::array<std::uint8_t, 256> tones{};  // the grey tone of each 8-bit value
    // Whether the palette has entries of colour: a pixel that uses one refuses the file, which
    // only the whole read finds out.
    bool colourEntries = false;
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

// The headers and palette of the 8-bit bitmaps VESK writes: the pixel rows follow them, at offset
// kBmpHead8Bytes, bottom line first, each BmpRowLength(columns, 1) bytes. None for a negative
// size or one whose file would pass the format's 4 GB limit.
inline constexpr std::size_t kBmpHead8Bytes = 1078;
using BmpHead8 = std::array<std::uint8_t, kBmpHead8Bytes>;
[[nodiscard]] std::optional<BmpHead8> BmpFileHead8(std::int32_t columns, std::int32_t lines);

// Row length in the file: width x bytes per pixel rounded up to a multiple of 4.
[[nodiscard]] std::uint64_t BmpRowLength(std::int64_t width, int bytesPerPixel);

// An uncompressed 8-bit bitmap as lines read a band at a time, either way up, its pixels given
// as their grey tones (BmpInfo); a run-length or colour bitmap is read only whole.
[[nodiscard]] LineSourceResult OpenBmpLines(const std::filesystem::path& path);

}  // namespace vesk
