// vesk-batch treat: the results and reports of small images worked out by hand, in every mode,
// from raw and bitmap inputs to raw and bitmap outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

// Runs the batch program's treat command on files in a temporary folder and compares its exit
// status, printed report and output files with expected values. A table of cases feeds one
// fixture, which sends each case down three routes that differ only in how the image and its size
// go in and out, so report and pixels must agree on all three. The later tests generate larger
// images and check relations instead of listed greys: equal output for different thread counts,
// reported counts against counted pixels, thresholds against the percentage text. Each test writes
// its input first and reads an output only after the status proved to be 0.
struct TreatCase {
    const char* name;
    std::int32_t lines;
    std::int32_t columns;
    // Greys stored line by line, exactly lines x columns of them: the 2 x 3 flat image lists six.
    // The descriptor, the --size value and the report are all built from those two fields, so a
    // wrong count here would contradict them.
    Pixels pixels;
    // Words placed between the command and --report. An empty list runs the case with the
    // program's defaults.
    std::vector<std::string> options;
    Pixels expected;
    // The report up to the size fields, without a trailing space, since ReportLine adds the rest.
    // Thresholds are taken from all pixels, not just the interior ones, and are truncated towards
    // zero: 100 % of 9 pixels gives 9, -50 % gives -4.5 and so -4.
    std::string report;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay in the
// same namespace as TreatCase. It makes a failure show the case by name.
void PrintTo(const TreatCase& c, std::ostream* out) { *out << c.name; }

// 255 in the top-left corner of a black 3 x 3 image.
Pixels BrightCorner() { return {255, 0, 0, 0, 0, 0, 0, 0, 0}; }

// A sum is the pixel plus its neighbours, a missing neighbour counting as the centre: the bright
// corner has 3 x 255 = 765. In the saturation modes the expected greys agree with this rule: a sum
// above the high cut H gives 255, otherwise one below the low cut L gives 0, and the rest give 1 +
// 253 x (sum - L) / (H - L + 1), truncated. With L = -1 and H = 1, sum 0 gives 1 + 253 / 3, so 85.
// H goes first when the cuts cross: with L = 1530 and H = 0, sum 255 is white.
const std::vector<TreatCase>& TreatCases() {
    static const std::vector<TreatCase> cases{
        // Sums 765 | 255 255 | 0 elsewhere; 255 / 765 = 1/3 maps to 84, not 85.
        {"BrightCornerFourNeighbours",
         3,
         3,
         BrightCorner(),
         {"--vicinity", "4"},
         {255, 84, 0, 84, 0, 0, 0, 0, 0},
         "smallest=0 largest=765"},
        {"BrightCornerDefaultVicinityIsFour",
         3,
         3,
         BrightCorner(),
         {},
         {255, 84, 0, 84, 0, 0, 0, 0, 0},
         "smallest=0 largest=765"},
        // Sums 1530 | 255 at (0,1), (1,0), (1,1); 1/6 x 255 = 42.5 gives 42.
        {"BrightCornerEightNeighbours",
         3,
         3,
         BrightCorner(),
         {"--vicinity", "8"},
         {255, 42, 0, 42, 42, 0, 0, 0, 0},
         "smallest=0 largest=1530"},
        // One interior pixel, sum 0: cuts -1 and 1, the band 3 wide; the bright sums lie above it.
        {"BrightCornerSymmetricNone",
         3,
         3,
         BrightCorner(),
         {"--saturation", "symmetric", "--percent", "0"},
         {255, 255, 85, 255, 85, 85, 85, 85, 85},
         "smallest=0 largest=765 low_threshold=0 high_threshold=0 low_cut=-1 high_cut=1 black=0 white=3"},
        // 100 % leaves both walks without a cut: L = largest, H = smallest, a near-binary image.
        {"BrightCornerSymmetricAll",
         3,
         3,
         BrightCorner(),
         {"--vicinity", "8", "--saturation", "symmetric", "--percent", "100"},
         {255, 255, 0, 255, 255, 0, 0, 0, 0},
         "smallest=0 largest=1530 low_threshold=9 high_threshold=9 low_cut=1530 high_cut=0 black=5 white=4"},
        // The high walk finds no cut (H = smallest); the low one stops at the interior sum 0.
        {"BrightCornerAsymmetric",
         3,
         3,
         BrightCorner(),
         {"--saturation", "asymmetric", "--left", "0", "--right", "100"},
         {255, 255, 127, 255, 127, 127, 127, 127, 127},
         "smallest=0 largest=765 low_threshold=0 high_threshold=9 low_cut=-1 high_cut=0 black=0 white=3"},
        // With 8 neighbours the interior sum is 255: the low cut 254 lies above the high cut 0.
        {"BrightCornerAsymmetricCrossed",
         3,
         3,
         BrightCorner(),
         {"--vicinity", "8", "--saturation", "asymmetric", "--left", "0", "--right", "100"},
         {255, 255, 0, 255, 255, 0, 0, 0, 0},
         "smallest=0 largest=1530 low_threshold=0 high_threshold=9 low_cut=254 high_cut=0 black=5 white=4"},
        // A negative threshold stops both walks at their first step.
        {"NegativePercentage",
         3,
         3,
         BrightCorner(),
         {"--saturation", "symmetric", "--percent", "-50"},
         {253, 85, 1, 85, 1, 1, 1, 1, 1},
         "smallest=0 largest=765 low_threshold=-4 high_threshold=-4 low_cut=-1 high_cut=766 black=0 white=0"},
        // The options may come in any order: the percentage before its saturation mode.
        {"PercentBeforeItsSaturation",
         3,
         3,
         BrightCorner(),
         {"--percent", "100", "--vicinity", "8", "--saturation", "symmetric"},
         {255, 255, 0, 255, 255, 0, 0, 0, 0},
         "smallest=0 largest=1530 low_threshold=9 high_threshold=9 low_cut=1530 high_cut=0 black=5 white=4"},
        {"LeftAndRightBeforeTheirSaturation",
         3,
         3,
         BrightCorner(),
         {"--right", "100", "--left", "0", "--saturation", "asymmetric"},
         {255, 255, 127, 255, 127, 127, 127, 127, 127},
         "smallest=0 largest=765 low_threshold=0 high_threshold=9 low_cut=-1 high_cut=0 black=0 white=3"},
        // 2 x 2 has no interior pixel: the cuts fall back to the extremes.
        {"TwoByTwoWithoutInterior",
         2,
         2,
         {255, 0, 0, 0},
         {"--saturation", "symmetric", "--percent", "10"},
         {253, 85, 85, 1},
         "smallest=0 largest=765 low_threshold=0 high_threshold=0 low_cut=0 high_cut=765 black=0 white=0"},
        // One line: the missing up and down neighbours count as the centre (sums 100, 500, 900).
        {"SingleLine", 1, 3, {0, 100, 200}, {}, {0, 127, 255}, "smallest=100 largest=900"},
        // One column, 8 neighbours (sums 100, 900, 1700).
        {"SingleColumnEightNeighbours",
         3,
         1,
         {0, 100, 200},
         {"--vicinity", "8"},
         {0, 127, 255},
         "smallest=100 largest=1700"},
        {"FlatImageBecomesBlack",
         2,
         3,
         {9, 9, 9, 9, 9, 9},
         {"--vicinity", "8"},
         {0, 0, 0, 0, 0, 0},
         "smallest=81 largest=81"},
        // Options may carry their value after "=".
        {"OptionsWithEquals",
         3,
         3,
         BrightCorner(),
         {"--vicinity=8", "--saturation=symmetric", "--percent=100"},
         {255, 255, 0, 255, 255, 0, 0, 0, 0},
         "smallest=0 largest=1530 low_threshold=9 high_threshold=9 low_cut=1530 high_cut=0 black=5 white=4"},
    };
    // The table is a static of the function, so the reference stays valid after the call.
    return cases;
}

// The report of a case: its fields, then the image's size, which every report ends with.
std::string ReportLine(const TreatCase& c) {
    // A 1 x 3 case ends in " lines=1 columns=3 pixels=3" and a newline. The tests compare the
    // whole output with this string, so an extra space or field fails them.
    return c.report + " lines=" + std::to_string(c.lines) +
           " columns=" + std::to_string(c.columns) +
           " pixels=" + std::to_string(c.lines * c.columns) + "\n";
}

class Treat : public ::testing::TestWithParam<TreatCase> {
protected:
    // Puts the command first, then the case's options, --report and the two paths.
    // RawImageOfGivenSizeToBitmap relies on "treat" being element 0 when it inserts its own option
    // behind it.
    std::vector<std::string> Arguments(const std::string& input, const std::string& output) const {
        std::vector<std::string> arguments{"treat"};
        const TreatCase& c = GetParam();
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("--report");
        arguments.push_back(input);
        arguments.push_back(output);
        return arguments;
    }
    // GoogleTest builds a new fixture object for every test, so each one gets its own TempFolder.
    // The checks of names() depend on the folder holding nothing but what the test itself put
    // there.
    TempFolder folder_;
};

TEST_P(Treat, RawImageWithDescriptorToRaw) {
    const TreatCase& c = GetParam();
    // The descriptor gives the lines before the columns: the single-line case writes "1 3".
    WriteRaw(folder_ / "in.raw", c.pixels,
             std::to_string(c.lines) + " " + std::to_string(c.columns));
    const ChildResult run = RunBatch(Arguments(folder_ / "in.raw", folder_ / "out.raw"));
    // A failed run may leave no output to read, so the test stops here and shows what the program
    // wrote to its error stream.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ReportLine(c));
    EXPECT_EQ(run.err, "");
    // Building the string from the expected greys turns each one into a char with the same bits,
    // so the comparison is byte for byte and also fails if the file is longer or shorter than the
    // image.
    EXPECT_EQ(ReadWhole(folder_ / "out.raw"), std::string(c.expected.begin(), c.expected.end()));
    EXPECT_EQ(ReadWhole(folder_ / "out.txt"), SavedDescriptor(c.lines, c.columns));
}

TEST_P(Treat, BitmapToBitmap) {
    const TreatCase& c = GetParam();
    WriteBitmap(folder_ / "in.bmp", c.lines, c.columns, c.pixels);
    const ChildResult run = RunBatch(Arguments(folder_ / "in.bmp", folder_ / "out.bmp"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ReportLine(c));
    const ReadBack result = ReadBitmap(folder_ / "out.bmp");
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(result.columns, c.columns);
    EXPECT_EQ(result.pixels, c.expected);
    // The exact list also proves that a bitmap output gets no descriptor beside it, unlike the raw
    // output above.
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

TEST_P(Treat, RawImageOfGivenSizeToBitmap) {
    const TreatCase& c = GetParam();
    WriteRaw(folder_ / "in.raw", c.pixels, "");
    std::vector<std::string> arguments = Arguments(folder_ / "in.raw", folder_ / "out.bmp");
    // Inserting at begin() + 1 puts the option right behind "treat" and ahead of the case's own
    // options. The value is lines x columns, so the single-line case passes "1x3".
    arguments.insert(arguments.begin() + 1,
                     {"--size", std::to_string(c.lines) + "x" + std::to_string(c.columns)});
    const ChildResult run = RunBatch(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ReportLine(c));
    EXPECT_EQ(ReadBitmap(folder_ / "out.bmp").pixels, c.expected);
    // The size came from the command line: no descriptor was read, none was written.
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"in.raw", "out.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Treat, ::testing::ValuesIn(TreatCases()),
                         [](const ::testing::TestParamInfo<TreatCase>& caseInfo) {
                             // GoogleTest appends this text to the test's name, so every case name
                             // must be unique and made of letters and digits only.
                             return std::string(caseInfo.param.name);
                         });

// Leaves out --report and expects silence on both streams, while the image is still written. It
// also leaves out --percent, and the expected greys equal those of the BrightCornerSymmetricNone
// case, so an absent percentage acts as 0.
TEST(TreatReport, PrintedOnlyWhenAsked) {
    TempFolder folder;
    // Carriage returns and line feeds separate the numbers here, where the table's cases use a
    // space.
    WriteRaw(folder / "in.raw", BrightCorner(), "3\r\n3\r\n");
    const ChildResult run =
        RunBatch({"treat", "--saturation", "symmetric", folder / "in.raw", folder / "out.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBitmap(folder / "out.bmp").pixels,
              (Pixels{255, 255, 85, 255, 85, 85, 85, 85, 85}));
}

// The number of threads shares out the work and changes nothing else: the same bytes and the same
// report for one thread, a few, more threads than the image has lines, and the default.
TEST(TreatThreads, EveryThreadCountWritesTheSameFileAndReport) {
    TempFolder folder;
    // 61 columns by 47 lines, so k / 61 below is the line index and the descriptor reads 47, then
    // 61.
    Pixels pixels(61 * 47);
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        // A fixed formula instead of random numbers gives the same image on each run. For k = 61
        // it adds 2257 + 11 + 9 = 2277, whose low eight bits are 229.
        pixels[k] = static_cast<std::uint8_t>((k * 37 + (k / 61) * 11 + (k * k) % 29) & 0xFF);
    }
    WriteRaw(folder / "in.raw", pixels, "47\n61\n");
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--saturation", "none"},
          std::vector<std::string>{"--vicinity", "8", "--saturation", "symmetric", "--percent",
                                   "6"},
          std::vector<std::string>{"--saturation", "asymmetric", "--left", "3", "--right", "20"}}) {
        // Declared inside the loop over the modes, so each mode gets a fresh reference: different
        // modes are not expected to agree with one another.
        std::string firstReport;
        std::string firstFile;
        for (const std::string threads : {"", "1", "3", "200"}) {
            std::vector<std::string> arguments{"treat", "--report"};
            arguments.insert(arguments.end(), mode.begin(), mode.end());
            if (!threads.empty()) arguments.insert(arguments.end(), {"--threads", threads});
            // Each thread count has a file name of its own within a mode, such as out3.bmp. The
            // next mode writes over the same names, which is harmless because the bytes have been
            // read into memory by then.
            const std::filesystem::path out = folder / ("out" + threads + ".bmp");
            arguments.insert(arguments.end(), {folder / "in.raw", out});
            const ChildResult run = RunBatch(arguments);
            ASSERT_EQ(run.status, 0) << run.err;
            // An empty firstReport marks the first run below. If a run could print nothing, the
            // reference would stay empty and the next run would replace it instead of being
            // compared with it.
            ASSERT_FALSE(run.out.empty());
            const std::string file = ReadWhole(out);
            if (firstReport.empty()) {
                firstReport = run.out;
                firstFile = file;
                continue;
            }
            EXPECT_EQ(run.out, firstReport) << "--threads " << threads;
            // Comparing inside EXPECT_TRUE keeps the bytes of two whole bitmaps out of the failure
            // message.
            EXPECT_TRUE(file == firstFile) << "--threads " << threads;
        }
    }
}

// On a larger image with every kind of sum, the report's black and white counts are the pixels
// the output holds at 0 and 255, and 254 never occurs in the saturation modes.
struct SaturationCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const SaturationCase& c, std::ostream* out) { *out << c.name; }

class SaturationCounts : public ::testing::TestWithParam<SaturationCase> {};

// Finds " name=" and reads the digits behind it: in " black=5 white=4" the number starts 5 + 2
// characters after the match, and reading stops at the next space. The leading space keeps a name
// from matching the tail of a longer one, but it also means the report's first field cannot be
// found. Use it for counts only, because std::stoull would wrap a negative value such as a low cut
// of -1. A missing field fails the test and yields 0.
std::uint64_t ReportField(const std::string& report, const std::string& name) {
    const std::size_t at = report.find(" " + name + "=");
    if (at == std::string::npos) {
        ADD_FAILURE() << name << " missing from: " << report;
        return 0;
    }
    return std::stoull(report.substr(at + name.size() + 2));
}

TEST_P(SaturationCounts, ReportMatchesTheOutput) {
    TempFolder folder;
    constexpr std::int32_t kLines = 40;
    constexpr std::int32_t kColumns = 50;
    Pixels pixels(kLines * kColumns);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>((i * 37U + (i / kColumns) * 11U) % 251U);
    }
    WriteRaw(folder / "in.raw", pixels, "40\n50\n");
    std::vector<std::string> arguments{"treat", "--report"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.push_back(folder / "in.raw");
    arguments.push_back(folder / "out.raw");
    const ChildResult run = RunBatch(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string result = ReadWhole(folder / "out.raw");
    // The counts below are comparable with the report only if the output holds every pixel.
    ASSERT_EQ(result.size(), pixels.size());
    // The value is cast to char because the string holds chars: where char is signed, a stored 255
    // reads as -1 and would never equal the integer 255.
    const auto count = [&](unsigned char value) {
        return static_cast<std::uint64_t>(
            std::count(result.begin(), result.end(), static_cast<char>(value)));
    };
    EXPECT_EQ(ReportField(run.out, "black"), count(0)) << run.out;
    EXPECT_EQ(ReportField(run.out, "white"), count(255)) << run.out;
    // Greys between the cuts stay below 1 + 253 = 254, which leaves 0 and 255 to the saturated
    // pixels. That is why the two counts above can be exact.
    EXPECT_EQ(count(254), 0U);
    // Without these two checks an image with no saturated pixel would pass the comparisons as 0
    // equal to 0.
    EXPECT_GT(count(0), 0U) << run.out;
    EXPECT_GT(count(255), 0U) << run.out;
}

// With 2000 pixels the percentages ask for 100 and 250 pixels at both ends, then 600 dark and 20
// bright, then 10 dark and 800 bright.
INSTANTIATE_TEST_SUITE_P(
    Modes, SaturationCounts,
    ::testing::Values(
        SaturationCase{"SymmetricFourNeighbours", {"--saturation", "symmetric", "--percent", "5"}},
        SaturationCase{"SymmetricEightNeighbours",
                       {"--vicinity", "8", "--saturation", "symmetric", "--percent", "12.5"}},
        SaturationCase{"AsymmetricDarkEnd",
                       {"--saturation", "asymmetric", "--left", "30", "--right", "1"}},
        SaturationCase{
            "AsymmetricBrightEnd",
            {"--vicinity", "8", "--saturation", "asymmetric", "--left", "0.5", "--right", "40"}}),
    [](const ::testing::TestParamInfo<SaturationCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// The thresholds follow N x 0.01 x p; on 100 x 100 pixels the percentage forms a user may write
// give these thresholds.
struct PercentageCase {
    const char* name;
    const char* text;
    // For 10000 pixels one percent is 100, so "2.5" gives 250. The type is signed because negative
    // percentages are accepted.
    std::int64_t threshold;
};

void PrintTo(const PercentageCase& c, std::ostream* out) { *out << c.name; }

class AcceptedPercentages : public ::testing::TestWithParam<PercentageCase> {};

TEST_P(AcceptedPercentages, GiveTheThreshold) {
    TempFolder folder;
    // The greys do not matter here, since the thresholds depend only on the number of pixels and
    // the percentage.
    WriteRaw(folder / "in.raw", Ramp(100 * 100, 7), "");
    const ChildResult run =
        RunBatch({"treat", "--size", "100x100", "--saturation", "symmetric", "--percent",
                  GetParam().text, "--report", folder / "in.raw", folder / "out.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The symmetric mode uses one percentage for both ends, hence the same number twice. The
    // closing space ends the second number, so an expected 50 cannot match a reported 500.
    const std::string expected = "low_threshold=" + std::to_string(GetParam().threshold) +
                                 " high_threshold=" + std::to_string(GetParam().threshold) + " ";
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

// Values outside 0 to 100 are not clipped: "150" gives 15000, more than the image has pixels, and
// "-5" gives -500. The latter also shows that a word starting with a minus sign is taken as the
// option's value.
INSTANTIATE_TEST_SUITE_P(Forms, AcceptedPercentages,
                         ::testing::Values(PercentageCase{"Whole", "5", 500},
                                           PercentageCase{"Decimal", "2.5", 250},
                                           PercentageCase{"LeadingPoint", ".5", 50},
                                           PercentageCase{"TrailingPoint", "5.", 500},
                                           PercentageCase{"PlusSign", "+3", 300},
                                           PercentageCase{"Negative", "-5", -500},
                                           PercentageCase{"AboveHundred", "150", 15000},
                                           PercentageCase{"Exponent", "1e1", 1000},
                                           PercentageCase{"NegativeExponent", "1E-1", 10},
                                           PercentageCase{"Zero", "0", 0}),
                         [](const ::testing::TestParamInfo<PercentageCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

}  // namespace
}  // namespace vesk::batchtest
