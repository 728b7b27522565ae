// The threads a treatment is worth by its image's size, and the bands they share: a small image
// is treated on one thread, a larger one on about the square root of its pixels over a thread's
// cost, never on more than the processors given; and the pixels do not depend on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "ReferenceCases.h"
#include "TreatmentTestSupport.h"
#include "core/treatment/BandedRun.h"
#include "core/treatment/StreamedTreatment.h"
#include "core/treatment/Treatment.h"

namespace vesk {
namespace {

struct SizeRow {
    const char* name;
    std::int64_t columns;
    std::int64_t lines;
    unsigned processors;
    unsigned threads;        // what the rule gives
    std::int32_t bandLines;  // the in-memory treatment's bands on those threads
    std::int64_t bandCount;
};

class ThreadsBySize : public ::testing::TestWithParam<SizeRow> {};

TEST_P(ThreadsBySize, GiveTheThreadsAndBandsTheSizeIsWorth) {
    const SizeRow& row = GetParam();
    const TreatmentThreads threads = ThreadsForImage(row.columns, row.lines, row.processors);
    EXPECT_EQ(threads.threads, row.threads);
    EXPECT_EQ(threads.bandLines, 0);
    if (row.bandCount == 0) return;
    const detail::BandSplit split =
        detail::SplitIntoBands(static_cast<std::int32_t>(row.lines), threads.threads, 0);
    EXPECT_EQ(split.workers, row.threads);
    EXPECT_EQ(split.bandLines, row.bandLines);
    EXPECT_EQ(split.bandCount, row.bandCount);
}

// 2^17 pixels is what a thread costs; n threads are worth it from n x n times that.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ThreadsBySize,
    ::testing::Values(SizeRow{"OnePixel", 1, 1, 15, 1, 1, 1},
                      SizeRow{"Small64", 64, 64, 15, 1, 8, 8},
                      SizeRow{"Small256", 256, 256, 15, 1, 32, 8},
                      SizeRow{"Square512", 512, 512, 15, 1, 64, 8},
                      SizeRow{"JustBelowTwo", 724, 724, 15, 1, 64, 12},
                      SizeRow{"JustTwo", 725, 725, 15, 2, 45, 17},
                      SizeRow{"Square1024", 1024, 1024, 15, 2, 64, 16},
                      SizeRow{"Square2048", 2048, 2048, 15, 5, 51, 41},
                      SizeRow{"Square4096", 4096, 4096, 15, 11, 46, 90},
                      SizeRow{"Square8192", 8192, 8192, 15, 15, 64, 128},
                      SizeRow{"Wide", 1000000, 100, 15, 15, 1, 100},
                      SizeRow{"Tall", 100, 1000000, 15, 15, 64, 15625},
                      SizeRow{"FewProcessors", 8192, 8192, 4, 4, 64, 128},
                      SizeRow{"NoProcessorsCountAsOne", 8192, 8192, 0, 1, 64, 128},
                      SizeRow{"LargestSides", 0x7fffffff, 0x7fffffff, 15, 15, 0, 0},
                      SizeRow{"Empty", 0, 5, 15, 1, 0, 0}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The streamed treatment on the threads the rule gives: a small file on one worker, in bands.
TEST(ThreadsBySize, AStreamedSmallImageRunsOnOneWorker) {
    const TreatmentSettings settings{Vicinity::Eight, {SaturationMode::Symmetric, 2, 0, 0}};
    const StreamedBands small =
        PlanStreamedBands(256, 256, settings, ThreadsForImage(256, 256, 15));
    EXPECT_EQ(small.workers, 1U);
    EXPECT_EQ(small.bandLines, 64);
    const StreamedBands large =
        PlanStreamedBands(8192, 8192, settings, ThreadsForImage(8192, 8192, 15));
    EXPECT_EQ(large.workers, 15U);
}

// Around the sizes where the count changes, the threads the rule gives and one thread give the
// same pixels and report.
TEST(ThreadsBySize, TheChosenThreadsGiveTheOneThreadPixels) {
    std::mt19937 random(22);
    for (const std::int32_t side : {256, 725, 1024}) {
        const GreyRaster image = test::RandomImage(side, side, test::Content::Noise, random);
        for (const StretchParameters& parameters : test::AllParameters()) {
            const TreatmentSettings settings{Vicinity::Eight, parameters};
            const TreatedImage one = TreatImage(image, settings, {1, 0});
            const TreatedImage chosen =
                TreatImage(image, settings, ThreadsForImage(side, side, 15));
            const std::string here = std::to_string(side) + ", " + test::Describe(parameters);
            ASSERT_TRUE(one.image && chosen.image) << here;
            ASSERT_EQ(test::FirstDifference(*chosen.image, *one.image), "") << here;
            test::ExpectSameReports(chosen.outcome.report, one.outcome.report, here);
        }
    }
}

}  // namespace
}  // namespace vesk
