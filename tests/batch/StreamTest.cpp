// vesk-batch treat file to file, band by band, against the same treatment of the image held
// whole: an input read from a pipe can only be held whole, so it gives the reference.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BatchSupport.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kLines = 150;
constexpr std::int32_t kColumns = 201;  // rows of a bitmap padded; the whole image under 64 KB

Pixels Image() {
    Pixels pixels(static_cast<std::size_t>(kLines) * kColumns);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>((i * 37 + (i / kColumns) * 11 + (i * i) % 17) & 0xFF);
    }
    return pixels;
}

// Treats the image as it comes through a pipe: the image and its result are held whole. The
// pipe takes the whole image before the program opens it (it is smaller than a pipe's buffer),
// and is held open for writing here, so nothing waits on anything.
ChildResult TreatFromPipe(const TempFolder& folder, const std::vector<std::string>& options,
                          const std::string& output) {
    const fs::path pipe = folder / "pipe.raw";
    if (!fs::exists(pipe)) {
        EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    }
    const int fd = ::open(pipe.c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    const Pixels pixels = Image();
    EXPECT_EQ(::write(fd, pixels.data(), pixels.size()), static_cast<ssize_t>(pixels.size()));
    std::vector<std::string> arguments{"treat", "--size", std::to_string(kLines) + "x" + std::to_string(kColumns)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(pipe);
    arguments.push_back(output);
    ChildResult run = RunBatch(arguments);
    ::close(fd);
    return run;
}

struct StreamCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class StreamedTreat : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedTreat, WritesTheFilesAndReportOfTheImageHeldWhole) {
    const StreamCase& c = GetParam();
    TempFolder folder;
    WriteRaw(folder / "in.raw", Image(), std::to_string(kLines) + "\n" + std::to_string(kColumns) + "\n");
    for (const std::string output : {"out.raw", "out.bmp"}) {
        std::vector<std::string> options = c.options;
        options.push_back("--report");
        const ChildResult held = TreatFromPipe(folder, options, folder / ("held-" + output));
        ASSERT_EQ(held.status, 0) << held.err;
        for (const std::string threads : {"1", "3", "16"}) {
            std::vector<std::string> arguments{"treat", "--report", "--threads", threads};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            arguments.push_back(folder / "in.raw");
            arguments.push_back(folder / output);
            const ChildResult streamed = RunBatch(arguments);
            ASSERT_EQ(streamed.status, 0) << streamed.err;
            EXPECT_EQ(streamed.err, "");
            EXPECT_EQ(streamed.out, held.out) << output << ", " << threads << " threads";
            EXPECT_EQ(ReadWhole(folder / output), ReadWhole(folder / ("held-" + output)))
                << output << ", " << threads << " threads";
        }
    }
    EXPECT_EQ(ReadWhole(folder / "out.txt"), ReadWhole(folder / "held-out.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StreamedTreat,
    ::testing::Values(StreamCase{"Linear", {}}, StreamCase{"EightLinear", {"--vicinity", "8"}},
                      StreamCase{"Symmetric", {"--saturation", "symmetric", "--percent", "4"}},
                      StreamCase{"Asymmetric", {"--vicinity", "8", "--saturation", "asymmetric", "--left", "1.5", "--right", "30"}}),
    [](const ::testing::TestParamInfo<StreamCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Onto its own input the treatment must not read lines it has already written over: it holds the
// image whole, and the result is the one written elsewhere.
TEST(StreamedTreatOntoItself, GivesTheResultWrittenElsewhere) {
    TempFolder folder;
    WriteRaw(folder / "same.raw", Image(), std::to_string(kLines) + " " + std::to_string(kColumns));
    WriteRaw(folder / "other.raw", Image(), std::to_string(kLines) + " " + std::to_string(kColumns));
    ASSERT_EQ(RunBatch({"treat", "--vicinity", "8", folder / "other.raw", folder / "elsewhere.raw"}).status, 0);
    const ChildResult run = RunBatch({"treat", "--vicinity", "8", folder / "same.raw", folder / "same.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWhole(folder / "same.raw"), ReadWhole(folder / "elsewhere.raw"));
    // A hard link is the same file under another name.
    WriteRaw(folder / "linked.raw", Image(), std::to_string(kLines) + " " + std::to_string(kColumns));
    fs::create_hard_link(folder / "linked.raw", folder / "alias.raw");
    WriteWhole(folder / "alias.txt", std::to_string(kLines) + " " + std::to_string(kColumns));
    const ChildResult linked = RunBatch({"treat", "--vicinity", "8", folder / "alias.raw", folder / "linked.raw"});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(ReadWhole(folder / "linked.raw"), ReadWhole(folder / "elsewhere.raw"));
}

// A raw image of a truncated file: its missing pixels read as 0, with the warning, as when held.
TEST(StreamedTreatOfATruncatedRaw, WarnsAndTreatsAsTheImageHeldWhole) {
    TempFolder folder;
    Pixels shortened = Image();
    shortened.resize(shortened.size() / 3);
    WriteRaw(folder / "short.raw", shortened, std::to_string(kLines) + " " + std::to_string(kColumns));
    Pixels padded = shortened;
    padded.resize(static_cast<std::size_t>(kLines) * kColumns, 0);
    WriteRaw(folder / "padded.raw", padded, std::to_string(kLines) + " " + std::to_string(kColumns));
    const ChildResult run = RunBatch({"treat", "--report", folder / "short.raw", folder / "a.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("missing pixels are read as 0"), std::string::npos) << run.err;
    const ChildResult reference = RunBatch({"treat", "--report", folder / "padded.raw", folder / "b.bmp"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(ReadWhole(folder / "a.bmp"), ReadWhole(folder / "b.bmp"));
}

}  // namespace
}  // namespace vesk::batchtest
