#include "core/treatment/Stretching.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vesk {
namespace {

constexpr std::int32_t ClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Every cell through the table: a load, a lookup and a store. Each sum must have an entry. Kept
// out of line with restrict pointers: inlined into the larger caller, the byte stores (which may
// alias anything) made the compiler reload its pointers from the stack at every pixel. Its start
// is held on a 64-byte line: where the rest of the library puts it otherwise, its loop was seen to
// take a fifth longer (the same instructions, at another offset).
template <typename Cell>
[[gnu::noinline, gnu::aligned(64)]] void MapThroughTable(const Cell* __restrict sums,
                                                         std::uint8_t* __restrict out,
                                                         std::size_t count,
                                                         const std::uint8_t* __restrict table) {
    // Eight pixels gathered into one word: an eighth of the stores.
    constexpr bool kLittle = std::endian::native == std::endian::little;
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        std::uint64_t word = 0;
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned shift = 8 * (kLittle ? i : 7 - i);
            word |= std::uint64_t{table[static_cast<std::uint32_t>(sums[k + i])]} << shift;
        }
        std::memcpy(out + k, &word, sizeof word);
    }
    for (; k < count; ++k) out[k] = table[static_cast<std::uint32_t>(sums[k])];
}

using Extremes = SumExtremes;

// The extremes as a scan that starts at 10000 and 0 finds them, read off the counts of all pixels.
Extremes ExtremesFromCounts(const SumCounts& all) {
    Extremes e;
    const auto first = std::find_if(all.begin(), all.end(), [](std::uint64_t n) { return n != 0; });
    if (first == all.end()) return e;
    const auto last =
        std::find_if(all.rbegin(), all.rend(), [](std::uint64_t n) { return n != 0; });
    e.smallest = std::min(e.smallest, static_cast<std::int32_t>(first - all.begin()));
    e.largest = std::max(e.largest, static_cast<std::int32_t>(all.rend() - last - 1));
    return e;
}

Extremes ScanExtremes(std::span<const std::int32_t> cells) {
    Extremes e;
    for (const std::int32_t s : cells) {
        if (s < e.smallest) e.smallest = s;
        if (s > e.largest) e.largest = s;
    }
    return e;
}

// The low cut: the walk from the smallest sum upward stops where the running total first exceeds
// the threshold, and the cut lies one below. Counters exist only for 0..2299; the others are 0 and
// can only matter at the first step, which a negative threshold always stops at.
// `Counts` is the 8-bit table or a span over the 16-bit one.
template <typename Counts>
std::int64_t LowCut(const Counts& interior, bool counted, Extremes e, std::int64_t threshold) {
    if (e.smallest > e.largest) return e.smallest;  // no pixels: no walk
    if (threshold < 0) return std::int64_t{e.smallest} - 1;
    const auto limit = static_cast<std::uint64_t>(threshold);
    std::uint64_t total = 0;
    const std::int32_t last = std::min(e.largest, static_cast<std::int32_t>(interior.size()) - 1);
    for (std::int32_t v = std::max(e.smallest, 0); v <= last; ++v) {
        total += interior[static_cast<std::size_t>(v)];
        if (total > limit) return std::int64_t{v} - 1;
    }
    // No cut: one step past the far end when there was something to count, else the extreme.
    return counted ? e.largest : e.smallest;
}

// The high cut: the same walk from the largest sum downward; the cut lies one above.
template <typename Counts>
std::int64_t HighCut(const Counts& interior, bool counted, Extremes e, std::int64_t threshold) {
    if (e.smallest > e.largest) return e.largest;
    if (threshold < 0) return std::int64_t{e.largest} + 1;
    const auto limit = static_cast<std::uint64_t>(threshold);
    std::uint64_t total = 0;
    const std::int32_t last = std::max(e.smallest, 0);
    for (std::int32_t v = std::min(e.largest, static_cast<std::int32_t>(interior.size()) - 1);
         v >= last; --v) {
        total += interior[static_cast<std::size_t>(v)];
        if (total > limit) return std::int64_t{v} + 1;
    }
    return counted ? e.smallest : e.largest;
}

// The grey value of one sum, with the exact formulas: every division and product in extended
// precision, rounded to double where the rule says so, truncated. Holds for any sum between the
// extremes (the band formula for any sum between the cuts), so the values always lie in 0..255.
class Mapping {
public:
    static Mapping linear(Extremes e) {
        Mapping m;
        m.saturated_ = false;
        m.low_ = e.smallest;
        m.range_ = std::int64_t{e.largest} - e.smallest;
        return m;
    }
    static Mapping saturated(std::int64_t low, std::int64_t high) {
        Mapping m;
        m.saturated_ = true;
        m.low_ = low;
        m.high_ = high;
        m.width_ = high - low + 1;
        return m;
    }

    [[nodiscard]] std::uint8_t operator()(std::int64_t sum) const {
        if (!saturated_) {
            if (range_ <= 0) return 0;
            const auto q = static_cast<double>(static_cast<long double>(sum - low_) /
                                               static_cast<long double>(range_));
            return static_cast<std::uint8_t>(static_cast<long double>(q) * 255.0L);
        }
        // The tests run in this order: a sum below L and above H (crossed cuts) ends at 255.
        if (sum > high_) return 255;
        if (sum < low_) return 0;
        const auto q = static_cast<double>(static_cast<long double>(sum - low_) /
                                           static_cast<long double>(width_));
        const auto value = static_cast<double>(static_cast<long double>(q) * 253.0L + 1.0L);
        return static_cast<std::uint8_t>(value);
    }

private:
    bool saturated_ = false;
    std::int64_t low_ = 0;
    std::int64_t range_ = 0;
    std::int64_t high_ = 0;
    std::int64_t width_ = 1;
};

}  // namespace

std::int64_t SaturationThreshold(std::int64_t pixelCount, double percent) {
    const auto product =
        static_cast<double>(static_cast<long double>(pixelCount) * static_cast<long double>(0.01) *
                            static_cast<long double>(percent));
    // Truncation of a value outside the 64-bit range is undefined: clamp first. Every value in
    // [-2^63, 2^63) truncates to one inside it. NaN (a NaN percentage, or 0 pixels times an
    // infinite one) counts as 0.
    constexpr double kTwoToThe63 = 9223372036854775808.0;
    if (std::isnan(product)) return 0;
    if (product >= kTwoToThe63) return std::numeric_limits<std::int64_t>::max();
    if (product < -kTwoToThe63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(product);
}

namespace {

// The mapping of the parameters' mode, with the thresholds and cuts it takes written into
// `report`. `interior` is the saturation histogram (the outer lines and columns left out).
template <typename Counts>
Mapping MappingOf(const Counts& interior, Extremes extremes, std::int64_t pixelCount,
                  const StretchParameters& parameters, StretchReport& report) {
    report.smallest = extremes.smallest;
    report.largest = extremes.largest;
    if (!IsSaturated(parameters.saturationMode)) {
        return Mapping::linear(extremes);
    }
    const bool symmetric = parameters.saturationMode == SaturationMode::Symmetric;
    report.lowThreshold =
        SaturationThreshold(pixelCount, symmetric ? parameters.globPerc : parameters.leftPerc);
    report.highThreshold =
        SaturationThreshold(pixelCount, symmetric ? parameters.globPerc : parameters.rightPerc);
    const bool counted =
        std::any_of(interior.begin(), interior.end(), [](std::uint64_t n) { return n != 0; });
    const std::int64_t low = LowCut(interior, counted, extremes, report.lowThreshold);
    const std::int64_t high = HighCut(interior, counted, extremes, report.highThreshold);
    report.lowCut = ClampToInt32(low);
    report.highCut = ClampToInt32(high);
    return Mapping::saturated(low, high);
}

bool Saturates(const StretchParameters& parameters) {
    return IsSaturated(parameters.saturationMode);
}

// Every sum between the extremes mapped once.
template <typename Table>
void FillTable(const Mapping& mapping, Extremes extremes, Table& table) {
    for (std::int32_t s = extremes.smallest; s <= extremes.largest; ++s) {
        table[static_cast<std::size_t>(s)] = mapping(s);
    }
}

// Sums outside 0..2299 cannot come from ComputeSums; they take this slower exact road, which scans
// the sums for their extremes and maps each one by the formulas.
StretchReport StretchScanned(const SumRaster& sums, const SumStatistics& counts,
                             const StretchParameters& parameters, GreyRaster& stretched) {
    StretchReport report;
    const std::span<const std::int32_t> cells = sums.cells();
    const std::span<std::uint8_t> out = stretched.cells();
    SumCounts interior{};
    for (std::size_t v = 0; v < interior.size(); ++v) {
        interior[v] = counts.all[v] - counts.border[v];
    }
    const Mapping mapping = MappingOf(interior, ScanExtremes(cells),
                                      static_cast<std::int64_t>(cells.size()), parameters, report);
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const std::uint8_t value = mapping(cells[k]);
        out[k] = value;
        if (value == 0) ++report.black;
        if (value == 255) ++report.white;
    }
    return report;
}

StretchReport StretchCounted(const SumRaster& sums, const SumStatistics& counts,
                             const StretchParameters& parameters, GreyRaster& stretched) {
    if (counts.outside != 0) return StretchScanned(sums, counts, parameters, stretched);
    // Every sum lies between the extremes: each distinct sum is mapped once, then every pixel is a
    // load, a lookup and a store.
    const StretchPlan plan = PlanStretch(counts, parameters);
    MapThroughTable(sums.data(), stretched.data(), sums.cellCount(), plan.table.data());
    return plan.report;
}

}  // namespace

StretchPlan PlanStretch(const SumStatistics& counts, const StretchParameters& parameters) {
    StretchPlan plan;
    const SumCounts& all = counts.all;
    const Extremes extremes = ExtremesFromCounts(all);
    SumCounts interior{};
    if (Saturates(parameters)) {
        for (std::size_t v = 0; v < interior.size(); ++v) interior[v] = all[v] - counts.border[v];
    }
    const std::int64_t pixelCount = std::int64_t{counts.columns} * counts.lines;
    const Mapping mapping = MappingOf(interior, extremes, pixelCount, parameters, plan.report);
    FillTable(mapping, extremes, plan.table);
    for (std::int32_t s = extremes.smallest; s <= extremes.largest; ++s) {
        const std::uint8_t value = plan.table[static_cast<std::size_t>(s)];
        if (value == 0) plan.report.black += all[static_cast<std::size_t>(s)];
        if (value == 255) plan.report.white += all[static_cast<std::size_t>(s)];
    }
    return plan;
}

StretchPlan PlanLinearStretch(SumExtremes extremes) {
    StretchPlan plan;
    const Mapping mapping = MappingOf(
        SumCounts{}, extremes, 0, StretchParameters{SaturationMode::None, 0, 0, 0}, plan.report);
    FillTable(mapping, extremes, plan.table);
    return plan;
}

void MapSumsThroughTable(std::span<const std::uint16_t> sums, std::uint8_t* out,
                         const StretchTable& table) {
    MapThroughTable(sums.data(), out, sums.size(), table.data());
}

StretchReport StretchSums(const SumRaster& sums, const StretchParameters& parameters,
                          GreyRaster& stretched) {
    if (sums.columns() != stretched.columns() || sums.lines() != stretched.lines()) return {};
    return StretchCounted(sums, CountSums(sums.cells(), sums.columns(), sums.lines()), parameters,
                          stretched);
}

StretchReport StretchSums(const SumRaster& sums, const SumStatistics& statistics,
                          const StretchParameters& parameters, GreyRaster& stretched) {
    if (sums.columns() != stretched.columns() || sums.lines() != stretched.lines()) return {};
    if (statistics.columns != sums.columns() || statistics.lines != sums.lines()) {
        return StretchSums(sums, parameters, stretched);
    }
    return StretchCounted(sums, statistics, parameters, stretched);
}

namespace {

// The 16-bit sums through a table over the sums from `start`: the same loop as MapThroughTable,
// each sum taken from its place in the table.
[[gnu::noinline, gnu::aligned(64)]] void MapThroughWindow(const std::uint32_t* __restrict sums,
                                                          std::uint8_t* __restrict out,
                                                          std::size_t count,
                                                          const std::uint8_t* __restrict table,
                                                          std::uint32_t start) {
    constexpr bool kLittle = std::endian::native == std::endian::little;
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        std::uint64_t word = 0;
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned shift = 8 * (kLittle ? i : 7 - i);
            word |= std::uint64_t{table[sums[k + i] - start]} << shift;
        }
        std::memcpy(out + k, &word, sizeof word);
    }
    for (; k < count; ++k) out[k] = table[sums[k] - start];
}

// Counts over the sums [start, start + counts.size()), looked up by sum as the cut walks look up
// a table over every sum: size() is one past the last sum, and no sum below start is asked for.
struct WindowCounts {
    std::span<const std::uint64_t> counts;
    std::size_t start = 0;
    [[nodiscard]] std::size_t size() const { return start + counts.size(); }
    [[nodiscard]] std::uint64_t operator[](std::size_t sum) const { return counts[sum - start]; }
    [[nodiscard]] auto begin() const { return counts.begin(); }
    [[nodiscard]] auto end() const { return counts.end(); }
};

// The extremes of a 16-bit image's sums read off their counts within the range counted: its sums
// pass the 8-bit scan's start of 10000, so the smallest is the first counted sum itself. An image
// without pixels keeps the starts the 8-bit report has.
Extremes DeepExtremesFromCounts(const DeepSumStatistics& counts) {
    if (counts.lowest > counts.highest) return Extremes{};
    Extremes e{counts.highest + 1, counts.lowest - 1};
    for (std::int32_t v = counts.lowest; v <= counts.highest; ++v) {
        if (counts.all[static_cast<std::size_t>(v)] != 0) {
            e.smallest = v;
            break;
        }
    }
    if (e.smallest > counts.highest) return Extremes{};
    for (std::int32_t v = counts.highest; v >= e.smallest; --v) {
        if (counts.all[static_cast<std::size_t>(v)] != 0) {
            e.largest = v;
            break;
        }
    }
    return e;
}

// The table of every sum between the extremes (none when there are no pixels). Every step of the
// mapping (a difference, a division and a product rounded, a truncation) keeps the order of the
// sums, and so does the choice of 0 below the low cut and 255 above the high one: the table is at
// most 256 runs of equal values. Each run's end is found by halving, a few thousand evaluations of
// the exact formulas in place of one for each of up to 589,816 sums.
void FillDeepTable(const Mapping& mapping, Extremes extremes, DeepStretchPlan& plan) {
    if (extremes.smallest > extremes.largest) return;
    plan.tableStart = static_cast<std::uint32_t>(extremes.smallest);
    plan.table.resize(static_cast<std::size_t>(extremes.largest - extremes.smallest) + 1);
    std::int32_t sum = extremes.smallest;
    while (sum <= extremes.largest) {
        const std::uint8_t value = mapping(sum);
        // The last sum of the run: mapping(low) == value, mapping(high + 1) != value.
        std::int32_t low = sum;
        std::int32_t high = extremes.largest;
        while (low < high) {
            const std::int32_t middle = low + (high - low + 1) / 2;
            if (mapping(middle) == value) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        const auto from = static_cast<std::ptrdiff_t>(sum - extremes.smallest);
        const auto end = static_cast<std::ptrdiff_t>(low - extremes.smallest) + 1;
        std::fill(plan.table.begin() + from, plan.table.begin() + end, value);
        sum = low + 1;
    }
}

}  // namespace

DeepStretchPlan PlanDeepStretch(const DeepSumStatistics& counts,
                                const StretchParameters& parameters) {
    DeepStretchPlan plan;
    const Extremes extremes = DeepExtremesFromCounts(counts);
    // Only the sums between the extremes have counts; the walks and the table visit no others.
    std::vector<std::uint64_t> interior;
    const auto smallest = static_cast<std::size_t>(std::max(extremes.smallest, 0));
    if (Saturates(parameters) && extremes.smallest <= extremes.largest) {
        interior.resize(static_cast<std::size_t>(extremes.largest - extremes.smallest) + 1);
        counts.all.read(smallest, interior.size(), interior.data());
        counts.border.subtractFrom(smallest, interior.size(), interior.data());
    }
    const std::int64_t pixelCount = std::int64_t{counts.columns} * counts.lines;
    const WindowCounts walked{interior, static_cast<std::size_t>(std::max(extremes.smallest, 0))};
    const Mapping mapping = MappingOf(walked, extremes, pixelCount, parameters, plan.report);
    FillDeepTable(mapping, extremes, plan);
    // The table never falls as the sums rise: the sums made 0 lead it, those made 255 end it.
    const std::vector<std::uint8_t>& table = plan.table;
    const auto blacks = static_cast<std::size_t>(
        std::find_if(table.begin(), table.end(), [](std::uint8_t v) { return v != 0; }) -
        table.begin());
    const auto whites = static_cast<std::size_t>(
        std::find_if(table.rbegin(), table.rend(), [](std::uint8_t v) { return v != 255; }) -
        table.rbegin());
    plan.report.black = counts.all.total(plan.tableStart, blacks);
    plan.report.white = counts.all.total(plan.tableStart + table.size() - whites, whites);
    return plan;
}

DeepStretchPlan PlanDeepLinearStretch(SumExtremes extremes) {
    DeepStretchPlan plan;
    const Mapping mapping =
        MappingOf(std::span<const std::uint64_t>{}, extremes, 0,
                  StretchParameters{SaturationMode::None, 0, 0, 0}, plan.report);
    FillDeepTable(mapping, extremes, plan);
    return plan;
}

void MapSumsThroughTable(std::span<const std::uint32_t> sums, std::uint8_t* out,
                         const DeepStretchPlan& plan) {
    MapThroughWindow(sums.data(), out, sums.size(), plan.table.data(), plan.tableStart);
}

}  // namespace vesk
