#include "core/statistics/ToneCounts.h"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "core/common/TextBuilding.h"
#include "core/formats/LineBands.h"

namespace vesk {

namespace {

// Counting into four tables in turn keeps a run of equal pixels (the usual case: flat areas)
// from making every increment wait for the previous one to the same counter.
constexpr std::size_t kLanes = 4;

class Tally {
public:
    void add(std::span<const std::uint8_t> pixels) {
        while (!pixels.empty()) {
            // 32-bit lanes hold at most 2^32 - 1; fold into the 64-bit totals before that.
            const std::size_t room = kFoldEvery - sinceFold_;
            const std::size_t now = std::min(pixels.size(), room);
            addShort(pixels.first(now));
            pixels = pixels.subspan(now);
            sinceFold_ += now;
            if (sinceFold_ == kFoldEvery) fold();
        }
    }

    [[nodiscard]] ToneCountTable result() {
        fold();
        ToneCountTable counts{};
        // A raster holds fewer than 2^62 pixels (both sides are below 2^31): every total fits.
        for (std::size_t tone = 0; tone < counts.size(); ++tone) {
            counts[tone] = static_cast<std::int64_t>(totals_[tone]);
        }
        return counts;
    }

private:
    static constexpr std::size_t kFoldEvery = std::size_t{1} << 31;

    void addShort(std::span<const std::uint8_t> pixels) {
        const std::uint8_t* p = pixels.data();
        const std::size_t n = pixels.size();
        std::size_t i = 0;
        for (; i + kLanes <= n; i += kLanes) {
            ++lanes_[0][p[i]];
            ++lanes_[1][p[i + 1]];
            ++lanes_[2][p[i + 2]];
            ++lanes_[3][p[i + 3]];
        }
        for (; i < n; ++i) ++lanes_[0][p[i]];
    }

    void fold() {
        for (auto& lane : lanes_) {
            for (std::size_t tone = 0; tone < lane.size(); ++tone) {
                totals_[tone] += lane[tone];
                lane[tone] = 0;
            }
        }
        sinceFold_ = 0;
    }

    std::array<std::array<std::uint32_t, 256>, kLanes> lanes_{};
    std::array<std::uint64_t, 256> totals_{};
    std::size_t sinceFold_ = 0;
};

}  // namespace

ToneCountTable CountTones(const GreyRaster* raster, std::int32_t lines, std::int32_t columns) {
    if (raster == nullptr) return {};
    const std::int32_t countedLines = std::clamp(lines, 0, raster->lines());
    const std::int32_t countedColumns = std::clamp(columns, 0, raster->columns());
    Tally tally;
    if (countedColumns == raster->columns()) {
        // Whole rows: one contiguous sweep over the block.
        tally.add(raster->cells().first(static_cast<std::size_t>(countedLines) *
                                        static_cast<std::size_t>(countedColumns)));
    } else {
        for (std::int32_t line = 0; line < countedLines; ++line) {
            tally.add(raster->row(line).first(static_cast<std::size_t>(countedColumns)));
        }
    }
    return tally.result();
}

CountedTones CountToneLines(LineSource& source) {
    Tally tally;
    CountedTones counted;
    counted.problem =
        ReadEveryLine(source, [&tally](std::int32_t, std::span<const std::uint8_t> band) {
            tally.add(band);
            return std::string();
        });
    if (counted) counted.counts = tally.result();
    return counted;
}

ToneCountTable CountToneRows(const GreyRowView& view) {
    Tally tally;
    if (!view.empty()) {
        const auto columns = static_cast<std::size_t>(view.columns);
        if (view.contiguous()) {
            tally.add({view.first, columns * static_cast<std::size_t>(view.lines)});
        } else if (view.rowsContiguous()) {
            for (std::int32_t line = 0; line < view.lines; ++line) {
                tally.add({view.row(line), columns});
            }
        } else {
            // A row whose cells are apart is gathered a row at a time, for the same sweep.
            std::vector<std::uint8_t> row(columns);
            for (std::int32_t line = 0; line < view.lines; ++line) {
                view.copyRow(line, row.data());
                tally.add(row);
            }
        }
    }
    return tally.result();
}

std::int32_t DistinctTones(const ToneCountTable& counts) {
    return static_cast<std::int32_t>(
        std::count_if(counts.begin(), counts.end(), [](std::int64_t count) { return count > 0; }));
}

std::int64_t LargestCount(const ToneCountTable& counts) {
    std::int64_t largest = 0;
    for (const std::int64_t count : counts) {
        if (count > largest) largest = count;
    }
    return largest;
}

std::int32_t HistogramBarTop(std::int64_t count, std::int64_t maximum, std::int32_t baseline) {
    // With nothing counted there is no bar to draw: an end at the baseline draws nothing.
    if (maximum <= 0) return baseline;
    const long double top =
        (1.0L - static_cast<long double>(count) / static_cast<long double>(maximum)) *
        static_cast<long double>(baseline);
    // Counts outside 0..maximum are no histogram's, but must not overflow the conversion.
    constexpr auto kLow = static_cast<long double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto kHigh = static_cast<long double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::clamp(top, kLow, kHigh));
}

std::string HistogramFileText(std::span<const std::int64_t> counts) {
    std::string text;
    text.reserve(counts.size() * 6);
    for (const std::int64_t count : counts) {
        AppendNumber(text, count);
        text.append("\r\n");
    }
    return text;
}

WriteOutcome WriteHistogramFile(const std::filesystem::path& path,
                                std::span<const std::int64_t> counts) {
    const std::string text = HistogramFileText(counts);
    return WriteFileSafely(
        path, [&text](std::FILE* file) { return WriteAll(file, text.data(), text.size()); });
}

}  // namespace vesk
