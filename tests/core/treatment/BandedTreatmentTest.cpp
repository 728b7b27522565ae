// The whole treatment in two passes over bands, on threads, against the plain per-pixel model and
// against the single-thread stages: identical pixels and reports whatever the number of threads
// and wherever the band edges fall.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ReferenceCases.h"
#include "ReferenceTreatment.h"
#include "TreatmentTestSupport.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"
#include "core/treatment/Treatment.h"
#include "support/ChildProcess.h"
#include "support/Limits.h"
#include "support/Sanitizers.h"

namespace vesk {
namespace {

using test::AllParameters;
using test::Describe;
using test::ExpectSameReports;
using test::FirstDifference;
using test::RandomImage;
using test::SizeCase;

unsigned MachineThreads() { return std::max(1U, std::thread::hardware_concurrency()); }

// The ways of sharing out the work: 1, 2, 3 and the machine's number of threads, each with the
// bands the treatment chooses, and with bands of 1, 2 and 5 lines, so that band edges fall inside
// every image of more than one line (and on every line at 1).
std::vector<TreatmentThreads> Sharings() {
    std::vector<TreatmentThreads> sharings;
    for (const unsigned threads : {1U, 2U, 3U, MachineThreads()}) {
        for (const std::int32_t bandLines : {0, 1, 2, 5}) sharings.push_back({threads, bandLines});
    }
    return sharings;
}

std::string Named(const TreatmentThreads& sharing) {
    return std::to_string(sharing.threads) + " threads, bands of " +
           (sharing.bandLines == 0 ? std::string("its choice") : std::to_string(sharing.bandLines));
}

// What the single-thread stages give: the sums raster, then the stretching with the counts made
// alongside the sums.
struct StagesResult {
    GreyRaster pixels;
    StretchReport report;
};

StagesResult SingleThreadStages(const GreyRaster& image, const TreatmentSettings& settings) {
    auto sums = AllocSumRaster(image.columns(), image.lines());
    auto stretched = AllocGreyRaster(image.columns(), image.lines());
    EXPECT_TRUE(sums && stretched);
    SumStatistics statistics;
    ComputeSums(image, settings.vicinity, *sums, statistics);
    const StretchReport report = StretchSums(*sums, statistics, settings.stretch, *stretched);
    return {std::move(*stretched), report};
}

class BandedAgainstReference : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BandedAgainstReference, EveryThreadCountAndBandGivesTheModelsPixelsAndReport) {
    const SizeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 6007 + c.lines));
    const std::vector<TreatmentThreads> sharings = Sharings();
    auto sums = AllocSumRaster(c.columns, c.lines);
    auto model = AllocGreyRaster(c.columns, c.lines);
    auto banded = AllocGreyRaster(c.columns, c.lines);
    ASSERT_TRUE(sums && model && banded);
    for (const test::Content content : test::kContents) {
        const GreyRaster image = RandomImage(c.columns, c.lines, content, random);
        for (const std::int32_t vicinity : {0, 4, 8}) {
            test::ReferenceSums(image, vicinity, *sums);
            for (const StretchParameters& parameters : AllParameters()) {
                const StretchReport modelReport = test::ReferenceStretch(*sums, parameters, *model);
                const std::string where = std::string(test::NameOf(content)) + ", vicinity " +
                                          std::to_string(vicinity) + ", " + Describe(parameters);
                for (const TreatmentThreads& sharing : sharings) {
                    // A pixel that no band wrote would keep this.
                    std::fill(banded->cells().begin(), banded->cells().end(), std::uint8_t{254});
                    const TreatmentOutcome outcome =
                        TreatInto(image, {VicinityOfField(vicinity), parameters}, *banded, sharing);
                    const std::string here = where + ", " + Named(sharing);
                    ASSERT_TRUE(outcome) << here;
                    ASSERT_EQ(FirstDifference(*banded, *model), "") << here;
                    ExpectSameReports(outcome.report, modelReport, here);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BandedAgainstReference, ::testing::ValuesIn(test::kReferenceSizes),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The shapes where the sharing has least room: one line or one column, the smallest squares, and
// fewer lines than threads (some threads get no band at all).
struct ShapeCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    unsigned threads;
};

class BandedSmallShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(BandedSmallShapes, GiveWhatTheSingleThreadStagesGive) {
    const ShapeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 31 + c.lines * 7 + c.threads));
    for (const test::Content content : test::kContents) {
        const GreyRaster image = RandomImage(c.columns, c.lines, content, random);
        for (const std::int32_t vicinity : {4, 8}) {
            for (const StretchParameters& parameters : AllParameters()) {
                const TreatmentSettings settings{VicinityOfField(vicinity), parameters};
                const StagesResult expected = SingleThreadStages(image, settings);
                const TreatedImage treated = TreatImage(image, settings, {c.threads, 0});
                const std::string here = std::string(test::NameOf(content)) + ", vicinity " +
                                         std::to_string(vicinity) + ", " + Describe(parameters);
                ASSERT_TRUE(treated.outcome) << here;
                ASSERT_TRUE(treated.image) << here;
                ASSERT_EQ(FirstDifference(*treated.image, expected.pixels), "") << here;
                ExpectSameReports(treated.outcome.report, expected.report, here);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BandedSmallShapes,
    ::testing::Values(ShapeCase{"OneByN", 37, 1, 4}, ShapeCase{"NByOne", 1, 37, 4},
                      ShapeCase{"NByOneOnEveryLine", 1, 5, 16}, ShapeCase{"TwoByTwo", 2, 2, 3},
                      ShapeCase{"ThreeByThree", 3, 3, 3}, ShapeCase{"ThreeByThreeOnMany", 3, 3, 32},
                      ShapeCase{"FewerLinesThanThreads", 50, 5, 8},
                      ShapeCase{"TwoLinesManyThreads", 40, 2, 15}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A larger image on every processor, with bands much shorter than the image: the per-thread counts
// merged at the barrier must add up to one thread's.
TEST(BandedTreatment, ALargerImageOnEveryProcessorMatchesTheStages) {
    std::mt19937 random(99);
    const GreyRaster image = RandomImage(1031, 777, test::Content::Smooth, random);
    const unsigned threads = std::max(4U, MachineThreads());
    for (const TreatmentSettings& settings :
         {TreatmentSettings{Vicinity::Eight, {SaturationMode::None, 0, 0, 0}},
          TreatmentSettings{Vicinity::Four, {SaturationMode::Symmetric, 7.5, 0, 0}},
          TreatmentSettings{Vicinity::Eight, {SaturationMode::Asymmetric, 0, 1, 30}}}) {
        const StagesResult expected = SingleThreadStages(image, settings);
        for (const std::int32_t bandLines : {0, 3, 64}) {
            const TreatedImage treated = TreatImage(image, settings, {threads, bandLines});
            const std::string here =
                Describe(settings.stretch) + ", bands of " + std::to_string(bandLines);
            ASSERT_TRUE(treated.image) << here;
            EXPECT_EQ(FirstDifference(*treated.image, expected.pixels), "") << here;
            ExpectSameReports(treated.outcome.report, expected.report, here);
        }
    }
}

// Lines far longer than a counter of one byte can count, all black or white, or nearly: the linear
// mode counts its black and white pixels line by line, and a count that wrapped would show here.
TEST(BandedTreatment, LongLinesCountEveryBlackAndWhitePixel) {
    constexpr std::int32_t kColumns = 70001;
    std::mt19937 random(8);
    const GreyRaster flat = test::FlatGrey(kColumns, 3, 200);
    const GreyRaster halves = [&] {
        GreyRaster image = test::FlatGrey(kColumns, 4, 0);
        for (std::int32_t column = kColumns / 3; column < kColumns; ++column) {
            for (std::int32_t line = 0; line < 4; ++line) image.at(column, line) = 255;
        }
        return image;
    }();
    const GreyRaster noise = RandomImage(kColumns, 5, test::Content::FewTones, random);
    for (const GreyRaster* image : {&flat, &halves, &noise}) {
        for (const std::int32_t vicinity : {4, 8}) {
            const TreatmentSettings settings{VicinityOfField(vicinity),
                                             {SaturationMode::None, 0, 0, 0}};
            const StagesResult expected = SingleThreadStages(*image, settings);
            const TreatedImage treated = TreatImage(*image, settings, {3, 1});
            ASSERT_TRUE(treated.image);
            EXPECT_EQ(FirstDifference(*treated.image, expected.pixels), "");
            ExpectSameReports(treated.outcome.report, expected.report,
                              std::to_string(image->lines()) + " lines");
            if (image != &noise) {
                EXPECT_GT(expected.report.black + expected.report.white, 200000U);
            }
        }
    }
}

TEST(BandedTreatment, AResultOfAnotherSizeOrTheImageItselfIsRefusedAndLeftAlone) {
    std::mt19937 random(5);
    GreyRaster image = RandomImage(12, 9, test::Content::Noise, random);
    const std::vector<int> opened = test::CellsOf(image);
    for (const auto& [columns, lines] : {std::pair{11, 9}, std::pair{12, 8}, std::pair{0, 0}}) {
        GreyRaster other = test::FlatGrey(columns, lines, 77);
        const TreatmentOutcome outcome = TreatInto(
            image, {Vicinity::Eight, {SaturationMode::Symmetric, 5, 0, 0}}, other, {4, 0});
        EXPECT_EQ(outcome.failure, TreatmentFailure::Unusable) << columns << " x " << lines;
        EXPECT_EQ(test::CellsOf(other), std::vector<int>(other.cellCount(), 77));
    }
    const TreatmentOutcome itself = TreatInto(image, {Vicinity::Four, {}}, image, {2, 0});
    EXPECT_EQ(itself.failure, TreatmentFailure::Unusable);
    EXPECT_EQ(test::CellsOf(image), opened)
        << "the image is its own neighbourhood: never written over";
}

// An image of no pixels writes nothing and reports what the stages report for it.
TEST(BandedTreatment, AnEmptyImageReportsWhatTheStagesReport) {
    for (const auto& [columns, lines] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{7, 0}}) {
        const GreyRaster image = test::FlatGrey(columns, lines, 0);
        for (const StretchParameters& parameters : AllParameters()) {
            const StagesResult expected = SingleThreadStages(image, {Vicinity::Eight, parameters});
            const TreatedImage treated = TreatImage(image, {Vicinity::Eight, parameters}, {3, 0});
            ASSERT_TRUE(treated.image);
            EXPECT_EQ(treated.image->columns(), columns);
            EXPECT_EQ(treated.image->lines(), lines);
            ExpectSameReports(treated.outcome.report, expected.report, Describe(parameters));
        }
    }
}

// When the system refuses to start more threads, the run goes on with the threads it has: the
// barrier must not wait for the missing ones, and their bands are done by the others. Run in a
// child whose address space cannot take another thread's stack, with a deadline.
TEST(BandedTreatment, ThreadsTheSystemRefusesAreDoneWithout) {
    if (test::kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits cannot be combined with AddressSanitizer";
    constexpr unsigned kAsked = 16;
    std::mt19937 random(123);
    const GreyRaster image = RandomImage(300, 200, test::Content::Smooth, random);
    const TreatmentSettings settings{Vicinity::Eight, {SaturationMode::Symmetric, 4, 0, 0}};
    const StagesResult expected = SingleThreadStages(image, settings);
    auto result = AllocGreyRaster(300, 200);
    ASSERT_TRUE(result);

    const std::string answer = test::RunInChild([&]() -> std::string {
        ::alarm(30);  // a barrier waiting for a thread that never came would hang: end instead
        // Room for the treatment's buffers (well under a megabyte), not for many thread stacks.
        test::AddressSpaceLimit limit(4u * 1024 * 1024);
        if (!limit.ok()) return "limit refused";
        // Freed stacks of earlier threads may be reused without new address space: find out how
        // many threads can run at once now, so that the run below is sure to be refused some.
        std::atomic<bool> go{false};
        std::vector<std::thread> probes;
        for (unsigned k = 0; k < kAsked; ++k) {
            try {
                probes.emplace_back([&go] {
                    while (!go.load()) std::this_thread::yield();
                });
            } catch (const std::exception&) {
                break;
            }
        }
        const std::size_t started = probes.size();
        go = true;
        for (std::thread& probe : probes) probe.join();
        if (started >= kAsked) return "every thread started: nothing refused";

        const TreatmentOutcome outcome = TreatInto(image, settings, *result, {kAsked, 1});
        if (!outcome) return "not treated";
        if (outcome.report.lowCut != expected.report.lowCut ||
            outcome.report.highCut != expected.report.highCut ||
            outcome.report.black != expected.report.black ||
            outcome.report.white != expected.report.white) {
            return "another report";
        }
        return FirstDifference(*result, expected.pixels).empty() ? "same" : "other pixels";
    });
    EXPECT_EQ(answer, "same");
}

}  // namespace
}  // namespace vesk
