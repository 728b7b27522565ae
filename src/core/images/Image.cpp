/*
 * Holds one grey raster for display and hands it on. Both constructors write the raster's size
 * into the shared ImageState, and TakeRows moves the cells out, after which the size reads 0 x 0.
 * The setters check their bounds or the presence of rows, so they do nothing on an IMAGE that has
 * none.
 */
#include "core/images/Image.h"

#include <algorithm>
#include <new>

namespace vesk {

namespace {
std::optional<GreyRaster> MakeRows(std::int32_t columns, std::int32_t lines) {
    if (columns < 0 || lines < 0) return std::nullopt;
    auto rows = AllocGreyRaster(columns, lines);
    // A size that is not negative but cannot be allocated throws, so an absent value here means a
    // negative size and nothing else.
    if (!rows) throw std::bad_alloc();
    return std::move(*rows);
}
}  // namespace

IMAGE::IMAGE(std::int32_t columns, std::int32_t lines, ImageState& state)
    : rows_(MakeRows(columns, lines)) {
    state.LineCount = lines;
    state.ColumnCount = columns;
}

IMAGE::IMAGE(GreyRaster rows, ImageState& state) : rows_(std::move(rows)) {
    // The size comes from the member, as the parameter has been moved from and reads 0 x 0 by now.
    state.LineCount = rows_->lines();
    state.ColumnCount = rows_->columns();
}

const GreyRaster& IMAGE::rows() const {
    static const GreyRaster kNoRows;
    return rows_ ? *rows_ : kNoRows;
}

GreyRaster IMAGE::TakeRows() {
    // A raster moved from is empty (0 x 0), and so is the IMAGE.
    if (!rows_) return {};
    return std::move(*rows_);
}

void IMAGE::SetPixel(std::int32_t column, std::int32_t line, std::uint8_t value) {
    if (rows_ && rows_->contains(column, line)) rows_->at(column, line) = value;
}

std::array<std::uint8_t, 3> IMAGE::GetPixelColour(std::int32_t column, std::int32_t line) const {
    const std::uint8_t grey = rows_->at(column, line);
    return {grey, grey, grey};
}

void IMAGE::FillGrey(std::uint8_t value) {
    if (rows_) std::fill(rows_->cells().begin(), rows_->cells().end(), value);
}

void IMAGE::CopyPixelsFrom(const GreyRaster& source) {
    if (!rows_) return;
    GreyRaster& rows = *rows_;
    const std::int32_t lines = std::min(rows.lines(), source.lines());
    const std::int32_t columns = std::min(rows.columns(), source.columns());
    if (columns <= 0) return;
    // With equal widths the rows lie back to back in both blocks, so one copy covers them.
    if (columns == rows.columns() && columns == source.columns()) {
        std::copy_n(source.data(), static_cast<std::size_t>(columns) * lines, rows.data());
        return;
    }
    for (std::int32_t line = 0; line < lines; ++line) {
        std::copy_n(source.row(line).begin(), columns, rows.row(line).begin());
    }
}

}  // namespace vesk
