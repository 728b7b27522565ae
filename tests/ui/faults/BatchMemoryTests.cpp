// vesk-batch when memory runs out: images that pass its size check against the machine's memory,
// run under an address-space limit that refuses their rasters. The run fails with one line naming
// the input and the want of memory, writes nothing, and is not killed.

#include <sys/resource.h>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "core/files/MemoryBudget.h"
#include "support/WholeFiles.h"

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

// A run-length bitmap of black pixels: a few megabytes for a picture of hundreds, which its reader
// holds whole (run-length codes are read only from the front).
void WriteRunLengthBitmap(const fs::path& path, std::uint32_t columns, std::uint32_t lines) {
    std::string line;
    for (std::uint32_t left = columns; left > 0;) {
        const std::uint32_t run = std::min<std::uint32_t>(left, 255);
        line.push_back(static_cast<char>(run));
        line.push_back('\0');
        left -= run;
    }
    line.append(2, '\0');  // end of line
    WriteGreyBitmap(path, 4, 1);
    const std::uint64_t codes = static_cast<std::uint64_t>(line.size()) * lines + 2;
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        const auto put32 = [&file](std::streamoff at, std::uint64_t value) {
            file.seekp(at);
            for (int i = 0; i < 4; ++i) file.put(static_cast<char>((value >> (8 * i)) & 0xFFU));
        };
        put32(2, 1078 + codes);
        put32(18, columns);
        put32(22, lines);
        put32(30, 1);  // BI_RLE8
        put32(34, codes);
    }
    fs::resize_file(path, 1078);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    for (std::uint32_t i = 0; i < lines; ++i)
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write("\0\1", 2);  // end of bitmap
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

// Every image here is one that must be held whole: a bitmap in run-length codes, or a raw image
// written to a device (which takes its bytes in order only). Read a band at a time, the same
// images pass (BatchUnderAddressSpaceLimitStreamed below).
const BatchMemoryCase kBatchMemoryCases[] = {
    {"RawTooLargeToRead", "convert", 16000, false, "out.bmp",
     "there is not enough memory for an image of 16000 lines x 16000 columns", "/dev/null"},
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
        WriteRunLengthBitmap(input, static_cast<std::uint32_t>(c.side),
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

namespace vesk::test {
namespace {

// An image far larger than the address space leaves room for: a sparse raw file or bitmap whose
// first pixels are a pattern and the rest 0.
struct StreamedImage {
    fs::path input;
    std::vector<std::uint8_t> pattern;  // the pixels that are not 0 (or may not be)
    std::uint64_t pixels = 0;
};

StreamedImage MakeStreamedImage(const TempFolder& folder, bool bitmap, std::int32_t side) {
    StreamedImage image;
    image.pixels = static_cast<std::uint64_t>(side) * static_cast<std::uint64_t>(side);
    std::uint64_t patternAt = 0;
    if (bitmap) {
        image.input = folder / "in.bmp";
        WriteSparseBitmap(image.input, static_cast<std::uint32_t>(side),
                          static_cast<std::uint32_t>(side));
        patternAt = 1078;
    } else {
        image.input = folder / "in.raw";
        WriteRawImage(image.input, 2, 8, std::to_string(side) + "\n" + std::to_string(side) + "\n");
        fs::resize_file(image.input, image.pixels);
    }
    std::ifstream file(image.input, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(patternAt));
    image.pattern.resize(bitmap ? 4 : 16);
    file.read(reinterpret_cast<char*>(image.pattern.data()),
              static_cast<std::streamsize>(image.pattern.size()));
    return image;
}

// The histogram file of the image: the pattern's counts, every other pixel 0.
std::string ExpectedHistogram(const StreamedImage& image) {
    std::array<std::uint64_t, 256> counts{};
    for (const std::uint8_t tone : image.pattern) ++counts[tone];
    counts[0] += image.pixels - image.pattern.size();
    std::string text;
    for (const std::uint64_t count : counts) text += std::to_string(count) + "\r\n";
    return text;
}

std::string ExpectedTones(const StreamedImage& image) {
    std::vector<std::uint8_t> tones = image.pattern;
    tones.push_back(0);
    std::sort(tones.begin(), tones.end());
    return std::to_string(std::unique(tones.begin(), tones.end()) - tones.begin()) + "\n";
}

struct StreamedMemoryCase {
    const char* name;
    const char* verb;
    bool bitmap;
    std::vector<std::string> options;
};
void PrintTo(const StreamedMemoryCase& c, std::ostream* os) { *os << c.name; }

class BatchUnderAddressSpaceLimitStreamed : public ::testing::TestWithParam<StreamedMemoryCase> {};

// The images that the cases above refuse when they must be held whole are read a band at a time
// by every command, in the same address space, and give what the image's pixels give.
TEST_P(BatchUnderAddressSpaceLimitStreamed, ReadsTheImageItCouldNotHold) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "address-space limits cannot be combined with AddressSanitizer";
    if (kUnderThreadSanitizer)
        GTEST_SKIP() << "a program built with ThreadSanitizer cannot start under the limit";
    const StreamedMemoryCase& c = GetParam();
    constexpr std::int32_t kSide = 16000;
    TempFolder folder;
    const StreamedImage image = MakeStreamedImage(folder, c.bitmap, kSide);
    std::vector<std::string> arguments{c.verb};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(image.input.string());
    const std::string verb = c.verb;
    const fs::path output = folder / (verb == "histogram" ? "h.xls"
                                      : c.bitmap          ? "out.raw"
                                                          : "out.bmp");
    if (verb == "histogram" || verb == "convert") arguments.push_back(output.string());
    const BatchRun run = RunBatchLimited(arguments);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (verb == "tones") {
        EXPECT_EQ(run.out, ExpectedTones(image));
    }
    if (verb == "histogram") {
        EXPECT_EQ(ReadWhole(output), ExpectedHistogram(image));
    }
    if (verb == "convert") {
        EXPECT_EQ(fs::file_size(output), image.pixels + (c.bitmap ? 0 : 1078));
    }
    if (verb == "report") {
        // The report of the treatment, which the same address space holds as well.
        std::vector<std::string> treat{"treat", "--report"};
        treat.insert(treat.end(), c.options.begin(), c.options.end());
        treat.push_back(image.input.string());
        treat.push_back((folder / "treated.raw").string());
        const BatchRun treated = RunBatchLimited(treat);
        ASSERT_EQ(treated.status, 0) << treated.err;
        EXPECT_EQ(run.out, treated.out);
        EXPECT_TRUE(run.out.starts_with("smallest=0 largest=")) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BatchUnderAddressSpaceLimitStreamed,
    ::testing::Values(StreamedMemoryCase{"ReportOfARawImage", "report", false, {}},
                      StreamedMemoryCase{"SaturatedReportOfABitmap",
                                         "report",
                                         true,
                                         {"--vicinity", "8", "--saturation", "asymmetric", "--left",
                                          "10", "--right", "1"}},
                      StreamedMemoryCase{"TonesOfARawImage", "tones", false, {}},
                      StreamedMemoryCase{"TonesOfABitmap", "tones", true, {}},
                      StreamedMemoryCase{"HistogramOfARawImage", "histogram", false, {}},
                      StreamedMemoryCase{"HistogramOfABitmap", "histogram", true, {}},
                      StreamedMemoryCase{"ConvertARawImageToABitmap", "convert", false, {}},
                      StreamedMemoryCase{"ConvertABitmapToARawImage", "convert", true, {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace vesk::test
