#pragma once
// Helpers of the tests of images, files and formats: bitmap headers made field by field, and the
// shared scratch folders, whole-file reads and writes, child processes and limits.

#include <cstdint>
#include <string>
#include <vector>

#include "core/images/Raster.h"
#include "support/ChildProcess.h"
#include "support/Limits.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

namespace vesk::test {

[[nodiscard]] std::string Bytes(const std::vector<std::uint8_t>& bytes);

// The cells of a raster, row after row, as a string of bytes.
[[nodiscard]] std::string Cells(const GreyRaster& raster);

// A raster of columns x lines filled with random tones drawn from `seed`.
[[nodiscard]] GreyRaster RandomRaster(std::int32_t columns, std::int32_t lines, unsigned seed);

// True when both rasters have the same size and the same cells.
[[nodiscard]] bool SamePixels(const GreyRaster& a, const GreyRaster& b);

// A size a round-trip test writes and reads back, with the name of its case.
struct RoundTripCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
};

// The headers of a bitmap file as a test wants them, right or wrong: 54 bytes, then for 8-bit
// files (unless `palette` is false) a palette of `paletteEntries` grey entries, entry i holding
// `paletteBase` + i.
struct BmpFields {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 8;
    std::uint32_t offset = 0;  // 0: 1078 for 8 bits, 54 otherwise
    std::uint32_t compression = 0;
    bool palette = true;
    std::uint8_t paletteBase = 0;
    std::uint32_t colours = 0;  // the palette's count at byte 46; 0 means 256
    int paletteEntries = 256;   // entries written when `palette` is true
};
[[nodiscard]] std::vector<std::uint8_t> BmpHead(const BmpFields& fields);

// Little-endian fields of a byte buffer.
[[nodiscard]] std::uint32_t Field32(const std::string& bytes, std::size_t offset);
[[nodiscard]] std::uint16_t Field16(const std::string& bytes, std::size_t offset);
void SetField32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

}  // namespace vesk::test
