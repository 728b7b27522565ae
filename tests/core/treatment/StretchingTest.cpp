// The stretching: the linear mapping, the thresholds, the cut walks and the saturated mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TreatmentTestSupport.h"
#include "core/treatment/Stretching.h"
#include "core/treatment/SumStatistics.h"

namespace vesk {
namespace {

using test::CellsOf;
using test::FlatSums;
using test::SumsFrom;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A value the saturated mapping never gives, so a pixel left unwritten shows.
constexpr std::uint8_t kUnwritten = 254;

struct Stretched {
    std::vector<int> pixels;
    StretchReport report;
};

Stretched Stretch(const SumRaster& sums, StretchParameters parameters) {
    auto out = AllocGreyRaster(sums.columns(), sums.lines());
    EXPECT_TRUE(out);
    std::fill(out->cells().begin(), out->cells().end(), kUnwritten);
    const StretchReport report = StretchSums(sums, parameters, *out);
    return {CellsOf(*out), report};
}

std::uint64_t CountOf(const std::vector<int>& pixels, int value) {
    return static_cast<std::uint64_t>(std::count(pixels.begin(), pixels.end(), value));
}

// ---- Linear mapping ----------------------------------------------------------------------------

struct LinearCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    std::vector<int> sums;
    std::vector<int> expected;
};

class LinearMapping : public ::testing::TestWithParam<LinearCase> {};

TEST_P(LinearMapping, TruncatesTheExtendedProduct) {
    const LinearCase& c = GetParam();
    const Stretched result =
        Stretch(SumsFrom(c.columns, c.lines, c.sums), {SaturationMode::None, 5, 5, 5});
    EXPECT_EQ(result.pixels, c.expected);
    EXPECT_EQ(result.report.smallest, *std::min_element(c.sums.begin(), c.sums.end()));
    EXPECT_EQ(result.report.largest, *std::max_element(c.sums.begin(), c.sums.end()));
    EXPECT_EQ(result.report.black, CountOf(result.pixels, 0));
    EXPECT_EQ(result.report.white, CountOf(result.pixels, 255));
    // The saturation fields stay out of the linear mode, whatever the percentages.
    EXPECT_EQ(result.report.lowThreshold, 0);
    EXPECT_EQ(result.report.highCut, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sums, LinearMapping,
    ::testing::Values(
        // 1/3 x 255 lies just below 85 once 1/3 is a double: 84, and 2/3 gives 169.
        LinearCase{"ZeroToThree", 4, 1, {0, 1, 2, 3}, {0, 84, 169, 255}},
        LinearCase{"OffsetByTheSmallest", 2, 2, {1000, 1001, 1002, 1003}, {0, 84, 169, 255}},
        LinearCase{"BrightCornerFour",
                   3,
                   3,
                   {765, 255, 0, 255, 0, 0, 0, 0, 0},
                   {255, 84, 0, 84, 0, 0, 0, 0, 0}},
        LinearCase{"BrightCornerEight",
                   3,
                   3,
                   {1530, 255, 0, 255, 255, 0, 0, 0, 0},
                   {255, 42, 0, 42, 42, 0, 0, 0, 0}},
        // Only the largest sum reaches 255.
        LinearCase{"LargestAloneIsWhite", 1, 4, {0, 2294, 2295, 2294}, {0, 254, 255, 254}},
        LinearCase{"FlatIsBlack", 3, 2, {700, 700, 700, 700, 700, 700}, {0, 0, 0, 0, 0, 0}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(LinearMapping, OtherModeValuesMapLinearly) {
    const SumRaster sums = SumsFrom(3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    const Stretched linear = Stretch(sums, {SaturationMode::None, 10, 10, 10});
    for (const std::int32_t mode : {3, -1, 100, kMin}) {
        const Stretched other = Stretch(sums, {SaturationModeOfField(mode), 10, 10, 10});
        EXPECT_EQ(other.pixels, linear.pixels) << "mode " << mode;
        EXPECT_EQ(other.report.lowCut, 0) << "mode " << mode;
    }
    EXPECT_NE(Stretch(sums, {SaturationMode::Symmetric, 10, 10, 10}).pixels, linear.pixels);
}

// ---- Thresholds --------------------------------------------------------------------------------

struct ThresholdCase {
    const char* name;
    std::int64_t pixels;
    double percent;
    std::int64_t expected;
};

class Threshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(Threshold, FollowsTheExtendedProductThenClamps) {
    const ThresholdCase& c = GetParam();
    EXPECT_EQ(SaturationThreshold(c.pixels, c.percent), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Percentages, Threshold,
    ::testing::Values(
        ThresholdCase{"Image256x256At5", 256 * 256, 5.0, 3276},
        ThresholdCase{"Image100x100At5", 100 * 100, 5.0, 500},
        // The product, not the floor of N x p / 100 (which would give 999 and 123).
        ThresholdCase{"N3000At33_3", 3000, 33.3, 998}, ThresholdCase{"N375At32_8", 375, 32.8, 122},
        // 0.01 as a double lies just above a hundredth; an exact hundredth would give 114 here.
        ThresholdCase{"N625At18_4", 625, 18.4, 115},
        // Left to right: N x (0.01 x p) would give 13816.
        ThresholdCase{"N42125At32_8", 42125, 32.8, 13817},
        ThresholdCase{"ZeroPercent", 10000, 0.0, 0},
        ThresholdCase{"FullPercent", 10000, 100.0, 10000},
        ThresholdCase{"NegativeHalfTruncatesToZero", 50, -1.0, 0},
        ThresholdCase{"MinusOnePercent", 10000, -1.0, -100},
        ThresholdCase{"MoreThanTwoToThe32Pixels", std::int64_t{1} << 33, 10.0, 858993459},
        // Thresholds are pixel counts: past 2^31 they go on growing with the image.
        ThresholdCase{"FiftyThousandSquaredAt90", 2500000000, 90.0, 2250000000},
        ThresholdCase{"SeventyThousandSquaredAt30", 4900000000, 30.0, 1470000000},
        ThresholdCase{"SeventyThousandSquaredAt90", 4900000000, 90.0, 4410000000},
        ThresholdCase{"LargestImageAt90", std::int64_t{kMax} * kMax, 90.0, 4150517412719178752},
        ThresholdCase{"Largest32BitValue", 100, 2147483647.0, kMax},
        ThresholdCase{"JustBeyondThe32BitLargest", 100, 2147483648.0, 2147483648},
        ThresholdCase{"JustBeyondThe32BitSmallest", 100, -2147483649.0, -2147483649},
        // 100 x 0.01 lies just above 1: the product of the largest double below 2^63 rounds back
        // to it, and 2^63 itself is past the range.
        ThresholdCase{"LargestThatFits", 100, 9223372036854774784.0, 9223372036854774784},
        ThresholdCase{"JustBeyondTheLargest", 100, 9223372036854775808.0, kMax64},
        ThresholdCase{"Huge", 10000, 1e300, kMax64},
        ThresholdCase{"Infinite", 10000, kInfinity, kMax64},
        ThresholdCase{"HugeNegative", 10000, -1e300, kMin64},
        ThresholdCase{"MinusInfinite", 10000, -kInfinity, kMin64},
        ThresholdCase{"TheSmallest", 100, -9223372036854775808.0, kMin64},
        ThresholdCase{"JustBeyondTheSmallest", 100, -9223372036854777856.0, kMin64},
        ThresholdCase{"NaN", 10000, std::numeric_limits<double>::quiet_NaN(), 0},
        ThresholdCase{"NoPixelsTimesInfinite", 0, kInfinity, 0}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- Cuts and the saturated mapping ------------------------------------------------------------

// 5 x 5: the interior holds the sums 10..18 once each; the outer lines and columns hold sums below,
// inside and above that range, which join the extremes but not the histogram.
SumRaster Ringed() {
    return SumsFrom(5, 5, {5,  30, 12, 5,  30,  //
                           30, 10, 11, 12, 5,   //
                           20, 13, 14, 15, 5,   //
                           5,  16, 17, 18, 30,  //
                           30, 5,  25, 5,  30});
}

// 2 lines: no interior pixel, so the histogram stays empty.
SumRaster TwoLines() { return SumsFrom(5, 2, {7, 3, 9, 4, 8, 6, 5, 3, 9, 7}); }

SumRaster OneLine() { return SumsFrom(4, 1, {3, 1, 4, 1}); }

struct CutCase {
    const char* name;
    SumRaster (*sums)();
    StretchParameters parameters;
    std::int64_t lowThreshold;
    std::int64_t highThreshold;
    std::int32_t low;
    std::int32_t high;
};

class Cuts : public ::testing::TestWithParam<CutCase> {};

// The mapping the cuts imply, in integers: S < L is 0, then S > H is 255, the band 1 + 253(S-L)/W.
std::vector<int> Saturated(const std::vector<int>& sums, std::int32_t low, std::int32_t high) {
    std::vector<int> out;
    for (const int s : sums) {
        int value = 0;
        if (s >= low && s <= high) value = 1 + 253 * (s - low) / (high - low + 1);
        if (s < low) value = 0;
        if (s > high) value = 255;
        out.push_back(value);
    }
    return out;
}

TEST_P(Cuts, LieOneStepPastWhereTheTotalExceedsTheThreshold) {
    const CutCase& c = GetParam();
    const SumRaster sums = c.sums();
    const Stretched result = Stretch(sums, c.parameters);
    EXPECT_EQ(result.report.lowThreshold, c.lowThreshold);
    EXPECT_EQ(result.report.highThreshold, c.highThreshold);
    EXPECT_EQ(result.report.lowCut, c.low);
    EXPECT_EQ(result.report.highCut, c.high);
    EXPECT_EQ(result.pixels, Saturated(CellsOf(sums), c.low, c.high));
    EXPECT_EQ(result.report.black, CountOf(result.pixels, 0));
    EXPECT_EQ(result.report.white, CountOf(result.pixels, 255));
}

INSTANTIATE_TEST_SUITE_P(
    Walks, Cuts,
    ::testing::Values(
        // 25 pixels x 5 % = 1.25: the walks stop at the second interior sum from either end.
        CutCase{"FivePercent", Ringed, {SaturationMode::Symmetric, 5, 0, 0}, 1, 1, 10, 18},
        // 0 %: one below the smallest and one above the largest interior sum; only outer pixels
        // saturate.
        CutCase{"ZeroPercent", Ringed, {SaturationMode::Symmetric, 0, 50, 50}, 0, 0, 9, 19},
        // A negative threshold stops both walks at their first step, where no interior sum lies.
        CutCase{"NegativePercent", Ringed, {SaturationMode::Symmetric, -10, 0, 0}, -2, -2, 4, 31},
        // Left 0, right 10 (threshold 2): nothing inside turns black, the top two interior sums
        // white.
        CutCase{"LeftZeroRightTen", Ringed, {SaturationMode::Asymmetric, 50, 0, 10}, 0, 2, 9, 17},
        // Thresholds adding up to more than the 9 interior pixels cross the cuts: S <= H is 0,
        // everything else 255.
        CutCase{"CrossedCuts", Ringed, {SaturationMode::Asymmetric, 0, 24, 24}, 6, 6, 15, 13},
        CutCase{"CutsOneApart", Ringed, {SaturationMode::Asymmetric, 0, 20, 24}, 5, 6, 14, 13},
        // 100 %: no walk finds a cut; one step past the far end makes the image near-binary.
        CutCase{"FullPercent", Ringed, {SaturationMode::Symmetric, 100, 0, 0}, 25, 25, 30, 5},
        CutCase{"FullLeftOnly", Ringed, {SaturationMode::Asymmetric, 0, 100, 5}, 25, 1, 30, 18},
        // No interior at all: a walk without a cut falls back to the extremes.
        CutCase{
            "TwoLinesFullPercent", TwoLines, {SaturationMode::Symmetric, 100, 0, 0}, 10, 10, 3, 9},
        CutCase{"TwoLinesFivePercent", TwoLines, {SaturationMode::Symmetric, 5, 0, 0}, 0, 0, 3, 9},
        CutCase{
            "TwoLinesNegative", TwoLines, {SaturationMode::Asymmetric, 0, -50, -20}, -5, -2, 2, 10},
        CutCase{"OneLine", OneLine, {SaturationMode::Symmetric, 5, 0, 0}, 0, 0, 1, 4}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- Flat images -------------------------------------------------------------------------------

struct FlatCase {
    const char* name;
    StretchParameters parameters;
    int value;
};

class FlatImage : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatImage, MapsEveryPixelAlike) {
    const FlatCase& c = GetParam();
    const Stretched result = Stretch(FlatSums(5, 5, 500), c.parameters);
    EXPECT_EQ(result.pixels, std::vector<int>(25, c.value));
    EXPECT_EQ(result.report.smallest, 500);
    EXPECT_EQ(result.report.largest, 500);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FlatImage,
    ::testing::Values(
        FlatCase{"WithoutSaturation", {SaturationMode::None, 5, 5, 5}, 0},
        FlatCase{"UnknownMode", {SaturationModeOfField(7), 5, 5, 5}, 0},
        // Thresholds below the 9 interior pixels: L = 499, H = 501, W = 3, 1 + 253 / 3 = 85.
        FlatCase{"Symmetric", {SaturationMode::Symmetric, 5, 0, 0}, 85},
        FlatCase{"Asymmetric", {SaturationMode::Asymmetric, 0, 5, 30}, 85},
        // Past the interior count both cuts land on the one sum: a band of width 1.
        FlatCase{"SymmetricFull", {SaturationMode::Symmetric, 100, 0, 0}, 1}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- Sizes and unusual sums --------------------------------------------------------------------

TEST(StretchOutput, OfAnotherSizeIsLeftAlone) {
    const SumRaster sums = Ringed();
    for (const auto& [columns, lines] : {std::pair{5, 4}, std::pair{4, 5}, std::pair{0, 0}}) {
        auto out = AllocGreyRaster(columns, lines);
        ASSERT_TRUE(out);
        std::fill(out->cells().begin(), out->cells().end(), std::uint8_t{77});
        const StretchReport report = StretchSums(sums, {SaturationMode::Symmetric, 5, 0, 0}, *out);
        EXPECT_TRUE(std::all_of(out->cells().begin(), out->cells().end(),
                                [](std::uint8_t v) { return v == 77; }));
        EXPECT_EQ(report.largest, 0);
        EXPECT_EQ(report.black + report.white, 0U);
    }
}

TEST(StretchOutput, OfAnEmptyImageKeepsTheStartingExtremes) {
    auto sums = AllocSumRaster(0, 3);
    auto out = AllocGreyRaster(0, 3);
    ASSERT_TRUE(sums && out);
    for (const SaturationMode mode :
         {SaturationMode::None, SaturationMode::Symmetric, SaturationMode::Asymmetric}) {
        const StretchReport report = StretchSums(*sums, {mode, 5, 5, 5}, *out);
        EXPECT_EQ(report.smallest, 10000);
        EXPECT_EQ(report.largest, 0);
        EXPECT_EQ(report.black + report.white, 0U);
    }
}

// Sums beyond 0..2299 cannot come from the first stage, but a raster may hold anything: they take
// part in the extremes, have no histogram counter, and still map into 0..255.
TEST(UnusualSums, MapByTheSameFormulas) {
    const Stretched linear =
        Stretch(SumsFrom(3, 1, {-5, 0, 3000}), {SaturationMode::None, 0, 0, 0});
    EXPECT_EQ(linear.pixels, (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(linear.report.smallest, -5);
    EXPECT_EQ(linear.report.largest, 3000);

    // The interior sum -1 has no counter: the histogram counts nothing and the walks find no cut.
    const SumRaster ring = SumsFrom(3, 3, {100, 100, 100, 100, -1, 100, 100, 100, 100});
    const Stretched saturated = Stretch(ring, {SaturationMode::Symmetric, 0, 0, 0});
    EXPECT_EQ(saturated.report.lowCut, -1);
    EXPECT_EQ(saturated.report.highCut, 100);
    EXPECT_EQ(saturated.pixels, Saturated(CellsOf(ring), -1, 100));

    // A threshold of -2 puts the cuts one step outside the 32-bit extremes; the report holds them
    // to the 32-bit range and the band still maps inside 1..253.
    const Stretched extremes =
        Stretch(SumsFrom(2, 1, {kMin, kMax}), {SaturationMode::Symmetric, -100, 0, 0});
    EXPECT_EQ(extremes.report.lowThreshold, -2);
    EXPECT_EQ(extremes.report.lowCut, kMin);
    EXPECT_EQ(extremes.report.highCut, kMax);
    EXPECT_EQ(extremes.pixels, (std::vector<int>{1, 253}));
}

// ---- Images of more than 2^32 pixels ----------------------------------------------------------

// The counts of a 70000 x 70000 image (4.9 G pixels), made up without the image: 4.4 G pixels of
// sum 100, 0.1 G of sum 200 and 0.4 G of sum 300, the outer lines and columns all of sum 300.
std::unique_ptr<SumStatistics> SeventyThousandSquared() {
    auto counts = std::make_unique<SumStatistics>();
    counts->columns = 70000;
    counts->lines = 70000;
    counts->all[100] = 4400000000;
    counts->all[200] = 100000000;
    counts->all[300] = 400000000;
    counts->border[300] = 2 * 70000 + 2 * 69998;
    return counts;
}

struct LargeImageCase {
    const char* name;
    StretchParameters parameters;
    std::int64_t lowThreshold;
    std::int64_t highThreshold;
    std::int32_t low;
    std::int32_t high;
    std::uint64_t black;
    std::uint64_t white;
};

class LargeImage : public ::testing::TestWithParam<LargeImageCase> {};

TEST_P(LargeImage, CutsAtThresholdsAndCountsPastThe32BitRange) {
    const LargeImageCase& c = GetParam();
    const StretchPlan plan = PlanStretch(*SeventyThousandSquared(), c.parameters);
    EXPECT_EQ(plan.report.smallest, 100);
    EXPECT_EQ(plan.report.largest, 300);
    EXPECT_EQ(plan.report.lowThreshold, c.lowThreshold);
    EXPECT_EQ(plan.report.highThreshold, c.highThreshold);
    EXPECT_EQ(plan.report.lowCut, c.low);
    EXPECT_EQ(plan.report.highCut, c.high);
    EXPECT_EQ(plan.report.black, c.black);
    EXPECT_EQ(plan.report.white, c.white);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, LargeImage,
    ::testing::Values(
        // 4.41 G: the walk passes the 4.4 G of sum 100 and stops at sum 200, so every pixel of
        // sum 100 turns black. A threshold held at 2^31 - 1 stopped at sum 100 instead.
        LargeImageCase{"DarkEndAt90",
                       {SaturationMode::Asymmetric, 0, 90, 0},
                       4410000000,
                       0,
                       199,
                       301,
                       4400000000,
                       0},
        // 1.47 G at both ends: the bright walk passes sums 300 and 200 (0.4997 G inside) and
        // stops at 100.
        LargeImageCase{"BothEndsAt30",
                       {SaturationMode::Symmetric, 30, 0, 0},
                       1470000000,
                       1470000000,
                       99,
                       101,
                       0,
                       500000000}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace vesk
