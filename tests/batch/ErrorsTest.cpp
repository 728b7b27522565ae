// vesk-batch refusals: inputs that cannot be used and outputs that cannot be written end with
// status 1 and one line naming the file; a wrong command line ends with status 2, its one line and
// the way to the help. Neither leaves an output behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

// Sets up the files of a case in `folder` and gives the command line, and the file names that
// the error line must hold.
struct CaseFiles {
    // Words after the program's name, in the order the child gets them: the command first, then
    // options and files.
    std::vector<std::string> arguments;
    // Each entry is looked for as plain text anywhere in the error line, so a case may give more
    // than a file name: ColourBitmap and DescriptorTooLargeForMemory give the start of the message
    // as well, which also fixes where the name stands.
    std::vector<std::string> named;
};

// One row of the table of refusals. The row holds a function and not ready-made files, because the
// paths are known only once the test has made its own temporary folder.
struct RefusalCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only, as GoogleTest requires.
    const char* name;
    // Runs inside the test body, before the program starts. Whatever it puts in the folder counts
    // as the state that the refused run must leave unchanged.
    std::function<CaseFiles(const TempFolder&)> setup;
    std::string reasonPart;  // a word of the reason, "" when any reason will do
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase. Without it, a failing case would be shown as the raw bytes of the structure.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// Builds the cases whose fault is in the text of the descriptor. The text is passed on as given,
// line ends included, and the error must name in.txt, not the raw file beside it.
CaseFiles RawWithDescriptor(const TempFolder& folder, std::string_view descriptor,
                            const std::string& verb = "convert") {
    // The same twelve pixels serve whatever the descriptor says: these cases are to be refused
    // over the sizes they give, before the pixels matter.
    WriteRaw(folder / "in.raw", Pixels(12, 9), descriptor);
    // The tones command takes an input and no output, so a second file here would turn the case
    // into a usage error with status 2.
    if (verb == "tones") return {{verb, folder / "in.raw"}, {folder / "in.txt"}};
    // The other verbs need an output name. Histogram gets out.raw too, which does no harm, as the
    // run must end at the descriptor.
    return {{verb, folder / "in.raw", folder / "out.raw"}, {folder / "in.txt"}};
}

// Gives a good grey bitmap to the cases whose fault lies elsewhere, mostly in the output. It
// writes the file as a side effect, so calling it within an argument list is enough to set the
// input up.
std::string Bitmap(const TempFolder& folder) {
    WriteBitmap(folder / "in.bmp", 2, 3, Ramp(6));
    return folder / "in.bmp";
}

// The table is a function's static, built at the first call and kept to the end of the program, so
// the reference it returns stays valid. To add a refusal, add a row: the test body below needs no
// change.
const std::vector<RefusalCase>& RefusalCases() {
    static const std::vector<RefusalCase> cases{
        {"MissingDescriptor",
         [](const TempFolder& f) {
             WriteRaw(f / "in.raw", Pixels(4, 1), "");
             return CaseFiles{{"treat", f / "in.raw", f / "out.raw"}, {f / "in.txt"}};
         },
         "--size"},
        {"DescriptorWithoutIntegers",
         [](const TempFolder& f) { return RawWithDescriptor(f, "lines columns\n"); },
         "two integers"},
        {"DescriptorWithOneInteger",
         [](const TempFolder& f) { return RawWithDescriptor(f, "12\r\n", "tones"); },
         "two integers"},
        {"DescriptorWithZeroLines",
         [](const TempFolder& f) { return RawWithDescriptor(f, "0 5", "histogram"); },
         "at least 1"},
        {"DescriptorWithNegativeColumns",
         [](const TempFolder& f) { return RawWithDescriptor(f, "4\n-3\n"); }, "at least 1"},
        {"DescriptorBeyond32Bits",
         [](const TempFolder& f) { return RawWithDescriptor(f, "4294967296 2", "treat"); },
         "32-bit"},
        // Far more than any machine holds: refused before anything is allocated, as an image too
        // large for the memory (a PNG file is written from the image held whole), not as a
        // descriptor that cannot be used.
        {"DescriptorTooLargeForMemory",
         [](const TempFolder& f) {
             // Both numbers are below 2147483647, so they pass as 32-bit sizes, unlike the
             // 4294967296 of the case before. Their product, 4000000000000000000 pixels, still
             // fits a signed 64-bit count, so it is the size itself that must be refused and not
             // an overflow.
             WriteRaw(f / "in.raw", Pixels(12, 9), "2000000000 2000000000");
             // The expected text runs from the prefix through the name of the raw file into the
             // sizes, so a message that blamed in.txt would fail the case.
             return CaseFiles{{"convert", f / "in.raw", f / "out.png"},
                              {"vesk-batch: " + (f / "in.raw").string() +
                               ": An image of 2000000000 lines x 2000000000 columns needs about"}};
         },
         "of memory; this machine has"},
        // The treatment holds a few lines, not the image, but no disk takes its result: refused
        // before the work begins.
        {"TreatedImageTooLargeForTheDisk",
         [](const TempFolder& f) {
             // The helper expects in.txt to be named, but the fault here is the room for the
             // result, so the next line replaces that expectation with the output file.
             CaseFiles files = RawWithDescriptor(f, "2000000000 2000000000", "treat");
             files.named = {f / "out.raw"};
             return files;
         },
         "free"},
        {"DescriptorIsAFolder",
         [](const TempFolder& f) {
             WriteRaw(f / "in.raw", Pixels(4, 1), "");
             // The name of the descriptor exists but cannot be read as a file. A check for
             // existence alone would let this case through.
             fs::create_directory(f / "in.txt");
             return CaseFiles{{"convert", f / "in.raw", f / "out.bmp"}, {f / "in.txt"}};
         },
         ""},
        {"RawInputMissing",
         [](const TempFolder& f) {
             // A sound descriptor without its pixels: the missing raw file is then the only thing
             // left to refuse, and it is the one to be named.
             WriteWhole(f / "in.txt", "2 2");
             return CaseFiles{{"treat", f / "in.raw", f / "out.raw"}, {f / "in.raw"}};
         },
         ""},
        {"RawInputMissingWithGivenSize",
         [](const TempFolder& f) {
             // With the size on the command line no descriptor is needed, so the case writes
             // nothing at all and the folder must still be empty after the run.
             return CaseFiles{{"tones", "--size", "2x2", f / "none.raw"}, {f / "none.raw"}};
         },
         ""},
        {"RawInputIsAFolder",
         [](const TempFolder& f) {
             fs::create_directory(f / "in.raw");
             // The descriptor is valid, so the refusal must come from the folder that stands in
             // place of the pixels.
             WriteWhole(f / "in.txt", "2 2");
             return CaseFiles{{"convert", f / "in.raw", f / "out.bmp"}, {f / "in.raw"}};
         },
         ""},
        {"BitmapMissing",
         [](const TempFolder& f) {
             return CaseFiles{{"tones", f / "none.bmp"}, {f / "none.bmp"}};
         },
         ""},
        {"ColourBitmap",
         [](const TempFolder& f) {
             // The two expectations of this case are searched for separately and overlap: the
             // named part ends with the colon and blank with which the reason begins. Together
             // they fix the whole line, down to its newline.
             WriteColourBitmap(f / "colour.bmp", 30, 40);
             // The form of every other refusal, not the program's own fixed message.
             return CaseFiles{{"treat", f / "colour.bmp", f / "out.bmp"},
                              {"vesk-batch: cannot read " + (f / "colour.bmp").string() + ": "}};
         },
         ": it is a 24-bit colour bitmap, and VESK reads grey images; make it grey first, for "
         "example with ImageMagick: convert in.bmp -colorspace Gray -depth 8 out.png\n"},
        {"NotABitmap",
         [](const TempFolder& f) {
             // 2000 bytes are more than the 1078 that the usual bitmap headers and a palette of
             // 256 entries take, so the file has to be refused for its content and not for being
             // short.
             WriteWhole(f / "text.bmp", std::string(2000, 'a'));
             return CaseFiles{{"convert", f / "text.bmp", f / "out.raw"}, {f / "text.bmp"}};
         },
         ""},
        {"TruncatedBitmap",
         [](const TempFolder& f) {
             const std::string path = Bitmap(f);
             std::string bytes = ReadWhole(path);
             // Removing a single byte makes the smallest possible truncation. The headers stay
             // whole, so only a comparison with the real length of the file can reveal it.
             bytes.pop_back();
             WriteWhole(path, bytes);
             return CaseFiles{{"histogram", path, f / "h.xls"}, {path}};
         },
         ""},
        {"OutputFolderMissing",
         [](const TempFolder& f) {
             // The setup never creates the folder "none", and the input is good, so the error must
             // name the output path.
             return CaseFiles{{"convert", Bitmap(f), f / "none/out.raw"}, {f / "none/out.raw"}};
         },
         ""},
        {"BitmapOutputFolderMissing",
         [](const TempFolder& f) {
             // With --report the run would have something to print. The test expects an empty
             // standard output, so no report may appear for an image that could not be written.
             return CaseFiles{{"treat", "--report", Bitmap(f), f / "none/out.bmp"},
                              {f / "none/out.bmp"}};
         },
         ""},
        {"HistogramOutputFolderMissing",
         [](const TempFolder& f) {
             return CaseFiles{{"histogram", Bitmap(f), f / "none/h.xls"}, {f / "none/h.xls"}};
         },
         ""},
        {"OutputIsAFolder",
         [](const TempFolder& f) {
             // The output name is taken by a folder, which the run must neither replace nor write
             // into.
             fs::create_directory(f / "taken.bmp");
             return CaseFiles{{"convert", Bitmap(f), f / "taken.bmp"}, {f / "taken.bmp"}};
         },
         ""},
    };
    return cases;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Runs one row of the table. The order matters: make the folder, set up the files, note the names,
// run the program, then check the status, the streams and the folder.
TEST_P(Refusal, OneLineNamingTheFileAndStatusOne) {
    const RefusalCase& c = GetParam();
    TempFolder folder;
    const CaseFiles setup = c.setup(folder);
    // Taken after the setup and before the run. Earlier it would miss the files of the case, and
    // later it would count those left by the program as having been there.
    const std::vector<std::string> before = folder.names();
    const ChildResult run = RunBatch(setup.arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    // Tells a crash from a refusal: a child ended by a signal has not reported anything on
    // purpose.
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.out, "");
    // An assertion and not an expectation, because back() below is undefined on an empty string. A
    // run that printed nothing stops the test here.
    ASSERT_EQ(LineCountOf(run.err), 1U) << run.err;
    EXPECT_TRUE(run.err.starts_with("vesk-batch: ")) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    for (const std::string& name : setup.named)
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    if (!c.reasonPart.empty()) {
        EXPECT_NE(run.err.find(c.reasonPart), std::string::npos) << run.err;
    }
    // Nothing written: no output, no descriptor, no temporary left over.
    EXPECT_EQ(folder.names(), before);
}

// The names come out as Cases/Refusal.OneLineNamingTheFileAndStatusOne/MissingDescriptor and so
// on, so a single case can be picked with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// One wrong command line. Unlike the refusals it needs no setup function: the files are the same
// for every row, and the placeholder words are replaced once the folder exists.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;  // "IN" and "OUT" stand for files of the case's folder
    // A part of the problem line, checked in every case. Where it holds a word in quotes, such as
    // "5%" or "64x", the program must repeat the user's word unchanged.
    std::string problemPart;
};

// Shows the case by name in failure messages, as for the refusals.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class UsageError : public ::testing::TestWithParam<UsageCase> {};

// As GNU tools do: the one line of the problem and the way to the help, not the whole usage.
TEST_P(UsageError, StatusTwoWithTheProblemAndTheWayToTheHelp) {
    TempFolder folder;
    // A sound 3 x 3 image with its descriptor, so that a row fails for its command line and not
    // for its input.
    WriteRaw(folder / "in.raw", Pixels(9, 1), "3 3");
    // A copy, as GetParam() gives a constant reference to the shared row and the words are changed
    // below.
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& word : arguments) {
        // Only a whole word is replaced. Names such as "in.pgm", "in.BMP" or "D" go through as
        // they are; the test does not create them, since these refusals must follow from the
        // command line alone.
        if (word == "IN") word = folder / "in.raw";
        if (word == "OUT") word = folder / "out.raw";
        if (word == "OUT.BMP") word = folder / "out.bmp";
    }
    const ChildResult run = RunBatch(arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("vesk-batch: ")) << run.err;
    EXPECT_NE(run.err.find(GetParam().problemPart), std::string::npos) << run.err;
    // The newline in front makes the hint stand on a line of its own. With the count of two below,
    // exactly one line is left for the problem.
    EXPECT_TRUE(run.err.ends_with("\n" + kTryHelp)) << run.err;
    EXPECT_EQ(LineCountOf(run.err), 2U) << run.err;
    // The two files of the setup and nothing else: a wrong command line must not leave even an
    // empty output behind.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.raw", "in.txt"}));
}

// Ranges are tried just outside their ends: 0 and 1025 for threads, which go from 1 to 1024, and
// -1 and 10 for the PNG level, which goes from 0 to 9. The column count 2147483648 is one more
// than a signed 32-bit integer holds. Where two options are wrong, as in
// LeftAndRightBeforeSymmetric, the expected text is about the first one only, for a single problem
// line is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(
        UsageCase{"NoArguments", {}, "no command"},
        UsageCase{"UnknownCommand", {"stretch", "IN", "OUT"}, "\"stretch\""},
        UsageCase{"OptionBeforeCommand", {"--vicinity", "8", "treat", "IN", "OUT"}, "comes first"},
        UsageCase{"UnknownOption", {"treat", "--neighbours", "8", "IN", "OUT"}, "\"--neighbours\""},
        UsageCase{"SingleDashOption", {"treat", "-v", "8", "IN", "OUT"}, "\"-v\""},
        UsageCase{"VicinityOfSix", {"treat", "--vicinity", "6", "IN", "OUT"}, "4 or 8"},
        UsageCase{"VicinityWithSpace", {"treat", "--vicinity", "8 ", "IN", "OUT"}, "4 or 8"},
        UsageCase{"UnknownSaturation", {"treat", "--saturation", "full", "IN", "OUT"}, "\"full\""},
        UsageCase{"PercentWithSign", {"treat", "--percent", "5%", "IN", "OUT"}, "\"5%\""},
        UsageCase{"PercentWord", {"treat", "--left", "abc", "IN", "OUT"}, "--left"},
        UsageCase{"PercentEmpty", {"treat", "--right", "", "IN", "OUT"}, "--right"},
        UsageCase{"PercentDecimalComma", {"treat", "--percent", "1,5", "IN", "OUT"}, "\"1,5\""},
        UsageCase{"PercentBareExponent", {"treat", "--percent", "1e", "IN", "OUT"}, "\"1e\""},
        UsageCase{"PercentInfinity", {"treat", "--percent", "inf", "IN", "OUT"}, "\"inf\""},
        UsageCase{"PercentNotANumber", {"treat", "--percent", "nan", "IN", "OUT"}, "\"nan\""},
        UsageCase{"PercentHexadecimal", {"treat", "--percent", "0x1A", "IN", "OUT"}, "\"0x1A\""},
        UsageCase{"PercentLeadingBlank", {"treat", "--percent", " 5", "IN", "OUT"}, "\" 5\""},
        UsageCase{"PercentWithoutValue", {"treat", "IN", "OUT", "--percent"}, "needs a value"},
        UsageCase{"ReportWithValue", {"treat", "--report=yes", "IN", "OUT"}, "takes no value"},
        UsageCase{"ThreadsZero",
                  {"treat", "--threads", "0", "IN", "OUT"},
                  "--threads must be a whole number from 1 to 1024, not \"0\""},
        UsageCase{"PngLevelTen",
                  {"treat", "--png-level", "10", "IN", "OUT"},
                  "--png-level must be a whole number from 0 to 9, not \"10\""},
        UsageCase{"PngLevelNegative", {"convert", "--png-level=-1", "IN", "OUT"}, "\"-1\""},
        UsageCase{"PngLevelWord", {"treat", "--png-level", "best", "IN", "OUT"}, "\"best\""},
        UsageCase{"PngLevelEmpty", {"treat", "--png-level=", "IN", "OUT"}, "--png-level must be"},
        UsageCase{"PngLevelOfTones", {"tones", "--png-level", "3", "IN"}, "--png-level"},
        UsageCase{"ThreadsBeyondTheMost", {"treat", "--threads", "1025", "IN", "OUT"}, "\"1025\""},
        UsageCase{"ThreadsNegative", {"treat", "--threads=-2", "IN", "OUT"}, "\"-2\""},
        UsageCase{"ThreadsWord", {"treat", "--threads", "all", "IN", "OUT"}, "\"all\""},
        UsageCase{"ThreadsEmpty", {"treat", "--threads=", "IN", "OUT"}, "--threads must be"},
        UsageCase{"ThreadsWithUnit", {"treat", "--threads", "4x", "IN", "OUT"}, "\"4x\""},
        UsageCase{
            "ThreadsWithoutValue", {"treat", "IN", "OUT", "--threads"}, "--threads needs a value"},
        UsageCase{"ThreadsForConvert",
                  {"convert", "--threads", "2", "IN", "OUT"},
                  "--threads applies to treat and report only, not to convert"},
        UsageCase{"TreatOptionForHistogram",
                  {"histogram", "--vicinity", "8", "IN", "OUT"},
                  "treat and report only"},
        UsageCase{"VicinityForTones",
                  {"tones", "--vicinity", "4", "IN"},
                  "--vicinity applies to treat and report only, not to tones"},
        UsageCase{"VicinityForConvertAfterTheFiles",
                  {"convert", "IN", "OUT", "--vicinity=8"},
                  "--vicinity applies to treat and report only, not to convert"},
        // A percentage outside the saturation mode that uses it would change nothing; the rule
        // holds whatever order the options come in, and the last --saturation is the one used.
        UsageCase{"PercentWithoutSaturation",
                  {"treat", "--percent", "5", "IN", "OUT"},
                  "--percent needs --saturation symmetric; without --saturation there is none"},
        UsageCase{"PercentWithSaturationNone",
                  {"treat", "--saturation", "none", "--percent", "5", "IN", "OUT"},
                  "--percent needs --saturation symmetric, not --saturation none"},
        UsageCase{"PercentBeforeAsymmetric",
                  {"treat", "--percent", "5", "--saturation", "asymmetric", "IN", "OUT"},
                  "--percent needs --saturation symmetric, not --saturation asymmetric"},
        UsageCase{"PercentWhenTheLastSaturationIsNone",
                  {"treat", "--saturation", "symmetric", "--percent", "5", "--saturation", "none",
                   "IN", "OUT"},
                  "--percent needs --saturation symmetric, not --saturation none"},
        UsageCase{"LeftWithoutSaturation",
                  {"treat", "IN", "OUT", "--left", "2"},
                  "--left needs --saturation asymmetric; without --saturation there is none"},
        UsageCase{"RightWithSymmetric",
                  {"treat", "--saturation=symmetric", "--right=2", "IN", "OUT"},
                  "--right needs --saturation asymmetric, not --saturation symmetric"},
        UsageCase{
            "LeftAndRightBeforeSymmetric",
            {"treat", "--left", "100", "--right", "100", "--saturation", "symmetric", "IN", "OUT"},
            "--left needs --saturation asymmetric, not --saturation symmetric"},
        UsageCase{"PercentForHistogram",
                  {"histogram", "--percent", "5", "IN", "OUT"},
                  "--percent applies to treat and report only, not to histogram"},
        UsageCase{"ReportForTones", {"tones", "--report", "IN"}, "treat only"},
        UsageCase{"MissingOutput", {"treat", "IN"}, "OUTPUT is missing"},
        UsageCase{"MissingInput", {"convert"}, "INPUT is missing"},
        UsageCase{"EmptyInputName", {"convert", "", "OUT"}, "empty"},
        UsageCase{"TooManyFiles",
                  {"convert", "IN", "OUT", "MORE"},
                  "unexpected argument \"MORE\"; several inputs need --output-dir DIR"},
        UsageCase{"SizeOfZeroLines", {"convert", "--size", "0x3", "IN", "OUT"}, "\"0x3\""},
        UsageCase{"SizeOfZeroColumns", {"treat", "--size", "3x0", "IN", "OUT"}, "\"3x0\""},
        UsageCase{"SizeWithoutColumns", {"tones", "--size", "64x", "IN"}, "\"64x\""},
        UsageCase{"SizeWithSign", {"tones", "--size", "-3x3", "IN"}, "\"-3x3\""},
        UsageCase{"SizeWords", {"tones", "--size", "axb", "IN"}, "\"axb\""},
        UsageCase{
            "SizeBeyond32Bits", {"tones", "--size", "3x2147483648", "IN"}, "\"3x2147483648\""},
        UsageCase{
            "SizeOfABitmap", {"convert", "--size", "3x3", "in.BMP", "OUT"}, "records its own size"},
        UsageCase{"DepthOfTwelve",
                  {"treat", "--depth", "12", "IN", "OUT"},
                  "--depth must be 8 or 16, not \"12\""},
        UsageCase{"DepthEmpty", {"tones", "--depth=", "IN"}, "--depth must be 8 or 16, not \"\""},
        UsageCase{"DepthWithUnit", {"report", "--depth", "16bit", "IN"}, "\"16bit\""},
        UsageCase{"DepthWithoutValue", {"tones", "IN", "--depth"}, "--depth needs a value"},
        UsageCase{"ByteOrderUnknown",
                  {"convert", "--depth", "16", "--byte-order", "middle", "IN", "OUT"},
                  "--byte-order must be little or big, not \"middle\""},
        UsageCase{"ByteOrderInCapitals",
                  {"histogram", "--depth", "16", "--byte-order=BIG", "IN", "OUT"},
                  "\"BIG\""},
        // A byte order means nothing to 8-bit samples: the files were taken for 16-bit ones.
        UsageCase{"ByteOrderWithoutDepth",
                  {"treat", "--byte-order", "big", "IN", "OUT"},
                  "--byte-order is the order of the bytes of 16-bit raw samples: it needs "
                  "--depth 16"},
        UsageCase{"ByteOrderWithDepthEight",
                  {"tones", "--byte-order", "little", "--depth", "8", "IN"},
                  "it needs --depth 16"},
        UsageCase{"DepthOfAPgm",
                  {"treat", "--depth", "16", "in.pgm", "OUT"},
                  "--depth is for raw images; the PGM file in.pgm records the bits of its samples"},
        UsageCase{"ByteOrderOfATiff",
                  {"tones", "--depth", "16", "--byte-order", "big", "in.tif"},
                  "--depth is for raw images"},
        // The descriptor of "x.txt" would be "x.txt" itself and write over the pixels.
        UsageCase{
            "RawOutputNamedLikeItsDescriptor", {"convert", "IN", "out.TXT"}, "own descriptor"},
        UsageCase{"VersionWithArguments", {"--version", "IN"}, "--version"},
        UsageCase{"JsonWithoutReport",
                  {"treat", "--json", "IN", "OUT"},
                  "--json is the form of the report: it needs --report"},
        UsageCase{"JsonForConvert",
                  {"convert", "--json", "IN", "OUT"},
                  "--json applies to treat, histogram, tones and report only, not to convert"},
        UsageCase{"NamesForHistogram",
                  {"histogram", "--names", "IN", "OUT"},
                  "--names applies to treat, tones and report only, not to histogram"},
        UsageCase{"NamesWithoutReport", {"treat", "--names", "IN", "OUT"}, "needs --report"},
        UsageCase{"ReportForReport",
                  {"report", "--report", "IN"},
                  "--report applies to treat only, not to report"},
        UsageCase{"FormatForHistogram",
                  {"histogram", "--format", "bmp", "IN", "OUT"},
                  "--format applies to treat and convert only, not to histogram"},
        UsageCase{"FormatUnknown",
                  {"convert", "--format", "jpg", "IN", "OUT"},
                  "--format must be bmp, pgm, png, tif or raw, not \"jpg\""},
        UsageCase{"OutputFolderForTones",
                  {"tones", "--output-dir", "D", "IN"},
                  "--output-dir applies to treat, histogram and convert only, not to tones"},
        UsageCase{"OutputFolderEmpty",
                  {"treat", "--output-dir=", "IN"},
                  "--output-dir needs the name of a folder"},
        UsageCase{"OutputFolderWithoutInput", {"treat", "--output-dir", "D"}, "INPUT is missing"},
        UsageCase{"JobsZero",
                  {"treat", "--jobs", "0", "--output-dir", "D", "IN"},
                  "--jobs must be a whole number from 1 to 1024, not \"0\""},
        UsageCase{"JobsWord", {"tones", "--jobs", "many", "IN"}, "\"many\""},
        UsageCase{"QuietWithValue", {"tones", "--quiet=yes", "IN"}, "--quiet takes no value"},
        UsageCase{"ReportWithoutInput", {"report"}, "INPUT is missing"}),
    [](const ::testing::TestParamInfo<UsageCase>& caseInfo) {
        // These names follow the same rule as those of the refusals: unique, and without blanks or
        // dashes.
        return std::string(caseInfo.param.name);
    });

// Permissions bind only without root: when the tests run as root, the program runs as "nobody".
class Permissions : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so a permission changed by one test does not
    // reach the next.
    void SetUp() override {
        folder_.OpenToEveryone();
        WriteRaw(folder_ / "in.raw", Ramp(6), "2 3");
        // The program may run as another user than the one who made the files, so both files are
        // opened to everyone. Each test then takes away just the right it is about.
        fs::permissions(folder_ / "in.raw", fs::perms::all);
        fs::permissions(folder_ / "in.txt", fs::perms::all);
        options_.withoutRoot = true;
        // Giving up root can fail for reasons outside the program. The trial run needs no file, so
        // a failure there tells of the machine, and the skip, made in SetUp, keeps the test body
        // from running.
        if (RunningAsRoot()) {
            const ChildResult probe = RunBatch({"--version"}, options_);
            if (probe.status != 0) GTEST_SKIP() << "cannot run without root here: " << probe.err;
        }
    }
    TempFolder folder_;
    // Must go with every run in these tests: root passes over the permission bits, and a run
    // without these options would succeed where a refusal is expected.
    ChildOptions options_;
};

TEST_F(Permissions, UnreadableInput) {
    // Done after SetUp has opened the file. The descriptor stays readable, so the error has to
    // name in.raw.
    fs::permissions(folder_ / "in.raw", fs::perms::none);
    const ChildResult run =
        RunBatch({"convert", folder_ / "in.raw", folder_ / "out.bmp"}, options_);
    EXPECT_EQ(run.status, 1) << run.err;
    ASSERT_EQ(LineCountOf(run.err), 1U) << run.err;
    EXPECT_NE(run.err.find(folder_ / "in.raw"), std::string::npos) << run.err;
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"in.raw", "in.txt"}));
}

TEST_F(Permissions, UnwritableOutputFolder) {
    const std::string locked = folder_ / "locked";
    fs::create_directory(locked);
    // Reading and entering stay allowed, writing is denied to all, the owner included, as the
    // program runs as the owner when the tests do not run as root. The folder can still be listed
    // by the check below.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    for (const char* output : {"out.raw", "out.bmp", "h.xls"}) {
        // The histogram file comes from a command of its own; the two image outputs go through
        // treat.
        const std::string verb = std::string(output) == "h.xls" ? "histogram" : "treat";
        const ChildResult run =
            RunBatch({verb, folder_ / "in.raw", (fs::path(locked) / output).string()}, options_);
        EXPECT_EQ(run.status, 1) << output << ": " << run.err;
        ASSERT_EQ(LineCountOf(run.err), 1U) << run.err;
        EXPECT_NE(run.err.find((fs::path(locked) / output).string()), std::string::npos) << run.err;
        // Also catches a temporary file left beside the output, not only the output itself.
        EXPECT_TRUE(fs::is_empty(locked));
    }
}

// A raw output and its descriptor in a folder that takes no new file, with writable files of
// theirs already there: the pair cannot be replaced together, so neither file is touched.
TEST_F(Permissions, RawPairInAFolderThatTakesNoNewFileIsLeftAsItWas) {
    struct PairCase {
        const char* name;
        // Must be in alphabetical order, as it is compared with a sorted listing at the end.
        std::vector<std::string> existing;
        std::string named;  // the file the error line names
    };
    // With one file there, the error names the one that is absent and cannot be made. With both
    // there, it names the descriptor.
    const PairCase cases[] = {
        {"RawThere", {"out.raw"}, "out.txt"},
        {"DescriptorThere", {"out.txt"}, "out.raw"},
        {"BothThere", {"out.raw", "out.txt"}, "out.txt"},
    };
    for (const PairCase& c : cases) {
        // The loop variable is a string and not a character pointer, so that it can be joined to
        // others with + below.
        for (const std::string verb : {"convert", "treat"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + verb);
            // A folder for each case and verb, such as locked-RawThere-convert: once locked, a
            // folder takes no files for the next round.
            const fs::path locked = folder_ / (std::string("locked-") + c.name + "-" + verb);
            fs::create_directory(locked);
            for (const std::string& name : c.existing) {
                // The old text has 49 characters and the image six pixels, so a file cut short or
                // partly written over would show. Each text holds its own file name, so a mix-up
                // of the two would show as well.
                WriteWhole(locked / name, "old " + name + ", longer than what the run would write");
                fs::permissions(locked / name, fs::perms::all);
            }
            // Locked only after the old files are in place; without root, the test itself could
            // not create them afterwards.
            fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
            const ChildResult run =
                RunBatch({verb, folder_ / "in.raw", (locked / "out.raw").string()}, options_);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(LineCountOf(run.err), 1U) << run.err;
            EXPECT_NE(run.err.find((locked / c.named).string()), std::string::npos) << run.err;
            std::vector<std::string> left;
            // Checks contents and names in one pass. A file the run had added would fail here too,
            // as its content would not be the old text.
            for (const auto& entry : fs::directory_iterator(locked)) {
                const std::string name = entry.path().filename().string();
                left.push_back(name);
                EXPECT_EQ(ReadWhole(entry.path()),
                          "old " + name + ", longer than what the run would write")
                    << name << " was written";
            }
            // The order in which a folder is walked is unspecified, so the names are sorted before
            // the comparison.
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, c.existing) << "a file was made or removed";
        }
    }
}

// An existing output in a folder that takes no new file can only be written over in place: the
// run does it, and says so first, as an interruption would leave the file truncated.
TEST_F(Permissions, OutputWrittenInPlaceIsToldOfFirst) {
    const fs::path locked = folder_ / "locked";
    fs::create_directory(locked);
    const fs::path output = locked / "out.bmp";
    WriteWhole(output, "old bitmap, longer than nothing");
    // The file can be written although its folder will not take new ones. That pair of rights is
    // what leaves writing in place as the only way.
    fs::permissions(output, fs::perms::all);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const ChildResult run = RunBatch({"convert", folder_ / "in.raw", output}, options_);
    // The line on the error stream is a notice and not a failure, so the status stays 0.
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole text is compared, so nothing else may be printed. The words in brackets are the
    // system's message for a denied access.
    EXPECT_EQ(run.err, "vesk-batch: " + output.string() +
                           " is written over in place, as its folder takes no new file (Permission "
                           "denied); an interruption or a failed write would leave it truncated\n");
    // Reading the file back as a bitmap shows that the old text was really replaced by the six
    // pixels of the input.
    EXPECT_EQ(ReadBitmap(output).pixels, Ramp(6));
}

// On POSIX systems, putting a new file in place of an old one asks for rights on the folder, not
// on the old file. The folder is open here, so the refusal must come from regard for the read-only
// bits of the file itself.
TEST_F(Permissions, ReadOnlyOutputIsNotReplaced) {
    WriteWhole(folder_ / "kept.bmp", "old");
    fs::permissions(folder_ / "kept.bmp",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const ChildResult run =
        RunBatch({"convert", folder_ / "in.raw", folder_ / "kept.bmp"}, options_);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(folder_ / "kept.bmp"), std::string::npos) << run.err;
    // The status alone would not prove it: the old content must also have survived the refused
    // run.
    EXPECT_EQ(ReadWhole(folder_ / "kept.bmp"), "old");
}

}  // namespace
}  // namespace vesk::batchtest
