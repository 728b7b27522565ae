// vesk-batch treat file to file, band by band, against the same treatment of the image held
// whole: an output to the standard output, or an input read only whole, gives the reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BatchSupport.h"
#include "support/Sanitizers.h"

namespace vesk::batchtest {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kLines = 150;
constexpr std::int32_t kColumns = 201;  // rows of a bitmap padded

Pixels Image() {
    Pixels pixels(static_cast<std::size_t>(kLines) * kColumns);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>((i * 37 + (i / kColumns) * 11 + (i * i) % 17) & 0xFF);
    }
    return pixels;
}

// Treats the image held whole: an output written in place to the standard output takes its
// bytes in order only, so the image and its result are held in memory. `format` is raw, bmp or
// png (whose file band by band is byte for byte the one of the image held whole).
ChildResult TreatHeldToStandardOutput(const TempFolder& folder,
                                      const std::vector<std::string>& options,
                                      const std::string& format) {
    std::vector<std::string> arguments{"treat", "--format", format};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(folder / "in.raw");
    arguments.push_back("-");
    return RunBatch(arguments);
}

// The report of the image held whole: a plain PGM file of the pixels is read only whole.
ChildResult ReportHeldWhole(const TempFolder& folder, const std::vector<std::string>& options,
                            std::int32_t lines, std::int32_t columns, const Pixels& pixels) {
    if (!fs::exists(folder / "held.pgm"))
        WritePlainPgm(folder / "held.pgm", lines, columns, pixels);
    std::vector<std::string> arguments{"treat", "--report"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(folder / "held.pgm");
    arguments.push_back(folder / "held.bmp");
    return RunBatch(arguments);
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
    WriteRaw(folder / "in.raw", Image(),
             std::to_string(kLines) + "\n" + std::to_string(kColumns) + "\n");
    // A grey PNG file is read band by band too, decoded once for each pass.
    ASSERT_EQ(RunBatch({"convert", folder / "in.raw", folder / "in.png"}).status, 0);
    const ChildResult report = ReportHeldWhole(folder, c.options, kLines, kColumns, Image());
    ASSERT_EQ(report.status, 0) << report.err;
    for (const std::string format : {"raw", "bmp", "png"}) {
        const ChildResult held = TreatHeldToStandardOutput(folder, c.options, format);
        ASSERT_EQ(held.status, 0) << held.err;
        ASSERT_FALSE(held.out.empty());
        const std::string output = folder / ("out." + format);
        for (const std::string input : {"in.raw", "in.png"}) {
            for (const std::string threads : {"1", "3", "16"}) {
                std::vector<std::string> arguments{"treat", "--report", "--threads", threads};
                arguments.insert(arguments.end(), c.options.begin(), c.options.end());
                arguments.push_back(folder / input);
                arguments.push_back(output);
                const ChildResult streamed = RunBatch(arguments);
                ASSERT_EQ(streamed.status, 0) << streamed.err;
                EXPECT_EQ(streamed.err, "");
                const std::string where = input + " to " + format + ", " + threads + " threads";
                EXPECT_EQ(streamed.out, report.out) << where;
                EXPECT_EQ(ReadWhole(output), held.out) << where;
            }
        }
    }
    EXPECT_EQ(ReadWhole(folder / "out.txt"), SavedDescriptor(kLines, kColumns));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StreamedTreat,
    ::testing::Values(StreamCase{"Linear", {}}, StreamCase{"EightLinear", {"--vicinity", "8"}},
                      StreamCase{"Symmetric", {"--saturation", "symmetric", "--percent", "4"}},
                      StreamCase{"Asymmetric",
                                 {"--vicinity", "8", "--saturation", "asymmetric", "--left", "1.5",
                                  "--right", "30"}}),
    [](const ::testing::TestParamInfo<StreamCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// Onto its own input the treatment must not read lines it has already written over: it holds the
// image whole, and the result is the one written elsewhere.
TEST(StreamedTreatOntoItself, GivesTheResultWrittenElsewhere) {
    TempFolder folder;
    WriteRaw(folder / "same.raw", Image(), std::to_string(kLines) + " " + std::to_string(kColumns));
    WriteRaw(folder / "other.raw", Image(),
             std::to_string(kLines) + " " + std::to_string(kColumns));
    ASSERT_EQ(RunBatch({"treat", "--vicinity", "8", folder / "other.raw", folder / "elsewhere.raw"})
                  .status,
              0);
    const ChildResult run =
        RunBatch({"treat", "--vicinity", "8", folder / "same.raw", folder / "same.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWhole(folder / "same.raw"), ReadWhole(folder / "elsewhere.raw"));
    // A hard link is the same file under another name.
    WriteRaw(folder / "linked.raw", Image(),
             std::to_string(kLines) + " " + std::to_string(kColumns));
    fs::create_hard_link(folder / "linked.raw", folder / "alias.raw");
    WriteWhole(folder / "alias.txt", std::to_string(kLines) + " " + std::to_string(kColumns));
    const ChildResult linked =
        RunBatch({"treat", "--vicinity", "8", folder / "alias.raw", folder / "linked.raw"});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(ReadWhole(folder / "linked.raw"), ReadWhole(folder / "elsewhere.raw"));
}

// A raw image of a truncated file: its missing pixels read as 0, with the warning, as when held.
TEST(StreamedTreatOfATruncatedRaw, WarnsAndTreatsAsTheImageHeldWhole) {
    TempFolder folder;
    Pixels shortened = Image();
    shortened.resize(shortened.size() / 3);
    WriteRaw(folder / "short.raw", shortened,
             std::to_string(kLines) + " " + std::to_string(kColumns));
    Pixels padded = shortened;
    padded.resize(static_cast<std::size_t>(kLines) * kColumns, 0);
    WriteRaw(folder / "padded.raw", padded,
             std::to_string(kLines) + " " + std::to_string(kColumns));
    const ChildResult run = RunBatch({"treat", "--report", folder / "short.raw", folder / "a.bmp"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("missing pixels are read as 0"), std::string::npos) << run.err;
    const ChildResult reference =
        RunBatch({"treat", "--report", folder / "padded.raw", folder / "b.bmp"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(ReadWhole(folder / "a.bmp"), ReadWhole(folder / "b.bmp"));
}

}  // namespace
}  // namespace vesk::batchtest

namespace vesk::batchtest {
namespace {

// The commands that only read an image (report, tones, histogram) and convert, on files read a
// band at a time (raw, an uncompressed bitmap, a binary PGM, a grey PNG), against the same pixels
// in files read only whole (a plain PGM) or held whole (an output to the standard output): every
// answer and every file byte for byte the same. So is the treatment of those files into a PNG
// file written band by band, against the image held whole.
struct StatisticsSize {
    const char* name;
    std::int32_t lines;
    std::int32_t columns;
};

void PrintTo(const StatisticsSize& c, std::ostream* out) { *out << c.name; }

class StreamedStatistics : public ::testing::TestWithParam<StatisticsSize> {};

const std::vector<std::vector<std::string>> kReportSettings{
    {},
    {"--vicinity", "8"},
    {"--saturation", "symmetric", "--percent", "4"},
    {"--vicinity", "8", "--saturation", "asymmetric", "--left", "1.5", "--right", "30"},
};

TEST_P(StreamedStatistics, GiveWhatTheImageHeldWholeGives) {
    const StatisticsSize& c = GetParam();
    TempFolder folder;
    const std::size_t count =
        static_cast<std::size_t>(c.lines) * static_cast<std::size_t>(c.columns);
    Pixels pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<std::uint8_t>((i * 37 + (i * i) % 29 + i / 7) & 0xFF);
    }
    WriteRaw(folder / "in.raw", pixels,
             std::to_string(c.lines) + "\n" + std::to_string(c.columns) + "\n");
    WritePlainPgm(folder / "held.pgm", c.lines, c.columns, pixels);
    for (const std::string streamed : {"in.bmp", "in.pgm", "in.png"}) {
        ASSERT_EQ(RunBatch({"convert", folder / "in.raw", folder / streamed}).status, 0);
    }

    // What the image held whole gives: from the plain PGM file, and outputs to the standard
    // output.
    std::vector<std::string> reports;
    for (const std::vector<std::string>& settings : kReportSettings) {
        std::vector<std::string> arguments{"report"};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        arguments.push_back(folder / "held.pgm");
        const ChildResult held = RunBatch(arguments);
        ASSERT_EQ(held.status, 0) << held.err;
        reports.push_back(held.out);
    }
    const ChildResult tones = RunBatch({"tones", folder / "held.pgm"});
    ASSERT_EQ(tones.status, 0) << tones.err;
    ASSERT_EQ(RunBatch({"histogram", folder / "held.pgm", folder / "held.xls"}).status, 0);
    std::map<std::string, std::string> converted;
    for (const std::string format : {"bmp", "pgm", "raw"}) {
        const ChildResult held =
            RunBatch({"convert", "--format", format, folder / "held.pgm", "-"});
        ASSERT_EQ(held.status, 0) << held.err;
        converted[format] = held.out;
    }
    EXPECT_EQ(converted["raw"], std::string(pixels.begin(), pixels.end()));
    std::vector<std::string> treated;
    for (const std::vector<std::string>& settings : kReportSettings) {
        std::vector<std::string> arguments{"treat", "--format", "png"};
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        arguments.push_back(folder / "held.pgm");
        arguments.push_back("-");
        const ChildResult held = RunBatch(arguments);
        ASSERT_EQ(held.status, 0) << held.err;
        treated.push_back(held.out);
    }

    for (const std::string input : {"in.raw", "in.bmp", "in.pgm", "in.png"}) {
        for (std::size_t k = 0; k < kReportSettings.size(); ++k) {
            std::vector<std::string> arguments{"report"};
            arguments.insert(arguments.end(), kReportSettings[k].begin(), kReportSettings[k].end());
            arguments.push_back(folder / input);
            const ChildResult run = RunBatch(arguments);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, reports[k]) << input << ", settings " << k;
        }
        const ChildResult counted = RunBatch({"tones", folder / input});
        EXPECT_EQ(counted.out, tones.out) << input;
        ASSERT_EQ(RunBatch({"histogram", folder / input, folder / "h.xls"}).status, 0);
        EXPECT_EQ(ReadWhole(folder / "h.xls"), ReadWhole(folder / "held.xls")) << input;
        for (const std::string format : {"bmp", "pgm", "raw"}) {
            const std::string output = folder / ("out." + format);
            const ChildResult run = RunBatch({"convert", folder / input, output});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(ReadWhole(output), converted[format]) << input << " to " << format;
        }
        EXPECT_EQ(ReadWhole(folder / "out.txt"), SavedDescriptor(c.lines, c.columns));
        for (std::size_t k = 0; k < kReportSettings.size(); ++k) {
            for (const std::string threads : {"1", "3", "16"}) {
                std::vector<std::string> arguments{"treat", "--threads", threads};
                arguments.insert(arguments.end(), kReportSettings[k].begin(),
                                 kReportSettings[k].end());
                arguments.push_back(folder / input);
                arguments.push_back(folder / "out.png");
                const ChildResult run = RunBatch(arguments);
                ASSERT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                EXPECT_TRUE(ReadWhole(folder / "out.png") == treated[k])
                    << input << " into PNG, settings " << k << ", " << threads << " threads";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StreamedStatistics,
    ::testing::Values(StatisticsSize{"OnePixel", 1, 1}, StatisticsSize{"OneLine", 1, 9},
                      StatisticsSize{"OneColumn", 9, 1}, StatisticsSize{"TwoByThree", 2, 3},
                      StatisticsSize{"ThreeByTwo", 3, 2}, StatisticsSize{"PaddedRows", 150, 201},
                      // More lines than one band of a read holds.
                      StatisticsSize{"SeveralBands", 700, 3001},
                      // Many bands of a PNG file of short lines.
                      StatisticsSize{"Tall", 60001, 5}),
    [](const ::testing::TestParamInfo<StatisticsSize>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// ---- TIFF in and out -------------------------------------------------------------------------

// A TIFF input read band by band (VESK's own strips read straight, compressed tiles and strips
// stored from the bottom decoded a band at a time) into a TIFF output written band by band: the
// bytes the treatment of the image held whole writes to the standard output.
TEST(StreamedTiff, InAndOutWriteTheBytesOfTheImageHeldWhole) {
    const fs::path fixtures = fs::path(VESK_FIXTURES_DIR) / "tiff";
    TempFolder folder;
    WriteRaw(folder / "in.raw", Image(),
             std::to_string(kLines) + "\n" + std::to_string(kColumns) + "\n");
    ASSERT_EQ(RunBatch({"convert", folder / "in.raw", folder / "own.tif"}).status, 0);
    const std::vector<std::string> inputs{folder / "own.tif", fixtures / "bands-lzw-tiles-16.tif",
                                          fixtures / "bands-packbits-orientation-4.tif",
                                          fixtures / "bands-lzw-tiles-orientation-2.tif"};
    const std::vector<std::vector<std::string>> settings{
        {}, {"--vicinity", "8", "--saturation", "symmetric", "--percent", "4"}};
    for (const std::string& input : inputs) {
        for (const std::vector<std::string>& options : settings) {
            std::vector<std::string> held{"treat", "--format", "tif"};
            held.insert(held.end(), options.begin(), options.end());
            held.push_back(input);
            held.push_back("-");
            const ChildResult whole = RunBatch(held);
            ASSERT_EQ(whole.status, 0) << whole.err;
            for (const std::string threads : {"1", "3", "16"}) {
                std::vector<std::string> arguments{"treat", "--threads", threads};
                arguments.insert(arguments.end(), options.begin(), options.end());
                arguments.push_back(input);
                arguments.push_back(folder / "out.tif");
                const ChildResult streamed = RunBatch(arguments);
                ASSERT_EQ(streamed.status, 0) << streamed.err;
                EXPECT_EQ(streamed.err, "");
                const std::string where = input + ", " + threads + " threads";
                EXPECT_EQ(ReadWhole(folder / "out.tif"), whole.out) << where;
            }
        }
    }
}

// A raw image of `side` x `side` whose pixel at line i, column j is pixel(i, j), with its
// descriptor; written a line at a time, so that this process stays small: a child's peak is
// measured from its start, and a fork begins with its parent's pages.
void WriteSquareRaw(const fs::path& path, std::int32_t side,
                    const std::function<std::uint8_t(std::int32_t, std::int32_t)>& pixel) {
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    ASSERT_NE(raw, nullptr);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(side));
    for (std::int32_t i = 0; i < side; ++i) {
        for (std::int32_t j = 0; j < side; ++j) line[static_cast<std::size_t>(j)] = pixel(i, j);
        ASSERT_EQ(std::fwrite(line.data(), 1, line.size(), raw), line.size());
    }
    ASSERT_EQ(std::fclose(raw), 0);
    fs::path descriptor = path;
    WriteWhole(descriptor.replace_extension(".txt"),
               std::to_string(side) + "\n" + std::to_string(side) + "\n");
}

// At 8192 x 8192 a TIFF treated into a TIFF holds a few bands, never the image (64 MiB).
TEST(StreamedTiff, InAndOutStayWithinTheMemoryOfAFewBands) {
    if (test::kSanitizerHoldsTheMemory)
        GTEST_SKIP() << "the sanitizer's own memory would be measured";
    constexpr std::int32_t kSide = 8192;
    TempFolder folder;
    WriteSquareRaw(folder / "big.raw", kSide, [](std::int32_t i, std::int32_t j) {
        return static_cast<std::uint8_t>((i * 7 + j * 3 + (i * j) % 13) & 0xFF);
    });
    ASSERT_EQ(RunBatch({"convert", folder / "big.raw", folder / "big.tif"}).status, 0);
    fs::remove(folder / "big.raw");
    const ChildResult run = RunBatch({"treat", folder / "big.tif", folder / "out.tif"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GT(run.peakKiB, 0);
    EXPECT_LE(run.peakKiB, 64 * 1024) << "peak " << run.peakKiB / 1024 << " MiB";
    EXPECT_EQ(fs::file_size(folder / "out.tif"), fs::file_size(folder / "big.tif"));
}

// At 8192 x 8192 a raw image treated into a PNG file holds a few bands of the treatment's and of
// the PNG writer's for each thread, never the image (64 MiB), at the default level and at one of
// zlib's; the file holds the pixels of the image held whole.
TEST(StreamedPng, OutputStaysWithinTheMemoryOfAFewBands) {
    if (test::kSanitizerHoldsTheMemory)
        GTEST_SKIP() << "the sanitizer's own memory would be measured";
    constexpr std::int32_t kSide = 8192;
    TempFolder folder;
    std::uint32_t noise = 1;
    WriteSquareRaw(folder / "big.raw", kSide, [&noise](std::int32_t i, std::int32_t j) {
        noise = noise * 1103515245U + 12345U;
        return static_cast<std::uint8_t>(((i / 64 + j / 64) * 9 + (noise >> 28)) & 0xFF);
    });
    const std::vector<std::string> levels{"default", "6"};
    for (const std::string& level : levels) {
        std::vector<std::string> arguments{"treat"};
        if (level != "default") arguments.insert(arguments.end(), {"--png-level", level});
        arguments.push_back(folder / "big.raw");
        arguments.push_back(folder / ("out-" + level + ".png"));
        const ChildResult run = RunBatch(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_GT(run.peakKiB, 0);
        EXPECT_LE(run.peakKiB, 64 * 1024) << level << ": peak " << run.peakKiB / 1024 << " MiB";
    }
    // Only now are images held here: a child's peak counts the pages it was forked with.
    const ChildResult held = RunBatch({"treat", "--format", "raw", folder / "big.raw", "-"});
    ASSERT_EQ(held.status, 0) << held.err;
    ASSERT_EQ(held.out.size(), std::size_t{kSide} * kSide);
    for (const std::string& level : levels) {
        const ChildResult pixels =
            RunBatch({"convert", "--format", "raw", folder / ("out-" + level + ".png"), "-"});
        ASSERT_EQ(pixels.status, 0) << pixels.err;
        EXPECT_TRUE(pixels.out == held.out) << level;
    }
}

// Lines wider than a band of the streamed path are cut into tiles of columns: the bytes and the
// report are those of the image held whole, on one thread and several.
TEST(StreamedWideLines, InTilesWriteTheFilesAndReportOfTheImageHeldWhole) {
    constexpr std::int32_t kWideLines = 3;
    constexpr std::int32_t kWideColumns = 400001;  // a band of 3 lines passes a megabyte
    Pixels pixels(static_cast<std::size_t>(kWideLines) * kWideColumns);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] =
            static_cast<std::uint8_t>((i * 29 + (i / kWideColumns) * 5 + (i * i) % 23) & 0xFF);
    }
    TempFolder folder;
    WriteRaw(folder / "in.raw", pixels,
             std::to_string(kWideLines) + "\n" + std::to_string(kWideColumns) + "\n");
    const std::vector<std::vector<std::string>> settings = {
        {"--vicinity", "8"}, {"--saturation", "asymmetric", "--left", "2", "--right", "7"}};
    for (const std::vector<std::string>& options : settings) {
        const ChildResult report =
            ReportHeldWhole(folder, options, kWideLines, kWideColumns, pixels);
        ASSERT_EQ(report.status, 0) << report.err;
        // A PNG file takes whole lines: its bands are not cut into tiles.
        for (const std::string format : {"raw", "bmp", "png"}) {
            const ChildResult held = TreatHeldToStandardOutput(folder, options, format);
            ASSERT_EQ(held.status, 0) << held.err;
            const std::string output = folder / ("out." + format);
            for (const std::string threads : {"1", "3", "16"}) {
                std::vector<std::string> arguments{"treat", "--report", "--threads", threads};
                arguments.insert(arguments.end(), options.begin(), options.end());
                arguments.push_back(folder / "in.raw");
                arguments.push_back(output);
                const ChildResult streamed = RunBatch(arguments);
                ASSERT_EQ(streamed.status, 0) << streamed.err;
                EXPECT_EQ(streamed.out, report.out) << format << ", " << threads << " threads";
                EXPECT_EQ(ReadWhole(output), held.out) << format << ", " << threads << " threads";
            }
        }
    }
}

// A few lines of tens of millions of columns stay within the memory of a few bands, where a band
// of whole lines would hold the image.
TEST(StreamedWideLines, StayWithinTheMemoryOfAFewBands) {
    if (test::kSanitizerHoldsTheMemory)
        GTEST_SKIP() << "the sanitizer's own memory would be measured";
    constexpr std::int32_t kWideLines = 4;
    constexpr std::int32_t kWideColumns = 25000000;
    TempFolder folder;
    {
        // Made long without writing it: its pixels read as zeros, and this process stays small.
        std::FILE* raw = std::fopen((folder / "wide.raw").c_str(), "wb");
        ASSERT_NE(raw, nullptr);
        ASSERT_EQ(std::fclose(raw), 0);
    }
    fs::resize_file(folder / "wide.raw", std::uintmax_t{kWideLines} * kWideColumns);
    WriteWhole(folder / "wide.txt",
               std::to_string(kWideLines) + "\n" + std::to_string(kWideColumns) + "\n");
    for (const std::string threads : {"1", "4"}) {
        const ChildResult run =
            RunBatch({"treat", "--threads", threads, folder / "wide.raw", folder / "out.raw"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_GT(run.peakKiB, 0);
        EXPECT_LE(run.peakKiB, 64 * 1024)
            << threads << " threads: peak " << run.peakKiB / 1024 << " MiB";
        EXPECT_EQ(fs::file_size(folder / "out.raw"), std::uintmax_t{kWideLines} * kWideColumns);
    }
}

// A wide 16-bit raw file is cut into tiles the same way, with the bytes of the image held whole.
TEST(StreamedWideLines, OfSixteenBitsInTilesWriteTheBytesOfTheImageHeldWhole) {
    constexpr std::int32_t kWideLines = 3;
    constexpr std::int32_t kWideColumns = 200003;  // a band of 3 lines passes a megabyte
    Pixels bytes(static_cast<std::size_t>(kWideLines) * kWideColumns * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 53 + (i * i) % 31 + i / 977) & 0xFF);
    }
    TempFolder folder;
    WriteRaw(folder / "in.raw", bytes,
             std::to_string(kWideLines) + "\n" + std::to_string(kWideColumns) + "\n");
    const std::vector<std::vector<std::string>> settings = {
        {"--depth", "16", "--vicinity", "8"},
        {"--depth", "16", "--byte-order", "big", "--saturation", "symmetric", "--percent", "3"}};
    for (const std::vector<std::string>& options : settings) {
        const ChildResult held = TreatHeldToStandardOutput(folder, options, "raw");
        ASSERT_EQ(held.status, 0) << held.err;
        ASSERT_FALSE(held.out.empty());
        for (const std::string threads : {"1", "3", "16"}) {
            std::vector<std::string> arguments{"treat", "--threads", threads};
            arguments.insert(arguments.end(), options.begin(), options.end());
            arguments.push_back(folder / "in.raw");
            arguments.push_back(folder / "out.raw");
            const ChildResult streamed = RunBatch(arguments);
            ASSERT_EQ(streamed.status, 0) << streamed.err;
            EXPECT_EQ(ReadWhole(folder / "out.raw"), held.out) << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace vesk::batchtest
