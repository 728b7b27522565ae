// The temporaries beside an output: their names, the removal of those a killed process left, and
// the registry an interruption empties.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestFiles.h"
#include "core/files/SafeFile.h"
#include "core/files/TemporaryNames.h"
#include "core/files/TemporaryRegistry.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadWhole;
using test::TempFolder;
using test::WriteWhole;

// The id of a process that has ended and been waited for: no process has it now (the system
// hands out ids in turn, so it is not given again at once).
pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(TemporaryNames, ANameTellsItsMakerBack) {
    const std::string name = TemporaryName("out.raw", 0x0123abcdU, 4242, 0xfedcba9876543210U);
    EXPECT_EQ(name, ".out.raw.vesk-0123abcd-4242-fedcba9876543210.tmp");
    const std::optional<TemporaryMaker> maker = MakerOfTemporary(name);
    ASSERT_TRUE(maker);
    EXPECT_EQ(maker->machine, 0x0123abcdU);
    EXPECT_EQ(maker->pid, 4242);
}

TEST(TemporaryNames, NamesOfOtherPatternsHaveNoMaker) {
    for (const char* name :
         {".out.raw.0123456789abcdef.tmp",                      // this program's older pattern
          "out.raw.vesk-0123abcd-4242-fedcba9876543210.tmp",    // not hidden
          "..vesk-0123abcd-4242-fedcba9876543210.tmp",          // no name of a file
          ".out.raw.vesk-0123abcd-4242-fedcba9876543210.tmpx",  // another end
          ".out.raw.vesk-0123abcd-4242-fedcba987654321.tmp",    // 15 random digits
          ".out.raw.vesk-0123ABCD-4242-fedcba9876543210.tmp",   // capitals
          ".out.raw.vesk-0123abcd--fedcba9876543210.tmp",       // no pid
          ".out.raw.vesk-0123abcd-0-fedcba9876543210.tmp",      // pid 0: the process group
          ".out.raw.vesk-0123abcd-04242-fedcba9876543210.tmp",  // a leading zero
          ".out.raw.vesk-0123abcd-99999999999-fedcba9876543210.tmp",
          ".out.raw.kesv-0123abcd-4242-fedcba9876543210.tmp",  // another mark
          ".swp.tmp", ".tmp", ""}) {
        EXPECT_FALSE(MakerOfTemporary(name)) << name;
    }
}

// What a later writer into the folder removes: only regular files of the pattern, of this machine,
// whose process is gone.
TEST(StaleTemporaries, OnlyThoseOfAGoneProcessOfThisMachineAreRemoved) {
    TempFolder folder;
    const std::uint32_t machine = OwnMachineTag();
    const pid_t gone = GonePid();
    const pid_t live = ::getppid();
    struct Entry {
        const char* what;
        std::string name;
        bool removed;
        bool folder = false;
    };
    const std::vector<Entry> entries = {
        {"gone process", TemporaryName("a.raw", machine, gone, 1), true},
        {"gone process, descriptor", TemporaryName("a.txt", machine, gone, 2), true},
        {"live process", TemporaryName("b.raw", machine, live, 3), false},
        {"this process", TemporaryName("c.raw", machine, ::getpid(), 4), false},
        {"another machine", TemporaryName("d.raw", machine ^ 1U, gone, 5), false},
        {"older pattern", ".e.raw.0123456789abcdef.tmp", false},
        {"the output itself", "a.raw", false},
        {"another program's", ".f.raw.swp", false},
        {"a folder of the pattern", TemporaryName("g.raw", machine, gone, 6), false, true},
    };
    for (const Entry& entry : entries) {
        if (entry.folder) {
            fs::create_directory(folder / entry.name);
        } else {
            WriteWhole(folder / entry.name, entry.what);
        }
    }
    // A link of the pattern is removed as a name; what it leads to stays.
    WriteWhole(folder / "target", "kept");
    const std::string link = TemporaryName("h.raw", machine, gone, 7);
    fs::create_symlink("target", folder / link);

    EXPECT_EQ(RemoveStaleTemporaries(folder.path()), 2);
    for (const Entry& entry : entries) {
        EXPECT_EQ(fs::exists(folder / entry.name), !entry.removed) << entry.what;
    }
    EXPECT_TRUE(fs::is_symlink(folder / link));
    EXPECT_EQ(ReadWhole(folder / "target"), "kept");
}

TEST(StaleTemporaries, AWriteIntoTheFolderRemovesThem) {
    TempFolder folder;
    const std::string stale = TemporaryName("old.raw", OwnMachineTag(), GonePid(), 9);
    WriteWhole(folder / stale, std::string(1000, 's'));
    ASSERT_TRUE(WriteFileSafely(folder / "new.raw",
                                [](std::FILE* file) { return WriteAll(file, "new", 3); }));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"new.raw"});
}

// The temporary of a write is in the registry while it is written, and leaves it once renamed.
TEST(TemporaryRegistry, HoldsTheTemporaryOfAWriteWhileItIsWritten) {
    TempFolder folder;
    const std::size_t before = RegisteredTemporaryCount();
    std::size_t during = 0;
    ASSERT_TRUE(WriteFileSafely(folder / "out.raw", [&](std::FILE* file) {
        during = RegisteredTemporaryCount();
        return WriteAll(file, "x", 1);
    }));
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(RegisteredTemporaryCount(), before);
}

// What the interruption handler does, run in the middle of a write (in a child: afterwards the
// process refuses every new temporary, as a process that is ending does).
TEST(TemporaryRegistry, CleanupMidWriteRemovesTheTemporariesAndLeavesTheOldFiles) {
    TempFolder folder;
    WriteWhole(folder / "out.raw", "old raw");
    WriteWhole(folder / "out.txt", "old txt");
    const std::string answer = test::RunInChild([&] {
        int removed = 0;
        const std::array<PendingFile, 2> files{
            PendingFile{folder / "out.raw", [](std::FILE* file) { return WriteAll(file, "r", 1); }},
            PendingFile{folder / "out.txt", [&](std::FILE* file) {
                            removed = RemoveRegisteredTemporaries(1000);
                            return WriteAll(file, "t", 1);
                        }}};
        const WriteOutcome outcome = WriteFilesTogether(files);
        const WriteOutcome later = WriteFileSafely(
            folder / "later.raw", [](std::FILE* file) { return WriteAll(file, "l", 1); });
        return std::to_string(removed) + "|" + (outcome ? "written" : "refused") + "|" +
               (later ? "written" : "refused");
    });
    EXPECT_EQ(answer, "2|refused|refused");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"out.raw", "out.txt"}));
    EXPECT_EQ(ReadWhole(folder / "out.raw"), "old raw");
    EXPECT_EQ(ReadWhole(folder / "out.txt"), "old txt");
}

// The cleanup waits for a hold (a rename under way) to end, and gives up past its wait.
TEST(TemporaryRegistry, CleanupWaitsForAHoldToEnd) {
    const std::string answer = test::RunInChild([] {
        std::string result;
        {
            std::atomic<bool> held{false};
            std::jthread holder([&] {
                const CleanupHold hold;
                held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
            while (!held) std::this_thread::yield();
            result += std::to_string(RemoveRegisteredTemporaries(20));
        }
        // The hold is known to be taken before the cleanup starts, and known to be ending (its
        // last step before it is let go) when the cleanup comes back, however slow the machine.
        std::atomic<bool> taken{false};
        std::atomic<bool> ending{false};
        std::jthread holder([&] {
            const CleanupHold hold;
            taken = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ending = true;
        });
        while (!taken) std::this_thread::yield();
        result.append("|").append(std::to_string(RemoveRegisteredTemporaries(5000)));
        const bool waited = ending;
        const CleanupHold late;
        result.append(waited ? "|waited" : "|did not wait");
        result.append(late ? "|granted" : "|refused");
        return result;
    });
    EXPECT_EQ(answer, "-1|0|waited|refused");
}

// A hold inside another (a temporary let go of while a set is renamed) keeps the outer one whole.
TEST(TemporaryRegistry, AnInnerHoldLeavesTheOuterOneBlocking) {
    const auto blocked = [] {
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return sigismember(&mask, SIGTERM) == 1;
    };
    const bool before = blocked();
    bool inOuter = false;
    bool afterInner = false;
    {
        const CleanupHold outer;
        inOuter = blocked();
        { const CleanupHold inner; }
        afterInner = blocked();
    }
    EXPECT_FALSE(before);
    EXPECT_TRUE(inOuter);
    EXPECT_TRUE(afterInner);
    EXPECT_FALSE(blocked());
}

}  // namespace
}  // namespace vesk
