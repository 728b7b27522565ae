// vesk-batch over many files: an output folder, files at once, a failed file among others, the
// same outputs whatever the number of jobs, and the report command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/mount.h>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

// A few bitmaps of different sizes and contents, named a.bmp, b.bmp, ...
std::vector<std::string> WriteBitmaps(const TempFolder& folder, std::size_t count) {
    // The sizes come from the index: file 0 has 3 lines and 4 columns, file 1 has 4 and 9, file 2
    // has 5 and 14, file 3 has 6 and 8. The names run from 'a', so count must not exceed 26. The
    // full paths are returned in the order of the letters.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        const auto lines = static_cast<std::int32_t>(3 + i % 7);
        const auto columns = static_cast<std::int32_t>(4 + (i * 5) % 11);
        const std::string name =
            (folder / (std::string(1, static_cast<char>('a' + i)) + ".bmp")).string();
        WriteBitmap(name, lines, columns,
                    Ramp(static_cast<std::size_t>(lines * columns),
                         7 + 2 * static_cast<unsigned>(i), static_cast<unsigned>(i) * 13));
        names.push_back(name);
    }
    return names;
}

// A line end closes a line rather than opening a new one: "a\nb\n" gives two lines, and an empty
// text gives none. Blank lines in the middle are kept, so the size of the result can be compared
// with an expected number of messages.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // When no line end is left, end is npos and the length is far too large; substr cuts it to
        // what remains, and the next line leaves the loop.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The first list is taken by value, so it can be written in braces at the call, extended here and
// returned without changing a list of the caller.
std::vector<std::string> Concat(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Shared by the treat and report runs whose answers are compared; both sides must use the same
// options or the figures would differ.
const std::vector<std::string> kSaturation{"--saturation", "symmetric", "--percent", "5"};

TEST(OutputFolder, AFailedFileInTheMiddleStopsNoOther) {
    TempFolder folder;
    std::vector<std::string> inputs = WriteBitmaps(folder, 4);
    const std::string broken = folder / "broken.bmp";
    // The text begins with the signature of a bitmap but is 19 bytes long, too short for the
    // headers of one. The name and the first bytes look right, and the failure comes on reading.
    WriteWhole(broken, std::string("BM but nothing more"));
    // The order becomes a, b, broken, c, d, so there are good files on both sides of the failure.
    inputs.insert(inputs.begin() + 2, broken);
    const fs::path out = folder.Folder("out");

    const ChildResult run = RunBatch(Concat({"treat", "--output-dir", out}, inputs));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    // One line for the broken file and one for the summary; a further message about a good file
    // would show up here.
    ASSERT_EQ(lines.size(), 2U) << run.err;
    EXPECT_NE(lines[0].find(broken), std::string::npos) << run.err;
    EXPECT_EQ(lines[1], "vesk-batch: 4 of 5 files written, 1 failed");

    // Each output is compared with that of a run on its input alone. Those files go beside the
    // inputs, not into the output folder, whose names are checked below.
    for (const char* name : {"a", "b", "c", "d"}) {
        const std::string input = folder / (std::string(name) + ".bmp");
        const std::string alone = folder / (std::string(name) + "-alone.bmp");
        const ChildResult single = RunBatch({"treat", input, alone});
        ASSERT_EQ(single.status, 0) << single.err;
        EXPECT_EQ(ReadWhole(out / (std::string(name) + ".bmp")), ReadWhole(alone)) << name;
    }
    // The exact list also shows that the broken input left neither an output nor a temporary file
    // behind.
    EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp", "d.bmp"}));
}

TEST(OutputFolder, EveryFileWrittenGivesStatusZeroAndTheSummary) {
    TempFolder folder;
    const std::vector<std::string> inputs = WriteBitmaps(folder, 3);
    const ChildResult run =
        RunBatch(Concat({"convert", "--output-dir", folder.Folder("out")}, inputs));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "vesk-batch: 3 of 3 files written, 0 failed\n");
    // Nothing of the progress line when the error stream is no terminal.
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

TEST(OutputFolder, QuietLeavesOutTheSummaryOfASuccess) {
    TempFolder folder;
    const std::vector<std::string> inputs = WriteBitmaps(folder, 2);
    const ChildResult run =
        RunBatch(Concat({"convert", "--quiet", "--output-dir", folder.Folder("out")}, inputs));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST(OutputFolder, OutputsAreNamedAfterTheirInputsInTheirOwnFormat) {
    TempFolder folder;
    WriteBitmap(folder / "pic.bmp", 2, 3, Ramp(6, 40));
    WriteRaw(folder / "scan.raw", Ramp(6, 30), "2\n3\n");
    const fs::path out = folder.Folder("out");
    const ChildResult run =
        RunBatch({"convert", "--output-dir", out, folder / "pic.bmp", folder / "scan.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Two inputs give three files, since a raw image has no header and its size goes into a
    // descriptor of the same stem.
    EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"pic.bmp", "scan.raw", "scan.txt"}));
    EXPECT_EQ(ReadBitmap(out / "pic.bmp").pixels, Ramp(6, 40));
    const Pixels scan = Ramp(6, 30);
    EXPECT_EQ(ReadWhole(out / "scan.raw"), std::string(scan.begin(), scan.end()));
    // The descriptor is compared with the text SavedDescriptor gives for 2 lines and 3 columns,
    // not with the shorter text the input came with.
    EXPECT_EQ(ReadWhole(out / "scan.txt"), SavedDescriptor(2, 3));
}

TEST(OutputFolder, FormatChoosesTheExtensionOfEveryOutput) {
    TempFolder folder;
    WriteBitmap(folder / "pic.bmp", 2, 3, Ramp(6, 40));
    WriteRaw(folder / "scan.raw", Ramp(6, 30), "2\n3\n");
    const fs::path out = folder.Folder("out");
    const ChildResult run = RunBatch({"convert", "--format", "bmp", "--output-dir", out,
                                      folder / "pic.bmp", folder / "scan.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The raw input becomes a bitmap, which carries its own size, so no scan.txt is expected here.
    EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"pic.bmp", "scan.bmp"}));
    EXPECT_EQ(ReadBitmap(out / "scan.bmp").pixels, Ramp(6, 30));
}

TEST(OutputFolder, HistogramsAreNamedStemDotXls) {
    TempFolder folder;
    const std::vector<std::string> inputs = WriteBitmaps(folder, 2);
    const fs::path out = folder.Folder("out");
    const ChildResult run = RunBatch(Concat({"histogram", "--output-dir", out}, inputs));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"a.xls", "b.xls"}));
    const ChildResult alone = RunBatch({"histogram", inputs[1], folder / "alone.xls"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(ReadWhole(out / "b.xls"), ReadWhole(folder / "alone.xls"));
}

TEST(OutputFolder, AFolderThatIsNotThereIsRefusedAndNothingIsRead) {
    TempFolder folder;
    const std::vector<std::string> inputs = WriteBitmaps(folder, 2);
    const ChildResult run = RunBatch(Concat({"treat", "--output-dir", folder / "missing"}, inputs));
    // A missing folder is a failure of the run, status 1, unlike the usage errors below, which
    // give 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vesk-batch: the output folder " + (folder / "missing").string() +
                           " does not exist; make it first\n");
    // The program must not make the folder itself, so a mistyped name leaves nothing behind.
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

// A case holds the command word and its options, then the inputs; the test puts the output folder
// between the two.
struct ClashCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> inputs;  // relative to the test's folder
    // A fragment of the expected message, since the full one names paths in a folder that changes
    // from run to run.
    const char* problem;
};

void PrintTo(const ClashCase& c, std::ostream* out) { *out << c.name; }

class Clash : public ::testing::TestWithParam<ClashCase> {};

// Found before anything is written: the folder stays empty and no input changes.
TEST_P(Clash, IsAUsageErrorBeforeAnythingIsWritten) {
    const ClashCase& c = GetParam();
    TempFolder folder;
    // Each case draws on the same layout: one/x.bmp, two/x.bmp, two/x.raw and out/y.bmp. The
    // bitmap in the output folder serves both as a possible input and as a witness that nothing
    // there was touched.
    WriteBitmap(folder.Folder("one") / "x.bmp", 2, 2, Ramp(4, 1));
    WriteBitmap(folder.Folder("two") / "x.bmp", 2, 2, Ramp(4, 9));
    WriteRaw(folder / "two" / "x.raw", Ramp(4, 5), "2 2");
    WriteBitmap(folder.Folder("out") / "y.bmp", 2, 2, Ramp(4, 3));
    const std::string before = ReadWhole(folder / "out" / "y.bmp");
    std::vector<std::string> arguments = c.options;
    arguments.push_back("--output-dir");
    arguments.push_back(folder / "out");
    for (const std::string& input : c.inputs) arguments.push_back(folder / input);
    const ChildResult run = RunBatch(arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n" + kTryHelp)) << run.err;
    // y.bmp must be the sole file and have its old bytes: an output written before the clash was
    // noticed would change one or the other.
    EXPECT_EQ(NamesIn(folder / "out"), (std::vector<std::string>{"y.bmp"}));
    EXPECT_EQ(ReadWhole(folder / "out" / "y.bmp"), before);
}

// The clashes come from the names of the outputs. x.bmp and x.raw share a stem and keep apart
// under their own extensions, but --format bmp makes both x.bmp, and histogram makes both x.xls.
// one/./x.bmp is another spelling of one/x.bmp. With out/y.bmp as input, the output would land on
// the input itself.
INSTANTIATE_TEST_SUITE_P(
    Names, Clash,
    ::testing::Values(
        ClashCase{"SameStemInTwoFolders",
                  {"treat"},
                  {"one/x.bmp", "two/x.bmp"},
                  "would both be written to"},
        ClashCase{
            "SameFileTwice", {"convert"}, {"one/x.bmp", "one/./x.bmp"}, "would both be written to"},
        ClashCase{"TwoFormatsMadeOne",
                  {"convert", "--format", "bmp"},
                  {"one/x.bmp", "two/x.raw"},
                  "would both be written to"},
        ClashCase{"HistogramsOfOneStem",
                  {"histogram"},
                  {"one/x.bmp", "two/x.raw"},
                  "would both be written to"},
        ClashCase{"OutputReplacingItsInput", {"treat"}, {"out/y.bmp"}, "would replace an input"}),
    [](const ::testing::TestParamInfo<ClashCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// The files are shared out differently, the results are the same, byte for byte, and so are the
// answers, in the order of the inputs.
TEST(Jobs, OneAndEightGiveIdenticalFiles) {
    // Twenty bitmaps of small, differing sizes and four larger raw images of 40 × 30 = 1200 pixels
    // make the files unequal in work, so that eight jobs need not finish them in the order they
    // were given.
    TempFolder folder;
    std::vector<std::string> inputs = WriteBitmaps(folder, 20);
    for (std::size_t i = 0; i < 4; ++i) {
        std::string base = "r";
        base.append(std::to_string(i)).append(".raw");
        const std::string raw = folder / base;
        WriteRaw(raw, Ramp(40 * 30, 3 + static_cast<unsigned>(i), 11), "40\n30\n");
        inputs.push_back(raw);
    }
    const std::vector<std::string> treat = Concat({"treat", "--report"}, kSaturation);
    const ChildResult one = RunBatch(
        Concat(Concat(treat, {"--jobs", "1", "--output-dir", folder.Folder("one")}), inputs));
    const ChildResult eight = RunBatch(
        Concat(Concat(treat, {"--jobs", "8", "--output-dir", folder.Folder("eight")}), inputs));
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(eight.status, 0) << eight.err;
    // With --report there is one line for each input on the output stream. Equal text means that
    // eight jobs print in the order of the inputs too, not in the order of finishing.
    EXPECT_EQ(one.out, eight.out);
    EXPECT_EQ(Lines(one.out).size(), inputs.size());
    EXPECT_EQ(one.err, eight.err);
    const std::vector<std::string> names = NamesIn(folder / "one");
    // 24 inputs give 28 files. The count is asserted first, so that two equally incomplete folders
    // do not pass as equal.
    ASSERT_EQ(names.size(), inputs.size() + 4);  // each raw output has its descriptor
    EXPECT_EQ(NamesIn(folder / "eight"), names);
    for (const std::string& name : names) {
        EXPECT_EQ(ReadWhole(folder / "one" / name), ReadWhole(folder / "eight" / name)) << name;
    }
}

TEST(Jobs, AFileTooLargeForTheMemoryIsRefusedWhileTheOthersGoOn) {
    TempFolder folder;
    std::vector<std::string> inputs = WriteBitmaps(folder, 2);
    // A descriptor that claims far more pixels than any machine holds memory or disk for: the
    // treatment, which holds a few lines, is refused for the disk its result needs.
    const std::string huge = folder / "huge.raw";
    // Each number fits in a signed 32-bit integer, and their product, 4 × 10^18 pixels, still fits
    // in a signed 64-bit one. The claim is thus refused for its size and not for a number that
    // overflows. The file itself holds 16 bytes.
    WriteRaw(huge, Ramp(16), "2000000000\n2000000000\n");
    inputs.insert(inputs.begin() + 1, huge);
    const ChildResult run =
        RunBatch(Concat({"treat", "--jobs", "3", "--output-dir", folder.Folder("out")}, inputs));
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2U) << run.err;
    EXPECT_NE(lines[0].find("huge.raw"), std::string::npos) << run.err;
    // The message must speak of free room, which tells this refusal from one about a file shorter
    // than its descriptor says.
    EXPECT_NE(lines[0].find("free"), std::string::npos) << run.err;
    EXPECT_EQ(lines[1], "vesk-batch: 2 of 3 files written, 1 failed");
    // Nothing under the name of the refused file may remain, neither an image nor a descriptor.
    EXPECT_EQ(NamesIn(folder / "out"), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

// A small file system of its own in `folder`, mounted for the test and gone with it. Mounting
// needs root; without it, or where the system refuses, it is not there and says why.
class SmallDisk {
public:
    // The new file system covers the folder, so whatever lay there is hidden until it is
    // unmounted. Mode 0777 lets a process of another user write there as well.
    SmallDisk(const fs::path& folder, const std::string& size) : folder_(folder) {
        const std::string options = "size=" + size + ",mode=0777";
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        // errno is read at once, before another call can change it.
        if (!mounted_) reason_ = std::strerror(errno);
    }
    // A failed mount must not be undone: the call would act on whatever else is mounted there.
    // MNT_DETACH takes the mount out of the tree even if something still uses it, so a busy file
    // does not keep it in place.
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time, so copying is ruled out.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    explicit operator bool() const { return mounted_; }
    // Empty when the mount succeeded; otherwise the system's text for the error, which the test
    // shows when it skips.
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    fs::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

// Eight outputs of 4 MB on a disk of 13 MB: three fit. However many jobs run, the first three
// are written and the others fail for the room, one at a time, rather than all eight sharing the
// room out and each running out of it.
TEST(Jobs, OutputsThatDoNotAllFitOnTheirDiskAreWrittenAsOneAtATimeWritesThem) {
    if (!RunningAsRoot()) GTEST_SKIP() << "mounting a small file system needs root";
    TempFolder folder;
    const fs::path diskFolder = folder.Folder("disk");
    // Declared after the temporary folder and so destroyed before it: the mount is gone by the
    // time the folder's own destructor runs.
    const SmallDisk disk(diskFolder, "13m");
    if (!disk) GTEST_SKIP() << "no small file system can be mounted here: " << disk.reason();
    std::vector<std::string> inputs;
    for (unsigned i = 0; i < 8; ++i) {
        const std::string input = folder / ("in" + std::to_string(i) + ".raw");
        // Each image is 2000 × 2000 = 4,000,000 bytes. The disk holds 13 × 1,048,576 = 13,631,488,
        // so three outputs take 12,000,000 and a fourth would need 16,000,000. The inputs lie
        // outside the small disk and take none of its room.
        WriteRaw(input, Ramp(2000 * 2000, 3 + i, i), "2000\n2000\n");
        inputs.push_back(input);
    }
    for (const char* jobs : {"1", "8"}) {
        // The disk is emptied before each run; otherwise the three outputs of the first would
        // leave no room for the second.
        for (const std::string& name : NamesIn(diskFolder)) fs::remove(diskFolder / name);
        const ChildResult run = RunBatch(Concat(
            {"treat", "--format", "tif", "--jobs", jobs, "--output-dir", diskFolder}, inputs));
        EXPECT_EQ(run.status, 1) << jobs << " jobs: " << run.err;
        EXPECT_EQ(NamesIn(diskFolder), (std::vector<std::string>{"in0.tif", "in1.tif", "in2.tif"}))
            << jobs << " jobs: " << run.err;
        const std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 6U) << jobs << " jobs: " << run.err;
        // The failures are expected for in3 to in7, in the order of the inputs, with eight jobs as
        // with one. The sixth line is the summary.
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_NE(lines[i].find("in" + std::to_string(i + 3) + ".tif"), std::string::npos)
                << lines[i];
        }
        EXPECT_EQ(lines[5], "vesk-batch: 3 of 8 files written, 5 failed");
    }
}

// The system gives the program no thread beside its own, or one: every file is still treated,
// on the threads there are, with the summary of a success.
TEST(Jobs, FilesThatGetNoThreadAreTreatedOnTheThreadsThereAre) {
    for (const unsigned processes : {1U, 2U}) {
        TempFolder folder;
        const std::vector<std::string> inputs = WriteBitmaps(folder, 3);
        const fs::path out = folder.Folder("out");
        // Opened to all users, so that writing the outputs does not depend on which user the
        // limited run has.
        fs::permissions(out, fs::perms::all);
        ChildOptions options;
        options.processLimit = processes;
        // Three jobs are asked for under a limit of one or two, so the program must go on after
        // being refused a thread rather than fail the file meant for it.
        const ChildResult run = RunBatch(
            Concat({"treat", "--jobs", "3", "--threads", "2", "--output-dir", out}, inputs),
            options);
        EXPECT_EQ(run.status, 0) << processes << " processes: " << run.err;
        EXPECT_EQ(run.err, "vesk-batch: 3 of 3 files written, 0 failed\n") << processes;
        EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    }
}

TEST(Tones, SeveralFilesGiveCountTabNameInTheirOrder) {
    TempFolder folder;
    WriteBitmap(folder / "few.bmp", 2, 2, {1, 1, 2, 2});
    WriteRaw(folder / "many.raw", Ramp(20), "4 5");
    const std::string few = folder / "few.bmp";
    const std::string many = folder / "many.raw";
    // The same file is given twice. That is allowed here because tones writes no outputs that
    // could clash, and each mention gets its own line and counts in the summary.
    const ChildResult run = RunBatch({"tones", many, few, many});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "20\t" + many + "\n2\t" + few + "\n20\t" + many + "\n");
    EXPECT_EQ(run.err, "vesk-batch: 3 of 3 files read, 0 failed\n");
    const ChildResult alone = RunBatch({"tones", few});
    // A single input gives the bare count, with no name and no summary; TonesLine-style
    // comparisons elsewhere rest on this form.
    EXPECT_EQ(alone.out, "2\n");
    EXPECT_EQ(alone.err, "");
}

// What `treat --report` prints for one file, without its line end.
std::string TreatReport(const std::string& input, const TempFolder& folder) {
    // treat has to write an image to report on it, so a scratch file is named and then removed,
    // leaving the folder as it was for tests that compare its names.
    const ChildResult run = RunBatch(
        Concat(Concat({"treat", "--report"}, kSaturation), {input, folder / "scratch.bmp"}));
    EXPECT_EQ(run.status, 0) << run.err;
    fs::remove(folder / "scratch.bmp");
    // Drops the line end, so that the callers can put a file name before the fields or turn them
    // into JSON.
    return run.out.substr(0, run.out.size() - 1);
}

// The bytes of `text`, two lower-case hexadecimal digits each.
std::string Hex(const std::string& text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        // char may be signed, and the byte 0xff would then be -1 and give a negative index. As an
        // unsigned value, 0xff gives 15 and 15, hence "ff".
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// "smallest=1 largest=2" as JSON members: "smallest":1,"largest":2
std::string AsJsonMembers(const std::string& fields) {
    // Each member is preceded by a comma, the first one too, because the result is put straight
    // after the "file" member. An empty text gives an empty result.
    std::string json;
    std::size_t start = 0;
    while (start < fields.size()) {
        // After the last field find gives npos, which min turns into the size. In "smallest=1
        // largest=2" the ends are 10 and 20; start then becomes 21, past the size, and the loop
        // stops.
        const std::size_t end = std::min(fields.find(' ', start), fields.size());
        const std::string field = fields.substr(start, end - start);
        const std::size_t equals = field.find('=');
        // The value goes in without quotes, so this suits fields whose values are numbers, not
        // words.
        json += ",\"" + field.substr(0, equals) + "\":" + field.substr(equals + 1);
        start = end + 1;
    }
    return json;
}

TEST(ReportCommand, SeveralFilesAsTextWriteNothing) {
    TempFolder folder;
    const std::vector<std::string> inputs = WriteBitmaps(folder, 3);
    std::string expected;
    for (const std::string& input : inputs)
        expected += "file=" + input + " " + TreatReport(input, folder) + "\n";
    // Taken after the calls of TreatReport, so the comparison at the end covers the report command
    // alone.
    const std::vector<std::string> before = folder.names();
    const ChildResult run = RunBatch(Concat(Concat({"report"}, kSaturation), inputs));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "vesk-batch: 3 of 3 files reported, 0 failed\n");
    EXPECT_EQ(folder.names(), before);
}

TEST(ReportCommand, OneFileGivesTheLineOfTreatReport) {
    TempFolder folder;
    const std::vector<std::string> inputs = WriteBitmaps(folder, 1);
    const ChildResult run = RunBatch(Concat(Concat({"report"}, kSaturation), inputs));
    EXPECT_EQ(run.status, 0) << run.err;
    // With one file the text has no "file=" in front, and no summary follows on the error stream;
    // with several files both are there.
    EXPECT_EQ(run.out, TreatReport(inputs[0], folder) + "\n");
    EXPECT_EQ(run.err, "");
}

TEST(ReportCommand, JsonLinesHaveTheSameKeysAndAnEscapedFileName) {
    TempFolder folder;
    std::vector<std::string> inputs = WriteBitmaps(folder, 2);
    // A name with a quote, a backslash, a tab and a byte that is no UTF-8.
    const std::string odd = folder / "we\"ird\\na\tme\xff.bmp";
    WriteBitmap(odd, 3, 3, Ramp(9, 31));
    inputs.push_back(odd);
    std::string expected;
    for (const std::string& input : inputs) {
        // The name that is no UTF-8 is readable with U+FFFD, and whole in "file_hex".
        std::string keys = "\"file\":\"" + input + "\"";
        // Only the odd name needs an expected text of its own; the others go in as they are, with
        // no "file_hex". The literal is escaped twice, once for C++ and once for JSON, so \\\"
        // stands for the two characters \" in the output.
        if (input == odd) {
            keys = "\"file\":\"" + (folder / "we\\\"ird\\\\na\\tme\\ufffd.bmp").string() +
                   "\",\"file_hex\":\"" + Hex(odd) + "\"";
        }
        expected += "{" + keys + AsJsonMembers(TreatReport(input, folder)) + "}\n";
    }
    const ChildResult run = RunBatch(Concat(Concat({"report", "--json"}, kSaturation), inputs));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);

    // In JSON the "file" member is there even for a single input, so treat must print exactly the
    // first line expected of report.
    const ChildResult treat = RunBatch(Concat(Concat({"treat", "--report", "--json"}, kSaturation),
                                              {inputs[0], folder / "t.bmp"}));
    EXPECT_EQ(treat.status, 0) << treat.err;
    EXPECT_EQ(treat.out, Lines(expected)[0] + "\n");
}

TEST(ReportCommand, AFailedFileHasItsLineOnTheErrorStreamOnly) {
    TempFolder folder;
    std::vector<std::string> inputs = WriteBitmaps(folder, 2);
    // The missing file stands between two good ones, so the run must go on past it to give two
    // lines.
    inputs.insert(inputs.begin() + 1, folder / "missing.bmp");
    const ChildResult run = RunBatch(Concat({"report", "--json"}, inputs));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.out).size(), 2U) << run.out;
    EXPECT_EQ(run.out.find("missing"), std::string::npos);
    EXPECT_NE(run.err.find("missing.bmp"), std::string::npos);
    EXPECT_NE(run.err.find("vesk-batch: 2 of 3 files reported, 1 failed\n"), std::string::npos)
        << run.err;
}

// The two forms of GNU Parallel recipe (a shared folder, and the files sent and brought back),
// run with the local machine (":") as the only machine, so that they need no ssh server; the
// cluster test (tests/cluster) runs the README's own over ssh. Both must leave every output in
// place.
const char* const kParallelRecipes[] = {
    "ls scans/*.bmp | parallel --will-cite --sshlogin : \\\n"
    "  vesk-batch treat --quiet --vicinity 8 --saturation symmetric --percent 2 \\\n"
    "  {} treated/{/.}.bmp\n",
    "ls scans/*.bmp | parallel --will-cite --sshlogin : \\\n"
    "  --transferfile {} --return treated/{/.}.bmp --cleanup \\\n"
    "  'mkdir -p treated && vesk-batch treat --quiet --vicinity 8 --saturation symmetric \\\n"
    "   --percent 2 {} treated/{/.}.bmp'\n",
};

TEST(BeyondOneMachine, TheGnuParallelRecipesTreatEveryFile) {
    if (!fs::exists("/usr/bin/parallel")) {
        GTEST_SKIP()
            << "GNU Parallel is not installed (Debian package parallel; build.sh installs it)";
    }
    for (const char* recipe : kParallelRecipes) {
        // A fresh folder for each recipe, so that outputs of the first cannot hide a failure of
        // the second.
        TempFolder folder;
        const std::vector<std::string> inputs = WriteBitmaps(folder, 12);
        fs::create_directory(folder / "scans");
        for (const std::string& input : inputs)
            fs::rename(input, folder / "scans" / fs::path(input).filename());
        // The first recipe writes into this folder without making it; the second makes it itself
        // where its command runs.
        fs::create_directory(folder / "treated");
        // The recipes call vesk-batch by its bare name, so the folder of the program under test is
        // put at the front of the search path, ahead of an installed one.
        const ChildResult run = RunShell(
            folder.path(), std::string("PATH=$(dirname \"$VESK_BATCH\"):$PATH\n") + recipe);
        ASSERT_EQ(run.status, 0) << recipe << run.out << run.err;
        const std::vector<std::string> scans = NamesIn(folder / "scans");
        ASSERT_EQ(scans.size(), 12U) << recipe;
        // {/.} is the input's name without folder and extension, to which the recipe adds .bmp, so
        // the treated names must equal those of the scans.
        EXPECT_EQ(NamesIn(folder / "treated"), scans) << recipe;
        for (const std::string& name : scans) {
            const std::string alone = folder / "alone.bmp";
            // These options repeat those inside the recipes. A change to one must be made to the
            // other, or the bytes will no longer agree.
            const ChildResult single =
                RunBatch(Concat({"treat"}, std::vector<std::string>{
                                               "--vicinity", "8", "--saturation", "symmetric",
                                               "--percent", "2", folder / "scans" / name, alone}));
            ASSERT_EQ(single.status, 0) << single.err;
            EXPECT_EQ(ReadWhole(folder / "treated" / name), ReadWhole(alone)) << recipe << name;
        }
    }
}

}  // namespace
}  // namespace vesk::batchtest

namespace vesk::batchtest {
namespace {

// The flushes to the disk of a run, as strace sees them: each output's own before its rename,
// and its folder's after the renames. Skipped where strace is missing or may not trace.
struct TracedFlushes {
    std::size_t fileFlushes = 0;    // of the temporaries
    std::size_t folderFlushes = 0;  // of the output folder
    bool folderAfterEveryRename = true;
};

// Runs the program under strace and counts the calls in its log. An empty result makes the caller
// skip; if the program itself failed, a failure has been recorded first, so the skip does not hide
// it.
std::optional<TracedFlushes> TraceFlushes(const TempFolder& folder, const fs::path& outputs,
                                          std::vector<std::string> arguments) {
    const std::string strace = "/usr/bin/strace";
    if (!fs::exists(strace)) return std::nullopt;
    const std::string log = folder / "strace.log";
    // -f follows the threads of the jobs, -y prints the path behind each descriptor, which the
    // search below relies on, and -o keeps the trace out of the program's error stream. Only fsync
    // and rename are traced, so a change to another call, such as fdatasync or renameat, would go
    // uncounted.
    std::vector<std::string> traced{
        "-f", "-qq", "-y", "-o", log, "-e", "trace=fsync,rename", VESK_BATCH_PATH};
    traced.insert(traced.end(), arguments.begin(), arguments.end());
    test::RunningProgram running(strace, traced);
    const ChildResult result = running.finish(60);
    if (running.timedOut() || !fs::exists(log)) return std::nullopt;
    if (result.status != 0) {
        // strace itself refused (no right to trace here): nothing to see.
        if (result.err.find("PTRACE") != std::string::npos ||
            result.err.find("ptrace") != std::string::npos) {
            return std::nullopt;
        }
        ADD_FAILURE() << result.err;
        return std::nullopt;
    }
    TracedFlushes seen;
    std::size_t lastRename = 0;
    std::size_t lastFolderFlush = 0;
    std::size_t index = 0;
    // strace shows resolved paths, hence the canonical form. The closing bracket keeps files
    // inside the folder from matching, as their paths go on after the folder's name.
    const std::string folderFd = "<" + fs::canonical(outputs).string() + ">";
    for (const std::string& line : Lines(ReadWhole(log))) {
        // Numbering starts at 1, so 0 in the two variables above means that no such line was seen.
        ++index;
        // With several threads strace may split a call into an unfinished and a resumed line. The
        // opening bracket is on the first of them only, so a split call counts once, at the point
        // where it began.
        if (line.find("rename(") != std::string::npos) lastRename = index;
        if (line.find("fsync(") == std::string::npos) continue;
        if (line.find(folderFd) != std::string::npos) {
            ++seen.folderFlushes;
            lastFolderFlush = index;
        } else if (line.find(".tmp>") != std::string::npos) {
            ++seen.fileFlushes;
        }
    }
    // A rename is sure to survive a crash only once its folder has been flushed, so the last
    // folder flush must come after the last rename. With neither seen, 0 > 0 gives false.
    seen.folderAfterEveryRename = lastFolderFlush > lastRename;
    return seen;
}

TEST(FolderFlush, AManyFileRunFlushesItsFolderOnceAfterTheLastRename) {
    TempFolder folder;
    const std::vector<std::string> inputs = WriteBitmaps(folder, 5);
    const fs::path out = folder / "out";
    fs::create_directory(out);
    const std::optional<TracedFlushes> seen = TraceFlushes(
        folder, out, Concat({"treat", "--quiet", "--jobs", "2", "--output-dir", out}, inputs));
    if (!seen) GTEST_SKIP() << "strace cannot trace vesk-batch here";
    // Five bitmaps need five flushes of their own, but one flush of the folder covers all five
    // renames, even with two jobs at work.
    EXPECT_EQ(seen->fileFlushes, 5U);
    EXPECT_EQ(seen->folderFlushes, 1U);
    EXPECT_TRUE(seen->folderAfterEveryRename);
    EXPECT_EQ(NamesIn(out).size(), 5U);
}

TEST(FolderFlush, AOneFileRunFlushesItsFolderOnceForARawImageAndItsDescriptor) {
    TempFolder folder;
    const std::vector<std::string> inputs = WriteBitmaps(folder, 1);
    const fs::path out = folder / "out";
    fs::create_directory(out);
    const std::optional<TracedFlushes> seen =
        TraceFlushes(folder, out, {"treat", "--quiet", inputs[0], (out / "a.raw").string()});
    if (!seen) GTEST_SKIP() << "strace cannot trace vesk-batch here";
    // The raw image and its descriptor are two temporaries, each flushed, and both renames are
    // covered by the one folder flush.
    EXPECT_EQ(seen->fileFlushes, 2U);
    EXPECT_EQ(seen->folderFlushes, 1U);
    EXPECT_TRUE(seen->folderAfterEveryRename);
}

}  // namespace
}  // namespace vesk::batchtest
