#pragma once
// TIFF files, through libtiff. Read: the first image of the file, grey (MinIsBlack, or MinIsWhite,
// whose tones are turned round) of 1 to 8 bits (fewer than 8 widened onto 0..255), in strips
// or tiles, with every compression libtiff decodes, in any of the eight orientations; palette,
// colour (RGB, and JPEG-compressed YCbCr) and alpha images whose every pixel is grey and fully
// opaque. For a caller that accepts 16-bit images (GreyReadLimits::acceptsDeep), one grey sample
// of 9 to 16 bits too, kept as stored (a 12-bit image's 0..4095 stays 0..4095; MinIsWhite turned
// round about 2^bits - 1; signed 16-bit samples read by order, 32768 added). Refused with a
// reason: a pixel of colour or one that is not fully opaque, samples of more than 8 bits (of more
// than 16, or colour, palette or several of them, for a caller that accepts 16-bit images),
// floating-point or signed samples (signed ones of 16 bits read so), other colour spaces (CMYK,
// Lab, ...), and every file libtiff finds damaged. A file of several images gives the first and a
// note saying so. Written: 8-bit grey, or 16-bit grey, MinIsBlack, uncompressed, in strips of
// about 256 KiB laid one after the other behind the directory, so that every row has its place
// before any is written.
//
// A file too small to hold the data its header claims (uncompressed, or compressed beyond what
// its method can reach) is refused before anything is allocated. Every buffer of the read (the
// raster, decoded blocks, a line of colour, libtiff's compressed block, a turned raster) is
// counted against the memory the caller allows before any row is allocated, and
// libtiff's limit on one allocation is set from the same amount. libtiff's errors become reasons;
// nothing is printed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/files/SafeFile.h"
#include "core/formats/GreyImageFile.h"
#include "core/formats/LineFiles.h"
#include "core/images/Raster.h"

namespace vesk {

// On failure the reason names the file: "cannot read /a/b.tif: it holds floating-point samples".
[[nodiscard]] GreyImageResult ReadTiffFile(const std::filesystem::path& path,
                                           const GreyReadLimits& limits = {});
// The same over the bytes of a file held in memory (the reason then names no file).
[[nodiscard]] GreyImageResult ReadTiffBytes(std::span<const std::uint8_t> bytes,
                                            const GreyReadLimits& limits = {});

// The first image of the TIFF file `path` as lines read a band at a time, decoded a strip or a
// row of tiles at a time by each thread that reads, where the file allows it: grey of one sample
// of 1 to 8 bits (MinIsBlack or MinIsWhite; of 9 to 16 bits too, as a deepSource, for a caller
// that accepts 16-bit images), stored with its rows as rows (top or bottom first, left or right
// first), in strips or tiles of at most a few megabytes a row of them. Uncompressed 8-bit strips
// (and 16-bit unsigned MinIsBlack ones) that follow each other are read straight from the file.
// Every other file (a palette, colour or alpha stored as grey, rows stored as columns, strips or
// tiles too large to be held by every thread) and every file the reader refuses gives no source
// and `streamable` false: the whole read decides, with its own reason.
[[nodiscard]] LineSourceResult OpenTiffLines(const std::filesystem::path& path,
                                             const GreyReadLimits& limits = {});

// The bytes the reader of the TIFF file `path` holds of its own beside the raster while it reads
// the first image whole, the figure its memory check counts, from the directory as the reader
// reads it through libtiff; for a file of 9 to 16 bits, as it reads it for a caller that accepts
// 16-bit images (any other caller is refused the file). None when the directory cannot be read
// or describes an image the reader refuses: the reader then refuses the file with its own reason.
[[nodiscard]] std::optional<std::uint64_t> TiffReaderBytes(const std::filesystem::path& path);

// How VESK lays out the TIFF file of a `columns` x `lines` image (both above 0) of `sampleBytes`
// bytes a sample (1: 8 bits; 2: 16 bits, least significant byte first): the bytes before the
// pixels (the header, the directory, the strips' places and lengths), then every row one after
// the other from `pixelsAt`, top first, `rowsPerStrip` rows a strip (the last may hold fewer).
struct TiffLayout {
    std::vector<std::uint8_t> head;
    std::uint64_t pixelsAt = 0;
    std::uint32_t rowsPerStrip = 1;
    bool big = false;  // a BigTIFF: the pixels pass what a classic TIFF can address
};
[[nodiscard]] TiffLayout PlanTiffLayout(std::int32_t columns, std::int32_t lines,
                                        unsigned sampleBytes = 1);

// Writes `columns` x `lines` pixels as an uncompressed 8-bit grey TIFF laid out as PlanTiffLayout
// says. Pixels the raster does not hold are written as 0. Written safely (SafeFile.h), in order
// (a pipe takes it as a file does). A size below 1 x 1 is refused and nothing is written.
[[nodiscard]] WriteOutcome WriteTiff(const std::filesystem::path& path, const GreyRaster* raster,
                                     std::int32_t columns, std::int32_t lines);

// Writes a 16-bit image as an uncompressed 16-bit grey TIFF, MinIsBlack, laid out as
// PlanTiffLayout says for two bytes a sample, safely and in order. An empty image is refused and
// nothing is written.
[[nodiscard]] WriteOutcome WriteDeepTiff(const std::filesystem::path& path,
                                         const DeepRaster& raster);

}  // namespace vesk
