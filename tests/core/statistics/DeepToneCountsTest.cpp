// The grey-tone statistics of 16-bit images: every one of the 65536 tones counted apart, the
// distinct values, and the histogram file of 65536 lines.
#include "core/statistics/DeepToneCounts.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/statistics/ToneCounts.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

namespace vesk {
namespace {

// Tones spread over the whole range, the two ends and neighbours 1 apart (which 8 bits would
// merge) included.
DeepRaster Spread(std::int32_t columns, std::int32_t lines, std::uint32_t seed) {
    auto raster = DeepRaster::allocate(columns, lines);
    EXPECT_TRUE(raster);
    std::mt19937 random(seed);
    const std::uint16_t picked[] = {0, 1, 255, 256, 257, 30000, 30001, 65534, 65535};
    std::uniform_int_distribution<int> any(0, 65535);
    std::uniform_int_distribution<int> which(0, 9);
    for (std::uint16_t& cell : raster->cells()) {
        const int k = which(random);
        cell = k < 9 ? picked[k] : static_cast<std::uint16_t>(any(random));
    }
    return std::move(*raster);
}

std::map<int, std::int64_t> PlainCounts(const DeepRaster& raster) {
    std::map<int, std::int64_t> counts;
    for (const std::uint16_t cell : raster.cells()) ++counts[cell];
    return counts;
}

void ExpectCounts(const DeepToneCountTable& counts, const std::map<int, std::int64_t>& plain) {
    ASSERT_EQ(counts.size(), kDeepToneCount);
    for (std::size_t tone = 0; tone < counts.size(); ++tone) {
        const auto found = plain.find(static_cast<int>(tone));
        ASSERT_EQ(counts[tone], found == plain.end() ? 0 : found->second) << "tone " << tone;
    }
}

TEST(DeepToneCounts, EveryToneIsCountedApart) {
    const DeepRaster raster = Spread(97, 61, 5);
    const auto plain = PlainCounts(raster);
    const DeepToneCountTable counts = CountDeepTones(raster);
    ExpectCounts(counts, plain);
    EXPECT_EQ(DistinctDeepTones(counts), static_cast<std::int32_t>(plain.size()));
}

TEST(DeepToneCounts, AViewCountsAlikeWhateverItsSteps) {
    const DeepRaster raster = Spread(40, 30, 9);
    // Every other line and column, read backwards along each line.
    DeepRowView view;
    view.columns = 20;
    view.lines = 15;
    view.first = raster.data() + 39;
    view.columnStep = -2;
    view.lineStep = 2 * 40;
    auto picked = DeepRaster::allocate(20, 15);
    ASSERT_TRUE(picked);
    for (std::int32_t line = 0; line < 15; ++line) {
        for (std::int32_t column = 0; column < 20; ++column) {
            picked->at(column, line) = raster.at(39 - 2 * column, 2 * line);
        }
    }
    ExpectCounts(CountDeepToneRows(view), PlainCounts(*picked));

    DeepRowView whole{raster.data(), 40, 30, 40, 1};
    ExpectCounts(CountDeepToneRows(whole), PlainCounts(raster));
}

// Within the recorded size, as the 8-bit count is: a size larger than the raster reads nothing
// beyond it, a smaller one counts its part alone.
TEST(DeepToneCounts, WithinTheRecordedSizeAndTheRaster) {
    const DeepRaster raster = Spread(31, 17, 9);
    ExpectCounts(CountDeepTones(&raster, 17, 31), PlainCounts(raster));
    ExpectCounts(CountDeepTones(&raster, 1000, 1000), PlainCounts(raster));
    std::map<int, std::int64_t> part;
    for (std::int32_t line = 0; line < 5; ++line)
        for (std::int32_t column = 0; column < 12; ++column) ++part[raster.at(column, line)];
    ExpectCounts(CountDeepTones(&raster, 5, 12), part);
    ExpectCounts(CountDeepTones(nullptr, 5, 12), {});
    ExpectCounts(CountDeepTones(&raster, -3, 12), {});
}

// Bar k of a 16-bit histogram holds the pixels of tones 256 k to 256 k + 255.
TEST(DeepToneCounts, GatheredIntoBarsOf256Tones) {
    const DeepRaster raster = Spread(97, 61, 13);
    const ToneCountTable bars = GatherDeepTones(CountDeepTones(raster));
    ToneCountTable plain{};
    for (const std::uint16_t cell : raster.cells()) ++plain[cell >> 8];
    EXPECT_EQ(bars, plain);
    std::int64_t total = 0;
    for (const std::int64_t count : bars) total += count;
    EXPECT_EQ(total, 97 * 61);
}

TEST(DeepToneCounts, TheHistogramFileHasALineOfEachTone) {
    const DeepRaster raster = Spread(33, 21, 3);
    const DeepToneCountTable counts = CountDeepTones(raster);
    test::TempFolder folder;
    const auto path = folder.path() / "h.xls";
    const WriteOutcome outcome = WriteHistogramFile(path, counts);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    std::string expected;
    for (const std::int64_t count : counts) expected += std::to_string(count) + "\r\n";
    const std::string written = test::ReadWhole(path);
    EXPECT_EQ(written, expected);
    std::size_t lines = 0;
    for (std::size_t at = written.find("\r\n"); at != std::string::npos;
         at = written.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 65536U);
}

}  // namespace
}  // namespace vesk
