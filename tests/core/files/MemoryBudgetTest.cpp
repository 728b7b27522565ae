// Whether an image's working set fits in memory, and how the refusal reads.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "AllocationCounter.h"
#include "core/files/MemoryBudget.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

namespace vesk {
namespace {

// Checks the arithmetic and the wording of the memory check: an image's dimensions become a byte
// count, that count is compared with the memory available, and a refusal comes back as text, an
// empty string meaning that the image fits. The tables feed fixed numbers through these steps, so
// their results do not depend on the machine. The control-group tests build a small tree in a
// scratch folder and pass its paths in place of the system's own. A few tests ask the real machine
// instead, and can therefore assert only bounds or the start of a message.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

TEST(MemoryBudget, PhysicalMemoryIsWhatTheKernelReports) {
    std::ifstream meminfo("/proc/meminfo");
    if (!meminfo) GTEST_SKIP() << "no /proc/meminfo";
    std::string key;
    std::uint64_t kilobytes = 0;
    // Reads a word at a time: the first word of a line is its key, and the rest is dropped unless
    // the key is the wanted one. If no line matches, kilobytes stays 0 and the assertion after the
    // loop stops the test.
    while (meminfo >> key) {
        if (key == "MemTotal:") {
            meminfo >> kilobytes;
            break;
        }
        // Without this the numbers and units after a key would be read as keys themselves.
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    ASSERT_GT(kilobytes, 0U);
    const std::uint64_t bytes = PhysicalMemoryBytes();
    // Both count the same pages; the kernel's figure is rounded down to a kilobyte.
    EXPECT_GE(bytes, kilobytes * 1024);
    // The upper bound leaves 1 MiB of slack, far more than the rounding to a kilobyte needs, yet
    // small enough to catch a wrong unit.
    EXPECT_LT(bytes, kilobytes * 1024 + 1024 * 1024);
}

// One product to compute: lines x columns x bytesPerPixel. The expected bytes are kAll when the
// true product passes 64 bits, and 0 when a dimension is zero or negative.
struct WorkingSetCase {
    const char* name;
    std::int64_t lines;
    std::int64_t columns;
    unsigned bytesPerPixel;
    std::uint64_t bytes;
};

class WorkingSet : public ::testing::TestWithParam<WorkingSetCase> {};

TEST_P(WorkingSet, SaturatesInsteadOfWrapping) {
    const WorkingSetCase& c = GetParam();
    EXPECT_EQ(WorkingSetBytes(c.lines, c.columns, c.bytesPerPixel), c.bytes);
}

// Each multiplication has to be checked by itself. In BytesPerPixelOverflows, 2^31 x 2^31 = 2^62
// still fits and only the factor 11 goes past the end. The two Int64 cases sit on either side of
// the edge: (2^63 - 1) x 2 = 2^64 - 2 is exact, kAll - 1, while x 3 saturates.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingSet,
    ::testing::Values(WorkingSetCase{"Small", 512, 768, 11, 512ULL * 768 * 11},
                      WorkingSetCase{"Largest32BitImage", kMax32, kMax32, 7, kAll},
                      // 2^32 x 2^32 is exactly 2^64: one past the largest number, not zero.
                      WorkingSetCase{"ProductWrapsToZero", 1LL << 32, 1LL << 32, 1, kAll},
                      WorkingSetCase{"BytesPerPixelOverflows", 1LL << 31, 1LL << 31, 11, kAll},
                      WorkingSetCase{"Int64Extremes", std::numeric_limits<std::int64_t>::max(), 3,
                                     1, kAll},
                      WorkingSetCase{"Int64TimesTwoStillFits",
                                     std::numeric_limits<std::int64_t>::max(), 2, 1, kAll - 1},
                      WorkingSetCase{"NegativeLines", -5, 10, 11, 0},
                      WorkingSetCase{"NoColumns", 10, 0, 11, 0}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// The memory is given in bytes, so the verdict and the whole message are the same on every
// machine.
struct FitCase {
    const char* name;
    std::int64_t lines;
    std::int64_t columns;
    unsigned bytesPerPixel;
    std::uint64_t memory;
    std::string message;  // empty: it fits
};

class FitsInMemory : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitsInMemory, RefusesWhatDoesNotFitWithAClearMessage) {
    const FitCase& c = GetParam();
    EXPECT_EQ(CheckImageFitsInMemory(c.lines, c.columns, c.bytesPerPixel, c.memory), c.message);
}

// HugeImage needs 100000 x 100000 x 11 = 110,000,000,000 bytes, hence 110 GB. The comparison is
// inclusive: 11,000,000 bytes needed and as many present is a fit, and one byte less is a refusal.
// Largest32BitImage saturates, so its 18 EB is the text of the largest 64-bit number and not of
// the true product. A count of one takes the singular: "1 line x 1 column".
INSTANTIATE_TEST_SUITE_P(
    Cases, FitsInMemory,
    ::testing::Values(
        FitCase{"HugeImage", 100000, 100000, 11, 23'000'000'000ULL,
                "An image of 100000 lines x 100000 columns needs about 110 GB of memory; this "
                "machine has 23 GB."},
        FitCase{"ExactlyTheMemory", 1000, 1000, 11, 11'000'000ULL, ""},
        FitCase{"OneByteOver", 1000, 1000, 11, 10'999'999ULL,
                // Both would round to 11 MB: the exact counts say which is larger.
                "An image of 1000 lines x 1000 columns needs about 11000000 bytes of memory; this "
                "machine has 10999999 bytes."},
        FitCase{"OneLineOneColumn", 1, 1, 11, 10ULL,
                "An image of 1 line x 1 column needs about 11 bytes of memory; this machine has 10 "
                "bytes."},
        FitCase{"Largest32BitImage", kMax32, kMax32, 7, 64'000'000'000ULL,
                "An image of 2147483647 lines x 2147483647 columns needs about 18 EB of memory; "
                "this machine has 64 GB."},
        FitCase{"SmallImageOnSmallMachine", 8192, 8192, 11, 2'000'000'000ULL, ""}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(MemoryBudget, ThisMachineTakesAModestImageAndRefusesAnAbsurdOne) {
    EXPECT_EQ(CheckImageFitsInMemory(512, 512, kProgramBytesPerPixel), "");
    const std::string refusal = CheckImageFitsInMemory(kMax32, kMax32, kBatchBytesPerPixel);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message depends on the memory of the machine.
    EXPECT_EQ(refusal.rfind("An image of 2147483647 lines x 2147483647 columns needs about ", 0),
              0U)
        << refusal;
}

// A control-group tree of its own: the membership file as /proc/self/cgroup would give it, and
// the groups' files below a root folder as /sys/fs/cgroup holds them.
struct ControlGroupCase {
    const char* name;
    std::optional<std::string> membership;                   // none: there is no membership file
    std::vector<std::pair<std::string, std::string>> files;  // below the root: path, content
    // The lowest limit found, in bytes; none when no readable number was found.
    std::optional<std::uint64_t> limit;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The name is
// enough; the contents can run to 100000 characters.
void PrintTo(const ControlGroupCase& c, std::ostream* out) { *out << c.name; }

class ControlGroupLimit : public ::testing::TestWithParam<ControlGroupCase> {
protected:
    // Views of the fixture's own names, which outlive every check.
    ControlGroupFiles Files() const { return {membership_, root_}; }
    // Must stay declared before the two names below: members are initialised in order of
    // declaration, and both are built from this folder.
    test::TempFolder folder_;
    // Only a name: the fixture creates neither this file nor the root folder, so each test decides
    // what exists.
    const std::string membership_ = folder_ / "proc-self-cgroup";
    const std::string root_ = folder_ / "cgroup";
};

TEST_P(ControlGroupLimit, IsTheLowestOfTheGroupAndItsParents) {
    const ControlGroupCase& c = GetParam();
    // With no membership the file is left out altogether, which is a different case from an empty
    // file.
    if (c.membership) test::WriteWhole(folder_ / "proc-self-cgroup", *c.membership);
    std::filesystem::create_directory(folder_ / "cgroup");
    for (const auto& [path, content] : c.files) {
        const std::filesystem::path file = folder_ / "cgroup" / path;
        // The parent may be the root folder itself, as for "memory.max"; a folder that already
        // exists is no error here.
        std::filesystem::create_directories(file.parent_path());
        test::WriteWhole(file, content);
    }
    EXPECT_EQ(ControlGroupMemoryLimit(Files()), c.limit);
}

constexpr std::uint64_t kGiB = 1ULL << 30;
// What cgroup v1 writes when no limit is set: the largest page-aligned 63-bit number.
constexpr const char* kV1NoLimit = "9223372036854771712\n";

// A v2 line "0::/jobs/job1" leads to jobs/job1/memory.max below the root, then to the same file in
// each parent. A v1 line counts only if "memory" is one of its comma-separated controllers, and
// leads to memory/<path>/memory.limit_in_bytes. "max", and text that is not wholly a number within
// 64 bits, give no limit at that level, but the levels above still count. V1WithoutLimit comes
// back as the plain number 2^63 - 4096, not as none. PathWithDotsInside resolves /a/../b to b, so
// the 1024 in a is not used.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlGroupLimit,
    ::testing::Values(
        ControlGroupCase{
            "V2Number", "0::/jobs/job1\n", {{"jobs/job1/memory.max", "2147483648\n"}}, 2 * kGiB},
        ControlGroupCase{
            "V2Max", "0::/jobs/job1\n", {{"jobs/job1/memory.max", "max\n"}}, std::nullopt},
        ControlGroupCase{"V2ParentLowerThanGroup",
                         "0::/jobs/job1\n",
                         {{"jobs/memory.max", "1073741824\n"}, {"jobs/job1/memory.max", "max\n"}},
                         kGiB},
        ControlGroupCase{
            "V2GroupLowerThanParent",
            "0::/jobs/job1\n",
            {{"jobs/memory.max", "8589934592\n"}, {"jobs/job1/memory.max", "1073741824\n"}},
            kGiB},
        // In a container the group is the root of what it sees: "0::/".
        ControlGroupCase{
            "V2ContainerRoot", "0::/\n", {{"memory.max", "536870912\n"}}, 512ULL << 20},
        ControlGroupCase{"V1Number",
                         "12:pids:/docker/abc\n4:memory:/docker/abc\n1:name=systemd:/docker/abc\n",
                         {{"memory/docker/abc/memory.limit_in_bytes", "3221225472\n"},
                          {"memory/memory.limit_in_bytes", kV1NoLimit}},
                         3 * kGiB},
        ControlGroupCase{"V1MemoryAmongOtherControllers",
                         "5:cpu,memory,blkio:/batch\n",
                         {{"memory/batch/memory.limit_in_bytes", "1073741824"}},
                         kGiB},
        ControlGroupCase{"V1WithoutLimit",
                         "4:memory:/docker/abc\n",
                         {{"memory/docker/abc/memory.limit_in_bytes", kV1NoLimit}},
                         9223372036854771712ULL},
        // A controller whose name only begins with "memory" is another one.
        ControlGroupCase{"V1OtherControllerOnly",
                         "4:memoryless:/x\n",
                         {{"memory/x/memory.limit_in_bytes", "1024\n"}},
                         std::nullopt},
        // The group's own folder is not mounted where its path says (a container without its
        // own namespace): the root's limit still binds.
        ControlGroupCase{"V1GroupFolderMissing",
                         "4:memory:/docker/abc\n",
                         {{"memory/memory.limit_in_bytes", "1073741824\n"}},
                         kGiB},
        // Hybrid: the memory controller on v1, an unlimited unified hierarchy beside it.
        ControlGroupCase{
            "HybridTakesTheLowest",
            "4:memory:/a\n0::/a\n",
            {{"memory/a/memory.limit_in_bytes", "1073741824\n"}, {"a/memory.max", "max\n"}},
            kGiB},
        ControlGroupCase{
            "NoMembershipFile", std::nullopt, {{"memory.max", "1024\n"}}, std::nullopt},
        ControlGroupCase{"NoLimitFiles", "0::/jobs/job1\n", {}, std::nullopt},
        ControlGroupCase{"EmptyMembership", "", {{"memory.max", "1024\n"}}, std::nullopt},
        ControlGroupCase{"GarbageMembership",
                         "garbage without colons\n\n::\n",
                         {{"memory.max", "1024\n"}},
                         std::nullopt},
        ControlGroupCase{"GarbageLimit", "0::/g\n", {{"g/memory.max", "lots\n"}}, std::nullopt},
        ControlGroupCase{"NegativeLimit", "0::/g\n", {{"g/memory.max", "-1\n"}}, std::nullopt},
        ControlGroupCase{"LimitWithUnit", "0::/g\n", {{"g/memory.max", "2G\n"}}, std::nullopt},
        ControlGroupCase{"LimitBeyond64Bits",
                         "0::/g\n",
                         {{"g/memory.max", "99999999999999999999\n"}},
                         std::nullopt},
        ControlGroupCase{"EmptyLimit", "0::/g\n", {{"g/memory.max", ""}}, std::nullopt},
        // A garbage limit does not hide a good one above it.
        ControlGroupCase{"GarbageBelowAGoodParent",
                         "0::/p/g\n",
                         {{"p/g/memory.max", "\x01\x02"}, {"p/memory.max", "4096\n"}},
                         4096},
        // Far longer than any number: not read as one.
        ControlGroupCase{
            "HugeLimitFile", "0::/g\n", {{"g/memory.max", std::string(100000, '1')}}, std::nullopt},
        // A path that climbs out of the root is not followed there.
        ControlGroupCase{
            "PathLeavingTheRoot", "0::/../../outside\n", {{"memory.max", "1024\n"}}, std::nullopt},
        ControlGroupCase{"PathWithDotsInside",
                         "0::/a/../b\n",
                         {{"b/memory.max", "8192\n"}, {"a/memory.max", "1024\n"}},
                         8192}),
    [](const ::testing::TestParamInfo<ControlGroupCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST_F(ControlGroupLimit, CountsOnlyWhenLowerThanThePhysicalMemory) {
    test::WriteWhole(folder_ / "proc-self-cgroup", "0::/job\n");
    const std::filesystem::path limit = folder_.Folder("cgroup/job") / "memory.max";
    test::WriteWhole(limit, "2000000000\n");
    const UsableMemory lower = MemoryTheProcessMayUse(8'000'000'000ULL, Files());
    EXPECT_EQ(lower.bytes, 2'000'000'000ULL);
    EXPECT_TRUE(lower.limitedByControlGroup);

    // The limit file still says 2,000,000,000, now above the 1,000,000,000 bytes of physical
    // memory: the smaller figure wins and the flag stays false, so a refusal would not blame the
    // control group.
    const UsableMemory higher = MemoryTheProcessMayUse(1'000'000'000ULL, Files());
    EXPECT_EQ(higher.bytes, 1'000'000'000ULL);
    EXPECT_FALSE(higher.limitedByControlGroup);

    // The same path is rewritten between calls, so the result also shows that the file is read
    // anew each time: a remembered limit would give 2,000,000,000 again.
    test::WriteWhole(limit, "max\n");
    const UsableMemory unlimited = MemoryTheProcessMayUse(8'000'000'000ULL, Files());
    EXPECT_EQ(unlimited.bytes, 8'000'000'000ULL);
    EXPECT_FALSE(unlimited.limitedByControlGroup);
}

// The check runs inside readers that refuse a hostile header at almost no cost: it takes nothing
// from the heap.
TEST_F(ControlGroupLimit, TakesNoMemory) {
    // Both hierarchies are named, so one call goes through the v1 and the v2 lookup. The lower
    // limit, 2,000,000, lies on the v2 parent /a, which makes the walk upwards part of what is
    // measured.
    test::WriteWhole(folder_ / "proc-self-cgroup", "4:memory:/a/b\n0::/a/b\n");
    test::WriteWhole(folder_.Folder("cgroup/memory/a/b") / "memory.limit_in_bytes", "3000000\n");
    test::WriteWhole(folder_.Folder("cgroup/a") / "memory.max", "2000000\n");
    // Started after the files are written, since building paths and strings takes heap memory of
    // its own.
    test::AllocationSpan span;
    const std::optional<std::uint64_t> limit = ControlGroupMemoryLimit(Files());
    // Stopped before the first expectation, so that nothing the test framework allocates is
    // counted.
    const test::AllocationStats taken = span.stop();
    EXPECT_EQ(limit, 2000000U);
    EXPECT_EQ(taken.peakBound(), 0U);
}

// Something else in the place of a kernel file is no limit, and does not hold the check up.
TEST_F(ControlGroupLimit, FolderOrPipeInPlaceOfAFileIsNoLimit) {
    std::filesystem::create_directories(folder_ / "proc-self-cgroup");
    EXPECT_EQ(ControlGroupMemoryLimit(Files()), std::nullopt);
    // The folder has to go before a file can be written under the same name.
    std::filesystem::remove(folder_ / "proc-self-cgroup");

    test::WriteWhole(folder_ / "proc-self-cgroup", "0::/g\n");
    const std::filesystem::path limit = folder_.Folder("cgroup/g") / "memory.max";
    // Opening a pipe for reading in the ordinary way blocks until a writer opens it, and none ever
    // does here: a plain open would hang the test.
    ASSERT_EQ(::mkfifo(limit.c_str(), 0600), 0);
    // A limit one level up shows that the pipe is passed over and the search goes on, rather than
    // ending with no limit.
    test::WriteWhole(folder_.Folder("cgroup") / "memory.max", "123456\n");
    EXPECT_EQ(ControlGroupMemoryLimit(Files()), 123456U);
}

TEST(MemoryBudget, ARefusalUnderAControlGroupLimitSaysSo) {
    // 100000 x 100000 x 7 bytes is 70 GB against 4 GB. The flag set to true changes the end of the
    // sentence from the machine's memory to the limit of the control group.
    EXPECT_EQ(CheckImageFitsInMemory(100000, 100000, 7, UsableMemory{4'000'000'000ULL, true}),
              "An image of 100000 lines x 100000 columns needs about 70 GB of memory; this process "
              "may use 4 GB, the memory limit of its control group.");
    // Exactly 7,000,000 bytes needed and allowed: the inclusive comparison holds under a
    // control-group limit too.
    EXPECT_EQ(CheckImageFitsInMemory(1000, 1000, 7, UsableMemory{7'000'000ULL, true}), "");
}

// The check of this process: never above the physical memory, and never above a limit of the
// control group that the process is in.
TEST(MemoryBudget, ThisProcessMayUseAtMostThePhysicalMemory) {
    const UsableMemory memory = MemoryTheProcessMayUse();
    EXPECT_LE(memory.bytes, PhysicalMemoryBytes());
    // Reads the real control group of the test process; where it has no limit, only the physical
    // bound is checked.
    if (const auto limit = ControlGroupMemoryLimit()) {
        EXPECT_LE(memory.bytes, *limit);
    }
    EXPECT_GT(memory.bytes, 0U);
}

struct AmountCase {
    std::uint64_t bytes;
    const char* text;
};

TEST(ByteAmount, DecimalUnitsWithFewDigits) {
    // Below ten units one decimal is kept unless it is zero, and from ten on there is none. The
    // unit is chosen by the rounded value: 9960 is 9.96 KB, which rounds to 10 and so loses its
    // decimal, and 999,600 is 999.6 KB, which rounds to 1000 and becomes 1 MB.
    const AmountCase cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1500, "1.5 KB"},
        {9940, "9.9 KB"},
        {9960, "10 KB"},
        {12345, "12 KB"},
        {999'400, "999 KB"},
        {999'600, "1 MB"},
        {640'000'000, "640 MB"},
        {1'240'000'000, "1.2 GB"},
        {23'400'000'000ULL, "23 GB"},
        {110'000'000'000ULL, "110 GB"},
        {2'500'000'000'000ULL, "2.5 TB"},
        {kAll, "18 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteAmountText(c.bytes), c.text) << c.bytes;
}

TEST(ByteAmount, DecimalPointWhateverTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string that the pointer leads to.
    const std::string saved = previous != nullptr ? previous : "C";
    bool found = false;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "de_DE", "fr_FR"}) {
        // A null result means that the locale is not installed and leaves the current one in
        // force, so the skip below has nothing to restore.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = true;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no decimal-comma locale installed";
    // Both texts are made before anything is checked, so the process-wide locale is restored
    // whatever the expectations say.
    const std::string text = ByteAmountText(1500);
    // 1000 x 1500 x 1 = 1,500,000 bytes against 1000 forces a refusal whose amount has a decimal;
    // in these locales a plain printf would write "1,5".
    const std::string message = CheckImageFitsInMemory(1000, 1500, 1, 1000);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "1.5 KB");
    EXPECT_NE(message.find("needs about 1.5 MB"), std::string::npos) << message;
}

}  // namespace
}  // namespace vesk
