/*
 * Builds small rasters for the tests, either from a written-out list of cells or filled with one
 * value. Both ways allocate through Made, so a failed allocation surfaces as an exception and the
 * callers get a raster by value that they need not test.
 */
#include "TreatmentTestSupport.h"

#include <algorithm>
#include <stdexcept>

namespace vesk::test {
namespace {

template <typename Cell>
Raster<Cell> Made(std::int32_t columns, std::int32_t lines) {
    auto raster = Raster<Cell>::allocate(columns, lines);
    if (!raster) throw std::runtime_error("test raster could not be allocated");
    return std::move(*raster);
}

template <typename Cell>
Raster<Cell> Filled(std::int32_t columns, std::int32_t lines, const std::vector<int>& cells) {
    Raster<Cell> raster = Made<Cell>(columns, lines);
    // Checked before the copy, which is bounded by the source alone: a longer list would write
    // past the raster, and a shorter one would leave cells unset.
    if (cells.size() != raster.cellCount())
        throw std::invalid_argument("cell count does not match");
    // The cast narrows silently, so a listed 256 becomes 0 in a grey raster.
    std::transform(cells.begin(), cells.end(), raster.cells().begin(),
                   [](int v) { return static_cast<Cell>(v); });
    return raster;
}

}  // namespace

GreyRaster GreyFrom(std::int32_t columns, std::int32_t lines, const std::vector<int>& cells) {
    return Filled<std::uint8_t>(columns, lines, cells);
}

SumRaster SumsFrom(std::int32_t columns, std::int32_t lines, const std::vector<int>& cells) {
    return Filled<std::int32_t>(columns, lines, cells);
}

GreyRaster FlatGrey(std::int32_t columns, std::int32_t lines, std::uint8_t value) {
    GreyRaster raster = Made<std::uint8_t>(columns, lines);
    std::fill(raster.cells().begin(), raster.cells().end(), value);
    return raster;
}

SumRaster FlatSums(std::int32_t columns, std::int32_t lines, std::int32_t value) {
    SumRaster raster = Made<std::int32_t>(columns, lines);
    std::fill(raster.cells().begin(), raster.cells().end(), value);
    return raster;
}

}  // namespace vesk::test
