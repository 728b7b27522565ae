// vesk-batch over inputs given the ways cluster users give them: a list file (--files-from, one
// name a line or NUL-separated), one part of the inputs (--part K/N), and a resumed run that
// makes only the outputs not already there (--skip-existing).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

// Three bitmaps of different tones; one name holds a blank.
const std::vector<std::string> kNames{"a.bmp", "b.bmp", "c d.bmp"};

// Each bitmap holds 5 × 6 = 30 pixels, the count given to Ramp. The other two arguments of Ramp
// differ from file to file: 3 and 33 for a.bmp, 7 and 77 for b.bmp, 11 and 121 for "c d.bmp".
void WriteInputs(const TempFolder& folder) {
    unsigned step = 3;
    for (const std::string& name : kNames) {
        WriteBitmap(folder / name, 5, 6, Ramp(30, step, step * 11));
        step += 4;
    }
}

// The line tones prints for `name` among several inputs: a name with a blank is quoted.
std::string TonesLine(const TempFolder& folder, const std::string& name) {
    // The expected line is built from a run of the program on this one file, which prints the bare
    // count and no name. The full path used here therefore leaves no trace in the result.
    const ChildResult alone = RunBatch({"tones", (folder / name).string()});
    EXPECT_EQ(alone.status, 0) << alone.err;
    const std::string shown = name.find(' ') == std::string::npos ? name : "'" + name + "'";
    // The line end is cut off before the tab and the name go on: "2\n" for "c d.bmp" becomes
    // "2\t'c d.bmp'\n".
    return alone.out.substr(0, alone.out.size() - 1) + "\t" + shown + "\n";
}

// The name becomes the last part of the test's name, so it must be unique within the suite and
// made of letters and digits.
struct ListCase {
    const char* name;
    const char* script;  // run in the folder of the inputs
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListCase. Without it a failure would show the bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class FilesFrom : public testing::TestWithParam<ListCase> {};

// The names of the list follow those of the command line, in their order.
TEST_P(FilesFrom, TakesTheListedInputsAfterThoseOfTheCommandLine) {
    TempFolder folder;
    WriteInputs(folder);
    // The scripts use bare names, so they must run in the folder of the inputs; those bare names
    // are also what TonesLine expects to be printed.
    const ChildResult run = RunShell(folder.path(), GetParam().script);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (const std::string& name : kNames) expected += TonesLine(folder, name);
    EXPECT_EQ(run.out, expected);
    // The count covers both sources: a.bmp from the command line and two names from the list. An
    // empty list entry taken for a name would raise the total to 4.
    EXPECT_EQ(run.err, "vesk-batch: 3 of 3 files read, 0 failed\n");
}

// Doubled backslashes reach the shell as single ones, and printf turns them into line ends or
// NULs. The third list has a blank line inside and no line end after its last name. The fourth
// sorts what find gives, since find promises no order, and strips "./" so that the names match;
// there a.bmp stands after the options and must still come first in the output.
INSTANTIATE_TEST_SUITE_P(
    Lists, FilesFrom,
    testing::Values(
        ListCase{
            "LinesInAFile",
            "printf 'b.bmp\\nc d.bmp\\n' > list\n\"$VESK_BATCH\" tones a.bmp --files-from list"},
        ListCase{"NulSeparatedInAFile",
                 "printf 'b.bmp\\0c d.bmp\\0' > list\n"
                 "\"$VESK_BATCH\" tones a.bmp --files-from list --null"},
        ListCase{"LinesOnTheStandardInput",
                 "printf 'b.bmp\\n\\nc d.bmp' | \"$VESK_BATCH\" tones a.bmp --files-from -"},
        ListCase{"NulSeparatedOnTheStandardInput",
                 "find . -name '*.bmp' ! -name a.bmp -print0 | LC_ALL=C sort -z | sed -z "
                 "'s|^\\./||' | \"$VESK_BATCH\" tones --null --files-from=- a.bmp"}),
    [](const testing::TestParamInfo<ListCase>& param) { return std::string(param.param.name); });

// The parameterized tests run under the suite name Lists/FilesFrom, so this plain TEST does not
// clash with their fixture class.
TEST(FilesFrom, AListThatCannotBeReadIsAFailureNamingIt) {
    TempFolder folder;
    const ChildResult run = RunBatch({"tones", "--files-from", (folder / "missing.txt").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vesk-batch: cannot read the list " + (folder / "missing.txt").string() +
                           ": No such file or directory\n");
}

// The outputs are joined in the order of K and compared with the whole run, so each part must be a
// consecutive stretch of the list. Dealing the names out in turn would fail. Seven names over
// three parts also means that the parts cannot all have the same size.
TEST(Part, TheOutputsOfEveryPartTogetherAreThoseOfTheWholeList) {
    TempFolder folder;
    std::string list;
    for (int i = 0; i < 7; ++i) {
        // One digit is added to '0', so this naming holds for at most ten files.
        const std::string name = std::string("p") + static_cast<char>('0' + i) + ".bmp";
        WriteBitmap(folder / name, 4, 5, Ramp(20, 3 + 2 * static_cast<unsigned>(i)));
        list += name + "\n";
    }
    std::string together;
    for (int k = 1; k <= 3; ++k) {
        // The list is itself the format string of printf, which works because these names hold no
        // percent sign, backslash or single quote. Its line ends are real ones inside the quotes.
        const ChildResult part = RunShell(folder.path(), "printf '" + list +
                                                             "' | \"$VESK_BATCH\" tones --quiet "
                                                             "--files-from - --part " +
                                                             std::to_string(k) + "/3");
        EXPECT_EQ(part.status, 0) << part.err;
        together += part.out;
    }
    const ChildResult whole = RunShell(
        folder.path(), "printf '" + list + "' | \"$VESK_BATCH\" tones --quiet --files-from -");
    EXPECT_EQ(together, whole.out);
    // Without this count, two empty outputs would compare equal and the test would pass.
    EXPECT_EQ(LineCountOf(whole.out), 7U);
}

// 5/5 is a valid part, since K is not above N, but two inputs cannot fill five parts and the last
// one gets nothing. That must end with status 0, not as the usage error a wrong K/N gives.
TEST(Part, AnEmptyPartDoesNothingAndSucceeds) {
    TempFolder folder;
    WriteInputs(folder);
    const fs::path out = folder.Folder("out");
    const ChildResult run = RunBatch({"treat", "--output-dir", out.string(), "--part", "5/5",
                                      (folder / "a.bmp").string(), (folder / "b.bmp").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(NamesIn(out).empty());
}

class BadPart : public testing::TestWithParam<const char*> {};

TEST_P(BadPart, IsAUsageError) {
    // The test makes neither bitmap, so status 2 rather than 1 also shows that the option is
    // judged before the inputs are opened.
    const ChildResult run = RunBatch({"tones", "--part", GetParam(), "a.bmp", "b.bmp"});
    EXPECT_EQ(run.status, 2);
    // Only the first line is compared; whatever follows the message is left out. With no line end
    // at all, find gives npos and substr keeps the whole text.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              std::string("vesk-batch: --part must be K/N, two whole numbers with K from 1 to N, "
                          "such as 3/8, not \"") +
                  GetParam() + "\"");
}

// The first two put K outside 1 to N, and 1/0 leaves no valid K. The rest are malformed, except
// 1/99999999999, whose K is in range but whose N does not fit in 32 bits. No name generator is
// given, because these words hold characters a test name may not have; the tests are numbered
// instead.
INSTANTIATE_TEST_SUITE_P(Words, BadPart,
                         testing::Values("0/3", "4/3", "1/0", "3", "/3", "1/", "a/b", "-1/2",
                                         "1/2/3", "1.5/3", "1/99999999999"));

// For treat, two bare names otherwise mean an input and its output. With --part or --files-from
// the names are inputs, so the outputs need a folder. The file "list" is not made here, and the
// expected status is still 2, not the 1 of an unreadable list.
TEST(Part, AndFilesFromNeedAnOutputFolderWhenTheyWrite) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"treat", "--part", "1/2", "a.bmp", "b.bmp"},
          std::vector<std::string>{"convert", "--files-from", "list", "a.bmp", "b.bmp"}}) {
        const ChildResult run = RunBatch(words);
        EXPECT_EQ(run.status, 2) << words[1];
        EXPECT_NE(run.err.find("give --output-dir DIR"), std::string::npos) << run.err;
    }
}

// The state the output of an input is in when the run begins.
enum class Before {
    Missing,
    OlderThanInput,
    NewerThanInput,
    // The output is newer than the raw input itself but older than the input's r.txt.
    OlderThanInputDescriptor,
    // The raw output is there and newer than its sources, but no r.txt lies beside it.
    NoDescriptor
};

struct SkipCase {
    const char* name;
    const char* input;  // "a.bmp" or the raw "r.raw" with its descriptor r.txt
    Before before;
    bool made;  // the output is made by the run
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkipExisting : public testing::TestWithParam<SkipCase> {};

// The state is built by hand in the output folder, then one run with --skip-existing decides
// whether to replace it. A plain treat of the same input gives the bytes that a made output must
// have.
TEST_P(SkipExisting, MakesOnlyWhatIsMissingOrOlderThanItsSources) {
    const SkipCase& c = GetParam();
    TempFolder folder;
    WriteInputs(folder);
    WriteRaw(folder / "r.raw", Ramp(30, 7), "5\r\n6\r\n1\r\n0\r\n255\r\n");
    const fs::path out = folder.Folder("out");
    const std::string input = (folder / c.input).string();
    const fs::path output = out / c.input;
    const bool raw = std::string_view(c.input).ends_with(".raw");
    const fs::path outputDescriptor = out / "r.txt";

    // The times are set explicitly, two hours apart, because files written one after the other may
    // get equal times and leave the comparison undecided.
    const auto now = fs::file_time_type::clock::now();
    const auto earlier = now - std::chrono::hours(2);
    const auto later = now + std::chrono::hours(2);
    // This text is no image, so the content of the output tells whether the run left it alone or
    // wrote it.
    const std::string kept = "the output of an earlier run";
    if (c.before != Before::Missing) {
        WriteWhole(output, kept);
        if (raw && c.before != Before::NoDescriptor) WriteWhole(outputDescriptor, kept);
        // Writing a file changes its time, so the times are set after all the files are in place.
        fs::last_write_time(input, now);
        if (raw) fs::last_write_time(folder / "r.txt", now);
        // The two descriptor cases also get the later time. Their raw output is thus newer than
        // the raw input, and only the descriptor can cause it to be made again.
        const auto outputTime = c.before == Before::OlderThanInput ? earlier : later;
        fs::last_write_time(output, outputTime);
        if (raw && c.before != Before::NoDescriptor)
            fs::last_write_time(outputDescriptor, outputTime);
        if (c.before == Before::OlderThanInputDescriptor) {
            // The input's descriptor is put at now + 3 h, against now + 2 h for the output, while
            // the raw input stays at now.
            fs::last_write_time(folder / "r.txt", later + std::chrono::hours(1));
        }
    }
    const ChildResult run =
        RunBatch({"treat", "--skip-existing", "--output-dir", out.string(), input});
    ASSERT_EQ(run.status, 0) << run.err;
    const ChildResult alone =
        RunBatch({"treat", input, (folder / ("alone-" + std::string(c.input))).string()});
    ASSERT_EQ(alone.status, 0) << alone.err;
    if (c.made) {
        EXPECT_EQ(ReadWhole(output), ReadWhole(folder / ("alone-" + std::string(c.input))));
    } else {
        EXPECT_EQ(ReadWhole(output), kept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, SkipExisting,
    testing::Values(
        SkipCase{"MissingIsMade", "a.bmp", Before::Missing, true},
        SkipCase{"OlderThanItsInputIsMadeAgain", "a.bmp", Before::OlderThanInput, true},
        SkipCase{"NewerThanItsInputIsKept", "a.bmp", Before::NewerThanInput, false},
        SkipCase{"RawMissingIsMade", "r.raw", Before::Missing, true},
        SkipCase{"RawNewerThanInputAndDescriptorIsKept", "r.raw", Before::NewerThanInput, false},
        SkipCase{"RawOlderThanTheInputsDescriptorIsMadeAgain", "r.raw",
                 Before::OlderThanInputDescriptor, true},
        SkipCase{"RawWithoutItsOwnDescriptorIsMadeAgain", "r.raw", Before::NoDescriptor, true}),
    [](const testing::TestParamInfo<SkipCase>& param) { return std::string(param.param.name); });

TEST(SkipExisting, TheSummaryCountsWhatWasThereAsDone) {
    TempFolder folder;
    WriteInputs(folder);
    const fs::path out = folder.Folder("out");
    std::vector<std::string> words{"treat", "--skip-existing", "--output-dir", out.string()};
    for (const std::string& name : kNames) words.push_back((folder / name).string());
    const ChildResult first = RunBatch(words);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "vesk-batch: 3 of 3 files written, 0 failed, 0 already there\n");
    // One output is taken away to imitate a run that stopped early; the same words are then run
    // again.
    fs::remove(out / "b.bmp");
    const ChildResult resumed = RunBatch(words);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    // The first number includes outputs found in place: one made now and two already there give 3
    // of 3.
    EXPECT_EQ(resumed.err, "vesk-batch: 3 of 3 files written, 0 failed, 2 already there\n");
    EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"a.bmp", "b.bmp", "c d.bmp"}));
}

}  // namespace
}  // namespace vesk::batchtest
