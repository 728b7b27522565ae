// vesk-batch at the limits: a disk that fills up during a write, and the memory a large image
// costs.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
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
    std::vector<std::string> options = {};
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

    // SIGXFSZ ignored by whoever started the program, or at its default action, as a shell's
    // `ulimit -f` leaves it: the program ignores it itself, and the write fails either way.
    for (const bool ignoredByTheParent : {true, false}) {
        SCOPED_TRACE(ignoredByTheParent ? "SIGXFSZ ignored" : "SIGXFSZ at its default action");
        ChildOptions options;
        options.fileSizeLimit = 600;
        options.ignoreFileSizeSignal = ignoredByTheParent;
        std::vector<std::string> arguments{c.verb};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(folder / "in.raw");
        arguments.push_back(folder / c.output);
        const ChildResult run = RunBatch(arguments, options);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(LineCountOf(run.err), 1U) << run.err;
        EXPECT_NE(run.err.find(folder / c.output), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(": File too large"), std::string::npos) << run.err;
        // No partial output and no temporary: the names are those before, and so are the
        // contents.
        EXPECT_EQ(folder.names(), before);
        for (const std::string& name : c.outputs) {
            EXPECT_EQ(ReadWhole(folder / name), "old " + name);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDisk,
    ::testing::Values(
        FullDiskCase{"Bitmap", "treat", "out.bmp", {"out.bmp"}},
        FullDiskCase{"RawAndDescriptor", "convert", "out.raw", {"out.raw", "out.txt"}},
        FullDiskCase{"TreatedRaw", "treat", "treated.raw", {"treated.raw", "treated.txt"}},
        FullDiskCase{"Pgm", "treat", "out.pgm", {"out.pgm"}},
        FullDiskCase{"Tiff", "convert", "out.tif", {"out.tif"}},
        // Written band by band from the treatment's threads; stored, so that it passes the limit.
        FullDiskCase{"Png", "treat", "out.png", {"out.png"}, {"--png-level", "0"}},
        FullDiskCase{"PngOnOneThread",
                     "treat",
                     "out.png",
                     {"out.png"},
                     {"--png-level", "0", "--threads", "1"}}),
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

// An image of 50000 x 50000 pixels, more than 2^31: 45000 lines of tone 0 then 5000 of tone 200.
// The dark lines are a hole in the file (nothing on the disk), so that only the 250 MB of the
// bright ones are written; the treated output takes its 2.5 GB.
class LargerThan32Bits : public ::testing::Test {
protected:
    static constexpr std::int32_t kSide = 50000;
    static constexpr std::int32_t kDark = 45000;
    static constexpr std::uintmax_t kRoomNeeded = std::uintmax_t{6} << 30;

    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        const fs::path raw = *folder_ / "big.raw";
        std::FILE* file = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fseek(file, long{kSide} * kDark, SEEK_SET), 0);
        const std::vector<std::uint8_t> lines(std::size_t{kSide} * 100, 200);
        for (std::int32_t k = kDark; k < kSide; k += 100) {
            ASSERT_EQ(std::fwrite(lines.data(), 1, lines.size(), file), lines.size());
        }
        ASSERT_EQ(std::fclose(file), 0);
        WriteWhole(*folder_ / "big.txt",
                   std::to_string(kSide) + "\n" + std::to_string(kSide) + "\n");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (test::kSanitizerHoldsTheMemory)
            GTEST_SKIP() << "2.5 G pixels take too long under a sanitizer";
        if (fs::space(folder_->path()).available < kRoomNeeded)
            GTEST_SKIP() << "no room for a 2.5 GB output here";
    }
    static TempFolder* folder_;
};

TempFolder* LargerThan32Bits::folder_ = nullptr;

// 90 % of 2.5 G pixels is 2.25 G: the walk from the dark end passes every dark pixel (2.2498 G
// inside the border) and the two lines of the edge (sums 200 and 800), and stops at 1000. Every
// line above the bright part's second line turns black.
TEST_F(LargerThan32Bits, TreatReportsTheThresholdsCutsAndCountsOfTheRule) {
    const ChildResult run =
        RunBatch({"treat", "--saturation", "asymmetric", "--left", "90", "--right", "0", "--report",
                  *folder_ / "big.raw", *folder_ / "treated.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "smallest=0 largest=1000 low_threshold=2250000000 high_threshold=0 low_cut=999 "
              "high_cut=1001 black=2250050000 white=0 lines=50000 columns=50000 "
              "pixels=2500000000\n");
    fs::remove(*folder_ / "treated.raw");
}

TEST_F(LargerThan32Bits, HistogramHoldsTheTrueCounts) {
    const ChildResult run = RunBatch({"histogram", *folder_ / "big.raw", *folder_ / "big.xls"});
    if (run.status != 0 && run.err.find("memory") != std::string::npos)
        GTEST_SKIP() << "not enough memory here: " << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (int tone = 0; tone < 256; ++tone) {
        expected += tone == 0 ? "2250000000\r\n" : tone == 200 ? "250000000\r\n" : "0\r\n";
    }
    EXPECT_EQ(ReadWhole(*folder_ / "big.xls"), expected);
}

// Files of a few dozen bytes that claim images of gigabytes: refused at once, with one line that
// names the file, in a few megabytes, whatever the memory of the machine.
class HostileClaim : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileClaim, IsRefusedAtOnceInLittleMemory) {
    const std::string input = fs::path(VESK_FIXTURES_DIR) / "hostile" / GetParam();
    TempFolder folder;
    for (const std::string verb : {"tones", "treat"}) {
        std::vector<std::string> arguments{verb, input};
        if (verb == "treat") arguments.push_back(folder / "out.pgm");
        const auto start = std::chrono::steady_clock::now();
        const ChildResult run = RunBatch(arguments);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(run.status, 1) << verb << ": " << run.err;
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(LineCountOf(run.err), 1U) << run.err;
        EXPECT_EQ(run.err.rfind("vesk-batch: cannot read " + input + ": ", 0), 0U) << run.err;
        EXPECT_NE(run.err.find("data is damaged"), std::string::npos) << run.err;
        // The whole program, started and ended: far more than the read itself takes.
        EXPECT_LT(took, std::chrono::seconds(2)) << verb;
        if (!test::kSanitizerHoldsTheMemory) {
            EXPECT_LT(run.peakKiB, 64 * 1024) << verb << ": peak " << run.peakKiB << " KiB";
        }
        EXPECT_FALSE(fs::exists(folder / "out.pgm"));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileClaim,
                         ::testing::Values("tiff-claims-2147483647-columns.tif",
                                           "tiff-deflate-claims-2147483647-columns.tif",
                                           "tiff-lzw-claims-2147483647-lines.tif",
                                           "tiff-1x1-in-tiles-of-65536.tif",
                                           "png-rgb-claims-700000000-columns.png",
                                           "png-grey-interlaced-claims-2147483647-columns.png"),
                         [](const ::testing::TestParamInfo<const char*>& caseInfo) {
                             std::string name;
                             for (const char* c = caseInfo.param; *c != '\0' && *c != '.'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace vesk::batchtest
