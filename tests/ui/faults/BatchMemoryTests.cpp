// vesk-batch when memory runs out: images that pass its size check against the machine's memory,
// run under an address-space limit that refuses their rasters. The run fails with one line naming
// the input and the want of memory, writes nothing, and is not killed.

#include <sys/resource.h>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "core/imaging/MemoryBudget.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// vesk-batch starts in under 10 MB; this leaves room for a raster of 121 MB, not for its result
// as well.
constexpr rlim_t kBatchAddressSpace = rlim_t{200} << 20;

struct BatchRun {
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int status = -1;
    std::string out;
    std::string err;
};

BatchRun RunBatchLimited(const std::vector<std::string>& arguments) {
    QProcess process;
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    process.setChildProcessModifier([] {
        const rlimit limit{kBatchAddressSpace, kBatchAddressSpace};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    process.start(QStringLiteral(VESK_BATCH_PATH), list);
    BatchRun run;
    run.finished = process.waitForFinished(60000);
    run.exitStatus = process.exitStatus();
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

struct BatchMemoryCase {
    const char* name;
    const char* verb;
    std::int32_t side;  // a square image
    bool bitmap;
    const char* output;  // nullptr for a verb without one
    const char* reason;
    // Where the output is a link to: a device takes its bytes in order only, so vesk-batch then
    // holds the whole image and its result instead of treating the files band by band.
    const char* outputLinkedTo = nullptr;
};
void PrintTo(const BatchMemoryCase& c, std::ostream* os) { *os << c.name; }

const BatchMemoryCase kBatchMemoryCases[] = {
    {"RawTooLargeToRead", "convert", 16000, false, "out.bmp",
     "there is not enough memory for an image of 16000 lines x 16000 columns"},
    {"BitmapTooLargeToRead", "histogram", 16000, true, "h.xls",
     "there is not enough memory for its 16000 x 16000 pixels"},
    {"BitmapTooLargeToCount", "tones", 16000, true, nullptr,
     "there is not enough memory for its 16000 x 16000 pixels"},
    {"ResultOfARawImage", "treat", 11000, false, "out.raw",
     "there is not enough memory for the result of an image of 11000 lines x 11000 columns",
     "/dev/null"},
};

class BatchUnderAddressSpaceLimit : public ::testing::TestWithParam<BatchMemoryCase> {};

TEST_P(BatchUnderAddressSpaceLimit, FailsWithOneLineAndWritesNothing) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits cannot be combined with AddressSanitizer";
    if (kUnderThreadSanitizer)
        GTEST_SKIP() << "a program built with ThreadSanitizer cannot start under the limit";
    const BatchMemoryCase& c = GetParam();
    ASSERT_TRUE(vesk::CheckImageFitsInMemory(c.side, c.side, vesk::kBatchBytesPerPixel).empty())
        << "the image must pass the size check, to be refused by the allocation itself";
    TempFolder folder;
    fs::path input;
    if (c.bitmap) {
        input = folder / "in.bmp";
        WriteSparseBitmap(input, static_cast<std::uint32_t>(c.side),
                          static_cast<std::uint32_t>(c.side));
    } else {
        // A sparse raw file of the descriptor's size: it costs no disk, and a file of the right
        // length reads without the warning of a short one.
        input = folder / "in.raw";
        WriteRawImage(input, 2, 8, std::to_string(c.side) + "\n" + std::to_string(c.side) + "\n");
        fs::resize_file(input,
                        static_cast<std::uintmax_t>(c.side) * static_cast<std::uintmax_t>(c.side));
    }
    const auto files = FolderContents(folder.path());
    if (c.outputLinkedTo != nullptr) fs::create_symlink(c.outputLinkedTo, folder / c.output);

    std::vector<std::string> arguments{c.verb, input.string()};
    if (c.output != nullptr) arguments.push_back((folder / c.output).string());
    const BatchRun run = RunBatchLimited(arguments);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << "killed instead of refusing: " << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("vesk-batch: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(input.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    if (c.outputLinkedTo != nullptr) {
        EXPECT_EQ(fs::read_symlink(folder / c.output), c.outputLinkedTo) << "the link was replaced";
        fs::remove(folder / c.output);
    }
    EXPECT_EQ(FolderContents(folder.path()), files) << "an output or a temporary was left";
}

INSTANTIATE_TEST_SUITE_P(Inputs, BatchUnderAddressSpaceLimit,
                         ::testing::ValuesIn(kBatchMemoryCases),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// File to file, the treatment holds a few bands of lines: the image that is refused above when
// it must be held whole is treated in the same address space.
TEST(BatchUnderAddressSpaceLimitStreamed, TreatsARawImageItCouldNotHold) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits cannot be combined with AddressSanitizer";
    if (kUnderThreadSanitizer)
        GTEST_SKIP() << "a program built with ThreadSanitizer cannot start under the limit";
    constexpr std::int32_t kSide = 11000;
    constexpr auto kPixels = static_cast<std::uintmax_t>(kSide) * kSide;
    TempFolder folder;
    const fs::path input = folder / "in.raw";
    WriteRawImage(input, 2, 8, std::to_string(kSide) + "\n" + std::to_string(kSide) + "\n");
    fs::resize_file(input, kPixels);
    const BatchRun run =
        RunBatchLimited({"treat", "--report", input.string(), (folder / "out.raw").string()});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A few pixels of the pattern, the rest 0 (a sparse file): the smallest sum is 0.
    EXPECT_TRUE(run.out.starts_with("smallest=0 largest=")) << run.out;
    EXPECT_EQ(fs::file_size(folder / "out.raw"), kPixels);
}

}  // namespace
}  // namespace vesk::test
