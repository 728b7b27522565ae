// The treatment of 16-bit images: against the plain per-pixel model on the wider sums, in every
// vicinity and mode, in memory and streamed, on one thread and many; and beside the 8-bit
// treatment of the same picture (its every pixel times 257).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "RasterSink.h"
#include "ReferenceCases.h"
#include "ReferenceTreatment.h"
#include "TreatmentTestSupport.h"
#include "core/formats/DeepLineSource.h"
#include "core/formats/LineFiles.h"
#include "core/treatment/DeepSumStatistics.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/StreamedTreatment.h"
#include "core/treatment/Treatment.h"
#include "support/Sanitizers.h"

namespace vesk {
namespace {

using test::AllParameters;
using test::Content;
using test::DeepTileSource;
using test::Describe;
using test::ExpectSameReports;
using test::FirstDifference;
using test::NameOf;
using test::RasterSink;
using test::SizeCase;

// Every processor; under a sanitizer at most 4, since each thread of a 16-bit treatment takes
// counters of some megabytes whose first touch the sanitizer watches.
unsigned MachineThreads() {
    const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
    return test::kUnderAddressSanitizer || test::kUnderThreadSanitizer ? std::min(processors, 4U)
                                                                       : processors;
}

// The kinds of the 8-bit cases at 16 bits: full-range noise, a faint pattern on a high
// background (most sums far above 10000), few tones (ties at the cuts), and a dark image.
DeepRaster RandomDeepImage(std::int32_t columns, std::int32_t lines, Content content,
                           std::mt19937& random) {
    auto image = DeepRaster::allocate(columns, lines);
    EXPECT_TRUE(image);
    std::uniform_int_distribution<int> sample(0, 65535);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::uniform_int_distribution<int> tone(0, 3);
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t column = 0; column < columns; ++column) {
            int v = 0;
            switch (content) {
            case Content::Noise:
                v = sample(random);
                break;
            case Content::Smooth:
                v = 30000 + static_cast<int>(40 * std::sin(column * 0.3) * std::cos(line * 0.2)) +
                    noise(random);
                break;
            case Content::FewTones:
                v = 21845 * tone(random);
                break;
            case Content::Dark:
                v = tone(random) == 0 ? sample(random) / 2048 : 0;
                break;
            }
            image->at(column, line) = static_cast<std::uint16_t>(std::clamp(v, 0, 65535));
        }
    }
    return std::move(*image);
}

// A line source over a 16-bit raster, which refuses any read outside it.
class DeepRasterSource final : public DeepLineSource {
public:
    explicit DeepRasterSource(const DeepRaster& image) : image_(image) {}
    std::int32_t columns() const override { return image_.columns(); }
    std::int32_t lines() const override { return image_.lines(); }
    bool readLines(std::int32_t first, std::int32_t end, std::span<std::uint16_t> into) override {
        const auto width = static_cast<std::size_t>(image_.columns());
        if (first < 0 || end > image_.lines() || first >= end ||
            into.size() != static_cast<std::size_t>(end - first) * width) {
            outside_ = true;
            return false;
        }
        std::memcpy(into.data(), image_.row(first).data(), into.size_bytes());
        return true;
    }
    bool unchanged() override { return true; }
    std::string problem() const override { return outside_ ? "a read outside the image" : ""; }

private:
    const DeepRaster& image_;
    std::atomic<bool> outside_{false};
};

std::string Named(const TreatmentThreads& sharing) {
    return std::to_string(sharing.threads) + " threads, bands of " +
           std::to_string(sharing.bandLines);
}

// One thread; several with bands whose edges fall inside every image of more than a line or
// two; the machine's threads, each with bands of one line. (The sharing itself is the 8-bit
// run's, tested at more shapes there.)
std::vector<TreatmentThreads> Sharings() { return {{1, 0}, {3, 2}, {MachineThreads(), 1}}; }

// The treatment of `image` in one vicinity and every mode, in memory on each of `sharings`, in a
// report alone, and streamed on one thread and on each of `streamedSharings`, against the model;
// `at` names the case.
void ExpectTheModelEverywhere(const DeepRaster& image, std::int32_t vicinity,
                              const std::vector<TreatmentThreads>& sharings,
                              const std::vector<TreatmentThreads>& streamedSharings,
                              const std::string& at) {
    const std::int32_t columns = image.columns();
    const std::int32_t lines = image.lines();
    auto fastSums = AllocSumRaster(columns, lines);
    auto sums = AllocSumRaster(columns, lines);
    auto model = AllocGreyRaster(columns, lines);
    auto treated = AllocGreyRaster(columns, lines);
    ASSERT_TRUE(fastSums && sums && model && treated);
    test::ReferenceSums(image, vicinity, *sums);
    std::fill(fastSums->cells().begin(), fastSums->cells().end(), -1);
    ComputeSums(image, VicinityOfField(vicinity), *fastSums);
    ASSERT_EQ(FirstDifference(*fastSums, *sums), "") << at;
    for (const StretchParameters& parameters : AllParameters()) {
        const StretchReport modelReport =
            test::ReferenceStretch(*sums, parameters, *model, test::kDeepSums);
        const TreatmentSettings settings{VicinityOfField(vicinity), parameters};
        const std::string where = at + ", " + Describe(parameters);
        for (const TreatmentThreads& sharing : sharings) {
            const std::string here = where + ", " + Named(sharing);
            std::fill(treated->cells().begin(), treated->cells().end(), std::uint8_t{254});
            const TreatmentOutcome outcome = TreatInto(image, settings, *treated, sharing);
            ASSERT_TRUE(outcome) << here;
            ASSERT_EQ(FirstDifference(*treated, *model), "") << here;
            ExpectSameReports(outcome.report, modelReport, here);
        }
        const TreatmentOutcome reported = ReportImage(image, settings, {MachineThreads(), 1});
        ASSERT_TRUE(reported) << where;
        ExpectSameReports(reported.report, modelReport, "report alone, " + where);
        std::vector<TreatmentThreads> streamedOn{{1, 0}};
        streamedOn.insert(streamedOn.end(), streamedSharings.begin(), streamedSharings.end());
        for (const TreatmentThreads& sharing : streamedOn) {
            const std::string here = "streamed, " + where + ", " + Named(sharing);
            DeepRasterSource source(image);
            RasterSink sink(columns, lines);
            const StreamedOutcome streamed = TreatStreamed(source, sink, settings, sharing);
            ASSERT_TRUE(streamed) << here << ": " << streamed.reason;
            ASSERT_TRUE(sink.eachLineOnce()) << here;
            ASSERT_EQ(FirstDifference(sink.result(), *model), "") << here;
            ExpectSameReports(streamed.outcome.report, modelReport, here);
        }
        DeepRasterSource again(image);
        const StreamedOutcome streamedReport =
            ReportStreamed(again, settings, {MachineThreads(), 1});
        ASSERT_TRUE(streamedReport) << where << ": " << streamedReport.reason;
        ExpectSameReports(streamedReport.outcome.report, modelReport,
                          "streamed report alone, " + where);
    }
}

class DeepAgainstReference : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DeepAgainstReference, SumsPixelsAndReportsAreTheModelsInMemoryAndStreamed) {
    const SizeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 3571 + c.lines));
    // Under a sanitizer every treatment of a small 16-bit image costs some tens of milliseconds
    // (the first touch of its counters' pages, watched), so there the test takes one content of
    // the four and leaves out the field's 0 (read as 4); every size, mode and sharing still runs.
    constexpr bool kSanitized = test::kUnderAddressSanitizer || test::kUnderThreadSanitizer;
    const std::span<const Content> contents =
        kSanitized ? std::span<const Content>(test::kContents).first(1)
                   : std::span<const Content>(test::kContents);
    constexpr std::int32_t kVicinityFields[] = {0, 4, 8};
    const std::span<const std::int32_t> vicinities =
        kSanitized ? std::span<const std::int32_t>(kVicinityFields).subspan(1)
                   : std::span<const std::int32_t>(kVicinityFields);
    for (const Content content : contents) {
        const DeepRaster image = RandomDeepImage(c.columns, c.lines, content, random);
        for (const std::int32_t vicinity : vicinities) {
            ExpectTheModelEverywhere(
                image, vicinity, Sharings(), {{MachineThreads(), 1}},
                std::string(NameOf(content)) + ", vicinity " + std::to_string(vicinity));
            if (HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeepAgainstReference, ::testing::ValuesIn(test::kReferenceSizes),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Images whose sums the counters' windows and the totals' pages must follow: both ends of the
// whole range, one sum only at either end or between, ranges that jump or creep from band to band
// (in the streamed path too, where each band's range is met only when it is read), and sums across
// the edges of the totals' pages and of the stretches their locks guard.
struct RangeCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    std::uint16_t (*sample)(std::int32_t column, std::int32_t line, std::mt19937& random);
};

int Noise(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

const RangeCase kRangeCases[] = {
    // 3 x 3 blocks of 0 and 65535 in noise: sums from 0 to 9 x 65535, the last page's end.
    {"WholeRange", 13, 11,
     [](std::int32_t column, std::int32_t line, std::mt19937& random) -> std::uint16_t {
         if (column < 3 && line < 3) return 0;
         if (column >= 10 && line >= 8) return 65535;
         return static_cast<std::uint16_t>(Noise(random, 0, 65535));
     }},
    {"ConstantBlack", 9, 7,
     [](std::int32_t, std::int32_t, std::mt19937&) -> std::uint16_t { return 0; }},
    {"ConstantWhite", 9, 7,
     [](std::int32_t, std::int32_t, std::mt19937&) -> std::uint16_t { return 65535; }},
    {"ConstantGrey", 9, 7,
     [](std::int32_t, std::int32_t, std::mt19937&) -> std::uint16_t { return 30000; }},
    // Blocks of 3 lines dark and bright in turn: bands of 1 or 2 lines each see a range far from
    // the one before.
    {"BandsApart", 7, 40,
     [](std::int32_t, std::int32_t line, std::mt19937& random) -> std::uint16_t {
         return static_cast<std::uint16_t>(line / 3 % 2 == 0 ? Noise(random, 0, 60)
                                                             : Noise(random, 65400, 65535));
     }},
    // Every line brighter than the one before, beyond the window the lines above needed.
    {"Creeping", 6, 120,
     [](std::int32_t column, std::int32_t line, std::mt19937& random) -> std::uint16_t {
         return static_cast<std::uint16_t>(line * 540 + column * 3 + Noise(random, 0, 4));
     }},
    // Sums on both sides of 9 x 4096 = 36864, the first sum of a page and of a stretch.
    {"AcrossPageAndStretch", 11, 9,
     [](std::int32_t, std::int32_t, std::mt19937& random) -> std::uint16_t {
         return static_cast<std::uint16_t>(Noise(random, 4086, 4106));
     }},
};

class DeepRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DeepRanges, EveryRangeOfSumsGivesTheModelsPixelsAndReports) {
    const RangeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 7919 + c.lines));
    auto image = DeepRaster::allocate(c.columns, c.lines);
    ASSERT_TRUE(image);
    for (std::int32_t line = 0; line < c.lines; ++line) {
        for (std::int32_t column = 0; column < c.columns; ++column) {
            image->at(column, line) = c.sample(column, line, random);
        }
    }
    // More threads than the machine has, each with bands of one line, beside the usual ones.
    std::vector<TreatmentThreads> sharings = Sharings();
    sharings.push_back({64, 1});
    for (const std::int32_t vicinity : {4, 8}) {
        ExpectTheModelEverywhere(*image, vicinity, sharings, {{3, 1}, {64, 1}},
                                 std::string(c.name) + ", vicinity " + std::to_string(vicinity));
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, DeepRanges, ::testing::ValuesIn(kRangeCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// One counter fed lines of sums directly: its counts are a plain count's, and its window and the
// totals' pages grow with the range of sums it meets, not beyond (a few kilobytes for a narrow
// range, the whole window only when the sums reach both ends, and only the pages sums fall in).
struct CounterCase {
    const char* name;
    std::vector<std::vector<std::uint32_t>> lines;  // in the order they are counted
    std::size_t mostWindow;                         // counters in each of the counter's windows
    std::size_t mostPages;                          // pages of the totals, all and border
};

std::vector<CounterCase> CounterCases() {
    std::vector<CounterCase> cases;
    std::mt19937 random(4096);
    const auto line = [&](std::uint32_t low, std::uint32_t high, std::size_t width) {
        std::uniform_int_distribution<std::uint32_t> sum(low, high);
        std::vector<std::uint32_t> sums(width);
        for (std::uint32_t& s : sums) s = sum(random);
        return sums;
    };
    CounterCase narrow{"Narrow", {}, 1024, 2};
    for (int k = 0; k < 50; ++k) narrow.lines.push_back(line(270000, 270090, 37));
    cases.push_back(narrow);
    // At most 11 pages of each table: those of the two ends and of nine sums anywhere.
    // A bright speck on a narrow background: its few sums are listed, not given a window of
    // every sum between.
    CounterCase speck{"Speck", {}, 1024, 4};
    for (int k = 0; k < 50; ++k) speck.lines.push_back(line(270000, 270090, 37));
    speck.lines[25][17] = 589815;
    speck.lines[26][17] = 589000;
    cases.push_back(speck);
    CounterCase ends{"BothEnds", {}, kDeepSumHistogramSize, 22};
    ends.lines = {line(0, 3, 9), line(589812, 589815, 9), line(0, 589815, 9)};
    cases.push_back(ends);
    // Up by 1000 every line, then back to the start: the window doubles as the sums climb.
    CounterCase creeping{"Creeping", {}, 4 * 100000, 2 * (100000 / 4096 + 2)};
    for (std::uint32_t k = 0; k < 100; ++k)
        creeping.lines.push_back(line(1000 * k, 1000 * k + 7, 8));
    creeping.lines.push_back(line(0, 10, 8));
    cases.push_back(creeping);
    return cases;
}

class DeepCounter : public ::testing::TestWithParam<CounterCase> {};

TEST_P(DeepCounter, CountsWhatItMeetsInCountersForTheRangeItMeets) {
    const CounterCase& c = GetParam();
    const auto lines = static_cast<std::int32_t>(c.lines.size());
    const auto columns = static_cast<std::int32_t>(c.lines.front().size());
    DeepSumTotals totals;
    std::vector<std::uint64_t> all(kDeepSumHistogramSize);
    std::vector<std::uint64_t> border(kDeepSumHistogramSize);
    {
        DeepSumCounter counter(columns, lines, totals);
        std::size_t widest = 0;
        for (std::int32_t at = 0; at < lines; ++at) {
            const std::vector<std::uint32_t>& sums = c.lines[static_cast<std::size_t>(at)];
            counter.addLine(sums.data(), at);
            widest = std::max(widest, counter.windowSize());
            for (std::size_t k = 0; k < sums.size(); ++k) {
                ++all[sums[k]];
                if (at == 0 || at == lines - 1 || k == 0 || k + 1 == sums.size()) ++border[sums[k]];
            }
        }
        counter.finish();
        EXPECT_LE(widest, c.mostWindow);
    }
    const DeepSumStatistics& t = totals.statistics;
    EXPECT_LE(t.all.pagesTaken() + t.border.pagesTaken(), c.mostPages);
    for (std::size_t v = 0; v < all.size(); ++v) {
        ASSERT_EQ(t.all[v], all[v]) << "sum " << v;
        ASSERT_EQ(t.border[v], border[v]) << "sum " << v;
    }
    const auto first = std::find_if(all.begin(), all.end(), [](std::uint64_t n) { return n != 0; });
    const auto last =
        std::find_if(all.rbegin(), all.rend(), [](std::uint64_t n) { return n != 0; });
    EXPECT_EQ(t.lowest, first - all.begin());
    EXPECT_EQ(t.highest, all.rend() - last - 1);
}

INSTANTIATE_TEST_SUITE_P(Ranges, DeepCounter, ::testing::ValuesIn(CounterCases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Sums spread over most of the range, line after line (noise over the whole 16-bit scale): once
// as many have fallen outside the window as its list holds, the window takes them in, instead
// of the list being sorted and emptied at every fold while the window stays as it was.
TEST(DeepCounterSpread, AListThatFillsWidensTheWindowOverWhatItHeld) {
    constexpr std::int32_t kColumns = 2048;
    constexpr std::int32_t kLines = 64;  // 131072 sums, twice what the list holds
    std::mt19937 random(77);
    std::uniform_int_distribution<std::uint32_t> sum(1000, 588000);
    DeepSumTotals totals;
    std::vector<std::uint64_t> all(kDeepSumHistogramSize);
    {
        DeepSumCounter counter(kColumns, kLines, totals);
        std::vector<std::uint32_t> sums(kColumns);
        for (std::int32_t line = 0; line < kLines; ++line) {
            for (std::uint32_t& s : sums) {
                s = sum(random);
                ++all[s];
            }
            counter.addLine(sums.data(), line);
        }
        EXPECT_GE(counter.windowSize(), 500000U) << "the window took in the spread";
        counter.finish();
    }
    for (std::size_t v = 0; v < all.size(); ++v) ASSERT_EQ(totals.statistics.all[v], all[v]) << v;
}

// The 16-bit image whose every pixel is an 8-bit image's value times 257: the same picture, on a
// scale 257 times as fine.
DeepRaster Times257(const GreyRaster& image) {
    auto deep = DeepRaster::allocate(image.columns(), image.lines());
    EXPECT_TRUE(deep);
    std::transform(image.cells().begin(), image.cells().end(), deep->cells().begin(),
                   [](std::uint8_t v) { return static_cast<std::uint16_t>(v * 257); });
    return std::move(*deep);
}

class DeepBesideEightBits : public ::testing::TestWithParam<SizeCase> {};

// Without saturation the stretch is a ratio of two differences of sums, both 257 times as large:
// the same ratio, the same grey, pixel for pixel.
TEST_P(DeepBesideEightBits, WithoutSaturationTimes257GivesTheSameResult) {
    const SizeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 131 + c.lines));
    for (const Content content : test::kContents) {
        const GreyRaster image = test::RandomImage(c.columns, c.lines, content, random);
        const DeepRaster deep = Times257(image);
        for (const Vicinity vicinity : {Vicinity::Four, Vicinity::Eight}) {
            for (const SaturationMode mode : {SaturationMode::None, SaturationModeOfField(3)}) {
                const TreatmentSettings settings{vicinity, {mode, 5, 5, 5}};
                const std::string where = std::string(NameOf(content)) + ", vicinity " +
                                          std::to_string(static_cast<int>(vicinity));
                const TreatedImage bytes = TreatImage(image, settings, {MachineThreads(), 0});
                const TreatedImage wide = TreatImage(deep, settings, {MachineThreads(), 0});
                ASSERT_TRUE(bytes.image && wide.image) << where;
                EXPECT_EQ(FirstDifference(*wide.image, *bytes.image), "") << where;
                const StretchReport& b = bytes.outcome.report;
                const StretchReport& w = wide.outcome.report;
                EXPECT_EQ(w.smallest, 257 * b.smallest) << where;
                EXPECT_EQ(w.largest, 257 * b.largest) << where;
                EXPECT_EQ(w.black, b.black) << where;
                EXPECT_EQ(w.white, b.white) << where;
                EXPECT_EQ(w.lowCut, 0) << where;
                EXPECT_EQ(w.highCut, 0) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeepBesideEightBits, ::testing::ValuesIn(test::kReferenceSizes),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// With saturation the walks step over the finer sums: where the 8-bit walk stops at sum v (cut
// v - 1), the 16-bit walk meets no count between 257 (v - 1) and 257 v and stops at 257 v, so its
// low cut is 257 v - 1, not 257 (v - 1); the high cut likewise 257 v + 1. The band between the
// cuts is then a little wider, and some pixels fall one grey apart: the rules on the 16-bit sums
// decide, as the model says.
TEST(DeepBesideEightBits, WithSaturationTheCutsWalkTheFinerSums) {
    std::mt19937 random(834);
    const GreyRaster image = test::RandomImage(17, 13, Content::Smooth, random);
    const DeepRaster deep = Times257(image);
    const TreatmentSettings settings{Vicinity::Eight, {SaturationMode::Symmetric, 5, 0, 0}};
    const TreatedImage bytes = TreatImage(image, settings);
    const TreatedImage wide = TreatImage(deep, settings, {MachineThreads(), 1});
    ASSERT_TRUE(bytes.image && wide.image);
    const StretchReport& b = bytes.outcome.report;
    const StretchReport& w = wide.outcome.report;
    EXPECT_EQ(w.smallest, 257 * b.smallest);
    EXPECT_EQ(w.largest, 257 * b.largest);
    EXPECT_EQ(w.lowThreshold, b.lowThreshold);
    EXPECT_EQ(w.highThreshold, b.highThreshold);
    EXPECT_EQ(w.lowCut, 257 * (b.lowCut + 1) - 1);
    EXPECT_EQ(w.highCut, 257 * (b.highCut - 1) + 1);

    std::int32_t apart = 0;
    for (std::size_t k = 0; k < image.cellCount(); ++k) {
        const int difference = std::abs(int{wide.image->cells()[k]} - int{bytes.image->cells()[k]});
        EXPECT_LE(difference, 1) << "pixel " << k;
        if (difference != 0) ++apart;
    }
    EXPECT_GT(apart, 0) << "cuts " << w.lowCut << " and " << w.highCut;
    RecordProperty("pixels one grey apart", apart);

    // The 16-bit result is the model's on the 16-bit sums.
    auto sums = AllocSumRaster(deep.columns(), deep.lines());
    auto model = AllocGreyRaster(deep.columns(), deep.lines());
    ASSERT_TRUE(sums && model);
    test::ReferenceSums(deep, 8, *sums);
    const StretchReport modelReport =
        test::ReferenceStretch(*sums, settings.stretch, *model, test::kDeepSums);
    EXPECT_EQ(FirstDifference(*wide.image, *model), "");
    ExpectSameReports(w, modelReport, "17 x 13, symmetric 5%");
}

// The sums of the brightest image reach 9 x 65535, beyond any 16-bit cell, and the extremes and
// the cuts pass the 8-bit scan's start of 10000.
TEST(DeepTreatment, TheBrightestSumsKeepTheirFullWidth) {
    auto image = DeepRaster::allocate(6, 5);
    ASSERT_TRUE(image);
    std::fill(image->cells().begin(), image->cells().end(), std::uint16_t{65535});
    image->at(2, 2) = 65000;
    for (const SaturationMode mode : {SaturationMode::None, SaturationMode::Symmetric}) {
        const TreatedImage treated = TreatImage(*image, {Vicinity::Eight, {mode, 1, 0, 0}});
        ASSERT_TRUE(treated.image);
        EXPECT_EQ(treated.outcome.report.largest, 9 * 65535);
        EXPECT_EQ(treated.outcome.report.smallest, 8 * 65535 + 65000);
        auto sums = AllocSumRaster(6, 5);
        auto model = AllocGreyRaster(6, 5);
        ASSERT_TRUE(sums && model);
        test::ReferenceSums(*image, 8, *sums);
        const StretchReport modelReport =
            test::ReferenceStretch(*sums, {mode, 1, 0, 0}, *model, test::kDeepSums);
        EXPECT_EQ(FirstDifference(*treated.image, *model), "");
        ExpectSameReports(treated.outcome.report, modelReport, "brightest");
    }
}

TEST(DeepTreatment, AnEmptyImageReportsWhatAnEmpty8BitImageReports) {
    auto deep = DeepRaster::allocate(0, 4);
    auto bytes = AllocGreyRaster(0, 4);
    ASSERT_TRUE(deep && bytes);
    for (const StretchParameters& parameters : AllParameters()) {
        const TreatedImage wide = TreatImage(*deep, {Vicinity::Four, parameters});
        const TreatedImage narrow = TreatImage(*bytes, {Vicinity::Four, parameters});
        ASSERT_TRUE(wide.outcome && narrow.outcome);
        ExpectSameReports(wide.outcome.report, narrow.outcome.report, Describe(parameters));
    }
}

TEST(DeepTreatment, AResultOfAnotherSizeIsRefused) {
    auto deep = DeepRaster::allocate(4, 4);
    auto result = AllocGreyRaster(4, 3);
    ASSERT_TRUE(deep && result);
    EXPECT_EQ(TreatInto(*deep, {}, *result).failure, TreatmentFailure::Unusable);
}

// The streamed run of a 16-bit image keeps within its bound whatever the number of its lines and
// the processors: its workers are fewer where their counters would pass it. (Lines wider than a
// few hundred thousand pixels are the caller's to cut into tiles of columns.)
TEST(DeepTreatment, TheStreamedWorkingSetStaysBoundedAtAnySize) {
    constexpr std::uint64_t kBound = std::uint64_t{96} << 20;
    const TreatmentSettings saturated{Vicinity::Eight, {SaturationMode::Symmetric, 1, 0, 0}};
    const TreatmentSettings linear{Vicinity::Eight, {}};
    for (const std::int32_t side : {1000, 20000, 100000, 400000}) {
        for (const unsigned threads : {1U, 16U, 64U, 256U}) {
            for (const TreatmentSettings& settings : {saturated, linear}) {
                for (const StreamedWork work : {StreamedWork::Treat, StreamedWork::Report}) {
                    const std::uint64_t bytes =
                        DeepStreamedWorkingSet(work, side, side, settings, {threads, 0});
                    EXPECT_LE(bytes, kBound) << side << " columns, " << threads << " threads";
                    EXPECT_GT(bytes, 0U);
                }
            }
        }
    }
}

struct DeepTileCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    std::int32_t tileColumns;
};

void PrintTo(const DeepTileCase& c, std::ostream* out) { *out << c.name; }

class DeepTiles : public ::testing::TestWithParam<DeepTileCase> {};

// Tiles of columns of a 16-bit image give the pixels and the report of the image in memory.
TEST_P(DeepTiles, GiveWhatTheInMemoryTreatmentGives) {
    const DeepTileCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 13 + c.lines + c.tileColumns));
    for (const Content content : test::kContents) {
        const DeepRaster image = RandomDeepImage(c.columns, c.lines, content, random);
        for (const Vicinity vicinity : {Vicinity::Four, Vicinity::Eight}) {
            for (const StretchParameters& parameters : AllParameters()) {
                const TreatmentSettings settings{vicinity, parameters};
                const TreatedImage expected = TreatImage(image, settings, {1, 0});
                ASSERT_TRUE(expected.outcome);
                for (const TreatmentThreads& sharing :
                     {TreatmentThreads{1, 0, c.tileColumns}, TreatmentThreads{3, 1, c.tileColumns},
                      TreatmentThreads{MachineThreads(), 2, c.tileColumns}}) {
                    const std::string where = std::string(NameOf(content)) + ", " +
                                              Describe(parameters) + ", " + Named(sharing) +
                                              ", tiles of " + std::to_string(c.tileColumns);
                    DeepTileSource source(image);
                    test::TileRasterSink sink(c.columns, c.lines);
                    const StreamedOutcome streamed = TreatStreamed(source, sink, settings, sharing);
                    ASSERT_TRUE(streamed) << where << ": " << streamed.reason;
                    EXPECT_FALSE(source.misused()) << where;
                    EXPECT_TRUE(sink.eachPixelOnce()) << where;
                    ASSERT_EQ(FirstDifference(sink.result(), *expected.image), "") << where;
                    ExpectSameReports(streamed.outcome.report, expected.outcome.report, where);
                    DeepTileSource counted(image);
                    const StreamedOutcome report = ReportStreamed(counted, settings, sharing);
                    ASSERT_TRUE(report) << where << ": " << report.reason;
                    ExpectSameReports(report.outcome.report, expected.outcome.report, where);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepTiles,
                         ::testing::Values(DeepTileCase{"ThreeLinesInTilesOfSeven", 300, 3, 7},
                                           DeepTileCase{"TilesOfOneColumn", 9, 5, 1},
                                           DeepTileCase{"TilesThatDoNotDivideTheWidth", 29, 8, 4},
                                           DeepTileCase{"OneLineInTilesOfTwo", 17, 1, 2}),
                         [](const ::testing::TestParamInfo<DeepTileCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// Very wide 16-bit images stay within the bound too where their files read tiles.
TEST(DeepTiles, KeepTheMemoryBoundForWideShapes) {
    constexpr std::uint64_t kBound = std::uint64_t{64} << 20;
    const TreatmentSettings saturated{Vicinity::Eight, {SaturationMode::Symmetric, 1, 0, 0}};
    const std::int32_t shapes[][2] = {{250000000, 4}, {10000000, 100}, {500000, 2000}};
    for (const auto& shape : shapes) {
        for (const unsigned threads : {1U, 15U, 64U}) {
            for (const StreamedWork work : {StreamedWork::Treat, StreamedWork::Report}) {
                EXPECT_LE(
                    DeepStreamedWorkingSet(work, shape[0], shape[1], saturated, {threads, 0}, true),
                    kBound)
                    << shape[0] << " x " << shape[1] << ", " << threads << " threads";
            }
        }
    }
}

}  // namespace
}  // namespace vesk
