#include "core/treatment/NeighbourhoodSums.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {
namespace {

// One pixel, every neighbour looked up with a bounds test; `up` or `down` is null where the image
// has no such line. Only the first and last column of each line come here (and every pixel of an
// image one column wide), so the tests cost nothing that grows with the area.
template <typename Rows>
std::int32_t SumWithLookups(const Rows& rows, std::int32_t columns, std::int32_t column,
                            bool eight) {
    const std::int32_t centre = rows.mid[column];
    const auto neighbour = [&](const auto* row, std::int32_t dc) -> std::int32_t {
        const std::int32_t at = column + dc;
        return row != nullptr && at >= 0 && at < columns ? row[at] : centre;
    };
    std::int32_t sum = centre + neighbour(rows.up, 0) + neighbour(rows.down, 0) +
                       neighbour(rows.mid, -1) + neighbour(rows.mid, 1);
    if (eight) {
        sum += neighbour(rows.up, -1) + neighbour(rows.up, 1) + neighbour(rows.down, -1) +
               neighbour(rows.down, 1);
    }
    return sum;
}

// Columns 1..columns-2 of one line. A missing line above or below (the top or bottom line of the
// image) counts as the centre for each of its neighbours, which the template resolves at compile
// time, so the loop of the interior lines carries no test at all and vectorises (bytes widened,
// adds, stores). `Cell` is 32 bits for a raster of sums and 16 bits for the line buffers of the
// banded treatment (a sum is at most 9 x 255 = 2295); for 16-bit pixels, 32 bits in both
// (9 x 65535 = 589815).
template <bool Eight, bool HasUp, bool HasDown, typename Pixel, typename Cell>
void SumInnerColumns(const Pixel* __restrict up, const Pixel* __restrict mid,
                     const Pixel* __restrict down, Cell* __restrict out, std::size_t columns) {
    for (std::size_t j = 1; j + 1 < columns; ++j) {
        const Cell c = mid[j];
        Cell s = static_cast<Cell>(c + mid[j - 1] + mid[j + 1]);
        if constexpr (HasUp) {
            s = static_cast<Cell>(s + up[j]);
            if constexpr (Eight) s = static_cast<Cell>(s + up[j - 1] + up[j + 1]);
        } else {
            s = static_cast<Cell>(s + (Eight ? 3 * c : c));
        }
        if constexpr (HasDown) {
            s = static_cast<Cell>(s + down[j]);
            if constexpr (Eight) s = static_cast<Cell>(s + down[j - 1] + down[j + 1]);
        } else {
            s = static_cast<Cell>(s + (Eight ? 3 * c : c));
        }
        out[j] = s;
    }
}

// Columns 1..columns-2 of a line with lines above and below, 8 neighbours: the sum of three
// column sums, each made once and used three times, which halves the additions. The column sums
// of a stretch of the line are kept in a block that stays in the first-level cache.
template <typename Pixel, typename Cell>
void SumInnerColumnsByColumns(const Pixel* __restrict up, const Pixel* __restrict mid,
                              const Pixel* __restrict down, Cell* __restrict out,
                              std::size_t columns) {
    constexpr std::size_t kStretch = 1024;
    Cell vertical[kStretch + 2];
    for (std::size_t first = 1; first + 1 < columns; first += kStretch) {
        const std::size_t count = std::min(kStretch, columns - 1 - first);
        const std::size_t left = first - 1;
        for (std::size_t k = 0; k < count + 2; ++k) {
            vertical[k] = static_cast<Cell>(up[left + k] + mid[left + k] + down[left + k]);
        }
        for (std::size_t k = 0; k < count; ++k) {
            out[first + k] = static_cast<Cell>(vertical[k] + vertical[k + 1] + vertical[k + 2]);
        }
    }
}

template <bool Eight, typename Rows, typename Cell>
void SumOneLine(const Rows& rows, std::int32_t columns, Cell* out) {
    const auto width = static_cast<std::size_t>(columns);
    const auto* up = rows.up;
    const auto* mid = rows.mid;
    const auto* down = rows.down;
    if (up != nullptr && down != nullptr) {
        if constexpr (Eight) {
            SumInnerColumnsByColumns(up, mid, down, out, width);
        } else {
            SumInnerColumns<Eight, true, true>(up, mid, down, out, width);
        }
    } else if (up != nullptr) {
        SumInnerColumns<Eight, true, false>(up, mid, decltype(mid){}, out, width);
    } else if (down != nullptr) {
        SumInnerColumns<Eight, false, true>(decltype(mid){}, mid, down, out, width);
    } else {
        SumInnerColumns<Eight, false, false>(decltype(mid){}, mid, decltype(mid){}, out, width);
    }
    out[0] = static_cast<Cell>(SumWithLookups(rows, columns, 0, Eight));
    if (columns > 1) {
        out[columns - 1] = static_cast<Cell>(SumWithLookups(rows, columns, columns - 1, Eight));
    }
}

// The line `line` of `image` and the lines around it, as far as the image has them.
template <typename Pixel>
LineRowsOf<Pixel> RowsAround(const Raster<Pixel>& image, std::int32_t line) {
    const auto rowOf = [&](std::int32_t l) {
        return image.data() +
               static_cast<std::size_t>(l) * static_cast<std::size_t>(image.columns());
    };
    return {line > 0 ? rowOf(line - 1) : nullptr, rowOf(line),
            line + 1 < image.lines() ? rowOf(line + 1) : nullptr};
}

template <bool Eight, typename Pixel>
void SumAll(const Raster<Pixel>& image, SumRaster& sums, SumCounter* counter) {
    const std::int32_t lines = image.lines();
    const auto width = static_cast<std::size_t>(image.columns());
    std::int32_t* const target = sums.data();

    // When counting, each line is made in a buffer that stays in the cache, then counted there
    // while it is copied into the raster.
    std::vector<std::int32_t> buffer(counter != nullptr ? width : 0);
    for (std::int32_t line = 0; line < lines; ++line) {
        std::int32_t* const destination = target + static_cast<std::size_t>(line) * width;
        std::int32_t* const out = counter != nullptr ? buffer.data() : destination;
        SumOneLine<Eight>(RowsAround(image, line), image.columns(), out);
        if (counter != nullptr) counter->addLine(out, line, destination);
    }
}

template <typename Pixel>
bool Sizes(const Raster<Pixel>& image, const SumRaster& sums) {
    return image.columns() == sums.columns() && image.lines() == sums.lines() && !image.empty();
}

}  // namespace

// Made twice, and the one for the processor at hand chosen when the program starts: with AVX2 the
// vector loop takes twice the pixels at a time, and the banded treatment makes every sum twice.
// (clang takes no flatten beside the clones; its inliner keeps the loop whole without it.) A build
// whose runtime cannot run the chooser at load (ThreadSanitizer's) makes only the default one.
#if defined(VESK_NO_TARGET_CLONES) && defined(__clang__)
#define VESK_LINE_SUMS_ATTRIBUTES
#elif defined(VESK_NO_TARGET_CLONES)
#define VESK_LINE_SUMS_ATTRIBUTES [[gnu::flatten]]
#elif defined(__clang__)
#define VESK_LINE_SUMS_ATTRIBUTES [[gnu::target_clones("avx2", "default")]]
#else
#define VESK_LINE_SUMS_ATTRIBUTES [[gnu::target_clones("avx2", "default"), gnu::flatten]]
#endif
VESK_LINE_SUMS_ATTRIBUTES void ComputeLineSums(const LineRows& rows, std::int32_t columns,
                                               bool eight, std::uint16_t* out) {
    if (eight) {
        SumOneLine<true>(rows, columns, out);
    } else {
        SumOneLine<false>(rows, columns, out);
    }
}

// The 16-bit kernel is the same loop on wider cells: 16-bit pixels widened into 32-bit sums, which
// the compiler vectorises as it does the bytes, and which AVX2 takes twice as wide again.
VESK_LINE_SUMS_ATTRIBUTES void ComputeLineSums(const DeepLineRows& rows, std::int32_t columns,
                                               bool eight, std::uint32_t* out) {
    if (eight) {
        SumOneLine<true>(rows, columns, out);
    } else {
        SumOneLine<false>(rows, columns, out);
    }
}

void ComputeLineSums(const GreyRaster& image, bool eight, std::int32_t line, std::uint16_t* out) {
    ComputeLineSums(RowsAround(image, line), image.columns(), eight, out);
}

void ComputeSums(const GreyRaster& image, Vicinity vicinity, SumRaster& sums) {
    if (!Sizes(image, sums)) return;
    if (vicinity == Vicinity::Eight) {
        SumAll<true>(image, sums, nullptr);
    } else {
        SumAll<false>(image, sums, nullptr);
    }
}

void ComputeSums(const GreyRaster& image, Vicinity vicinity, SumRaster& sums,
                 SumStatistics& statistics) {
    if (!Sizes(image, sums)) {
        statistics = SumStatistics{};
        return;
    }
    // Each line is counted right after it is made, while it is still in the cache.
    SumCounter counter(sums.columns(), sums.lines(), true);  // at most 9 x 255 = 2295
    if (vicinity == Vicinity::Eight) {
        SumAll<true>(image, sums, &counter);
    } else {
        SumAll<false>(image, sums, &counter);
    }
    statistics = counter.finish();
}

void ComputeLineSums(const DeepRaster& image, bool eight, std::int32_t line, std::uint32_t* out) {
    ComputeLineSums(RowsAround(image, line), image.columns(), eight, out);
}

void ComputeSums(const DeepRaster& image, Vicinity vicinity, SumRaster& sums) {
    if (!Sizes(image, sums)) return;
    if (vicinity == Vicinity::Eight) {
        SumAll<true>(image, sums, nullptr);
    } else {
        SumAll<false>(image, sums, nullptr);
    }
}

}  // namespace vesk
