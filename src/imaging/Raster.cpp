#include "imaging/Raster.h"

#include <algorithm>
#include <limits>
#include <cstdlib>

namespace vesk {

template <typename Cell>
std::optional<Raster<Cell>> Raster<Cell>::allocate(std::int32_t columns, std::int32_t lines) {
    if (columns < 0 || lines < 0) return std::nullopt;
    const auto count = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(lines);
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(Cell)) return std::nullopt;
    Raster raster;
    raster.columns_ = columns;
    raster.lines_ = lines;
    if (count > 0) {
        // calloc rather than a zeroing loop: a large block comes straight from fresh zero pages, so
        // a raster that is about to be overwritten whole costs no extra pass over memory.
        raster.cells_.reset(static_cast<Cell*>(std::calloc(static_cast<std::size_t>(count), sizeof(Cell))));
        if (!raster.cells_) return std::nullopt;
    }
    return raster;
}

template class Raster<std::uint8_t>;
template class Raster<std::int32_t>;

std::optional<GreyRaster> AllocGreyRaster(std::int32_t columns, std::int32_t lines) {
    return GreyRaster::allocate(columns, lines);
}

std::optional<SumRaster> AllocSumRaster(std::int32_t columns, std::int32_t lines) {
    return SumRaster::allocate(columns, lines);
}

std::optional<GreyRaster> CopyRaster(const GreyRaster& source) {
    auto copy = AllocGreyRaster(source.columns(), source.lines());
    if (copy) std::copy(source.cells().begin(), source.cells().end(), copy->cells().begin());
    return copy;
}

}  // namespace vesk
