// Whether an image's working set fits in memory, and how the refusal reads.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/imaging/MemoryBudget.h"

namespace vesk {
namespace {

// The largest 64-bit count, which a working set too big to express is expected to give.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
// The 32-bit limit kept in a 64-bit type, as the sizes under test are passed.
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

TEST(MemoryBudget, PhysicalMemoryIsWhatTheKernelReports) {
    std::ifstream meminfo("/proc/meminfo");
    if (!meminfo) GTEST_SKIP() << "no /proc/meminfo";
    std::string key;
    std::uint64_t kilobytes = 0;
    // Reads the first word of each line and drops the rest, so that a number or unit is never
    // taken for a key. The loop ends at the total or at the end of the file; in the latter case
    // the count stays 0 and the assertion after it stops the test.
    while (meminfo >> key) {
        if (key == "MemTotal:") {
            meminfo >> kilobytes;
            break;
        }
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    ASSERT_GT(kilobytes, 0U);
    const std::uint64_t bytes = PhysicalMemoryBytes();
    // Both count the same pages; the kernel's figure is rounded down to a kilobyte.
    EXPECT_GE(bytes, kilobytes * 1024);
    // The figure may exceed the kernel's rounded one, but by less than 1 MiB.
    EXPECT_LT(bytes, kilobytes * 1024 + 1024 * 1024);
}

struct WorkingSetCase {
    const char* name;
    std::int64_t lines;
    std::int64_t columns;
    unsigned bytesPerPixel;
    // The expected product, or the largest 64-bit number where the product would pass it.
    std::uint64_t bytes;
};

class WorkingSet : public ::testing::TestWithParam<WorkingSetCase> {};

TEST_P(WorkingSet, SaturatesInsteadOfWrapping) {
    const WorkingSetCase& c = GetParam();
    EXPECT_EQ(WorkingSetBytes(c.lines, c.columns, c.bytesPerPixel), c.bytes);
}

// The order of the factors matters for the overflow check: 2^31 x 2^31 is 2^62 and fits, and only
// the 11 bytes per pixel carry it past 2^64. Twice the largest signed number is 2^64 - 2, one
// below the limit, and must come out exact, while three times saturates. A negative or zero side
// gives 0 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingSet,
    ::testing::Values(WorkingSetCase{"Small", 512, 768, 11, 512ULL * 768 * 11},
                      WorkingSetCase{"Largest32BitImage", kMax32, kMax32, 7, kAll},
                      // 2^32 x 2^32 is exactly 2^64: one past the largest number, not zero.
                      WorkingSetCase{"ProductWrapsToZero", 1LL << 32, 1LL << 32, 1, kAll},
                      WorkingSetCase{"BytesPerPixelOverflows", 1LL << 31, 1LL << 31, 11, kAll},
                      WorkingSetCase{"Int64Extremes", std::numeric_limits<std::int64_t>::max(), 3, 1, kAll},
                      WorkingSetCase{"Int64TimesTwoStillFits", std::numeric_limits<std::int64_t>::max(), 2, 1, kAll - 1},
                      WorkingSetCase{"NegativeLines", -5, 10, 11, 0},
                      WorkingSetCase{"NoColumns", 10, 0, 11, 0}),
    [](const auto& info) { return info.param.name; });

struct FitCase {
    const char* name;
    std::int64_t lines;
    std::int64_t columns;
    unsigned bytesPerPixel;
    // The machine's memory is passed in, so the expected messages don't depend on where the test
    // runs.
    std::uint64_t memory;
    std::string message;  // empty: it fits
};

class FitsInMemory : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitsInMemory, RefusesWhatDoesNotFitWithAClearMessage) {
    const FitCase& c = GetParam();
    EXPECT_EQ(CheckImageFitsInMemory(c.lines, c.columns, c.bytesPerPixel, c.memory), c.message);
}

// 100000 x 100000 x 11 is 1.1 * 10^11 bytes, shown as 110 GB. An image that needs exactly the
// memory there is still fits; one byte less refuses it. The largest image shows the saturated
// count, 18 EB, and not its full product. A side of 1 takes the singular, "1 line x 1 column".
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
    [](const auto& info) { return info.param.name; });

// Without a memory argument the check uses this machine's own memory.
TEST(MemoryBudget, ThisMachineTakesAModestImageAndRefusesAnAbsurdOne) {
    EXPECT_EQ(CheckImageFitsInMemory(512, 512, kProgramBytesPerPixel), "");
    const std::string refusal = CheckImageFitsInMemory(kMax32, kMax32, kBatchBytesPerPixel);
    // Only the start is compared, because the end names the memory of the machine at hand. rfind
    // with position 0 matches at the very start or not at all.
    EXPECT_EQ(refusal.rfind("An image of 2147483647 lines x 2147483647 columns needs about ", 0), 0U)
        << refusal;
}

struct AmountCase {
    std::uint64_t bytes;
    const char* text;
};

// Below ten of a unit there is one decimal, dropped when it is zero, and from ten on there is
// none. The unit is chosen after rounding: 9960 reads 10 KB, not 10.0, and 999600 reads 1 MB, not
// 1000 KB.
TEST(ByteAmount, DecimalUnitsWithFewDigits) {
    const AmountCase cases[] = {
        {0, "0 bytes"},          {1, "1 byte"},          {999, "999 bytes"},
        {1000, "1 KB"},          {1500, "1.5 KB"},       {9940, "9.9 KB"},
        {9960, "10 KB"},         {12345, "12 KB"},       {999'400, "999 KB"},
        {999'600, "1 MB"},       {640'000'000, "640 MB"}, {1'240'000'000, "1.2 GB"},
        {23'400'000'000ULL, "23 GB"}, {110'000'000'000ULL, "110 GB"},
        {2'500'000'000'000ULL, "2.5 TB"}, {kAll, "18 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByteAmountText(c.bytes), c.text) << c.bytes;
}

TEST(ByteAmount, DecimalPointWhateverTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string, because a later setlocale call may overwrite the text its pointer
    // refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    bool found = false;
    // The first locale installed is enough. A name that isn't there gives null and leaves the
    // current locale as it was.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = true;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no decimal-comma locale installed";
    const std::string text = ByteAmountText(1500);
    // 1000 x 1500 x 1 is 1.5 MB against 1000 bytes of memory, so the refusal must contain a
    // decimal.
    const std::string message = CheckImageFitsInMemory(1000, 1500, 1, 1000);
    // Both texts are made while the other locale is in force. It is put back before the
    // comparisons, so that nothing after this point runs under it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "1.5 KB");
    EXPECT_NE(message.find("needs about 1.5 MB"), std::string::npos) << message;
}

}  // namespace
}  // namespace vesk
