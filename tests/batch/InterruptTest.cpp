// vesk-batch stopped from outside: by a signal in the middle of a write, by a file-size limit, by
// SIGKILL (the temporaries it leaves are removed by the next run); and two runs writing the same
// raw output at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;
using test::RunningProgram;
using Clock = std::chrono::steady_clock;

bool IsTemporaryName(const std::string& name) {
    return name.starts_with(".") && name.ends_with(".tmp");
}

// The first name in `folder` that `matches`, waited for until `seconds` have passed; empty when
// none came.
std::string WaitForName(const fs::path& folder,
                        const std::function<bool(const std::string&)>& matches, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (matches(name)) return name;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return {};
}

struct InterruptCase {
    const char* name;
    int signalNumber;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class Interrupted : public ::testing::TestWithParam<InterruptCase> {
protected:
    // The program's end after the signal: killed by it, as the parent expects.
    static void ExpectEndedBy(const ChildResult& run, int signalNumber) {
        EXPECT_TRUE(run.signalled) << "status " << run.status << ": " << run.err;
        EXPECT_EQ(run.status, 128 + signalNumber) << run.err;
    }
};

// Stopped while its temporary is being written (the process is held with SIGSTOP once the
// temporary is there, so that the signal surely comes before the rename): the temporaries go, and
// the old raw image and its descriptor stay as they were.
TEST_P(Interrupted, MidWriteLeavesNoTemporaryAndTheOldOutput) {
    const InterruptCase& c = GetParam();
    TempFolder folder;
    constexpr std::int32_t kLines = 4000;
    constexpr std::int32_t kColumns = 4000;
    WriteRaw(folder / "in.raw", Ramp(std::size_t{kLines} * kColumns, 7), "4000\r\n4000\r\n");
    WriteWhole(folder / "out.raw", "old raw");
    WriteWhole(folder / "out.txt", "old descriptor");

    RunningProgram run(VESK_BATCH_PATH, {"treat", folder / "in.raw", folder / "out.raw"});
    const std::string temporary = WaitForName(
        folder.path(), [](const std::string& name) { return name.starts_with(".out.raw.vesk-"); },
        20);
    ASSERT_FALSE(temporary.empty()) << "no temporary appeared";
    ASSERT_EQ(::kill(run.pid(), SIGSTOP), 0);
    ASSERT_TRUE(fs::exists(folder / temporary)) << "the run was over before it could be stopped";
    ASSERT_EQ(::kill(run.pid(), c.signalNumber), 0);
    ASSERT_EQ(::kill(run.pid(), SIGCONT), 0);
    const ChildResult result = run.finish(30);
    ASSERT_FALSE(run.timedOut());
    ExpectEndedBy(result, c.signalNumber);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.raw", "in.txt", "out.raw", "out.txt"}));
    EXPECT_EQ(ReadWhole(folder / "out.raw"), "old raw");
    EXPECT_EQ(ReadWhole(folder / "out.txt"), "old descriptor");
}

// Stopped while it copies a stream input (a named pipe that is never closed): the copy and the
// copy of its descriptor go from the temporary folder.
TEST_P(Interrupted, DuringTheCopyOfAStreamLeavesNoCopy) {
    const InterruptCase& c = GetParam();
    TempFolder folder;
    const fs::path scratch = folder.Folder("scratch");
    const fs::path pipe = folder / "pipe.raw";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    WriteWhole(folder / "pipe.txt", "100\r\n100\r\n");
    // Read and write: the program's open does not wait for a writer, and the pipe never ends.
    const int feed = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const std::string bytes(5000, 'p');
    ASSERT_EQ(::write(feed, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));

    ChildOptions options;
    options.environment = {"TMPDIR=" + scratch.string()};
    RunningProgram run(VESK_BATCH_PATH, {"tones", pipe.string()}, options);
    const std::string copy = WaitForName(
        scratch, [](const std::string& name) { return name.starts_with("vesk-batch-input-"); }, 20);
    EXPECT_FALSE(copy.empty()) << "no copy appeared";
    // The copy of the descriptor is made once the pipe ends; the copy of the pixels is there now.
    ASSERT_EQ(::kill(run.pid(), c.signalNumber), 0);
    const ChildResult result = run.finish(30);
    ::close(feed);
    ASSERT_FALSE(run.timedOut());
    ExpectEndedBy(result, c.signalNumber);
    EXPECT_TRUE(fs::is_empty(scratch)) << NamesIn(scratch).front();
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(InterruptCase{"Interrupt", SIGINT},
                                           InterruptCase{"Terminate", SIGTERM},
                                           InterruptCase{"HangUp", SIGHUP}),
                         [](const ::testing::TestParamInfo<InterruptCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// `ulimit -f` as a shell sets it, SIGXFSZ at its default action: the write fails with the message
// of a full disk instead of the process being killed with its temporary left.
TEST(FileSizeLimit, FailsWithItsMessageAndLeavesNoTemporary) {
    TempFolder folder;
    WriteRaw(folder / "in.raw", Ramp(100 * 100, 3), "100 100");
    WriteWhole(folder / "out.bmp", "old bitmap");
    ChildOptions options;
    options.fileSizeLimit = 600;
    options.ignoreFileSizeSignal = false;
    const ChildResult run = RunBatch({"convert", folder / "in.raw", folder / "out.bmp"}, options);
    EXPECT_FALSE(run.signalled) << run.status;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "vesk-batch: cannot write " + (folder / "out.bmp").string() + ": File too large\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.raw", "in.txt", "out.bmp"}));
    EXPECT_EQ(ReadWhole(folder / "out.bmp"), "old bitmap");
}

// SIGKILL cannot be caught: its temporaries stay, named after the process, and the next run that
// writes into the folder removes them, and nothing else.
TEST(Killed, TheNextRunIntoTheFolderRemovesItsTemporaries) {
    TempFolder folder;
    WriteRaw(folder / "in.raw", Ramp(std::size_t{4000} * 4000, 5), "4000 4000");
    RunningProgram run(VESK_BATCH_PATH, {"treat", folder / "in.raw", folder / "out.raw"});
    const std::string temporary = WaitForName(
        folder.path(), [](const std::string& name) { return name.starts_with(".out.raw.vesk-"); },
        20);
    ASSERT_FALSE(temporary.empty()) << "no temporary appeared";
    ASSERT_EQ(::kill(run.pid(), SIGSTOP), 0);
    ASSERT_TRUE(fs::exists(folder / temporary)) << "the run was over before it could be stopped";
    ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
    const ChildResult killed = run.finish(30);
    ASSERT_TRUE(killed.signalled);
    const std::vector<std::string> left = folder.names();
    ASSERT_TRUE(std::any_of(left.begin(), left.end(), IsTemporaryName)) << "nothing left to remove";
    // Names like the temporaries' that are not of this program's pattern.
    const std::vector<std::string> foreign = {".out.raw.0123456789abcdef.tmp", ".notes.tmp",
                                              "out.raw.vesk-00000000-1-0000000000000000.tmp"};
    for (const std::string& name : foreign) WriteWhole(folder / name, "someone else's");

    const ChildResult next = RunBatch({"convert", folder / "in.raw", folder / "next.bmp"});
    ASSERT_EQ(next.status, 0) << next.err;
    std::vector<std::string> expected = {"in.raw", "in.txt", "next.bmp"};
    expected.insert(expected.end(), foreign.begin(), foreign.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.names(), expected);
}

// Two runs writing the same raw image and descriptor at once, again and again: whichever wins,
// the pair in place is one run's (the size in the descriptor is that of the pixels beside it).
TEST(SameOutput, TwoRunsAtOnceLeaveAPairOfOneRun) {
    TempFolder folder;
    const Pixels small = Ramp(20 * 30, 1);
    const Pixels large = Ramp(31 * 17, 3, 100);
    WriteRaw(folder / "a.raw", small, "20 30");
    WriteRaw(folder / "b.raw", large, "31 17");
    const std::string output = folder / "x.raw";
    const auto deadline = Clock::now() + std::chrono::seconds(8);
    int rounds = 0;
    int mixed = 0;
    for (; rounds < 200 && Clock::now() < deadline; ++rounds) {
        RunningProgram first(VESK_BATCH_PATH, {"convert", folder / "a.raw", output});
        RunningProgram second(VESK_BATCH_PATH, {"convert", folder / "b.raw", output});
        const ChildResult one = first.finish(20);
        const ChildResult two = second.finish(20);
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_EQ(two.status, 0) << two.err;
        const std::string raw = ReadWhole(output);
        const std::string descriptor = ReadWhole(folder / "x.txt");
        const bool fromA =
            descriptor == SavedDescriptor(20, 30) && raw == std::string(small.begin(), small.end());
        const bool fromB =
            descriptor == SavedDescriptor(31, 17) && raw == std::string(large.begin(), large.end());
        if (!fromA && !fromB) ++mixed;
    }
    EXPECT_EQ(mixed, 0) << "of " << rounds << " rounds";
    EXPECT_GE(rounds, 20);
}

}  // namespace
}  // namespace vesk::batchtest
