#pragma once
// IMAGE, the short-lived display raster that the open and treatment commands fill and hand to an
// image window, which turns it into its display bitmap.

#include <array>
#include <cstdint>
#include <optional>

#include "core/images/ImageState.h"
#include "core/images/Raster.h"

namespace vesk {

class IMAGE {
public:
    // Makes the rows (contents zero) and records the size as the state's LineCount and
    // ColumnCount. A negative size gives no rows (the IMAGE is then 0 x 0, while the state keeps
    // the counts as given). Throws std::bad_alloc when the rows cannot be had.
    IMAGE(std::int32_t columns, std::int32_t lines, ImageState& state);
    // The display raster of rows that already hold every pixel it is to show: the same as
    // constructing one of their size and setting each pixel from them, without a second copy of
    // the image. Records the size in the state likewise; TakeRows gives the rows back once the
    // IMAGE has been handed over.
    IMAGE(GreyRaster rows, ImageState& state);

    // The size is the rows' own: there is no second record of it to disagree with them.
    [[nodiscard]] std::int32_t lines() const { return rows().lines(); }
    [[nodiscard]] std::int32_t columns() const { return rows().columns(); }
    [[nodiscard]] const GreyRaster& rows() const;
    // False for an IMAGE of a negative size, which has no rows at all (not even empty ones) and so
    // gives no display bitmap.
    [[nodiscard]] bool hasRows() const { return rows_.has_value(); }

    // Outside the raster nothing happens.
    void SetPixel(std::int32_t column, std::int32_t line, std::uint8_t value);
    // Blue, green, red; each equal to the byte. The caller keeps within the raster.
    [[nodiscard]] std::array<std::uint8_t, 3> GetPixelColour(std::int32_t column,
                                                             std::int32_t line) const;
    void FillGrey(std::uint8_t value);
    // Sets every pixel from a raster in one pass, the bulk form of SetPixel over all positions:
    // pixels outside `source` are left as they are.
    void CopyPixelsFrom(const GreyRaster& source);
    // Gives the rows away; the IMAGE is then 0 x 0.
    [[nodiscard]] GreyRaster TakeRows();

private:
    std::optional<GreyRaster> rows_;
};

}  // namespace vesk
