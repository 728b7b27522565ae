// The fast stages against the plain per-pixel model, on random images of awkward sizes, in every
// vicinity and mode with assorted percentages: identical to the pixel, and identical reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ReferenceTreatment.h"
#include "TreatmentTestSupport.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"

namespace vesk {
namespace {

using test::FirstDifference;

enum class Content { Noise, Smooth, FewTones, Dark };

const char* NameOf(Content content) {
    switch (content) {
    case Content::Noise: return "noise";
    case Content::Smooth: return "smooth";
    case Content::FewTones: return "few tones";
    case Content::Dark: return "dark";
    }
    return "?";
}

GreyRaster RandomImage(std::int32_t columns, std::int32_t lines, Content content, std::mt19937& random) {
    auto image = AllocGreyRaster(columns, lines);
    EXPECT_TRUE(image);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::uniform_int_distribution<int> tone(0, 3);
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t column = 0; column < columns; ++column) {
            int v = 0;
            switch (content) {
            case Content::Noise: v = byte(random); break;
            case Content::Smooth:
                v = 128 + static_cast<int>(90 * std::sin(column * 0.05) * std::cos(line * 0.07)) +
                    noise(random);
                break;
            case Content::FewTones: v = 85 * tone(random); break;  // many equal sums: ties at the cuts
            case Content::Dark: v = tone(random) == 0 ? byte(random) / 8 : 0; break;
            }
            image->at(column, line) = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return std::move(*image);
}

const std::vector<StretchParameters>& AllParameters() {
    static const std::vector<StretchParameters> parameters = [] {
        std::vector<StretchParameters> list;
        for (const std::int32_t mode : {0, 3}) list.push_back({mode, 5, 5, 5});
        const double percents[] = {0.0, 0.5, 5.0, 12.5, 33.3, 49.9, 50.0, 99.9, 100.0, -1.0, -50.0,
                                   250.0, 1e12, std::numeric_limits<double>::quiet_NaN()};
        for (const double p : percents) list.push_back({kSymmetricSaturation, p, 0, 0});
        const std::pair<double, double> sides[] = {{0, 10}, {10, 0}, {2.5, 40}, {60, 60},
                                                   {30, 80}, {100, 0}, {-3, 7}, {0.1, 99.9}};
        for (const auto& [left, right] : sides) list.push_back({kAsymmetricSaturation, 0, left, right});
        return list;
    }();
    return parameters;
}

std::string Describe(const StretchParameters& p) {
    return "mode " + std::to_string(p.saturationMode) + " glob " + std::to_string(p.globPerc) +
           " left " + std::to_string(p.leftPerc) + " right " + std::to_string(p.rightPerc);
}

void ExpectSameReports(const StretchReport& fast, const StretchReport& model, const std::string& where) {
    EXPECT_EQ(fast.smallest, model.smallest) << where;
    EXPECT_EQ(fast.largest, model.largest) << where;
    EXPECT_EQ(fast.lowThreshold, model.lowThreshold) << where;
    EXPECT_EQ(fast.highThreshold, model.highThreshold) << where;
    EXPECT_EQ(fast.lowCut, model.lowCut) << where;
    EXPECT_EQ(fast.highCut, model.highCut) << where;
    EXPECT_EQ(fast.black, model.black) << where;
    EXPECT_EQ(fast.white, model.white) << where;
}

// Stretches `sums` both ways under every parameter set and compares.
void CompareStretches(const SumRaster& sums, const std::string& where) {
    auto fast = AllocGreyRaster(sums.columns(), sums.lines());
    auto model = AllocGreyRaster(sums.columns(), sums.lines());
    ASSERT_TRUE(fast && model);
    for (const StretchParameters& parameters : AllParameters()) {
        // A pixel the fast stage forgot would keep this.
        std::fill(fast->cells().begin(), fast->cells().end(), std::uint8_t{254});
        const StretchReport fastReport = StretchSums(sums, parameters, *fast);
        const StretchReport modelReport = test::ReferenceStretch(sums, parameters, *model);
        const std::string here = where + ", " + Describe(parameters);
        ASSERT_EQ(FirstDifference(*fast, *model), "") << here;
        ExpectSameReports(fastReport, modelReport, here);
    }
}

struct SizeCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
};

class AgainstReference : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AgainstReference, SumsAndStretchingAreIdenticalToThePixel) {
    const SizeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 7919 + c.lines));
    for (const Content content : {Content::Noise, Content::Smooth, Content::FewTones, Content::Dark}) {
        const GreyRaster image = RandomImage(c.columns, c.lines, content, random);
        for (const std::int32_t vicinity : {0, 4, 8}) {
            auto fast = AllocSumRaster(c.columns, c.lines);
            auto model = AllocSumRaster(c.columns, c.lines);
            ASSERT_TRUE(fast && model);
            std::fill(fast->cells().begin(), fast->cells().end(), -1);
            ComputeSums(image, vicinity, *fast);
            test::ReferenceSums(image, vicinity, *model);
            const std::string where = std::string(NameOf(content)) + ", vicinity " + std::to_string(vicinity);
            ASSERT_EQ(FirstDifference(*fast, *model), "") << where;
            CompareStretches(*fast, where);
        }
    }
}

// The sums stage may count the sums as it makes them, for the stretching to take in place of
// counting again: the same sums, the same pixels and the same reports, in every vicinity and mode.
TEST_P(AgainstReference, CountsTakenFromTheSumsStageChangeNothing) {
    const SizeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 104729 + c.lines));
    auto plainSums = AllocSumRaster(c.columns, c.lines);
    auto fusedSums = AllocSumRaster(c.columns, c.lines);
    auto plain = AllocGreyRaster(c.columns, c.lines);
    auto fused = AllocGreyRaster(c.columns, c.lines);
    ASSERT_TRUE(plainSums && fusedSums && plain && fused);
    SumStatistics statistics;
    for (const Content content : {Content::Noise, Content::Smooth, Content::FewTones, Content::Dark}) {
        const GreyRaster image = RandomImage(c.columns, c.lines, content, random);
        for (const std::int32_t vicinity : {0, 4, 8}) {
            const std::string where = std::string(NameOf(content)) + ", vicinity " + std::to_string(vicinity);
            std::fill(fusedSums->cells().begin(), fusedSums->cells().end(), -1);
            ComputeSums(image, vicinity, *plainSums);
            ComputeSums(image, vicinity, *fusedSums, statistics);
            ASSERT_EQ(FirstDifference(*fusedSums, *plainSums), "") << where;
            EXPECT_EQ(statistics.columns, c.columns) << where;
            EXPECT_EQ(statistics.lines, c.lines) << where;
            for (const StretchParameters& parameters : AllParameters()) {
                std::fill(fused->cells().begin(), fused->cells().end(), std::uint8_t{254});
                const StretchReport plainReport = StretchSums(*plainSums, parameters, *plain);
                const StretchReport fusedReport = StretchSums(*fusedSums, statistics, parameters, *fused);
                const std::string here = where + ", " + Describe(parameters);
                ASSERT_EQ(FirstDifference(*fused, *plain), "") << here;
                ExpectSameReports(fusedReport, plainReport, here);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AgainstReference,
    ::testing::Values(SizeCase{"OnePixel", 1, 1}, SizeCase{"OneLine", 13, 1},
                      SizeCase{"OneColumn", 1, 11}, SizeCase{"TwoByTwo", 2, 2},
                      SizeCase{"TwoLines", 9, 2}, SizeCase{"TwoColumns", 2, 9},
                      SizeCase{"ThreeByThree", 3, 3}, SizeCase{"ThreeLines", 64, 3},
                      SizeCase{"ThreeColumns", 3, 64}, SizeCase{"Small", 4, 7},
                      SizeCase{"OddWide", 257, 131}, SizeCase{"OddTall", 67, 203}),
    [](const auto& info) { return std::string(info.param.name); });

// Sums that the first stage cannot make (negative, beyond 2299, beyond the 10000 start) take the
// stretching's slower road; it must agree with the model all the same.
TEST(AgainstReference, SumsBeyondTheUsualRangeStretchAlike) {
    std::mt19937 random(2024);
    const struct {
        const char* name;
        int low;
        int high;
        std::int32_t columns;
        std::int32_t lines;
    } ranges[] = {{"some negative", -40, 1200, 31, 17},
                  {"some above 2299", 2000, 2600, 23, 19},
                  {"all negative", -900, -1, 9, 9},
                  {"all beyond the start", 10001, 14000, 8, 5},
                  {"straddling", -3000, 12000, 40, 3}};
    for (const auto& r : ranges) {
        std::uniform_int_distribution<int> sum(r.low, r.high);
        auto sums = AllocSumRaster(r.columns, r.lines);
        ASSERT_TRUE(sums);
        for (std::int32_t& s : sums->cells()) s = sum(random);
        CompareStretches(*sums, r.name);
    }
}

// Counts that belong to sums of another size are never taken: the stretching counts again, so a
// caller that kept them from an earlier image still gets the right result.
TEST(AgainstReference, CountsOfAnotherSizeAreCountedAgain) {
    std::mt19937 random(77);
    const GreyRaster earlier = RandomImage(40, 30, Content::Noise, random);
    const GreyRaster image = RandomImage(33, 21, Content::Smooth, random);
    auto earlierSums = AllocSumRaster(40, 30);
    auto sums = AllocSumRaster(33, 21);
    auto unmatched = AllocSumRaster(20, 21);
    auto plain = AllocGreyRaster(33, 21);
    auto fused = AllocGreyRaster(33, 21);
    ASSERT_TRUE(earlierSums && sums && unmatched && plain && fused);
    SumStatistics statistics;
    ComputeSums(earlier, 8, *earlierSums, statistics);
    ComputeSums(image, 8, *sums);
    const StretchParameters parameters{kSymmetricSaturation, 5, 0, 0};
    const StretchReport plainReport = StretchSums(*sums, parameters, *plain);
    ExpectSameReports(StretchSums(*sums, statistics, parameters, *fused), plainReport, "earlier counts");
    EXPECT_EQ(FirstDifference(*fused, *plain), "");

    // Sums that ComputeSums refused to make leave counts that fit no raster of pixels.
    ComputeSums(image, 8, *unmatched, statistics);
    EXPECT_EQ(statistics.columns, 0);
    EXPECT_EQ(statistics.lines, 0);
    std::fill(fused->cells().begin(), fused->cells().end(), std::uint8_t{254});
    ExpectSameReports(StretchSums(*sums, statistics, parameters, *fused), plainReport, "refused sums");
    EXPECT_EQ(FirstDifference(*fused, *plain), "");
}

}  // namespace
}  // namespace vesk
