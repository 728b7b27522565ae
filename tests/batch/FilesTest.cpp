// vesk-batch convert, histogram and tones, and the help and version texts: which files each one
// reads and writes, and their exact contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

// 3 lines of 5 columns: an odd width, so that bitmap rows carry fill bytes.
constexpr std::int32_t kLines = 3;
// The size is also written out by hand in the descriptor texts "3\n5\n" and "3 5" and in the
// option "3x5" below, lines first, so a change to either constant must be made there too.
constexpr std::int32_t kColumns = 5;
// Gives the same 15 pixels at every call, so a test can write them to a file and later ask for
// them again as the expected result.
Pixels Image() { return Ramp(kLines * kColumns, 17, 3); }
// The same pixels in the type ReadWhole results are compared with. The length comes from the
// iterators, so a pixel of value 0 would not end the string.
std::string ImageBytes() {
    const Pixels pixels = Image();
    return std::string(pixels.begin(), pixels.end());
}

// Where the program must take the image's size from: the text file beside a raw image, the --size
// option, or the bitmap itself.
enum class Input { RawWithDescriptor, RawOfGivenSize, Bitmap };
// Selects the checks: a raw output comes with a descriptor to verify and to expect in the folder,
// a bitmap output is one file.
enum class Output { Raw, Bitmap };

// One conversion. The output name must differ from the files written for the input: the test adds
// it to the names already there, and a name listed twice would not match the folder. The case name
// ends up in the test's name, so it must be unique and made of letters, digits or underscores.
struct ConvertCase {
    const char* name;
    Input input;
    const char* inputName;
    const char* outputName;
    Output output;
    const char* descriptorName;  // of a raw output
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// messages; otherwise it would dump the bytes of the struct.
void PrintTo(const ConvertCase& c, std::ostream* out) { *out << c.name; }

class Convert : public ::testing::TestWithParam<ConvertCase> {};

// Writes the input in the form the case asks for, runs convert, then checks the output's content
// and the full list of files in the folder. Both output streams must stay empty: the 15 bytes fit
// 3 x 5 exactly, so there is no size mismatch to warn of.
TEST_P(Convert, WritesTheSamePixels) {
    const ConvertCase& c = GetParam();
    TempFolder folder;
    std::vector<std::string> arguments{"convert"};
    switch (c.input) {
    case Input::RawWithDescriptor:
        WriteRaw(folder / c.inputName, Image(), "3\n5\n");
        break;
    case Input::RawOfGivenSize:
        WriteRaw(folder / c.inputName, Image(), "");
        // The option goes in now because the two file names are added after the switch, which
        // keeps options ahead of files.
        arguments.insert(arguments.end(), {"--size", "3x5"});
        break;
    case Input::Bitmap:
        WriteBitmap(folder / c.inputName, kLines, kColumns, Image());
        break;
    }
    // Taken after the input and its descriptor are written and before the run, so that a later
    // difference is the work of the program.
    const std::vector<std::string> before = folder.names();
    arguments.push_back(folder / c.inputName);
    arguments.push_back(folder / c.outputName);
    const ChildResult run = RunBatch(arguments);
    // Stops here on failure, as the checks below read files that a failed run may not have
    // written.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    std::vector<std::string> expectedNames = before;
    expectedNames.push_back(c.outputName);
    if (c.output == Output::Raw) {
        const std::string pixels = ReadWhole(folder / c.outputName);
        EXPECT_EQ(pixels, ImageBytes());
        EXPECT_EQ(ReadWhole(folder / c.descriptorName), SavedDescriptor(kLines, kColumns));
        expectedNames.push_back(c.descriptorName);
    } else {
        const ReadBack image = ReadBitmap(folder / c.outputName);
        EXPECT_EQ(image.lines, kLines);
        EXPECT_EQ(image.columns, kColumns);
        EXPECT_EQ(image.pixels, Image());
    }
    // The two lists are compared element by element, so the added names must be put in order.
    // Capitals sort before small letters: in.raw and in.txt with OUT.BMP become OUT.BMP, in.raw,
    // in.txt.
    std::sort(expectedNames.begin(), expectedNames.end());
    // Comparing the whole list also catches a stray extra file or an input that has vanished,
    // which looking for the output alone would miss.
    EXPECT_EQ(folder.names(), expectedNames);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Convert,
    ::testing::Values(
        ConvertCase{"RawToBitmap", Input::RawWithDescriptor, "in.raw", "out.bmp", Output::Bitmap,
                    ""},
        ConvertCase{"RawToBitmapNamedInCapitals", Input::RawWithDescriptor, "in.raw", "OUT.BMP",
                    Output::Bitmap, ""},
        ConvertCase{"BitmapToRaw", Input::Bitmap, "in.bmp", "out.raw", Output::Raw, "out.txt"},
        ConvertCase{"BitmapNamedInCapitalsToRaw", Input::Bitmap, "IN.Bmp", "out.raw", Output::Raw,
                    "out.txt"},
        ConvertCase{"BitmapToBitmap", Input::Bitmap, "in.bmp", "copy.bmp", Output::Bitmap, ""},
        ConvertCase{"RawOfGivenSizeToRaw", Input::RawOfGivenSize, "in.raw", "out.raw", Output::Raw,
                    "out.txt"},
        ConvertCase{"RawWithoutExtension", Input::RawWithDescriptor, "picture", "copy.raw",
                    Output::Raw, "copy.txt"},
        // An input whose name claims no image format and whose bytes are none is a raw image.
        ConvertCase{"OtherExtensionIsRaw", Input::RawWithDescriptor, "in.img", "out.RAW",
                    Output::Raw, "out.txt"}),
    [](const ::testing::TestParamInfo<ConvertCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(ConvertRaw, ReadsTheDescriptorsSizeNotTheFiles) {
    // A raw file shorter than its descriptor says gives black pixels after its end; bytes beyond
    // the size are left out.
    TempFolder folder;
    // 5 bytes for 2 x 4 = 8 pixels, so three must be filled in. The two numbers are separated by a
    // space here and by line ends in the next file; both forms must be understood.
    WriteRaw(folder / "short.raw", Pixels{1, 2, 3, 4, 5}, "2 4");
    // 40 bytes for 2 x 3 = 6 pixels. The descriptor goes on with three more numbers after the
    // size, and they must not change the pixels that are read.
    WriteRaw(folder / "long.raw", Ramp(40, 1, 1), "2\r\n3\r\n1\r\n0\r\n255\r\n");
    ASSERT_EQ(RunBatch({"convert", folder / "short.raw", folder / "a.raw"}).status, 0);
    ASSERT_EQ(RunBatch({"convert", folder / "long.raw", folder / "b.raw"}).status, 0);
    // The length is given because the expected bytes hold zeros: built from the literal alone, the
    // string would end after \5 and the three black pixels would go unchecked.
    EXPECT_EQ(ReadWhole(folder / "a.raw"), std::string("\1\2\3\4\5\0\0\0", 8));
    EXPECT_EQ(ReadWhole(folder / "a.txt"), SavedDescriptor(2, 4));
    EXPECT_EQ(ReadWhole(folder / "b.raw"), std::string("\1\2\3\4\5\6", 6));
}

// A raw file whose length is not lines x columns bytes is read all the same, from its first
// byte to the size given, and the warning line says so with both numbers.
struct MismatchCase {
    const char* name;
    Pixels file;
    std::vector<std::string> size;  // the size given with --size; empty: in.txt holds `descriptor`
    std::string descriptor;
    Pixels read;          // the pixels convert writes
    std::string warning;  // "IN" for the input, "DESC" for its descriptor; "" for none
};

void PrintTo(const MismatchCase& c, std::ostream* out) { *out << c.name; }

class RawSizeMismatch : public ::testing::TestWithParam<MismatchCase> {};

// Replaces every occurrence of `word`. The search goes on after the inserted text, so a
// replacement that contains the word is not replaced again. `word` must not be empty, since an
// empty one is found at every position and the loop would not end.
std::string Substituted(std::string text, const std::string& word, const std::string& by) {
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + by.size())) {
        text.replace(at, word.size(), by);
    }
    return text;
}

// A mismatch is a warning and not an error: the status is 0, the output is written, and the
// message goes to standard error while standard output stays empty.
TEST_P(RawSizeMismatch, WarnsWithBothNumbersAndReadsAsTheProgramDoes) {
    const MismatchCase& c = GetParam();
    TempFolder folder;
    const std::string input = folder / "in.raw";
    WriteRaw(input, c.file, c.size.empty() ? c.descriptor : "");
    std::vector<std::string> arguments{"convert"};
    // Adds nothing when the size comes from the descriptor; otherwise puts "--size" and its value
    // before the file names.
    arguments.insert(arguments.end(), c.size.begin(), c.size.end());
    arguments.push_back(input);
    arguments.push_back(folder / "out.raw");
    const ChildResult run = RunBatch(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The messages hold full paths, which are known only once the temporary folder exists, so the
    // cases carry placeholders. The match is case-sensitive: "lines" and "missing" in the message
    // are left alone.
    const std::string warning =
        Substituted(Substituted(c.warning, "DESC", folder / "in.txt"), "IN", input);
    // The whole stream is compared: one prefixed line when a warning is expected, and nothing at
    // all for a file of the exact size.
    EXPECT_EQ(run.err, warning.empty() ? "" : "vesk-batch: " + warning + "\n");
    EXPECT_EQ(test::ReadBytes(folder / "out.raw"), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RawSizeMismatch,
    ::testing::Values(
        MismatchCase{"ExactSize", Ramp(6), {}, "2 3", Ramp(6), ""},
        // A 16-bit file of 2 x 3 pixels, two bytes each.
        MismatchCase{"SixteenBitFile",
                     Ramp(12, 1, 1),
                     {},
                     "2\r\n3\r\n",
                     Ramp(6, 1, 1),
                     "IN holds 12 bytes, but 2 lines x 3 columns (the size in DESC) make 6 bytes; "
                     "the 6 bytes beyond them are left out"},
        MismatchCase{"OneByteTooMany",
                     Ramp(5),
                     {},
                     "2 2",
                     Ramp(4),
                     "IN holds 5 bytes, but 2 lines x 2 columns (the size in DESC) make 4 bytes; "
                     "the byte beyond them is left out"},
        MismatchCase{"TruncatedFile",
                     {1, 2, 3, 4, 5},
                     {},
                     "2 4",
                     {1, 2, 3, 4, 5, 0, 0, 0},
                     "IN holds 5 bytes, but 2 lines x 4 columns (the size in DESC) make 8 bytes; "
                     "the 3 missing pixels are read as 0"},
        MismatchCase{"OneByteMissing",
                     {7, 8, 9},
                     {},
                     "2 2",
                     {7, 8, 9, 0},
                     "IN holds 3 bytes, but 2 lines x 2 columns (the size in DESC) make 4 bytes; "
                     "the missing pixel is read as 0"},
        MismatchCase{"EmptyFile",
                     {},
                     {},
                     "1 1",
                     {0},
                     "IN holds 0 bytes, but 1 line x 1 column (the size in DESC) make 1 byte; the "
                     "missing pixel is read as 0"},
        MismatchCase{"WrongGivenSize",
                     Ramp(6),
                     {"--size", "1x2"},
                     "",
                     Ramp(2),
                     "IN holds 6 bytes, but 1 line x 2 columns (the size given with --size) make 2 "
                     "bytes; the 4 bytes beyond them are left out"}),
    [](const ::testing::TestParamInfo<MismatchCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// A plain test that does not use the parameterized class of the same name; the parameterized ones
// run under the prefix "Files/", so the two suites stay apart. The input has 10 bytes for 3 x 3 =
// 9 pixels, one too many.
TEST(RawSizeMismatch, EveryCommandWarnsOnceAndSucceeds) {
    TempFolder folder;
    WriteRaw(folder / "in.raw", Ramp(10), "3 3");
    const std::vector<std::vector<std::string>> commands{
        {"treat", "--report", folder / "in.raw", folder / "t.raw"},
        {"histogram", folder / "in.raw", folder / "h.xls"},
        {"tones", folder / "in.raw"}};
    for (const std::vector<std::string>& command : commands) {
        const ChildResult run = RunBatch(command);
        EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
        // An assertion that fails here ends the whole test, so the commands after it are not run.
        ASSERT_EQ(LineCountOf(run.err), 1U) << command[0] << ": " << run.err;
        EXPECT_TRUE(
            run.err.starts_with("vesk-batch: " + (folder / "in.raw").string() + " holds 10 bytes"))
            << run.err;
        // The answer on the standard output is the answer alone.
        if (command[0] == "tones") {
            // The nine pixels within the size all differ. Counting the tenth byte as well would
            // give 10.
            EXPECT_EQ(run.out, "9\n");
        } else if (command[0] == "treat") {
            EXPECT_TRUE(run.out.starts_with("smallest=")) << run.out;
        }
    }
}

TEST(ConvertRaw, ReplacesAnExistingOutputAndItsDescriptor) {
    TempFolder folder;
    WriteRaw(folder / "in.raw", Image(), "3 5");
    // Far longer than the 15 bytes to be written, so an output written over the old file without
    // cutting it would keep an old tail and fail the size check.
    WriteWhole(folder / "out.raw", std::string(1000, 'x'));
    WriteWhole(folder / "out.txt", "99\n99\n");
    const ChildResult run = RunBatch({"convert", folder / "in.raw", folder / "out.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWhole(folder / "out.raw").size(), static_cast<std::size_t>(kLines * kColumns));
    EXPECT_EQ(ReadWhole(folder / "out.txt"), SavedDescriptor(kLines, kColumns));
}

// Input and output are one file, and so are their descriptors. The pixels and the size must both
// be read before either file is emptied for writing, or they would be lost.
TEST(ConvertRaw, OntoItselfKeepsThePixels) {
    TempFolder folder;
    WriteRaw(folder / "same.raw", Image(), "3\n5\n");
    const ChildResult run = RunBatch({"convert", folder / "same.raw", folder / "same.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWhole(folder / "same.raw"), ImageBytes());
    EXPECT_EQ(ReadWhole(folder / "same.txt"), SavedDescriptor(kLines, kColumns));
}

// The expected histogram file: one count per line in order of grey value, without the value
// itself, each line ended by CR LF. Counts of 0 and 2 give "0\r\n2\r\n".
std::string HistogramText(const std::vector<std::int32_t>& counts) {
    std::string text;
    for (const std::int32_t count : counts) text += std::to_string(count) + "\r\n";
    return text;
}

TEST(Histogram, TenByTenOfSevens) {
    TempFolder folder;
    WriteRaw(folder / "sevens.raw", Pixels(100, 7), "10\n10\n");
    const ChildResult run = RunBatch({"histogram", folder / "sevens.raw", folder / "h.xls"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // One entry for every grey value from 0 to 255; values that do not occur must still have their
    // line, holding 0.
    std::vector<std::int32_t> counts(256, 0);
    counts[7] = 100;
    const std::string text = ReadWhole(folder / "h.xls");
    EXPECT_EQ(text, HistogramText(counts));
    // Counts the lines in the file itself, which does not depend on HistogramText being right.
    EXPECT_EQ(LineCountOf(text), 256U);
    // The name is used as given: nothing is appended to it.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"h.xls", "sevens.raw", "sevens.txt"}));
}

TEST(Histogram, EveryPixelOfABitmapCounts) {
    TempFolder folder;
    // Every value once, and 0 twice more: the border counts like the rest.
    Pixels pixels = Ramp(256);
    pixels.push_back(0);
    pixels.push_back(0);
    // 2 x 129 = 258 pixels, the 256 values and the two zeros. Bitmap rows are filled up to a
    // multiple of 4 bytes, so this width leaves fill bytes, and counting them as pixels would make
    // the histogram wrong.
    WriteBitmap(folder / "all.bmp", 2, 129, pixels);
    const ChildResult run = RunBatch({"histogram", folder / "all.bmp", folder / "counts"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::int32_t> counts(256, 1);
    counts[0] = 3;
    EXPECT_EQ(ReadWhole(folder / "counts"), HistogramText(counts));
}

TEST(Histogram, RawOfGivenSize) {
    TempFolder folder;
    // No size in the descriptor text, so --size is the only source; 2 x 2 matches the four bytes.
    WriteRaw(folder / "in.raw", Pixels{5, 5, 6, 250}, "");
    const ChildResult run =
        RunBatch({"histogram", "--size", "2x2", folder / "in.raw", folder / "h.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::int32_t> counts(256, 0);
    counts[5] = 2;
    counts[6] = 1;
    counts[250] = 1;
    EXPECT_EQ(ReadWhole(folder / "h.txt"), HistogramText(counts));
}

// `pixels` must hold exactly lines x columns values, as in 8 x 32 = 256: a raw file of another
// length would bring a warning, and the test wants standard error empty. `answer` includes the
// line end.
struct TonesCase {
    const char* name;
    std::int32_t lines;
    std::int32_t columns;
    Pixels pixels;
    bool bitmap;
    std::string answer;
};

void PrintTo(const TonesCase& c, std::ostream* out) { *out << c.name; }

class Tones : public ::testing::TestWithParam<TonesCase> {};

// Writes the pixels as a bitmap or as a raw file with a descriptor, lines first, and compares the
// whole of standard output, so a label or a second line would fail.
TEST_P(Tones, PrintsTheCountAloneOnALine) {
    const TonesCase& c = GetParam();
    TempFolder folder;
    std::string input;
    if (c.bitmap) {
        input = folder / "in.bmp";
        WriteBitmap(input, c.lines, c.columns, c.pixels);
    } else {
        input = folder / "in.raw";
        WriteRaw(input, c.pixels,
                 std::to_string(c.lines) + "\n" + std::to_string(c.columns) + "\n");
    }
    const ChildResult run = RunBatch({"tones", input});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.answer);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Images, Tones,
    ::testing::Values(TonesCase{"AllValuesRaw", 16, 16, Ramp(256), false, "256\n"},
                      TonesCase{"AllValuesBitmap", 8, 32, Ramp(256, 3), true, "256\n"},
                      TonesCase{"OneValue", 4, 4, Pixels(16, 200), false, "1\n"},
                      TonesCase{"BlackAndWhite", 1, 6, {0, 255, 0, 255, 255, 0}, true, "2\n"},
                      TonesCase{"SinglePixel", 1, 1, {42}, false, "1\n"}),
    [](const ::testing::TestParamInfo<TonesCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(Tones, AFailedAnswerIsAFailure) {
    // The answer is the whole point of the command: when it cannot be written, say so.
    TempFolder folder;
    // Two bytes for 1 x 2 pixels: with no size warning, the single error line expected below can
    // only be about the output.
    WriteRaw(folder / "in.raw", Pixels{1, 2}, "1 2");
    ChildOptions options;
    // On Linux this device opens normally but refuses every write as if the disk were full. With
    // buffered output the error may show only at the flush, so the program has to check that as
    // well.
    options.stdoutFile = "/dev/full";
    const ChildResult run = RunBatch({"tones", folder / "in.raw"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
    EXPECT_EQ(LineCountOf(run.err), 1U) << run.err;
}

TEST(Information, VersionIsTheProjectsVersion) {
    const ChildResult run = RunBatch({"--version"});
    EXPECT_EQ(run.status, 0);
    // The literals are joined when compiled, so the macro must expand to a string literal and not
    // to a bare number.
    EXPECT_EQ(run.out, "vesk-batch " VESK_PROJECT_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

// The help asked for alone: every command with its options, on standard output.
TEST(Information, HelpShowsEveryCommandWithItsOptions) {
    const ChildResult run = RunBatch({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Each text is searched for anywhere in the help, so order is not checked, but the spaces and
    // the line end are: a word added at the end of one of these lines makes the test fail.
    for (const char* line :
         {"vesk-batch treat [--vicinity 4|8] [--saturation none|symmetric|asymmetric]\n",
          "                 [--percent P] [--left P] [--right P] [--size LINESxCOLUMNS]\n",
          "                 [--report [--json] [--names]] [--threads N] [--format F]\n",
          "                 [--png-level L] INPUT OUTPUT | --output-dir DIR INPUT...\n",
          "vesk-batch histogram [--size LINESxCOLUMNS] [--json]\n",
          "                     INPUT OUTPUT | --output-dir DIR INPUT...\n",
          "vesk-batch convert [--size LINESxCOLUMNS] [--format F] [--png-level L]\n",
          "vesk-batch tones [--size LINESxCOLUMNS] [--json] [--names] INPUT...\n",
          "vesk-batch report [treatment options of treat] [--json] [--names] INPUT...\n",
          "vesk-batch --help | -h | --version\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "in:\n"
                                                         << run.out;
    }
}

struct HelpCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.name; }

// Every other way of asking for help: the same text as --help alone, and nothing else is done.
class Help : public ::testing::TestWithParam<HelpCase> {};

// Compares with a fresh run of --help, so the wording can change without touching this test. The
// files named in the cases are not created here: help must win before any input is opened.
TEST_P(Help, GivesWhatHelpAloneGives) {
    const ChildResult alone = RunBatch({"--help"});
    ASSERT_EQ(alone.status, 0);
    // Without this, two empty outputs would be equal and the test would pass.
    ASSERT_FALSE(alone.out.empty());
    const ChildResult run = RunBatch(GetParam().arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, alone.out);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Help,
    ::testing::Values(HelpCase{"AfterACommand", {"treat", "--help"}},
                      HelpCase{"AmongFiles", {"tones", "in.raw", "--help"}},
                      HelpCase{"Short", {"-h"}}, HelpCase{"ShortAfterACommand", {"convert", "-h"}},
                      HelpCase{"ShortAmongOptions", {"treat", "--vicinity", "8", "-h", "a", "b"}}),
    [](const ::testing::TestParamInfo<HelpCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// Read on a terminal of 80 columns, no line of the help or of the usage after an error wraps.
TEST(HelpLayout, EveryLineFitsIn80Columns) {
    const ChildResult help = RunBatch({"--help"});
    // 6 is not an allowed value, which brings out the message for a usage error, with status 2.
    const ChildResult usage = RunBatch({"treat", "--vicinity", "6", "in.raw", "out.raw"});
    ASSERT_EQ(help.status, 0);
    ASSERT_EQ(usage.status, 2);
    // The loop below checks nothing in an empty text, so the help must first be shown to have
    // several lines.
    ASSERT_GT(LineCountOf(help.out), 5U) << help.out;
    EXPECT_EQ(usage.err, "vesk-batch: --vicinity must be 4 or 8, not \"6\"\n" + kTryHelp);
    for (const std::string& text : {help.out, usage.err}) {
        std::size_t start = 0;
        while (start < text.size()) {
            // With no further line end, find gives npos and min turns it into the text's size: the
            // last line is still measured, and the next start lies past the end and stops the
            // loop.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            EXPECT_LE(line.size(), 80U) << line;
            // A tab counts as one character in the length but can take up to eight columns on a
            // terminal, so the limit of 80 holds only without tabs.
            EXPECT_EQ(line.find('\t'), std::string::npos) << line;
            start = end + 1;
        }
    }
}

// After "--" the words are file names, a "-h" among them as well.
TEST(HelpLayout, NotAskedByAFileNamedLikeIt) {
    // Status 1 and the reading error show that -h was taken as a file: a request for help would
    // give 0 and a usage error 2. The test relies on no file of that name being where the program
    // runs.
    const ChildResult run = RunBatch({"tones", "--size", "1x1", "--", "-h"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("vesk-batch: cannot read -h: ")) << run.err;
}

}  // namespace
}  // namespace vesk::batchtest
