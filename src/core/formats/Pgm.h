#pragma once
// Portable grey map files: binary (P5) and plain (P2), both read; binary written.
//
// The header is the magic number, then the width, the height and the maximum value, in decimal,
// separated by white space (blanks, tabs, line ends, form feeds) and comments ("#" to the end of
// the line). Binary pixels follow a single white-space character, one byte each, the top line
// first; plain pixels are decimal numbers separated by white space. A maximum value below 255 is
// scaled onto 0..255 (v x 255 / max, rounded to nearest, a half to the even tone), as viewers
// show such files. A maximum of 256 to 65535 makes a 16-bit file, of two bytes a binary pixel,
// the most significant first: read only for a caller that asks for 16-bit images, its samples
// kept as stored (no scaling), and refused otherwise. A pixel value above the maximum is
// refused. The file must be long enough for every pixel its header promises, and the image must
// fit in the memory, before the raster is allocated. Bytes after the last pixel (a second image)
// are not read.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "core/files/SafeFile.h"
#include "core/formats/LineFiles.h"
#include "core/images/Raster.h"

namespace vesk {

struct PgmReadResult {
    std::optional<GreyRaster> image;  // lines() and columns() give the size
    std::string reason;               // why there is no image
    // A 16-bit file's samples, in place of `image`, for a reader that accepts them; its maximum
    // in `deepSamples`.
    std::optional<DeepRaster> deepImage = std::nullopt;
    DeepSamples deepSamples = {};
    explicit operator bool() const { return image.has_value() || deepImage.has_value(); }
};

struct PgmReadOptions {
    // The memory the raster may take; 0: the memory the process may use.
    std::uint64_t memoryBytes = 0;
    // Whether a file of maximum 256 to 65535 gives its 16-bit samples (PgmReadResult::deepImage)
    // rather than being refused as more than 8 bits.
    bool acceptsDeep = false;
};

// On failure the reason names the file: "cannot read /a/b.pgm: not a PGM file". The raster must
// fit in the memory the process may use (MemoryTheProcessMayUse), or in `memoryBytes` where
// it is given.
[[nodiscard]] PgmReadResult ReadPgmFile(const std::filesystem::path& path);
[[nodiscard]] PgmReadResult ReadPgmFile(const std::filesystem::path& path,
                                        std::uint64_t memoryBytes);
// The same reader over any stream of `size` bytes (the reason then names no file).
[[nodiscard]] PgmReadResult ReadPgmStream(std::istream& in, std::uint64_t size);
[[nodiscard]] PgmReadResult ReadPgmStream(std::istream& in, std::uint64_t size,
                                          std::uint64_t memoryBytes);
// The same under `options`: 16-bit files too, when they ask for them.
[[nodiscard]] PgmReadResult ReadPgmFile(const std::filesystem::path& path,
                                        const PgmReadOptions& options);
[[nodiscard]] PgmReadResult ReadPgmStream(std::istream& in, std::uint64_t size,
                                          const PgmReadOptions& options);

// What the header says, after every check the reader makes before it reads a pixel (the file's
// size included; not the memory).
struct PgmInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t maxValue = 255;    // above 255 only when 16-bit files are accepted
    bool plain = false;             // P2: pixels as decimal text
    std::uint64_t pixelOffset = 0;  // where the pixels start in the file
};

struct PgmInfoResult {
    std::optional<PgmInfo> info;
    std::string reason;  // names the file
    explicit operator bool() const { return info.has_value(); }
};

[[nodiscard]] PgmInfoResult ReadPgmInfo(const std::filesystem::path& path);
// The same, a 16-bit file's header too when `acceptsDeep`.
[[nodiscard]] PgmInfoResult ReadPgmInfo(const std::filesystem::path& path, bool acceptsDeep);

// The header of the binary PGM files VESK writes ("P5\n640 480\n255\n"): the pixels follow it,
// top line first.
[[nodiscard]] std::string PgmHead(std::int32_t columns, std::int32_t lines);

// Writes `columns` x `lines` pixels as a binary PGM file with maximum value 255, top line first.
// Pixels the raster does not hold (no raster, or a raster smaller than the size) are written as
// 0. Written safely (SafeFile.h). A size below 1 line or 1 column, which the format cannot hold,
// is refused and nothing is written.
[[nodiscard]] WriteOutcome WritePgm(const std::filesystem::path& path, const GreyRaster* raster,
                                    std::int32_t columns, std::int32_t lines);

// The header of the 16-bit PGM files VESK writes ("P5\n640 480\n65535\n").
[[nodiscard]] std::string DeepPgmHead(std::int32_t columns, std::int32_t lines);

// Writes a 16-bit image as a binary PGM file of maximum value 65535, its samples as they are, the
// most significant byte first, top line first; written safely (SafeFile.h). An empty image is
// refused and nothing is written.
[[nodiscard]] WriteOutcome WriteDeepPgm(const std::filesystem::path& path,
                                        const DeepRaster& raster);

// A binary PGM file of maximum value 255 as lines read a band at a time; any other is read only
// whole. With `acceptsDeep`, a binary 16-bit file too, as lines of 16-bit samples
// (LineSourceResult::deepSource).
[[nodiscard]] LineSourceResult OpenPgmLines(const std::filesystem::path& path);
[[nodiscard]] LineSourceResult OpenPgmLines(const std::filesystem::path& path, bool acceptsDeep);

}  // namespace vesk
