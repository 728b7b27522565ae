/*
 * Holds a grey raster with its line and column counts, and fills, copies or gives up its pixels.
 * Both constructors also publish the counts to the shared ImageState; later calls leave that state
 * alone.
 */
#include "core/imaging/Image.h"

#include <algorithm>
#include <new>

namespace vesk {

namespace {
GreyRaster MakeRows(std::int32_t columns, std::int32_t lines) {
    // A negative size gives an empty raster, while a failed allocation throws.
    if (columns < 0 || lines < 0) return {};
    auto rows = AllocGreyRaster(columns, lines);
    if (!rows) throw std::bad_alloc();
    return std::move(*rows);
}
}  // namespace

IMAGE::IMAGE(std::int32_t columns, std::int32_t lines, ImageState& state)
    : lines_(lines), columns_(columns), rows_(MakeRows(columns, lines)) {
    state.LineCount = lines;
    state.ColumnCount = columns;
}

// The counts are read from the argument before it is moved from, which relies on rows_ being
// declared after them.
IMAGE::IMAGE(GreyRaster rows, ImageState& state)
    : lines_(rows.lines()), columns_(rows.columns()), rows_(std::move(rows)) {
    state.LineCount = lines_;
    state.ColumnCount = columns_;
}

GreyRaster IMAGE::TakeRows() {
    // With zero counts, a later CopyPixelsFrom returns early instead of touching the moved-from
    // rows.
    lines_ = 0;
    columns_ = 0;
    return std::move(rows_);
}

void IMAGE::SetPixel(std::int32_t column, std::int32_t line, std::uint8_t value) {
    if (rows_.contains(column, line)) rows_.at(column, line) = value;
}

std::array<std::uint8_t, 3> IMAGE::GetPixelColour(std::int32_t column, std::int32_t line) const {
    const std::uint8_t grey = rows_.at(column, line);
    return {grey, grey, grey};
}

void IMAGE::FillGrey(std::uint8_t value) {
    std::fill(rows_.cells().begin(), rows_.cells().end(), value);
}

void IMAGE::CopyPixelsFrom(const GreyRaster& source) {
    const std::int32_t lines = std::min(lines_, source.lines());
    const std::int32_t columns = std::min(columns_, source.columns());
    if (columns <= 0) return;
    // Equal widths allow one block copy; otherwise only the overlapping top-left part is copied,
    // line by line.
    if (columns == columns_ && columns == source.columns()) {
        std::copy_n(source.data(), static_cast<std::size_t>(columns) * lines, rows_.data());
        return;
    }
    for (std::int32_t line = 0; line < lines; ++line) {
        std::copy_n(source.row(line).begin(), columns, rows_.row(line).begin());
    }
}

}  // namespace vesk
