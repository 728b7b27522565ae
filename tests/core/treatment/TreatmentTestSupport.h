#pragma once
// Small rasters written out line by line, and the way back, for the treatment tests.

#include <cstdint>
#include <string>
#include <vector>

#include "core/images/Raster.h"

namespace vesk::test {

// `cells` holds `lines` lines of `columns` values, the top line first.
[[nodiscard]] GreyRaster GreyFrom(std::int32_t columns, std::int32_t lines,
                                  const std::vector<int>& cells);
[[nodiscard]] SumRaster SumsFrom(std::int32_t columns, std::int32_t lines,
                                 const std::vector<int>& cells);
[[nodiscard]] GreyRaster FlatGrey(std::int32_t columns, std::int32_t lines, std::uint8_t value);
[[nodiscard]] SumRaster FlatSums(std::int32_t columns, std::int32_t lines, std::int32_t value);

template <typename Cell>
[[nodiscard]] std::vector<int> CellsOf(const Raster<Cell>& raster) {
    return {raster.cells().begin(), raster.cells().end()};
}

// Where two rasters of the same size first differ, as "line L, column C: a vs b", or "" when equal.
template <typename Cell>
[[nodiscard]] std::string FirstDifference(const Raster<Cell>& actual,
                                          const Raster<Cell>& expected) {
    if (actual.columns() != expected.columns() || actual.lines() != expected.lines()) {
        return "sizes differ";
    }
    for (std::int32_t line = 0; line < actual.lines(); ++line) {
        for (std::int32_t column = 0; column < actual.columns(); ++column) {
            if (actual.at(column, line) != expected.at(column, line)) {
                return "line " + std::to_string(line) + ", column " + std::to_string(column) +
                       ": " + std::to_string(actual.at(column, line)) + " vs " +
                       std::to_string(expected.at(column, line));
            }
        }
    }
    return {};
}

}  // namespace vesk::test
