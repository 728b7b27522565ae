/*
 * Checks how grey tones are counted, drawn as histogram bars and written to a file. Counts from a
 * raster held whole are compared with known totals or with CountByHand, a slow count that goes
 * through the raster's bounds checks. Bars and file texts are mostly tested on tables filled in
 * directly, so huge counts need no huge image. The last part feeds lines through a LineSource
 * backed by a raster and expects the same table as the whole image gives, or an empty one when a
 * read fails. The counting calls take lines before columns, while rasters are made with columns
 * first.
 */
#include "core/statistics/ToneCounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <system_error>

#include "support/Sanitizers.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

namespace vesk {
namespace {

// Names each case in the test output by its own name field, whatever the type of the case.
// GoogleTest wants these names unique within a suite and without spaces.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

GreyRaster MakeRaster(std::int32_t columns, std::int32_t lines) {
    std::optional<GreyRaster> raster = AllocGreyRaster(columns, lines);
    // Throwing ends the test at once, before a missing raster could be dereferenced, and works in
    // a helper that returns a value, where ASSERT macros can't be used.
    if (!raster) throw std::runtime_error("test raster not allocated");
    return std::move(*raster);
}

GreyRaster Filled(std::int32_t columns, std::int32_t lines, std::uint8_t value) {
    GreyRaster raster = MakeRaster(columns, lines);
    for (std::uint8_t& cell : raster.cells()) cell = value;
    return raster;
}

// Pixels that differ from their neighbours, so that counting the wrong ones shows.
GreyRaster Noise(std::int32_t columns, std::int32_t lines, unsigned seed) {
    GreyRaster raster = MakeRaster(columns, lines);
    std::mt19937 random(seed);
    for (std::uint8_t& cell : raster.cells()) cell = static_cast<std::uint8_t>(random() & 0xFF);
    return raster;
}

// The plain count, pixel by pixel through the raster's own bounds checks.
ToneCountTable CountByHand(const GreyRaster& raster, std::int32_t lines, std::int32_t columns) {
    // The braces start all counts at zero; without them they would be indeterminate.
    ToneCountTable counts{};
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t column = 0; column < columns; ++column) {
            // Positions beyond the raster are skipped, so a recorded size that is too large does
            // no harm. A zero or negative one never enters the loops.
            if (raster.contains(column, line)) ++counts[raster.at(column, line)];
        }
    }
    return counts;
}

// ---------------------------------------------------------------------------------------------
// Counting.

TEST(CountTones, TenByTenOfSevensIsOneToneOfAHundred) {
    const GreyRaster raster = Filled(10, 10, 7);
    const ToneCountTable counts = CountTones(&raster, 10, 10);
    // The tones not in the image are checked too, so a pixel counted under a wrong tone as well
    // would show.
    for (std::size_t tone = 0; tone < counts.size(); ++tone) {
        EXPECT_EQ(counts[tone], tone == 7 ? 100 : 0) << tone;
    }
    EXPECT_EQ(DistinctTones(counts), 1);
    EXPECT_EQ(LargestCount(counts), 100);
}

// The 256 cells hold 0 to 255 in order, so each tone occurs exactly once, the two ends included.
TEST(CountTones, EveryToneOnceGivesTwoHundredFiftySix) {
    GreyRaster raster = MakeRaster(16, 16);
    for (std::size_t i = 0; i < raster.cellCount(); ++i)
        raster.cells()[i] = static_cast<std::uint8_t>(i);
    const ToneCountTable counts = CountTones(&raster, 16, 16);
    EXPECT_EQ(DistinctTones(counts), 256);
    for (const std::int64_t count : counts) EXPECT_EQ(count, 1);
}

TEST(CountTones, NoRasterCountsNothing) {
    // A size is recorded here but there is no raster, and the null pointer must give a table of
    // zeros whatever the size says.
    const ToneCountTable counts = CountTones(nullptr, 512, 512);
    EXPECT_EQ(DistinctTones(counts), 0);
    EXPECT_EQ(LargestCount(counts), 0);
}

// The recorded size against the raster's own: never a pixel outside the raster, never one
// outside the recorded size.
struct SizeCase {
    std::string name;
    // GoogleTest finds this friend through the type of its argument and prints the case by name
    // instead of dumping its bytes.
    friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
    // The raster's own size is given columns first and the recorded size lines first, so a
    // matching pair reads 37, 23, 23, 37.
    std::int32_t rasterColumns;
    std::int32_t rasterLines;
    std::int32_t lines;  // recorded
    std::int32_t columns;
};

class CountTonesSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(CountTonesSizes, CountsThePixelsInBothSizes) {
    const SizeCase& c = GetParam();
    // Noise keeps neighbouring pixels different: on a flat raster, counting the right number of
    // the wrong pixels would pass.
    const GreyRaster raster = Noise(c.rasterColumns, c.rasterLines, 17);
    const ToneCountTable counts = CountTones(&raster, c.lines, c.columns);
    EXPECT_EQ(counts, CountByHand(raster, c.lines, c.columns));
}

// The sides must be clipped one by one. For a 40 x 10 raster recorded as 30 lines of 7 columns,
// the 210 pixels asked for are fewer than the 400 there are, yet only 10 lines exist and 70 pixels
// count. With 13 of 40 columns recorded, each line must still start 40 cells after the one before.
INSTANTIATE_TEST_SUITE_P(Statistics, CountTonesSizes,
                         testing::Values(SizeCase{"SameSize", 37, 23, 23, 37},
                                         SizeCase{"OneColumn", 1, 50, 50, 1},
                                         SizeCase{"OneLine", 61, 1, 1, 61},
                                         SizeCase{"WidthNotAMultipleOfFour", 5, 3, 3, 5},
                                         SizeCase{"RecordedLarger", 8, 6, 100, 100},
                                         SizeCase{"RecordedFewerColumns", 40, 10, 10, 13},
                                         SizeCase{"RecordedFewerLines", 40, 10, 4, 40},
                                         SizeCase{"RecordedNarrowerAndTaller", 40, 10, 30, 7},
                                         SizeCase{"RecordedZero", 10, 10, 0, 0},
                                         SizeCase{"RecordedNegative", 10, 10, -5, -3},
                                         SizeCase{"EmptyRaster", 0, 0, 10, 10}),
                         CaseName<SizeCase>);

TEST(CountTones, LargeFlatImageCountsEveryPixel) {
    // Runs of one value are what the counting is tuned for: every pixel must still count once.
    GreyRaster raster = Filled(1001, 999, 200);
    // The very last cell differs from the rest, so a count that stops short or runs the end
    // together with the flat part would miss it. That leaves 999998 of the 999999 pixels at 200.
    raster.at(1000, 998) = 3;
    const ToneCountTable counts = CountTones(&raster, 999, 1001);
    EXPECT_EQ(counts[200], 1001 * 999 - 1);
    EXPECT_EQ(counts[3], 1);
    EXPECT_EQ(DistinctTones(counts), 2);
}

// A tone of more than 2^32 pixels is counted whole. The raster is 65536 x 65540 zeros straight
// from calloc: the system backs them with one shared page of zeros until they are written, so
// the 4.3 GB cost address space, not memory.
TEST(CountTones, ATonePastThe32BitRangeIsCountedWhole) {
    if (test::kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer would shadow 4.3 GB";
    constexpr std::int32_t kColumns = 65536;
    constexpr std::int32_t kLines = 65540;
    // Made directly and not through MakeRaster: here a failed allocation is a reason to skip, not
    // an error. Going through Filled would write to every page and so use the memory for real.
    std::optional<GreyRaster> raster = AllocGreyRaster(kColumns, kLines);
    if (!raster) GTEST_SKIP() << "no room for 4.3 GB of address space here";
    // The last line begins at cell 65539 * 65536, which is beyond 2^32, so the three nines are
    // found only if positions are also kept in more than 32 bits.
    std::fill_n(raster->row(kLines - 1).begin(), 3, std::uint8_t{9});
    const ToneCountTable counts = CountTones(&*raster, kLines, kColumns);
    // One factor is widened first, since the product doesn't fit in 32 bits. It is 4295229440 less
    // the three nines, or 4295229437; a 32-bit count would have wrapped to 262141.
    EXPECT_EQ(counts[0], std::int64_t{kColumns} * kLines - 3);
    EXPECT_EQ(counts[9], 3);
    EXPECT_EQ(LargestCount(counts), std::int64_t{kColumns} * kLines - 3);
    // Ten digits and the line end make the 12 characters of the first line.
    EXPECT_EQ(HistogramFileText(counts).substr(0, 12), "4295229437\r\n");
}

// The greatest count appears twice and isn't in the first place, so the whole table has to be
// searched. A table of zeros gives 0, the value that a histogram with nothing counted passes on as
// its maximum.
TEST(LargestCount, IsTheGreatestCount) {
    ToneCountTable counts{};
    counts[3] = 5;
    counts[200] = 9;
    counts[255] = 9;
    counts[0] = 8;
    EXPECT_EQ(LargestCount(counts), 9);
    counts.fill(0);
    EXPECT_EQ(LargestCount(counts), 0);
}

// ---------------------------------------------------------------------------------------------
// Bars.

struct BarCase {
    std::string name;
    friend void PrintTo(const BarCase& c, std::ostream* out) { *out << c.name; }
    std::int64_t count;
    std::int64_t maximum;
    // The row where the bar ends, counted downwards: 0 is the top and 244 the baseline.
    std::int32_t top;
};

class HistogramBarTopTest : public testing::TestWithParam<BarCase> {};

TEST_P(HistogramBarTopTest, EndsAtItsRow) {
    EXPECT_EQ(HistogramBarTop(GetParam().count, GetParam().maximum, 244), GetParam().top);
}

// The row is 244 - 244 * count / maximum, and the fraction is cut from the row, not from the bar's
// length. For 1 of 3 that is 162.67, so 162. For 4 of 1000 it is 243.02, so 243, which means that
// a tone with even one pixel ends above the baseline. A maximum of 0 must not be divided by and
// gives the baseline.
INSTANTIATE_TEST_SUITE_P(
    Statistics, HistogramBarTopTest,
    testing::Values(BarCase{"MostFrequentReachesTheTop", 100, 100, 0},
                    BarCase{"HalfTheMaximum", 50, 100, 122}, BarCase{"AQuarter", 61, 244, 183},
                    BarCase{"ThirdTruncates", 1, 3, 162},
                    BarCase{"BelowOneRowIsOnTheAxisRow", 4, 1000, 243},
                    BarCase{"JustAboveOneRow", 5, 1000, 242},
                    BarCase{"ZeroCountAtTheBaseline", 0, 100, 244},
                    BarCase{"NothingCountedDrawsNoBar", 0, 0, 244},
                    BarCase{"LargestCounts", 2147483647, 2147483647, 0},
                    // Counts past 2^32, as a large image of few tones has.
                    BarCase{"HalfPastTheThirtyTwoBitRange", 2500000000, 5000000000, 122},
                    BarCase{"SmallBesideAHugeMaximum", 1, 5000000000, 243}),
    CaseName<BarCase>);

// ---------------------------------------------------------------------------------------------
// The histogram file.

std::string ExpectedFile(const ToneCountTable& counts) {
    // Builds the file the plain way, as a decimal number and a CR LF for each tone in order, as a
    // reference for the writer.
    std::string text;
    for (const std::int64_t count : counts) text += std::to_string(count) + "\r\n";
    return text;
}

TEST(HistogramFileText, TenByTenOfSevens) {
    const GreyRaster raster = Filled(10, 10, 7);
    const std::string text = HistogramFileText(CountTones(&raster, 10, 10));
    std::string expected;
    for (int k = 0; k < 256; ++k) expected += k == 7 ? "100\r\n" : "0\r\n";
    EXPECT_EQ(text, expected);
}

TEST(HistogramFileText, WritesEveryCountWhole) {
    ToneCountTable counts{};
    // Gives the table numbers of four to six digits. The special values come after the loop, which
    // would otherwise overwrite them.
    for (std::size_t k = 0; k < counts.size(); ++k) counts[k] = static_cast<std::int32_t>(k * 1009);
    counts[255] = 2147483647;
    counts[128] = 1000000;
    counts[0] = 2500000000;           // a 50000 x 50000 image of one tone
    counts[1] = 4611686014132420609;  // the largest image there is, (2^31 - 1)^2
    EXPECT_EQ(HistogramFileText(counts), ExpectedFile(counts));
}

class TemporaryFolder : public testing::Test {
protected:
    test::TempFolder scratch_;
    // Members are set up in the order they are declared, so the scratch folder must stay above the
    // path that is taken from it. GoogleTest makes a new fixture for each test, so no test sees
    // another's files.
    const std::filesystem::path folder_ = scratch_.path();
};

using WriteHistogramFileTest = TemporaryFolder;

TEST_F(WriteHistogramFileTest, WritesTheCountsAndReplacesAnOldFile) {
    // The old file's 5000 characters are more than the new text can have: 256 lines of at most
    // three digits and a line end make 1280. Any remainder of the old content would therefore show
    // in the comparison.
    const std::filesystem::path path = folder_ / "h.xls";
    { std::ofstream(path, std::ios::binary) << std::string(5000, 'x'); }
    const GreyRaster raster = Noise(33, 21, 5);
    const ToneCountTable counts = CountTones(&raster, 21, 33);
    const WriteOutcome outcome = WriteHistogramFile(path, counts);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(test::ReadWhole(path), ExpectedFile(counts));
    // Nothing else is left in the folder (no temporary).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                            std::filesystem::directory_iterator()),
              1);
}

// The doubled ending must stay as it is, and no second file may appear under the shorter name.
TEST_F(WriteHistogramFileTest, WritesTheNameAsGiven) {
    const std::filesystem::path path = folder_ / "h.xls.xls";
    const WriteOutcome outcome = WriteHistogramFile(path, ToneCountTable{});
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "h.xls"));
}

TEST_F(WriteHistogramFileTest, FailureNamesTheFileAndWritesNothing) {
    // The parent folder doesn't exist. The write must fail with a reason that contains the full
    // path, and must not create the folder on the way.
    const std::filesystem::path path = folder_ / "missing folder" / "h.xls";
    const WriteOutcome outcome = WriteHistogramFile(path, ToneCountTable{});
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.reason.find(path.string()), std::string::npos) << outcome.reason;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing folder"));
}

TEST_F(WriteHistogramFileTest, FailureLeavesAFolderInTheWayAlone) {
    const std::filesystem::path path = folder_ / "h.xls";
    // A folder already has the name of the file to be written. The outcome must be a failure with
    // a reason, and the folder must still be there afterwards.
    std::filesystem::create_directory(path);
    const WriteOutcome outcome = WriteHistogramFile(path, ToneCountTable{});
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// The lines of a raster, read as a file's would be; a read may be made to fail.
class RasterLines final : public LineSource {
public:
    // Keeps a reference, so the raster must outlive the source. The line given as failAt makes the
    // read that covers it fail; -1 lies before any line and so lets all reads succeed.
    RasterLines(const GreyRaster& image, std::int32_t failAt) : image_(image), failAt_(failAt) {}
    std::int32_t columns() const override { return image_.columns(); }
    std::int32_t lines() const override { return image_.lines(); }
    // Reads the lines from first up to but not including end.
    bool readLines(std::int32_t first, std::int32_t end, std::span<std::uint8_t> into) override {
        if (first <= failAt_ && failAt_ < end) {
            problem_ = "cannot read the test image: it went away";
            return false;
        }
        // The buffer must be exactly as long as the lines asked for, because its size also decides
        // how many cells are copied below.
        EXPECT_EQ(into.size(), static_cast<std::size_t>(end - first) *
                                   static_cast<std::size_t>(image_.columns()));
        // One copy is enough for several lines, since a raster's lines follow each other without
        // gaps.
        std::copy_n(image_.row(first).data(), into.size(), into.data());
        return true;
    }
    bool unchanged() override { return true; }
    std::string problem() const override { return problem_; }

private:
    const GreyRaster& image_;
    std::int32_t failAt_;
    // Empty until a read fails; the counting hands this text on as its own problem.
    std::string problem_;
};

struct LinesCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
};

class ToneCountsOfLines : public ::testing::TestWithParam<LinesCase> {};

// Counted a band at a time, the counts of the image held whole, over bands of many lines, of one
// line, and of a line wider than a band.
TEST_P(ToneCountsOfLines, AreTheCountsOfTheImageHeldWhole) {
    const LinesCase& c = GetParam();
    // The seed comes from the size, so each shape has its own pixels and the same ones in every
    // run.
    const GreyRaster image = Noise(c.columns, c.lines, static_cast<unsigned>(c.columns + c.lines));
    RasterLines source(image, -1);
    const CountedTones counted = CountToneLines(source);
    ASSERT_TRUE(counted) << counted.problem;
    EXPECT_EQ(counted.counts, CountTones(&image, image.lines(), image.columns()));
}

// The long column has one cell to a line, so a band takes in many lines. At the other end, a line
// of 1300000 cells must still be read whole and counted once.
INSTANTIATE_TEST_SUITE_P(Shapes, ToneCountsOfLines,
                         ::testing::Values(LinesCase{"OnePixel", 1, 1},
                                           LinesCase{"SeveralBands", 1500, 2000},
                                           LinesCase{"OneLongColumn", 1, 3000},
                                           LinesCase{"LinesWiderThanABand", 1300000, 3}),
                         CaseName<LinesCase>);

TEST(ToneCountsOfLinesFailing, GiveTheSourcesReasonAndNoCounts) {
    const GreyRaster image = Noise(1500, 2000, 3);
    // The failing line is near the end of 2000, when earlier bands may already have been counted.
    // The result must still be a table of zeros and not a partial count, with the source's own
    // words as the problem.
    RasterLines source(image, 1900);
    const CountedTones counted = CountToneLines(source);
    EXPECT_FALSE(counted);
    EXPECT_EQ(counted.problem, "cannot read the test image: it went away");
    EXPECT_EQ(counted.counts, ToneCountTable{});
}

}  // namespace
}  // namespace vesk
