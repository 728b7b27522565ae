/*
 * Sends a row out as the pixels the raster has, then zeros, stopping with false at the first short
 * write.
 */
#include "core/files/PaddedRows.h"

#include <algorithm>
#include <array>

#include "core/files/SafeFile.h"

namespace vesk {

bool WriteZeros(std::FILE* file, std::uint64_t count) {
    static constexpr std::array<std::uint8_t, 64 * 1024> kZeros{};
    while (count > 0) {
        // 100000 zeros go out as 65536, then 34464.
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros.size()));
        if (!WriteAll(file, kZeros.data(), part)) return false;
        count -= part;
    }
    return true;
}

bool WritePaddedRow(std::FILE* file, const GreyRaster* raster, std::int32_t line,
                    std::int32_t columns, std::uint64_t rowLength) {
    std::uint64_t fromRaster = 0;
    if (raster != nullptr && line < raster->lines()) {
        fromRaster = static_cast<std::uint64_t>(std::min(columns, raster->columns()));
        if (!WriteAll(file, raster->row(line).data(), static_cast<std::size_t>(fromRaster))) {
            return false;
        }
    }
    // The subtraction is unsigned, so rowLength must not be below fromRaster; 8 pixels in a
    // 12-byte row leave 4 zeros.
    return WriteZeros(file, rowLength - fromRaster);
}

}  // namespace vesk
