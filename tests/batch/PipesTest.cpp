// vesk-batch with pipes and devices: "-" for the standard input and output, outputs that are not
// regular files, and the progress line on a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder with a 3 x 5 bitmap, in.bmp, and expected.bmp, what treat makes
// of it from file to file. The tests then send the same image through pipes or devices and compare
// the bytes with expected.bmp. A file added here also changes the folder listing that the raw
// output test expects.
class Pipes : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBitmap(folder_ / "in.bmp", 3, 5, Ramp(15, 17, 3));
        const ChildResult expected =
            RunBatch({"treat", folder_ / "in.bmp", folder_ / "expected.bmp"});
        // A fatal failure in SetUp keeps the test body from running, so no test compares against a
        // missing or half-made expected.bmp.
        ASSERT_EQ(expected.status, 0) << expected.err;
    }
    TempFolder folder_;
};

TEST_F(Pipes, InAndOutThroughPipes) {
    // A pipeline ends with the status of its last command, here cmp. A failing treat shows through
    // the bytes that cmp misses and through the error text, which is why the error stream must be
    // empty too.
    const ChildResult run = RunShell(
        folder_.path(), "cat in.bmp | \"$VESK_BATCH\" treat - --format bmp - | cmp - expected.bmp");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

TEST_F(Pipes, TheOutputFormatMayComeFromTheName) {
    // /dev/stdout is a link to the process's descriptor, whose own link text is no path.
    const ChildResult run =
        RunShell(folder_.path(),
                 "\"$VESK_BATCH\" convert expected.bmp --format png /dev/stdout |"
                 " \"$VESK_BATCH\" convert - back.bmp && cmp back.bmp expected.bmp");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST_F(Pipes, ARawImageOnTheStandardInputNeedsItsSize) {
    const Pixels pixels = Ramp(15, 17, 3);
    // The file holds the 15 bare pixels and has no descriptor, so only --size 3x5 (3 lines of 5
    // columns) can tell its shape.
    WriteWhole(folder_ / "in.raw", pixels);
    const ChildResult sized =
        RunShell(folder_.path(), "\"$VESK_BATCH\" convert --size 3x5 - out.bmp < in.raw");
    ASSERT_EQ(sized.status, 0) << sized.err;
    EXPECT_EQ(ReadBitmap(folder_ / "out.bmp").pixels, pixels);

    // The same bytes without a size must end with status 2, the status of a usage error, and not
    // with a guessed shape.
    const ChildResult unsized = RunShell(folder_.path(), "\"$VESK_BATCH\" tones - < in.raw");
    EXPECT_EQ(unsized.status, 2);
    EXPECT_NE(unsized.err.find("a raw image there needs --size LINESxCOLUMNS"), std::string::npos)
        << unsized.err;
}

TEST_F(Pipes, ARawImageToAPipeIsItsPixelsWithoutADescriptor) {
    // The shell opens the file pixels, so the program knows its output only as "-" and has no name
    // to put a descriptor beside.
    const ChildResult run =
        RunShell(folder_.path(), "\"$VESK_BATCH\" convert in.bmp --format raw - > pixels && ls");
    ASSERT_EQ(run.status, 0) << run.err;
    const Pixels pixels = Ramp(15, 17, 3);
    EXPECT_EQ(ReadWhole(folder_ / "pixels"), std::string(pixels.begin(), pixels.end()));
    EXPECT_EQ(folder_.names(), (std::vector<std::string>{"expected.bmp", "in.bmp", "pixels"}));
}

TEST_F(Pipes, ANamedPipeTakesItsFormatFromItsName) {
    ASSERT_EQ(::mkfifo((folder_ / "pipe.bmp").c_str(), 0600), 0);
    // Opening a named pipe waits for the other end, so cat must read in the background before
    // treat writes. The status of treat is saved in s because wait and cmp replace $?, and wait
    // lets cat finish got before cmp reads it. The script exits with s only if the bytes agree.
    const ChildResult run =
        RunShell(folder_.path(),
                 "cat pipe.bmp > got & \"$VESK_BATCH\" treat in.bmp pipe.bmp; s=$?;"
                 " wait; cmp got expected.bmp && exit $s");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST_F(Pipes, APipeInputIsReadOnceByItsContent) {
    // What a process substitution, <(cat in.bmp), gives: a pipe under a name.
    const ChildResult fifo =
        RunShell(folder_.path(),
                 "mkfifo in.pipe && (cat in.bmp > in.pipe &) &&"
                 " \"$VESK_BATCH\" treat in.pipe out.bmp && cmp out.bmp expected.bmp");
    EXPECT_EQ(fifo.status, 0) << fifo.out << fifo.err;
}

TEST_F(Pipes, DevNullTakesTheImageAndKeepsNoDescriptor) {
    const ChildResult bitmap =
        RunBatch({"treat", "--format", "bmp", folder_ / "in.bmp", "/dev/null"});
    EXPECT_EQ(bitmap.status, 0) << bitmap.err;
    EXPECT_EQ(bitmap.err, "");
    const ChildResult raw =
        RunBatch({"convert", "--format", "raw", folder_ / "in.bmp", "/dev/null"});
    EXPECT_EQ(raw.status, 0) << raw.err;
    // For a raw image written to a regular file the descriptor is a .txt file beside it; a device
    // must not get one.
    EXPECT_FALSE(fs::exists("/dev/null.txt"));
    // A histogram is not an image, so /dev/null needs no --format here.
    const ChildResult histogram = RunBatch({"histogram", folder_ / "in.bmp", "/dev/null"});
    EXPECT_EQ(histogram.status, 0) << histogram.err;
    // Output put in place by replacing the file of that name would turn the device into a regular
    // file when run with enough rights.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

struct StreamUsageCase {
    const char* name;
    std::vector<std::string> arguments;
    // A part of the expected message, searched for in the error stream, so the text around it may
    // change.
    const char* problem;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const StreamUsageCase& c, std::ostream* out) { *out << c.name; }

class StreamUsage : public ::testing::TestWithParam<StreamUsageCase> {};

TEST_P(StreamUsage, IsRefusedBeforeAnythingIsRead) {
    const StreamUsageCase& c = GetParam();
    TempFolder folder;
    WriteBitmap(folder / "in.bmp", 2, 2, Ramp(4));
    std::vector<std::string> arguments;
    // The cases are built before any folder exists, so they write IN where the path of the bitmap
    // belongs; other words pass unchanged.
    for (const std::string& word : c.arguments)
        arguments.push_back(word == "IN" ? (folder / "in.bmp").string() : word);
    const ChildResult run = RunBatch(arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The input must still be the folder's only file: a refused command leaves no output behind.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamUsage,
    ::testing::Values(
        StreamUsageCase{
            "DevNullWithoutFormat",
            {"convert", "IN", "/dev/null"},
            "OUTPUT /dev/null is not a regular file, so no name says its format; give --format"},
        StreamUsageCase{"StandardOutputWithoutFormat",
                        {"convert", "IN", "-"},
                        "OUTPUT the standard output (-) is not a regular file"},
        StreamUsageCase{"ReportBesideTheImage",
                        {"treat", "--report", "--format", "bmp", "IN", "-"},
                        "--report prints to the standard output, where OUTPUT - writes the image"},
        StreamUsageCase{"StandardInputTwice", {"tones", "-", "-"}, "can be read only once"},
        StreamUsageCase{"StandardInputIntoAFolder",
                        {"treat", "--output-dir", "/tmp", "-"},
                        "has no name to name its output after"},
        StreamUsageCase{"FormatAgainstTheName",
                        {"convert", "--format", "png", "IN", "out.bmp"},
                        "OUTPUT out.bmp is named as a bmp file, but --format asks for png"}),
    [](const ::testing::TestParamInfo<StreamUsageCase>& caseInfo) {
        // The name becomes part of the test's name, so it must be unique among the cases and hold
        // only letters, digits and underscores.
        return std::string(caseInfo.param.name);
    });

TEST_F(Pipes, DevStdoutRedirectedToAFileIsWrittenInPlace) {
    ChildOptions options;
    options.stdoutFile = folder_ / "got.bmp";
    // The file starts with other content, so old bytes left before or after the image would make
    // the last comparison fail.
    WriteWhole(options.stdoutFile, std::string("old content, longer than nothing"));
    const ChildResult run =
        RunBatch({"treat", "--format", "bmp", folder_ / "in.bmp", "/dev/stdout"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWhole(folder_ / "got.bmp"), ReadWhole(folder_ / "expected.bmp"));
}

// vesk-batch with its error stream on a terminal: what it wrote there, and its status.
struct TerminalRun {
    // Stays -1 if no child could be started, and is also -1 if a signal ended it, so it can't pass
    // for success.
    int status = -1;
    std::string err;
};

// `processes`: at most so many processes and threads for the program (LimitProcesses).
TerminalRun RunOnTerminal(const std::vector<std::string>& arguments,
                          std::optional<unsigned> processes = std::nullopt) {
    TerminalRun result;
    int terminal = -1;
    // The child gets the new terminal as its standard input, output and error; the parent reads
    // what is written there through the descriptor terminal.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        // The ASSERT macros return without a value and can't be used in a function that returns a
        // result, so the failure is added and the result returned by hand.
        ADD_FAILURE() << "forkpty failed";
        return result;
    }
    if (child == 0) {
        // Only the error stream stays on the terminal.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        // The limit is set in the child, so the test process keeps its own. Status 126 tells a
        // limit that could not be set from 127, a program that could not be started. _exit skips
        // the exit handlers and buffers copied from the parent.
        if (processes && !test::LimitProcesses(*processes)) ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(VESK_BATCH_PATH)};
        for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
        // execv finds the end of the arguments by this null pointer. The strings belong to the
        // caller's vector, which outlives the call.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    // The terminal must be read while the child runs, since its buffer is small and a full one
    // would block the child's writes. poll waits at most a second at a time, so a silent child
    // can't hold the loop past the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{terminal, POLLIN, 0};
        if (::poll(&wait, 1, 1000) <= 0) continue;
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has closed the terminal
        result.err.append(buffer, static_cast<std::size_t>(got));
    }
    // Without the kill, waitpid below would wait for a hung child without end.
    if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(child, SIGKILL);
        ADD_FAILURE() << "vesk-batch did not end within a minute";
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(Progress, ShowsOnATerminalInPlaceAndNotWithQuiet) {
    TempFolder folder;
    std::vector<std::string> inputs;
    for (int i = 0; i < 6; ++i) {
        std::string base = "p";
        base.append(std::to_string(i)).append(".bmp");
        const std::string name = folder / base;
        // The step grows from 3 to 8 with i, so the six images differ.
        WriteBitmap(name, 300, 400, Ramp(300 * 400, 3 + static_cast<unsigned>(i)));
        inputs.push_back(name);
    }
    std::vector<std::string> arguments{"treat", "--jobs", "2", "--output-dir",
                                       folder.Folder("out")};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    const TerminalRun shown = RunOnTerminal(arguments);
    EXPECT_EQ(shown.status, 0) << shown.err;
    // The terminal turns "\n" into "\r\n", so an ordinary line begins after "\n". A "\r" directly
    // before the name therefore shows a line drawn over the previous one.
    EXPECT_NE(shown.err.find("\rvesk-batch: "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" of 6 files, "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("vesk-batch: 6 of 6 files written, 0 failed"), std::string::npos)
        << shown.err;

    // The option goes in right after the command word, and the second run writes the same six
    // outputs again. Even the closing summary must be gone.
    arguments.insert(arguments.begin() + 1, "--quiet");
    const TerminalRun quiet = RunOnTerminal(arguments);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// Without a thread for its clock, the line is drawn as each file is done; the files are all
// treated on the program's one thread.
TEST(Progress, WithoutAThreadForItsClockShowsAsEachFileIsDone) {
    TempFolder folder;
    std::vector<std::string> arguments{"treat", "--jobs", "2", "--output-dir",
                                       folder.Folder("out")};
    // Opens the output folder to every user, so writing there does not depend on which user the
    // limited run has.
    fs::permissions(folder / "out", fs::perms::all);
    for (int i = 0; i < 3; ++i) {
        std::string base = "p";
        base.append(std::to_string(i)).append(".bmp");
        const std::string name = folder / base;
        WriteBitmap(name, 30, 40, Ramp(30 * 40, 3 + static_cast<unsigned>(i)));
        arguments.push_back(name);
    }
    // A named object lasts to the end of the scope and so covers the run below; a temporary would
    // be gone before it.
    const test::WithoutLeakCheck withoutLeakCheck;
    const TerminalRun run = RunOnTerminal(arguments, 1);
    EXPECT_EQ(run.status, 0) << run.err;
    // Files finish one after another on one thread and each draws the line, so the count of 2 has
    // to appear. A line drawn by a clock could skip it in so short a run.
    EXPECT_NE(run.err.find("\rvesk-batch: 2 of 3 files, "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("vesk-batch: 3 of 3 files written, 0 failed"), std::string::npos)
        << run.err;
    // The system's text for a thread that can't be started is "Resource temporarily unavailable";
    // falling back to one thread must not report it.
    EXPECT_EQ(run.err.find("unavailable"), std::string::npos) << run.err;
}

// One image large enough for a progress line, read band by band: the line tells the share of its
// bands read and the time left, not "0 of 1 file" until the end, for 8-bit and 16-bit samples
// alike. Without a thread for its clock the line is drawn at every band, so each share shows. The
// raw file is sparse: it costs no disk.
TEST(Progress, OfOneLargeImageCountsItsBands) {
    constexpr std::uint64_t kSide = 12000;  // 144 million pixels
    for (const auto& [depth, sampleBytes] : {std::pair{"8", 1U}, std::pair{"16", 2U}}) {
        TempFolder folder;
        // The descriptor shares the stem of big.raw and gives "12000 12000", lines and columns;
        // the sample depth comes from --depth.
        WriteWhole(folder / "big.txt", std::to_string(kSide) + " " + std::to_string(kSide));
        {
            std::FILE* file = std::fopen((folder / "big.raw").c_str(), "wb");
            ASSERT_NE(file, nullptr);
            // Extending the empty file leaves a hole that reads as zeros: 144,000,000 bytes for
            // 8-bit samples and 288,000,000 for 16-bit ones. The file is closed before the program
            // opens it.
            ASSERT_EQ(::ftruncate(::fileno(file), static_cast<off_t>(kSide * kSide * sampleBytes)),
                      0);
            std::fclose(file);
        }
        const test::WithoutLeakCheck withoutLeakCheck;
        const TerminalRun run = RunOnTerminal({"report", "--depth", depth, folder / "big.raw"}, 1);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("\rvesk-batch: 0% of 1 file, "), std::string::npos)
            << depth << " bits: " << run.err;
        EXPECT_NE(run.err.find("\rvesk-batch: 50% of 1 file, about "), std::string::npos)
            << depth << " bits: " << run.err;
        EXPECT_NE(run.err.find("\rvesk-batch: 100% of 1 file, done"), std::string::npos)
            << depth << " bits: " << run.err;
        // The percent sign keeps "0% of 1 file" from matching this search, so only a count of
        // files would fail it.
        EXPECT_EQ(run.err.find("0 of 1 file"), std::string::npos) << depth << " bits: " << run.err;
    }
}

// Nine pixels in a single file call for neither a progress line nor a summary, even on a terminal
// and without --quiet.
TEST(Progress, NoneForOneSmallFile) {
    TempFolder folder;
    WriteBitmap(folder / "in.bmp", 3, 3, Ramp(9));
    const TerminalRun run = RunOnTerminal({"treat", folder / "in.bmp", folder / "out.bmp"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace vesk::batchtest
