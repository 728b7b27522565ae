#pragma once
// FITS files, the astronomers' format, read through cfitsio (never written). Read: the first image
// of the file, that is the primary array, or, when the primary array is empty (NAXIS 0, as many
// instruments write it), the first image extension that is not; images tile-compressed with
// RICE_1 or GZIP as cfitsio decompresses them, once every tile is checked to lie in its table's
// heap and to decode to its pixels (cfitsio's decoders trust the tiles: they read past a Rice
// tile's end, and grow a buffer for ever on some damaged deflated ones). The image has 2 axes, or 3
// whose third is 1 long; its samples are 8-bit (BITPIX 8, as stored: an 8-bit image) or 16-bit
// (BITPIX 16: a 16-bit image, only for a caller that accepts one). A 16-bit image with BZERO 32768
// and BSCALE 1 holds unsigned samples, the stored values plus 32768; with BZERO 0 (or none) and
// BSCALE 1 it holds signed samples, read by order (32768 added, so -32768 is 0); with any other
// BZERO and BSCALE its samples are the values those give, kept as they are when every one is a
// whole number from 0 to 65535. The first row of the data is the bottom of the picture, as
// astronomers' viewers show it: line 0 of the image is the file's last row.
//
// Refused with a reason: samples of 32 or 64 bits, integers or floating point; more axes, or
// fewer; an 8-bit image scaled by BZERO or BSCALE; a 16-bit image for a caller that takes only
// 8-bit ones ("it is a 16-bit image; ..."); images compressed with HCOMPRESS or PLIO, whose
// tiles are not checked; a file whose data ends before the pixels its header promises do, or in
// a last block cut short (a FITS file is whole blocks of 2880 bytes, and cfitsio refuses to read
// such a block of a file); headers that cfitsio would trust to its harm (a table before the image
// claiming more than 999 fields or without its numbers in their places, a compressed image's
// numbers that are none, tiles of no size); and every file cfitsio finds damaged.
//
// The header's size is checked against the memory the caller allows, with the buffers of cfitsio
// (its blocks, a decompressed tile), and against the file's length before anything is allocated
// for the pixels. cfitsio is given the file by its descriptor's name under /proc/self/fd, through
// its plain file name syntax: a path is never read as cfitsio's extended file names (a name
// ending in "[1]", "-", "mem://", "!name", a filter), which would change what it opens.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/formats/GreyImageFile.h"
#include "core/formats/HeaderSize.h"

namespace vesk {

// On failure the reason names the file: "cannot read /a/b.fits: it is a FITS image of ...".
[[nodiscard]] GreyImageResult ReadFitsFile(const std::filesystem::path& path,
                                           const GreyReadLimits& limits = {});
// The same over the bytes of a file held in memory (the reason then names no file).
[[nodiscard]] GreyImageResult ReadFitsBytes(std::span<const std::uint8_t> bytes,
                                            const GreyReadLimits& limits = {});

// The lines and columns of the image the reader reads, from the headers; none when they cannot be
// read or give no image of 2 axes.
[[nodiscard]] std::optional<HeaderSize> FitsImageSize(const std::filesystem::path& path);

// The bytes the reader of the FITS file `path` holds of its own beside the image while it reads
// it (cfitsio's blocks, for a compressed image its tiles and their data), the figure its memory
// check counts; the second byte of a 16-bit pixel is the image's, which DeepBytesPerPixel counts.
// None when the headers cannot be read or give no image the reader reads.
[[nodiscard]] std::optional<std::uint64_t> FitsReaderBytes(const std::filesystem::path& path);

}  // namespace vesk
