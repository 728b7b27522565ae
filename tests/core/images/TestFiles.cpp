/*
 * Builds test data for images and bitmap files and reads it back for comparison. Rasters come from
 * a seeded generator and are compared by size and cells, or turned into byte strings to set
 * against a file's content. BmpHead writes its header through SetField32, low byte first, and
 * Field32 and Field16 read the same order back. No header value is checked, so tests can ask for
 * broken files as easily as for good ones.
 */
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vesk::test {

std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    // The length is passed along, so zero bytes don't end the string.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string Cells(const GreyRaster& raster) {
    return {reinterpret_cast<const char*>(raster.data()), raster.cellCount()};
}

GreyRaster RandomRaster(std::int32_t columns, std::int32_t lines, unsigned seed) {
    auto raster = AllocGreyRaster(columns, lines);
    EXPECT_TRUE(raster);
    std::mt19937 random(seed);
    for (auto& cell : raster->cells()) cell = static_cast<std::uint8_t>(random());
    return std::move(*raster);
}

bool SamePixels(const GreyRaster& a, const GreyRaster& b) {
    // Cells alone don't settle it: 2 x 6 and 3 x 4 both hold 12.
    return a.columns() == b.columns() && a.lines() == b.lines() &&
           std::equal(a.cells().begin(), a.cells().end(), b.cells().begin(), b.cells().end());
}

void SetField32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    // 1078 is 0x436 and is stored as 36 04 00 00.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> BmpHead(const BmpFields& fields) {
    std::vector<std::uint8_t> bytes(54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    const std::uint32_t offset =
        fields.offset != 0 ? fields.offset : (fields.bits == 8 ? 1078U : 54U);
    SetField32(bytes, 10, offset);
    SetField32(bytes, 14, 40);
    SetField32(bytes, 18, static_cast<std::uint32_t>(fields.width));
    SetField32(bytes, 22, static_cast<std::uint32_t>(fields.height));
    bytes[26] = 1;
    bytes[28] = static_cast<std::uint8_t>(fields.bits);
    bytes[29] = static_cast<std::uint8_t>(fields.bits >> 8);
    SetField32(bytes, 30, fields.compression);
    SetField32(bytes, 46, fields.colours);
    if (fields.bits == 8 && fields.palette) {
        for (int i = 0; i < fields.paletteEntries; ++i) {
            // Wraps past 255: with a base of 1, entry 255 holds 0.
            const auto value = static_cast<std::uint8_t>(fields.paletteBase + i);
            bytes.insert(bytes.end(), {value, value, value, 0});
        }
    }
    return bytes;
}

std::uint32_t Field32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Starts at the highest byte; at() throws when the string is too short.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(offset + i));
    return value;
}

std::uint16_t Field16(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(offset)) |
                                      (static_cast<std::uint8_t>(bytes.at(offset + 1)) << 8));
}

}  // namespace vesk::test
