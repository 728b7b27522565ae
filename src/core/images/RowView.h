#pragma once
// A read-only view of `lines` rows of `columns` cells that another party owns (a numpy array, a
// mapped file): the first cell, and the steps from a cell to the next one of its row and to the
// one below it, in cells. Steps may be anything the owner's layout has (a slice that takes every
// other line, a mirrored image), so that such images are read where they are, copied only where a
// routine needs contiguous rows.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vesk {

template <typename Cell>
struct RowView {
    const Cell* first = nullptr;
    std::int32_t columns = 0;
    std::int32_t lines = 0;
    std::ptrdiff_t lineStep = 0;
    std::ptrdiff_t columnStep = 1;

    [[nodiscard]] bool empty() const { return columns <= 0 || lines <= 0; }
    // The cells of each row follow each other, so a row is one run of memory.
    [[nodiscard]] bool rowsContiguous() const { return columnStep == 1; }
    // The rows follow each other too: the view is one block of lines x columns cells.
    [[nodiscard]] bool contiguous() const { return columnStep == 1 && lineStep == columns; }
    [[nodiscard]] const Cell* row(std::int32_t line) const { return first + line * lineStep; }
    [[nodiscard]] Cell at(std::int32_t column, std::int32_t line) const {
        return row(line)[column * columnStep];
    }
    // The cells of one line, one after another, into `into` (columns cells).
    void copyRow(std::int32_t line, Cell* into) const {
        const Cell* from = row(line);
        if (rowsContiguous()) {
            std::memcpy(into, from, static_cast<std::size_t>(columns) * sizeof(Cell));
            return;
        }
        for (std::int32_t column = 0; column < columns; ++column) {
            into[column] = from[column * columnStep];
        }
    }
};

using GreyRowView = RowView<std::uint8_t>;
using DeepRowView = RowView<std::uint16_t>;

}  // namespace vesk
