// vesk-batch at the limits: a disk that fills up during a write, and the memory a large image
// costs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BatchSupport.h"
#include "support/Sanitizers.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

struct FullDiskCase {
    const char* name;
    std::string verb;
    std::string output;
    std::vector<std::string> outputs;  // the files the output consists of
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// Every output is larger than the limit; the disk "fills up" in the middle of it.
TEST_P(FullDisk, FailsAndLeavesTheOldFilesAsTheyWere) {
    const FullDiskCase& c = GetParam();
    TempFolder folder;
    WriteRaw(folder / "in.raw", Ramp(100 * 100, 3), "100 100");
    for (const std::string& name : c.outputs) WriteWhole(folder / name, "old " + name);
    const std::vector<std::string> before = folder.names();

    ChildOptions options;
    options.fileSizeLimit = 600;
    const ChildResult run = RunBatch({c.verb, folder / "in.raw", folder / c.output}, options);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(LineCountOf(run.err), 1U) << run.err;
    EXPECT_NE(run.err.find(folder / c.output), std::string::npos) << run.err;
    // No partial output and no temporary: the names are those before, and so are the contents.
    EXPECT_EQ(folder.names(), before);
    for (const std::string& name : c.outputs) EXPECT_EQ(ReadWhole(folder / name), "old " + name);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDisk,
    ::testing::Values(
        FullDiskCase{"Bitmap", "treat", "out.bmp", {"out.bmp"}},
        FullDiskCase{"RawAndDescriptor", "convert", "out.raw", {"out.raw", "out.txt"}},
        FullDiskCase{"TreatedRaw", "treat", "treated.raw", {"treated.raw", "treated.txt"}},
        FullDiskCase{"Pgm", "treat", "out.pgm", {"out.pgm"}},
        FullDiskCase{"Tiff", "convert", "out.tif", {"out.tif"}}),
    [](const ::testing::TestParamInfo<FullDiskCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(FullDiskHistogram, FailsWithoutAPartialFile) {
    TempFolder folder;
    // 256 lines of at least 3 bytes: beyond a limit of 100 bytes.
    WriteRaw(folder / "in.raw", Ramp(256), "16 16");
    ChildOptions options;
    options.fileSizeLimit = 100;
    const ChildResult run = RunBatch({"histogram", folder / "in.raw", folder / "h.xls"}, options);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(folder / "h.xls"), std::string::npos) << run.err;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"in.raw", "in.txt"}));
}

// A large image: the program may hold about 2 bytes per pixel (the image and the result; the
// treatment keeps no raster of sums), and a few megabytes of its own.
class MemoryPeak : public ::testing::Test {
protected:
    static constexpr std::int32_t kLines = 3000;
    static constexpr std::int32_t kColumns = 2800;
    static constexpr std::uint64_t kPixels = static_cast<std::uint64_t>(kLines) * kColumns;
    static constexpr std::uint64_t kBudgetKiB = (2 * kPixels + 32 * 1024 * 1024) / 1024;

    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        // Written a line at a time, so that this process stays small: the child's peak is
        // measured from its start, and a fork begins with its parent's pages.
        std::FILE* raw = std::fopen((*folder_ / "big.raw").c_str(), "wb");
        ASSERT_NE(raw, nullptr);
        std::vector<std::uint8_t> line(kColumns);
        for (std::int32_t i = 0; i < kLines; ++i) {
            for (std::int32_t j = 0; j < kColumns; ++j) {
                line[static_cast<std::size_t>(j)] =
                    static_cast<std::uint8_t>((i * 7 + j * 3 + (i * j) % 13) & 0xFF);
            }
            ASSERT_EQ(std::fwrite(line.data(), 1, line.size(), raw), line.size());
        }
        ASSERT_EQ(std::fclose(raw), 0);
        WriteWhole(*folder_ / "big.txt",
                   std::to_string(kLines) + "\n" + std::to_string(kColumns) + "\n");
        ASSERT_EQ(RunBatch({"convert", *folder_ / "big.raw", *folder_ / "big.bmp"}).status, 0);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (test::kSanitizerHoldsTheMemory)
            GTEST_SKIP() << "the sanitizer's own memory would be measured";
    }
    void ExpectWithinBudget(const std::vector<std::string>& arguments) {
        const ChildResult run = RunBatch(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_GT(run.peakKiB, 0);
        EXPECT_LE(static_cast<std::uint64_t>(run.peakKiB), kBudgetKiB)
            << "peak " << run.peakKiB / 1024 << " MiB for " << kPixels / 1000000.0 << " Mpx";
    }
    static TempFolder* folder_;
};

TempFolder* MemoryPeak::folder_ = nullptr;

TEST_F(MemoryPeak, TreatRawToRaw) {
    ExpectWithinBudget({"treat", "--vicinity", "8", "--saturation", "symmetric", "--percent", "3",
                        *folder_ / "big.raw", *folder_ / "treated.raw"});
    EXPECT_EQ(fs::file_size(*folder_ / "treated.raw"), kPixels);
}

TEST_F(MemoryPeak, TreatBitmapToBitmap) {
    ExpectWithinBudget({"treat", *folder_ / "big.bmp", *folder_ / "treated.bmp"});
}

TEST_F(MemoryPeak, HistogramOfABitmap) {
    ExpectWithinBudget({"histogram", *folder_ / "big.bmp", *folder_ / "big.xls"});
}

}  // namespace
}  // namespace vesk::batchtest
