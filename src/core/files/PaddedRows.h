#pragma once
// Writing an image's rows where the file's row may be longer than what the raster holds: the
// pixels the raster lacks and a format's fill bytes go out as zeros. Shared by the bitmap and the
// raw writers.

#include <cstdint>
#include <cstdio>

#include "core/images/Raster.h"

namespace vesk {

// Writes `count` zero bytes. False when the file took fewer.
[[nodiscard]] bool WriteZeros(std::FILE* file, std::uint64_t count);

// Writes one row of `rowLength` bytes: the first `columns` pixels of `raster`'s line `line` as
// far as the raster has them (none when `raster` is null or lacks the line), then zeros.
// False when the file took fewer.
[[nodiscard]] bool WritePaddedRow(std::FILE* file, const GreyRaster* raster, std::int32_t line,
                                  std::int32_t columns, std::uint64_t rowLength);

}  // namespace vesk
