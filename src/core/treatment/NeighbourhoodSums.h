#pragma once
// The first stage of the treatment: every pixel becomes the sum of itself and its 4 or 8
// neighbours, a neighbour outside the image counting with the centre's value, so every sum has a
// total weight of 5 or 9 (0..1275, or 0..2295).

#include <cstdint>

#include "core/images/Raster.h"
#include "core/treatment/SumStatistics.h"

namespace vesk {

// Which neighbours each sum takes in: the four beside and above and below, or all eight.
enum class Vicinity : std::int32_t { Four, Eight };

// The parameters dialog's field: 8 selects the 8-neighbourhood; every other value (4, and 0
// before a choice) the 4-neighbourhood.
[[nodiscard]] constexpr Vicinity VicinityOfField(std::int32_t field) {
    return field == 8 ? Vicinity::Eight : Vicinity::Four;
}

// A line of an image and the lines above and below it, `columns` bytes each; `up` is null on the
// top line of the image and `down` on the bottom one (both on an image of one line). The lines of
// a 16-bit image are `columns` cells of two bytes.
template <typename Pixel>
struct LineRowsOf {
    const Pixel* up = nullptr;
    const Pixel* mid = nullptr;
    const Pixel* down = nullptr;
};
using LineRows = LineRowsOf<std::uint8_t>;
using DeepLineRows = LineRowsOf<std::uint16_t>;

// The sums of the line `rows.mid` (columns >= 1) into `out`, which holds `columns` cells. The
// banded treatment makes its sums a line at a time with it, from wherever its lines are (a raster,
// or a band read from a file), so that they never leave the cache; 16 bits hold every sum.
void ComputeLineSums(const LineRows& rows, std::int32_t columns, bool eight, std::uint16_t* out);

// The sums of one line of `image` (0 <= line < lines, the image not empty) into `out`, which
// holds image.columns() cells.
void ComputeLineSums(const GreyRaster& image, bool eight, std::int32_t line, std::uint16_t* out);

// Sums of `image` into `sums`, which must have the same size; every cell is written. Works for
// any image of at least one line and one column (1 x n and n x 1 included: a pixel of a one-line
// image has neither an up nor a down neighbour, and both count as the centre). An empty image, or
// a `sums` raster of another size, writes nothing.
void ComputeSums(const GreyRaster& image, Vicinity vicinity, SumRaster& sums);

// The same sums, counted into `statistics` as each line is made, for StretchSums to take in place
// of a counting pass of its own. When nothing is written, `statistics` is left counting nothing
// for a 0 x 0 raster, which StretchSums does not take for any other size.
void ComputeSums(const GreyRaster& image, Vicinity vicinity, SumRaster& sums,
                 SumStatistics& statistics);

// The same for 16-bit images, whose sums reach 9 x 65535 = 589815 and take 32 bits.
void ComputeLineSums(const DeepLineRows& rows, std::int32_t columns, bool eight,
                     std::uint32_t* out);
void ComputeLineSums(const DeepRaster& image, bool eight, std::int32_t line, std::uint32_t* out);
void ComputeSums(const DeepRaster& image, Vicinity vicinity, SumRaster& sums);

}  // namespace vesk
