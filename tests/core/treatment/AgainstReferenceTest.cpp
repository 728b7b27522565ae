// The fast stages against the plain per-pixel model, on random images of awkward sizes, in every
// vicinity and mode with assorted percentages: identical to the pixel, and identical reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ReferenceCases.h"
#include "ReferenceTreatment.h"
#include "TreatmentTestSupport.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"

namespace vesk {
namespace {

using test::AllParameters;
using test::Content;
using test::Describe;
using test::ExpectSameReports;
using test::FirstDifference;
using test::NameOf;
using test::RandomImage;
using test::SizeCase;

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

class AgainstReference : public ::testing::TestWithParam<SizeCase> {};

TEST_P(AgainstReference, SumsAndStretchingAreIdenticalToThePixel) {
    const SizeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 7919 + c.lines));
    for (const Content content :
         {Content::Noise, Content::Smooth, Content::FewTones, Content::Dark}) {
        const GreyRaster image = RandomImage(c.columns, c.lines, content, random);
        for (const std::int32_t vicinity : {0, 4, 8}) {
            auto fast = AllocSumRaster(c.columns, c.lines);
            auto model = AllocSumRaster(c.columns, c.lines);
            ASSERT_TRUE(fast && model);
            std::fill(fast->cells().begin(), fast->cells().end(), -1);
            ComputeSums(image, VicinityOfField(vicinity), *fast);
            test::ReferenceSums(image, vicinity, *model);
            const std::string where =
                std::string(NameOf(content)) + ", vicinity " + std::to_string(vicinity);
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
    for (const Content content :
         {Content::Noise, Content::Smooth, Content::FewTones, Content::Dark}) {
        const GreyRaster image = RandomImage(c.columns, c.lines, content, random);
        for (const std::int32_t vicinity : {0, 4, 8}) {
            const std::string where =
                std::string(NameOf(content)) + ", vicinity " + std::to_string(vicinity);
            std::fill(fusedSums->cells().begin(), fusedSums->cells().end(), -1);
            ComputeSums(image, VicinityOfField(vicinity), *plainSums);
            ComputeSums(image, VicinityOfField(vicinity), *fusedSums, statistics);
            ASSERT_EQ(FirstDifference(*fusedSums, *plainSums), "") << where;
            EXPECT_EQ(statistics.columns, c.columns) << where;
            EXPECT_EQ(statistics.lines, c.lines) << where;
            for (const StretchParameters& parameters : AllParameters()) {
                std::fill(fused->cells().begin(), fused->cells().end(), std::uint8_t{254});
                const StretchReport plainReport = StretchSums(*plainSums, parameters, *plain);
                const StretchReport fusedReport =
                    StretchSums(*fusedSums, statistics, parameters, *fused);
                const std::string here = where + ", " + Describe(parameters);
                ASSERT_EQ(FirstDifference(*fused, *plain), "") << here;
                ExpectSameReports(fusedReport, plainReport, here);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AgainstReference, ::testing::ValuesIn(test::kReferenceSizes),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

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
    ComputeSums(earlier, VicinityOfField(8), *earlierSums, statistics);
    ComputeSums(image, VicinityOfField(8), *sums);
    const StretchParameters parameters{SaturationMode::Symmetric, 5, 0, 0};
    const StretchReport plainReport = StretchSums(*sums, parameters, *plain);
    ExpectSameReports(StretchSums(*sums, statistics, parameters, *fused), plainReport,
                      "earlier counts");
    EXPECT_EQ(FirstDifference(*fused, *plain), "");

    // Sums that ComputeSums refused to make leave counts that fit no raster of pixels.
    ComputeSums(image, VicinityOfField(8), *unmatched, statistics);
    EXPECT_EQ(statistics.columns, 0);
    EXPECT_EQ(statistics.lines, 0);
    std::fill(fused->cells().begin(), fused->cells().end(), std::uint8_t{254});
    ExpectSameReports(StretchSums(*sums, statistics, parameters, *fused), plainReport,
                      "refused sums");
    EXPECT_EQ(FirstDifference(*fused, *plain), "");
}

}  // namespace
}  // namespace vesk
