// The treatment band by band from a line source to a line sink, against the in-memory treatment:
// the same pixels and report on every shape, setting and sharing of the work, through memory and
// through every file format it reads and writes; and what happens when a file fails it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RasterSink.h"
#include "ReferenceCases.h"
#include "TreatmentTestSupport.h"
#include "core/formats/FormatTable.h"
#include "core/formats/LineFiles.h"
#include "core/formats/Pgm.h"
#include "core/formats/PngFile.h"
#include "core/formats/RawImage.h"
#include "core/formats/TiffFile.h"
#include "core/formats/bmp/Bmp.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/StreamedTreatment.h"
#include "core/treatment/Treatment.h"
#include "support/BitmapHead.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

using test::AllParameters;
using test::Describe;
using test::ExpectSameReports;
using test::FirstDifference;
using test::RandomImage;
using test::RasterSink;
using test::SizeCase;
using test::TileRasterSink;
using test::TileRasterSource;

// The standard library may answer 0 when it cannot tell the number of threads, so at least one is
// given.
unsigned MachineThreads() { return std::max(1U, std::thread::hardware_concurrency()); }

// A line source over a raster, which checks every read and counts them.
class RasterSource final : public LineSource {
public:
    explicit RasterSource(const GreyRaster& image) : image_(image) {}
    std::int32_t columns() const override { return image_.columns(); }
    std::int32_t lines() const override { return image_.lines(); }
    bool readLines(std::int32_t first, std::int32_t end, std::span<std::uint8_t> into) override {
        const auto width = static_cast<std::size_t>(image_.columns());
        if (first < 0 || end > image_.lines() || first >= end ||
            into.size() != static_cast<std::size_t>(end - first) * width) {
            outside_ = true;
            return false;
        }
        std::memcpy(into.data(), image_.row(first).data(), into.size());
        reads_.fetch_add(1);
        return true;
    }
    bool unchanged() override { return true; }
    std::string problem() const override { return outside_ ? "a read outside the image" : ""; }
    [[nodiscard]] bool outside() const { return outside_; }
    [[nodiscard]] int reads() const { return reads_.load(); }

private:
    const GreyRaster& image_;
    // Atomic because the workers may read at the same time through the same source.
    std::atomic<bool> outside_{false};
    std::atomic<int> reads_{0};
};

// One thread with its own bands and with bands of one line; several threads with bands whose
// edges fall inside every image of more than a line or two; the machine's threads.
std::vector<TreatmentThreads> Sharings() {
    // Each pair is the thread count, then the lines in a band, where 0 leaves the band size to the
    // treatment. Bands of 2 over 7 lines, for instance, leave a last band of one line.
    return {{1, 0}, {1, 1}, {2, 2}, {3, 5}, {MachineThreads(), 0}, {MachineThreads(), 1}};
}

// Pairs both vicinities with each parameter set, so the list is twice as long as AllParameters().
std::vector<TreatmentSettings> EverySetting() {
    std::vector<TreatmentSettings> settings;
    for (const Vicinity vicinity : {Vicinity::Four, Vicinity::Eight}) {
        for (const StretchParameters& p : AllParameters()) settings.push_back({vicinity, p});
    }
    return settings;
}

// Builds the text that tells a failure apart from the others, since one test body runs through
// many settings and sharings.
std::string Named(const TreatmentSettings& s, const TreatmentThreads& t) {
    return std::string(s.vicinity == Vicinity::Eight ? "8" : "4") + " neighbours, " +
           Describe(s.stretch) + ", " + std::to_string(t.threads) + " threads, bands of " +
           std::to_string(t.bandLines);
}

// The shapes of the reference comparisons, and images of fewer lines than threads.
std::vector<SizeCase> Shapes() {
    std::vector<SizeCase> shapes(std::begin(test::kReferenceSizes),
                                 std::end(test::kReferenceSizes));
    // The 37 by 4 image can leave workers without a line of their own. The 300-line column, cut
    // into bands of one line, has to be put together from 300 separate writes.
    shapes.push_back({"FewerLinesThanThreads", 37, 4});
    shapes.push_back({"OneLongColumn", 1, 300});
    return shapes;
}

// Holds no state of its own; it exists so that each shape becomes a separate test with its own
// name.
class StreamedShapes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StreamedShapes, GiveWhatTheInMemoryTreatmentGivesForEverySettingAndSharing) {
    const SizeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 7919 + c.lines));
    for (const test::Content content : {test::Content::Noise, test::Content::FewTones}) {
        const GreyRaster image = RandomImage(c.columns, c.lines, content, random);
        for (const TreatmentSettings& settings : EverySetting()) {
            const TreatedImage expected = TreatImage(image, settings, {1, 0});
            ASSERT_TRUE(expected.outcome);
            for (const TreatmentThreads& sharing : Sharings()) {
                const std::string where =
                    std::string(test::NameOf(content)) + ", " + Named(settings, sharing);
                RasterSource source(image);
                RasterSink sink(c.columns, c.lines);
                const StreamedOutcome streamed = TreatStreamed(source, sink, settings, sharing);
                ASSERT_TRUE(streamed) << where << ": " << streamed.reason;
                EXPECT_FALSE(source.outside()) << where;
                EXPECT_TRUE(sink.eachLineOnce()) << where;
                ASSERT_EQ(FirstDifference(sink.result(), *expected.image), "") << where;
                ExpectSameReports(streamed.outcome.report, expected.outcome.report, where);

                // The first pass alone gives the whole report, black and white included.
                RasterSource counted(image);
                const StreamedOutcome report = ReportStreamed(counted, settings, sharing);
                ASSERT_TRUE(report) << where << ": " << report.reason;
                EXPECT_FALSE(counted.outside()) << where;
                ExpectSameReports(report.outcome.report, expected.outcome.report, where);
                const TreatmentOutcome held = ReportImage(image, settings, sharing);
                ASSERT_TRUE(held) << where;
                ExpectSameReports(held.report, expected.outcome.report, where + ", held");
            }
        }
    }
}

// GoogleTest builds the test names from this function, so the names of the shapes must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, StreamedShapes, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<SizeCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// A sink that takes bands of `bandLines` best (as a PNG output does), and keeps the bands given.
class BandedSink final : public LineSink {
public:
    BandedSink(std::int32_t columns, std::int32_t lines, std::int32_t bandLines)
        : lines_(columns, lines), bandLines_(bandLines) {}
    bool writeLines(std::int32_t first, std::int32_t end,
                    std::span<const std::uint8_t> from) override {
        {
            const std::scoped_lock lock(mutex_);
            given_.emplace_back(first, end);
        }
        return lines_.writeLines(first, end, from);
    }
    std::int32_t bandLines() const override { return bandLines_; }
    std::string problem() const override { return lines_.problem(); }
    [[nodiscard]] const RasterSink& lines() const { return lines_; }
    [[nodiscard]] std::vector<std::pair<std::int32_t, std::int32_t>> given() const {
        const std::scoped_lock lock(mutex_);
        return given_;
    }

private:
    RasterSink lines_;
    const std::int32_t bandLines_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::int32_t, std::int32_t>> given_;
};

struct SinkBandCase {
    const char* name;
    TreatmentThreads sharing;
    std::int32_t sinkLines;
    std::int32_t expectedLines;  // of every band but the last
};

void PrintTo(const SinkBandCase& c, std::ostream* out) { *out << c.name; }

class StreamedSinkBands : public ::testing::TestWithParam<SinkBandCase> {};

// Bands larger than the sink's own are cut to a whole number of them (so that no band of the
// sink waits in part for another thread's lines); smaller ones, and bands asked for, are kept.
// The pixels are the same whatever the cut.
TEST_P(StreamedSinkBands, AreAWholeNumberOfTheSinksWhereTheyWouldBeLarger) {
    const SinkBandCase& c = GetParam();
    constexpr std::int32_t kColumns = 1000;
    constexpr std::int32_t kLines = 3001;
    std::mt19937 random(11);
    const GreyRaster image = RandomImage(kColumns, kLines, test::Content::Noise, random);
    const TreatmentSettings settings{Vicinity::Eight, {SaturationMode::Symmetric, 2, 0, 0}};
    const TreatedImage expected = TreatImage(image, settings, {1, 0});
    ASSERT_TRUE(expected.outcome);
    RasterSource source(image);
    BandedSink sink(kColumns, kLines, c.sinkLines);
    const StreamedOutcome streamed = TreatStreamed(source, sink, settings, c.sharing);
    ASSERT_TRUE(streamed) << streamed.reason;
    EXPECT_TRUE(sink.lines().eachLineOnce());
    EXPECT_EQ(FirstDifference(sink.lines().result(), *expected.image), "");
    for (const auto& [first, end] : sink.given()) {
        EXPECT_EQ(first % c.expectedLines, 0) << first;
        if (end != kLines) {
            EXPECT_EQ(end - first, c.expectedLines) << first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, StreamedSinkBands,
    ::testing::Values(
        // One thread's bands of 750 lines (the image in four) in bands of 7: 749.
        SinkBandCase{"LargerCutToSeven", {1, 0}, 7, 749},
        // Four threads' bands of 187 lines: 186 in bands of 31.
        SinkBandCase{"LargerCutToThirtyOne", {4, 0}, 31, 186},
        // Already a whole number of the sink's: 750 = 3 x 250.
        SinkBandCase{"AlreadyWhole", {1, 0}, 250, 750},
        SinkBandCase{"SmallerKept", {4, 0}, 1000, 187},
        SinkBandCase{"AskedForKept", {3, 40}, 7, 40}),
    [](const ::testing::TestParamInfo<SinkBandCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// The first pass reads each line once, with its neighbours, and writes none.
TEST(StreamedReport, ReadsEveryBandOnceAndNeedsNoSink) {
    std::mt19937 random(7);
    const GreyRaster image = RandomImage(40, 300, test::Content::Noise, random);
    const TreatmentSettings settings{Vicinity::Four, {SaturationMode::Symmetric, 3, 0, 0}};
    RasterSource source(image);
    const StreamedOutcome report = ReportStreamed(source, settings, {3, 10});
    ASSERT_TRUE(report) << report.reason;
    EXPECT_EQ(source.reads(), 30);
}

// The memory a streamed run is charged: the report's, its first pass, never more than the
// treatment's bands and counters; a read's, one band of about a megabyte.
TEST(StreamedWorkingSets, AreTheBandsOfEachKindOfRun) {
    const TreatmentSettings linear{Vicinity::Four, {}};
    for (const std::int32_t columns : {1, 1000, 100000}) {
        for (const unsigned threads : {1U, 15U}) {
            const std::uint64_t treat =
                StreamedWorkingSet(StreamedWork::Treat, columns, 100000, linear, {threads, 0});
            EXPECT_EQ(treat, PlanStreamedBands(columns, 100000, linear, {threads, 0}).bytes);
            const std::uint64_t report =
                StreamedWorkingSet(StreamedWork::Report, columns, 100000, linear, {threads, 0});
            EXPECT_GT(report, 0U);
            EXPECT_LE(report, std::uint64_t{48} << 20);
            const std::uint64_t read =
                StreamedWorkingSet(StreamedWork::Read, columns, 100000, linear, {threads, 0});
            EXPECT_GE(read, static_cast<std::uint64_t>(columns));
            EXPECT_LE(read, std::max<std::uint64_t>(columns, std::uint64_t{1} << 20));
        }
    }
}

// Asks for the plan alone and treats no image, which is why a million columns by 100000 lines
// costs nothing here.
TEST(StreamedBands, StayWithinTheirMemoryWhateverTheImageSize) {
    const TreatmentSettings saturated{Vicinity::Eight, {SaturationMode::Symmetric, 2, 0, 0}};
    for (const std::int32_t columns : {1, 1000, 100000, 1000000}) {
        for (const unsigned threads : {1U, 15U, 64U}) {
            // The band size is given as 0, so the plan is free to choose it, along with how many
            // of the threads to use.
            const StreamedBands bands = PlanStreamedBands(columns, 100000, saturated, {threads, 0});
            EXPECT_GE(bands.workers, 1U);
            // The plan may use fewer workers than asked for, but never more and never none.
            EXPECT_LE(bands.workers, threads);
            // The limit is 48 MiB, or 50331648 bytes, for all the workers together. The shift is
            // done in 64 bits.
            EXPECT_LE(bands.bytes, std::uint64_t{48} << 20)
                << columns << " columns, " << threads << " threads";
        }
    }
    // A line longer than the memory aimed at still gets one worker with one line at a time.
    const StreamedBands huge = PlanStreamedBands(2000000000, 3, saturated, {15, 0});
    EXPECT_EQ(huge.workers, 1U);
    EXPECT_EQ(huge.bandLines, 1);
}

// ---- Through files ----------------------------------------------------------------------------

enum class InKind { Raw, Bmp, BmpTopDown, BmpPaletteAndGap, Pgm, Png };

const char* NameOf(InKind kind) {
    switch (kind) {
    case InKind::Raw:
        return "raw";
    case InKind::Bmp:
        return "bitmap";
    case InKind::BmpTopDown:
        return "top-down bitmap";
    case InKind::BmpPaletteAndGap:
        return "bitmap with a dark-to-light palette and a gap";
    case InKind::Pgm:
        return "PGM";
    case InKind::Png:
        return "PNG";
    }
    return "?";
}

// A bitmap written by hand: top-down or bottom-up, its palette entry i the grey 255 - i (so every
// tone goes through the table), its pixels `gap` bytes past the palette.
void WriteHandBitmap(const fs::path& path, const GreyRaster& image, bool topDown, bool inverted,
                     std::size_t gap) {
    // Bitmap rows are padded to a multiple of four bytes: 5 columns take 8 bytes, 8 columns also
    // take 8.
    const auto rowLength = static_cast<std::uint32_t>((image.columns() + 3) / 4 * 4);
    std::string bytes = test::BitmapHead(image.columns(), image.lines(), 8, rowLength);
    // Writes the low byte first, as bitmap headers require, whatever the byte order of the
    // machine. The value 1078 becomes the bytes 36 04 00 00 in hexadecimal.
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    // The height is stored at byte 22, and a negative one marks a bitmap whose first stored row is
    // the top line. For 3 lines the field holds the 32-bit pattern of -3.
    if (topDown) put32(22, static_cast<std::uint32_t>(-image.lines()));
    if (inverted) {
        for (std::size_t i = 0; i < 256; ++i) {
            // The palette follows 54 bytes of headers, with four bytes to an entry. Entry 10
            // starts at byte 94 and gets 245 in its three colour bytes; the fourth byte is left
            // alone.
            for (std::size_t k = 0; k < 3; ++k) bytes[54 + 4 * i + k] = static_cast<char>(255 - i);
        }
    }
    // Byte 10 holds the offset of the pixels. It has to be computed while the string still ends at
    // the palette, since after the append below the gap would be counted twice.
    put32(10, static_cast<std::uint32_t>(bytes.size() + gap));
    // The filler is not zero, so a reader that ignored the offset would take these bytes for
    // pixels and give a visibly different image.
    bytes.append(gap, '\x5A');
    for (std::int32_t k = 0; k < image.lines(); ++k) {
        // Bottom-up files store the last line first: with 3 lines the order is 2, 1, 0.
        const std::int32_t line = topDown ? k : image.lines() - 1 - k;
        std::string row(rowLength, '\0');
        for (std::int32_t c = 0; c < image.columns(); ++c) {
            const std::uint8_t v = image.at(c, line);
            // The stored index is inverted to undo the inverted palette. Grey 10 is stored as 245,
            // and entry 245 is grey 10, so the file still shows the same image as the other kinds.
            row[static_cast<std::size_t>(c)] = static_cast<char>(inverted ? 255 - v : v);
        }
        bytes += row;
    }
    test::WriteWhole(path, bytes);
}

fs::path WriteInput(const test::TempFolder& folder, InKind kind, const GreyRaster& image) {
    switch (kind) {
    case InKind::Raw: {
        const fs::path path = folder / "in.raw";
        EXPECT_TRUE(WriteRawWithDescriptor(path, folder / "in.txt", &image, image.lines(),
                                           image.columns()));
        return path;
    }
    case InKind::Bmp: {
        const fs::path path = folder / "in.bmp";
        EXPECT_TRUE(WriteBmp(path, &image, image.columns(), image.lines()));
        return path;
    }
    case InKind::BmpTopDown: {
        const fs::path path = folder / "in.bmp";
        WriteHandBitmap(path, image, true, false, 0);
        return path;
    }
    case InKind::BmpPaletteAndGap: {
        const fs::path path = folder / "in.bmp";
        WriteHandBitmap(path, image, false, true, 7);
        return path;
    }
    case InKind::Pgm: {
        const fs::path path = folder / "in.pgm";
        EXPECT_TRUE(WritePgm(path, &image, image.columns(), image.lines()));
        return path;
    }
    case InKind::Png: {
        const fs::path path = folder / "in.png";
        EXPECT_TRUE(WritePng(path, &image, image.columns(), image.lines()));
        return path;
    }
    }
    return {};
}

LineSourceResult OpenInput(InKind kind, const fs::path& path, const GreyRaster& image) {
    switch (kind) {
    case InKind::Raw:
        return OpenRawLines(path, image.columns(), image.lines());
    case InKind::Pgm:
        return OpenPgmLines(path);
    case InKind::Png:
        return OpenPngLines(path);
    default:
        return OpenBmpLines(path);
    }
}

// What the whole-image readers make of the file.
GreyRaster ReadWholeInput(InKind kind, const fs::path& path, const GreyRaster& image) {
    switch (kind) {
    case InKind::Raw:
        return std::move(*ReadRawFile(path, image.columns(), image.lines()).image);
    case InKind::Pgm:
        return std::move(*ReadPgmFile(path).image);
    case InKind::Png:
        return std::move(*ReadPngFile(path).image);
    default:
        return std::move(ReadBmpFile(path).image->rows);
    }
}

std::string OutputExtension(FileFormat format) { return std::string(ExtensionOf(format)); }

// What the whole-image writers write.
void WriteWholeOutput(FileFormat format, const fs::path& path, const GreyRaster& image) {
    fs::path descriptor = path;
    descriptor.replace_extension(".txt");
    switch (format) {
    case FileFormat::Raw:
        ASSERT_TRUE(
            WriteRawWithDescriptor(path, descriptor, &image, image.lines(), image.columns()));
        return;
    case FileFormat::Bmp:
        ASSERT_TRUE(WriteBmp(path, &image, image.columns(), image.lines()));
        return;
    case FileFormat::Pgm:
        ASSERT_TRUE(WritePgm(path, &image, image.columns(), image.lines()));
        return;
    case FileFormat::Tiff:
        ASSERT_TRUE(WriteTiff(path, &image, image.columns(), image.lines()));
        return;
    default:
        FAIL() << "not a format written line by line";
    }
}

// Streams `source` into an output of `format` in `folder`; the outcome of the whole write.
WriteOutcome StreamInto(LineSource& source, const fs::path& output, FileFormat format,
                        const TreatmentSettings& settings, TreatmentThreads threads,
                        StretchReport* report = nullptr) {
    fs::path descriptor = output;
    descriptor.replace_extension(".txt");
    return WriteLinesSafely(output, descriptor, format, source.columns(), source.lines(),
                            [&](LineSink& sink) -> std::string {
                                const StreamedOutcome streamed =
                                    TreatStreamed(source, sink, settings, threads);
                                if (report != nullptr) *report = streamed.outcome.report;
                                if (streamed) return {};
                                return streamed.reason.empty() ? "failed" : streamed.reason;
                            });
}

struct FileShape {
    std::int32_t columns;
    std::int32_t lines;
};

TEST(StreamedFiles, EveryFormatInAndOutWritesTheBytesOfTheWholeImagePath) {
    const FileShape shapes[] = {{1, 1}, {1, 9},   {9, 1},  {2, 2},   {3, 3},
                                {5, 7}, {17, 13}, {64, 3}, {130, 41}};
    const TreatmentSettings settings[] = {
        {Vicinity::Four, {}},
        {Vicinity::Eight, {SaturationMode::Symmetric, 5, 0, 0}},
        {Vicinity::Four, {SaturationMode::Asymmetric, 0, 2.5, 40}}};
    const InKind kinds[] = {InKind::Raw, InKind::Bmp, InKind::BmpTopDown, InKind::BmpPaletteAndGap,
                            InKind::Pgm, InKind::Png};
    const FileFormat formats[] = {FileFormat::Raw, FileFormat::Bmp, FileFormat::Pgm,
                                  FileFormat::Tiff};
    std::mt19937 random(1234);
    for (const FileShape& shape : shapes) {
        const GreyRaster image =
            RandomImage(shape.columns, shape.lines, test::Content::Noise, random);
        for (const InKind kind : kinds) {
            test::TempFolder folder;
            const fs::path input = WriteInput(folder, kind, image);
            const GreyRaster whole = ReadWholeInput(kind, input, image);
            ASSERT_EQ(FirstDifference(whole, image), "") << NameOf(kind);
            for (const TreatmentSettings& setting : settings) {
                const TreatedImage expected = TreatImage(whole, setting, {1, 0});
                ASSERT_TRUE(expected.outcome);
                for (const FileFormat format : formats) {
                    for (const TreatmentThreads threads :
                         {TreatmentThreads{1, 0}, TreatmentThreads{4, 2}}) {
                        const std::string where = std::to_string(shape.columns) + " x " +
                                                  std::to_string(shape.lines) + " " + NameOf(kind) +
                                                  " to " + OutputExtension(format) + ", " +
                                                  Named(setting, threads);
                        LineSourceResult opened = OpenInput(kind, input, image);
                        ASSERT_TRUE(opened) << where << ": " << opened.reason;
                        const fs::path streamedPath =
                            folder / ("streamed" + OutputExtension(format));
                        const fs::path wholePath = folder / ("whole" + OutputExtension(format));
                        StretchReport report;
                        const WriteOutcome written = StreamInto(*opened.source, streamedPath,
                                                                format, setting, threads, &report);
                        ASSERT_TRUE(written) << where << ": " << written.reason;
                        WriteWholeOutput(format, wholePath, *expected.image);
                        ASSERT_EQ(test::ReadWhole(streamedPath), test::ReadWhole(wholePath))
                            << where;
                        if (format == FileFormat::Raw) {
                            EXPECT_EQ(test::ReadWhole(folder / "streamed.txt"),
                                      test::ReadWhole(folder / "whole.txt"));
                        }
                        ExpectSameReports(report, expected.outcome.report, where);
                    }
                }
            }
        }
    }
}

TEST(StreamedFiles, FilesReadOnlyWholeAreLeftToTheWholeImageReaders) {
    test::TempFolder folder;
    const GreyRaster image = test::FlatGrey(4, 3, 9);
    // A plain PGM, a PGM of another maximum, a 24-bit bitmap, a pipe.
    test::WriteWhole(folder / "plain.pgm", "P2\n4 3\n255\n" + std::string(12 * 2, ' '));
    // A maximum of 15 would mean scaling the tones, which copying lines straight from the file
    // does not do.
    test::WriteWhole(folder / "fifteen.pgm", "P5\n4 3\n15\n" + std::string(12, '\x03'));
    std::string colour = test::BitmapHead(4, 3, 24, 12);
    // Four columns of three bytes make rows of 12 bytes, already a multiple of four, so three rows
    // take 36.
    colour.append(36, '\x10');
    test::WriteWhole(folder / "colour.bmp", colour);
    // Opening a pipe for reading normally waits for a writer, and there is none here. The source
    // must refuse it without waiting, or this test would hang.
    ASSERT_EQ(::mkfifo((folder / "pipe.raw").c_str(), 0600), 0);

    for (const char* name : {"plain.pgm", "fifteen.pgm"}) {
        const LineSourceResult opened = OpenPgmLines(folder / name);
        EXPECT_FALSE(opened) << name;
        // Checked apart from the failure itself: streamable tells a file that needs the
        // whole-image reader from one that merely failed to open.
        EXPECT_FALSE(opened.streamable) << name;
    }
    EXPECT_FALSE(OpenBmpLines(folder / "colour.bmp").streamable);
    const LineSourceResult pipe = OpenRawLines(folder / "pipe.raw", 4, 3);
    EXPECT_FALSE(pipe);
    EXPECT_NE(pipe.reason.find("not a regular file"), std::string::npos) << pipe.reason;
    EXPECT_FALSE(TakesPositionedWrites("/dev/null"));
    // The file does not exist yet, and a new output in an ordinary folder must count as suitable.
    EXPECT_TRUE(TakesPositionedWrites(folder / "new.raw"));
}

// A raw file shorter than its size reads as the whole-image reader reads it: the missing pixels 0.
TEST(StreamedFiles, ATruncatedRawFileReadsItsMissingPixelsAsZero) {
    test::TempFolder folder;
    std::mt19937 random(77);
    const GreyRaster image = RandomImage(31, 23, test::Content::Noise, random);
    for (const std::size_t kept :
         {std::size_t{0}, std::size_t{1}, std::size_t{31 * 5 + 7}, std::size_t{31 * 23 - 1}}) {
        const std::string bytes(reinterpret_cast<const char*>(image.data()), kept);
        test::WriteWhole(folder / "short.raw", bytes);
        const GreyRaster whole = std::move(*ReadRawFile(folder / "short.raw", 31, 23).image);
        const TreatmentSettings setting{Vicinity::Eight, {SaturationMode::Symmetric, 3, 0, 0}};
        const TreatedImage expected = TreatImage(whole, setting, {1, 0});
        LineSourceResult opened = OpenRawLines(folder / "short.raw", 31, 23);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(
            StreamInto(*opened.source, folder / "out.raw", FileFormat::Raw, setting, {3, 2}));
        WriteWholeOutput(FileFormat::Raw, folder / "whole.raw", *expected.image);
        EXPECT_EQ(test::ReadWhole(folder / "out.raw"), test::ReadWhole(folder / "whole.raw"))
            << kept << " bytes kept";
    }
}

// A sink that changes the input once the second pass has begun: the first line it is given comes
// from the second pass, after every line was counted.
class ChangingInputSink final : public LineSink {
public:
    // Keeps a reference to the real sink, which must outlive this one; the change itself is held
    // by value.
    ChangingInputSink(LineSink& sink, std::function<void()> change)
        : sink_(sink), change_(std::move(change)) {}
    bool writeLines(std::int32_t first, std::int32_t end,
                    std::span<const std::uint8_t> from) override {
        // The exchange returns false to exactly one caller, so the change happens once even if
        // several workers write. It is made before the lines are passed on, so it is complete
        // before this worker reads again.
        if (!changed_.exchange(true)) change_();
        return sink_.writeLines(first, end, from);
    }
    std::string problem() const override { return sink_.problem(); }

private:
    LineSink& sink_;
    std::function<void()> change_;
    std::atomic<bool> changed_{false};
};

// The name appears in the messages, and the reason is a piece of text that the refusal must
// contain.
struct ChangeCase {
    const char* name;
    InKind kind;
    std::function<void(const fs::path&)> change;
    const char* reason;
};

// The input as it was counted is gone: a half result must not be renamed into place, and the
// program must not die (no mapping). Refused with a reason, the old output kept.
TEST(StreamedFiles, AnInputThatChangesBetweenThePassesIsRefusedAndNothingReplaced) {
    const ChangeCase cases[] = {
        {"raw shortened", InKind::Raw, [](const fs::path& p) { fs::resize_file(p, 40 * 10); },
         "became shorter"},
        {"raw emptied", InKind::Raw, [](const fs::path& p) { fs::resize_file(p, 0); },
         "became shorter"},
        {"bitmap shortened", InKind::Bmp,
         [](const fs::path& p) { fs::resize_file(p, 1078 + 40 * 3); }, "became shorter"},
        {"PGM shortened", InKind::Pgm, [](const fs::path& p) { fs::resize_file(p, 20); },
         "became shorter"},
        {"PNG rewritten", InKind::Png,
         [](const fs::path& p) { test::WriteWhole(p, test::ReadWhole(p) + "more"); }, "changed"},
        {"raw rewritten", InKind::Raw,
         [](const fs::path& p) { test::WriteWhole(p, std::string(40 * 30, '\x7F')); }, "changed"},
    };
    std::mt19937 random(5);
    const GreyRaster image = RandomImage(40, 30, test::Content::Noise, random);
    for (const ChangeCase& c : cases) {
        test::TempFolder folder;
        const fs::path input = WriteInput(folder, c.kind, image);
        // Its time of change well in the past, so that a rewrite within the same clock tick shows.
        const timespec past[2] = {{1000000, 0}, {1000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, input.c_str(), past, 0), 0);
        test::WriteWhole(folder / "out.bmp", "old result");
        LineSourceResult opened = OpenInput(c.kind, input, image);
        ASSERT_TRUE(opened) << c.name;
        LineSource& source = *opened.source;
        const WriteOutcome written = WriteLinesSafely(
            folder / "out.bmp", {}, FileFormat::Bmp, 40, 30, [&](LineSink& sink) -> std::string {
                ChangingInputSink changing(sink, [&] { c.change(input); });
                // One thread, bands of 2 lines: reads go on after the change.
                const StreamedOutcome streamed =
                    TreatStreamed(source, changing, {Vicinity::Eight, {}}, {1, 2});
                EXPECT_EQ(streamed.outcome.failure, TreatmentFailure::LinesUnavailable) << c.name;
                return streamed ? std::string{} : streamed.reason;
            });
        EXPECT_FALSE(written) << c.name;
        EXPECT_NE(written.reason.find(input.string()), std::string::npos)
            << c.name << ": " << written.reason;
        EXPECT_NE(written.reason.find(c.reason), std::string::npos)
            << c.name << ": " << written.reason;
        EXPECT_EQ(test::ReadWhole(folder / "out.bmp"), "old result") << c.name;
        const std::vector<std::string> names = folder.names();
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) { return n.ends_with(".tmp"); }),
                  0)
            << c.name << ": a temporary was left";
    }
}

// Root writes into any folder: then the output is asked for in a child that gave up root.
TEST(StreamedFiles, AFolderThatRefusesTheTemporaryRefusesANewOutputBeforeAnyRead) {
    test::TempFolder folder;
    const GreyRaster image = test::FlatGrey(6, 5, 40);
    const fs::path input = WriteInput(folder, InKind::Raw, image);
    const fs::path closed = folder.Folder("closed");
    // Anyone may look in, no one may add a file.
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    LineSourceResult opened = OpenRawLines(input, 6, 5);
    ASSERT_TRUE(opened);
    const std::string answer = test::RunInChild([&] {
        if (!test::DropRoot()) return std::string("no unprivileged user");
        bool filled = false;
        const WriteOutcome written = WriteLinesSafely(closed / "out.raw", closed / "out.txt",
                                                      FileFormat::Raw, 6, 5, [&](LineSink&) {
                                                          filled = true;
                                                          return std::string{};
                                                      });
        return std::string(written ? "written" : "refused") + (filled ? "|filled|" : "|unfilled|") +
               written.reason;
    });
    fs::permissions(closed, fs::perms::owner_all);
    if (answer == "no unprivileged user") GTEST_SKIP() << answer;
    EXPECT_TRUE(answer.starts_with("refused|unfilled|")) << answer;
    EXPECT_NE(answer.find((closed / "out.raw").string()), std::string::npos) << answer;
    EXPECT_TRUE(fs::is_empty(closed));
}

TEST(StreamedFiles, ABitmapBeyondTheFormatsLimitIsRefusedBeforeAnything) {
    test::TempFolder folder;
    bool filled = false;
    const WriteOutcome written =
        WriteLinesSafely(folder / "big.bmp", {}, FileFormat::Bmp, 70000, 70000, [&](LineSink&) {
            filled = true;
            return std::string{};
        });
    EXPECT_FALSE(written);
    EXPECT_FALSE(filled);
    EXPECT_NE(written.reason.find("4 GB"), std::string::npos) << written.reason;
    EXPECT_TRUE(folder.names().empty());
}

// ---- An image of more than 2^32 pixels ---------------------------------------------------------

// An image too large to hold, made line by line as it is read: `darkLines` lines of tone 10 at
// the top, the rest of tone 200. With four neighbours its sums are 50 in the dark part, 240 on its
// last line, 810 on the first bright line and 1000 below.
class TwoToneSource final : public LineSource {
public:
    TwoToneSource(std::int32_t columns, std::int32_t lines, std::int32_t darkLines)
        : columns_(columns), lines_(lines), darkLines_(darkLines) {}
    std::int32_t columns() const override { return columns_; }
    std::int32_t lines() const override { return lines_; }
    bool readLines(std::int32_t first, std::int32_t end, std::span<std::uint8_t> into) override {
        const auto width = static_cast<std::size_t>(columns_);
        for (std::int32_t line = first; line < end; ++line) {
            const auto at =
                static_cast<std::ptrdiff_t>(static_cast<std::size_t>(line - first) * width);
            std::fill_n(into.begin() + at, width, line < darkLines_ ? 10 : 200);
        }
        return true;
    }
    bool unchanged() override { return true; }
    std::string problem() const override { return {}; }

private:
    const std::int32_t columns_;
    const std::int32_t lines_;
    const std::int32_t darkLines_;
};

// Keeps nothing but the count of the pixels written as 0 and 255 and of the lines.
class CountingSink final : public LineSink {
public:
    bool writeLines(std::int32_t first, std::int32_t end,
                    std::span<const std::uint8_t> from) override {
        const auto black = static_cast<std::uint64_t>(std::count(from.begin(), from.end(), 0));
        const auto white = static_cast<std::uint64_t>(std::count(from.begin(), from.end(), 255));
        black_.fetch_add(black);
        white_.fetch_add(white);
        lines_.fetch_add(end - first);
        return true;
    }
    std::string problem() const override { return {}; }
    [[nodiscard]] std::uint64_t black() const { return black_.load(); }
    [[nodiscard]] std::uint64_t white() const { return white_.load(); }
    [[nodiscard]] std::int64_t lines() const { return lines_.load(); }

private:
    std::atomic<std::uint64_t> black_{0};
    std::atomic<std::uint64_t> white_{0};
    std::atomic<std::int64_t> lines_{0};
};

// 65536 x 98304 pixels (6.4 G), never held: the dark part's 4.5 G pixels and the threshold of 90 %
// (5.8 G) are both past what 32 bits hold. The walk from the dark end passes the whole dark part
// and stops at the bright sum, so every pixel above the bright part turns black.
TEST(StreamedLargeImage, CountsCutsAndReportsPastThe32BitRange) {
    // About a second of six threads in an optimised build; many times that without.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
    GTEST_SKIP() << "two passes over 6.4 G pixels take minutes in this build";
#endif
    constexpr std::int32_t kColumns = 65536;
    constexpr std::int32_t kLines = 98304;
    constexpr std::int32_t kDark = 68000;
    TwoToneSource source(kColumns, kLines, kDark);
    CountingSink sink;
    const StreamedOutcome streamed = TreatStreamed(
        source, sink, {Vicinity::Four, {SaturationMode::Asymmetric, 0, 90, 0}}, {6, 0});
    ASSERT_TRUE(streamed) << streamed.reason;
    EXPECT_EQ(sink.lines(), kLines);
    const StretchReport& report = streamed.outcome.report;
    constexpr std::int64_t kPixels = std::int64_t{kColumns} * kLines;
    EXPECT_EQ(report.smallest, 50);
    EXPECT_EQ(report.largest, 1000);
    EXPECT_EQ(report.lowThreshold, kPixels * 9 / 10);  // 5798205849.6, truncated
    EXPECT_EQ(report.highThreshold, 0);
    EXPECT_EQ(report.lowCut, 999);
    EXPECT_EQ(report.highCut, 1001);
    // Every line above the bright part's second line: the dark part and the two lines of 240 and
    // 810.
    constexpr std::uint64_t kBlack = std::uint64_t{kColumns} * (kDark + 1);
    EXPECT_EQ(report.black, kBlack);
    EXPECT_EQ(sink.black(), kBlack);
    EXPECT_EQ(report.white, 0U);
    EXPECT_EQ(sink.white(), 0U);
}

// ---- An exception in a worker -------------------------------------------------------------------

enum class Thrower { CallingThread, HelperThread };
enum class ThrowPlace { ReadInPass1, ReadInPass2, WriteInPass2 };

// Throws once, from the chosen kind of thread at the chosen place. Any other thread that comes
// there first waits (a bounded time) for the throw, so that the chosen one surely gets a band
// while the others still hold theirs. After the throw every band is slowed down, so that workers
// that were not stopped show as many more bands done.
class Trap {
public:
    Trap(Thrower thrower, ThrowPlace place) : thrower_(thrower), place_(place) {}

    // Called by the thread that runs the treatment, before it starts.
    void setCaller() { caller_ = std::this_thread::get_id(); }

    void at(ThrowPlace place) {
        if (sprung_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return;
        }
        if (place != place_) return;
        const bool onCaller = std::this_thread::get_id() == caller_;
        if (onCaller == (thrower_ == Thrower::CallingThread)) {
            {
                const std::scoped_lock lock(mutex_);
                if (sprung_.exchange(true)) return;
            }
            sprung_changed_.notify_all();
            throw std::runtime_error("the lines were lost");
        }
        std::unique_lock lock(mutex_);
        sprung_changed_.wait_for(lock, std::chrono::seconds(5), [this] { return sprung_.load(); });
    }

private:
    const Thrower thrower_;
    const ThrowPlace place_;
    std::thread::id caller_;
    std::atomic<bool> sprung_{false};
    std::mutex mutex_;
    std::condition_variable sprung_changed_;
};

// A source of one-line bands whose reads beyond the image's line count are those of pass 2.
class TrappedSource final : public LineSource {
public:
    TrappedSource(const GreyRaster& image, Trap& trap) : lines_(image), trap_(trap) {}
    std::int32_t columns() const override { return lines_.columns(); }
    std::int32_t lines() const override { return lines_.lines(); }
    bool readLines(std::int32_t first, std::int32_t end, std::span<std::uint8_t> into) override {
        const bool secondPass = reads_.fetch_add(1) >= lines_.lines();
        if (secondPass) secondPassReads_.fetch_add(1);
        trap_.at(secondPass ? ThrowPlace::ReadInPass2 : ThrowPlace::ReadInPass1);
        return lines_.readLines(first, end, into);
    }
    bool unchanged() override { return true; }
    std::string problem() const override { return lines_.problem(); }
    [[nodiscard]] int secondPassReads() const { return secondPassReads_.load(); }

private:
    RasterSource lines_;
    Trap& trap_;
    std::atomic<int> reads_{0};
    std::atomic<int> secondPassReads_{0};
};

class TrappedSink final : public LineSink {
public:
    TrappedSink(std::int32_t columns, std::int32_t lines, Trap& trap)
        : lines_(columns, lines), trap_(trap) {}
    bool writeLines(std::int32_t first, std::int32_t end,
                    std::span<const std::uint8_t> from) override {
        trap_.at(ThrowPlace::WriteInPass2);
        writes_.fetch_add(1);
        return lines_.writeLines(first, end, from);
    }
    std::string problem() const override { return {}; }
    [[nodiscard]] int writes() const { return writes_.load(); }

private:
    RasterSink lines_;
    Trap& trap_;
    std::atomic<int> writes_{0};
};

struct ThrowCase {
    const char* name;
    Thrower thrower;
    ThrowPlace place;
};

class WorkerException : public ::testing::TestWithParam<ThrowCase> {};

// Whichever thread throws, in either pass, the others stop taking bands, nobody is left waiting at
// the barrier, and the first exception comes out of the run once every thread has ended. Run in a
// child with a deadline: a run that waits for ever is ended by the alarm (status 14), one that
// lets the exception leave a thread is aborted (status 6).
TEST_P(WorkerException, StopsEveryWorkerAndComesOutOfTheRun) {
    const ThrowCase& c = GetParam();
    constexpr std::int32_t kLines = 64;
    std::mt19937 random(11);
    const GreyRaster image = RandomImage(50, kLines, test::Content::Noise, random);
    const std::string answer = test::RunInChild([&]() -> std::string {
        ::alarm(10);
        Trap trap(c.thrower, c.place);
        TrappedSource source(image, trap);
        TrappedSink sink(image.columns(), kLines, trap);
        trap.setCaller();
        try {
            const StreamedOutcome streamed = TreatStreamed(
                source, sink, {Vicinity::Four, {SaturationMode::Symmetric, 2, 0, 0}}, {4, 1});
            return streamed ? "treated without the exception" : "failed without the exception";
        } catch (const std::runtime_error& error) {
            std::string caught = std::string("rethrown: ") + error.what();
            if (c.place == ThrowPlace::ReadInPass1 && source.secondPassReads() != 0) {
                caught += ", after pass 2 ran";
            }
            // Each of the others finishes at most the band it holds.
            if (sink.writes() >= kLines / 2) caught += ", after the others went on";
            return caught;
        }
    });
    EXPECT_EQ(answer, "rethrown: the lines were lost");
}

// A source that decodes its file from the start, whose read `throwAt` (counted over both passes,
// whichever thread makes it) throws.
class ThrowingInOrderSource final : public LineSource {
public:
    ThrowingInOrderSource(const GreyRaster& image, int throwAt)
        : lines_(image), throwAt_(throwAt) {}
    bool readsInOrder() const override { return true; }
    std::int32_t columns() const override { return lines_.columns(); }
    std::int32_t lines() const override { return lines_.lines(); }
    bool readLines(std::int32_t first, std::int32_t end, std::span<std::uint8_t> into) override {
        if (reads_.fetch_add(1) == throwAt_) throw std::runtime_error("the lines were lost");
        return lines_.readLines(first, end, into);
    }
    bool unchanged() override { return true; }
    std::string problem() const override { return lines_.problem(); }

private:
    RasterSource lines_;
    const int throwAt_;
    std::atomic<int> reads_{0};
};

// The bands of a source read in order are loaded one after the other, each worker waiting for
// the bands above its own: a read that throws, in either pass, leaves no worker waiting, and the
// exception comes out of the run. Run in a child with a deadline (the alarm ends a run that waits
// for ever, status 14).
TEST(WorkerExceptionInOrder, LeavesNoWorkerWaitingForTheBandsAbove) {
    constexpr std::int32_t kLines = 64;
    std::mt19937 random(12);
    const GreyRaster image = RandomImage(50, kLines, test::Content::Noise, random);
    for (const int throwAt : {0, 5, kLines + 5}) {
        const std::string answer = test::RunInChild([&]() -> std::string {
            ::alarm(10);
            ThrowingInOrderSource source(image, throwAt);
            RasterSink sink(image.columns(), kLines);
            try {
                const StreamedOutcome streamed =
                    TreatStreamed(source, sink, {Vicinity::Four, {}}, {4, 1});
                return streamed ? "treated without the exception" : "failed without the exception";
            } catch (const std::runtime_error& error) {
                return std::string("rethrown: ") + error.what();
            }
        });
        EXPECT_EQ(answer, "rethrown: the lines were lost") << "read " << throwAt;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Threads, WorkerException,
    ::testing::Values(
        ThrowCase{"CallingThreadReadingInPass1", Thrower::CallingThread, ThrowPlace::ReadInPass1},
        ThrowCase{"HelperThreadReadingInPass1", Thrower::HelperThread, ThrowPlace::ReadInPass1},
        ThrowCase{"CallingThreadReadingInPass2", Thrower::CallingThread, ThrowPlace::ReadInPass2},
        ThrowCase{"HelperThreadReadingInPass2", Thrower::HelperThread, ThrowPlace::ReadInPass2},
        ThrowCase{"CallingThreadWritingInPass2", Thrower::CallingThread, ThrowPlace::WriteInPass2},
        ThrowCase{"HelperThreadWritingInPass2", Thrower::HelperThread, ThrowPlace::WriteInPass2}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct TileCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    std::int32_t tileColumns;
};

void PrintTo(const TileCase& c, std::ostream* out) { *out << c.name; }

class StreamedTiles : public ::testing::TestWithParam<TileCase> {};

// Tiles of columns give the pixels and the report of the whole image in memory, for every
// setting, on one thread and several, with bands of one line and more.
TEST_P(StreamedTiles, GiveWhatTheInMemoryTreatmentGivesForEverySettingAndSharing) {
    const TileCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.columns * 31 + c.lines * 7 + c.tileColumns));
    const std::vector<TreatmentThreads> sharings = {{1, 0, c.tileColumns},
                                                    {1, 1, c.tileColumns},
                                                    {3, 2, c.tileColumns},
                                                    {MachineThreads(), 0, c.tileColumns}};
    for (const test::Content content : {test::Content::Noise, test::Content::FewTones}) {
        const GreyRaster image = RandomImage(c.columns, c.lines, content, random);
        for (const TreatmentSettings& settings : EverySetting()) {
            const TreatedImage expected = TreatImage(image, settings, {1, 0});
            ASSERT_TRUE(expected.outcome);
            for (const TreatmentThreads& sharing : sharings) {
                const std::string where = std::string(test::NameOf(content)) + ", " +
                                          Named(settings, sharing) + ", tiles of " +
                                          std::to_string(c.tileColumns);
                TileRasterSource source(image);
                TileRasterSink sink(c.columns, c.lines);
                const StreamedOutcome streamed = TreatStreamed(source, sink, settings, sharing);
                ASSERT_TRUE(streamed) << where << ": " << streamed.reason;
                EXPECT_FALSE(source.misused()) << where;
                EXPECT_TRUE(sink.eachPixelOnce()) << where;
                ASSERT_EQ(FirstDifference(sink.result(), *expected.image), "") << where;
                ExpectSameReports(streamed.outcome.report, expected.outcome.report, where);

                TileRasterSource counted(image);
                const StreamedOutcome report = ReportStreamed(counted, settings, sharing);
                ASSERT_TRUE(report) << where << ": " << report.reason;
                EXPECT_FALSE(counted.misused()) << where;
                ExpectSameReports(report.outcome.report, expected.outcome.report, where);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, StreamedTiles,
                         ::testing::Values(TileCase{"ThreeLinesInTilesOfSeven", 1000, 3, 7},
                                           TileCase{"TilesOfOneColumn", 23, 9, 1},
                                           TileCase{"TilesThatDoNotDivideTheWidth", 37, 11, 5},
                                           TileCase{"OneLineInTilesOfTwo", 41, 1, 2},
                                           TileCase{"TwoLinesInTilesOfThree", 10, 2, 3},
                                           TileCase{"OneColumnInTilesOfOne", 1, 17, 1},
                                           TileCase{"TwoColumnsInTilesOfOne", 2, 6, 1},
                                           TileCase{"OneTileWiderThanTheImage", 13, 7, 100},
                                           TileCase{"ManyLinesInTilesOfFour", 19, 70, 4}),
                         [](const ::testing::TestParamInfo<TileCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// A source or a sink that takes whole lines only keeps the run in bands of whole lines, however
// narrow the tiles asked for.
TEST(StreamedTiles, ASourceOrSinkOfWholeLinesKeepsWholeLines) {
    std::mt19937 random(99);
    const GreyRaster image = RandomImage(50, 6, test::Content::Noise, random);
    const TreatmentSettings settings{Vicinity::Eight, {SaturationMode::Symmetric, 3, 0, 0}};
    const TreatedImage expected = TreatImage(image, settings, {1, 0});
    ASSERT_TRUE(expected.outcome);
    const TreatmentThreads tiles{3, 1, 4};
    {
        RasterSource source(image);
        TileRasterSink sink(50, 6);
        EXPECT_FALSE(TreatStreamed(source, sink, settings, tiles));  // the sink takes no lines
    }
    {
        TileRasterSource source(image);
        RasterSink sink(50, 6);
        EXPECT_FALSE(TreatStreamed(source, sink, settings, tiles));  // the source gives no lines
    }
    RasterSource source(image);
    RasterSink sink(50, 6);
    const StreamedOutcome streamed = TreatStreamed(source, sink, settings, tiles);
    ASSERT_TRUE(streamed) << streamed.reason;
    EXPECT_TRUE(sink.eachLineOnce());
    EXPECT_EQ(FirstDifference(sink.result(), *expected.image), "");
}

// The memory of a streamed run stays within its bound for every shape when the files read and
// write tiles, and the very wide ones are cut into tiles; without tiles a band holds whole lines.
TEST(StreamedTiles, KeepTheMemoryBoundForEveryShape) {
    constexpr std::uint64_t kBound = std::uint64_t{64} << 20;
    const FileShape shapes[] = {{250000000, 4}, {10000000, 100}, {500000, 2000},
                                {40000, 40000}, {2147483647, 1}, {1, 2147483647}};
    for (const StretchParameters& stretch : AllParameters()) {
        for (const unsigned threads : {1U, 4U, 15U, 64U}) {
            for (const FileShape& shape : shapes) {
                const std::string where = std::to_string(shape.columns) + " x " +
                                          std::to_string(shape.lines) + ", " + Describe(stretch) +
                                          ", " + std::to_string(threads) + " threads";
                const TreatmentSettings settings{Vicinity::Eight, stretch};
                const StreamedBands tiled =
                    PlanStreamedBands(shape.columns, shape.lines, settings, {threads, 0}, true);
                EXPECT_LE(tiled.bytes, kBound) << where;
                EXPECT_LE(StreamedWorkingSet(StreamedWork::Report, shape.columns, shape.lines,
                                             settings, {threads, 0}, true),
                          kBound)
                    << where;
                if (shape.columns >= 500000) {
                    EXPECT_GT(tiled.tileColumns, 0) << where;
                    EXPECT_LT(tiled.tileColumns, shape.columns) << where;
                } else {
                    EXPECT_EQ(tiled.tileColumns, 0) << where;
                }
                const StreamedBands whole =
                    PlanStreamedBands(shape.columns, shape.lines, settings, {threads, 0});
                EXPECT_EQ(whole.tileColumns, 0) << where;
            }
        }
    }
}

// Every laid-out file reads any rectangle of its pixels, at its edges too, as its whole lines
// hold them; one outside the image is refused with a reason.
TEST(StreamedTiles, LaidOutFilesReadRectanglesAtTheirEdges) {
    std::mt19937 random(4321);
    const GreyRaster image = RandomImage(13, 6, test::Content::Noise, random);
    struct Rectangle {
        std::int32_t first, end, left, right;
    };
    const Rectangle rectangles[] = {{0, 6, 0, 13}, {0, 1, 0, 1},   {5, 6, 12, 13}, {0, 6, 12, 13},
                                    {2, 4, 3, 9},  {0, 3, 10, 13}, {4, 6, 0, 2}};
    for (const InKind kind :
         {InKind::Raw, InKind::Bmp, InKind::BmpTopDown, InKind::BmpPaletteAndGap, InKind::Pgm}) {
        test::TempFolder folder;
        const fs::path input = WriteInput(folder, kind, image);
        const GreyRaster whole = ReadWholeInput(kind, input, image);
        LineSourceResult opened = OpenInput(kind, input, image);
        ASSERT_TRUE(opened) << NameOf(kind) << ": " << opened.reason;
        LineSource& source = *opened.source;
        ASSERT_TRUE(source.readsRectangles()) << NameOf(kind);
        for (const Rectangle& r : rectangles) {
            const auto width = static_cast<std::size_t>(r.right - r.left);
            std::vector<std::uint8_t> read(static_cast<std::size_t>(r.end - r.first) * width, 7);
            ASSERT_TRUE(source.readRectangle(r.first, r.end, r.left, r.right, read))
                << NameOf(kind) << ": " << source.problem();
            for (std::int32_t line = r.first; line < r.end; ++line) {
                for (std::int32_t column = r.left; column < r.right; ++column) {
                    ASSERT_EQ(read[static_cast<std::size_t>(line - r.first) * width +
                                   static_cast<std::size_t>(column - r.left)],
                              whole.row(line)[static_cast<std::size_t>(column)])
                        << NameOf(kind) << " at " << line << ", " << column;
                }
            }
        }
        std::vector<std::uint8_t> past(2);
        EXPECT_FALSE(source.readRectangle(0, 1, 12, 14, past)) << NameOf(kind);
        EXPECT_NE(source.problem(), "") << NameOf(kind);
    }
}

// Tiles from file to file write the bytes the whole-image path writes, in every format the
// laid-out files take, bottom-up bitmaps and rows with fill bytes included.
TEST(StreamedTiles, EveryLaidOutFormatInAndOutWritesTheBytesOfTheWholeImagePath) {
    const FileShape shapes[] = {{1, 1}, {9, 1}, {1, 9}, {3, 3}, {37, 5}, {130, 3}};
    const TreatmentSettings settings[] = {
        {Vicinity::Four, {}}, {Vicinity::Eight, {SaturationMode::Asymmetric, 0, 2.5, 40}}};
    const FileFormat formats[] = {FileFormat::Raw, FileFormat::Bmp, FileFormat::Pgm};
    std::mt19937 random(777);
    for (const FileShape& shape : shapes) {
        const GreyRaster image =
            RandomImage(shape.columns, shape.lines, test::Content::Noise, random);
        for (const InKind kind : {InKind::Raw, InKind::Bmp, InKind::BmpTopDown,
                                  InKind::BmpPaletteAndGap, InKind::Pgm}) {
            test::TempFolder folder;
            const fs::path input = WriteInput(folder, kind, image);
            const GreyRaster whole = ReadWholeInput(kind, input, image);
            for (const TreatmentSettings& setting : settings) {
                const TreatedImage expected = TreatImage(whole, setting, {1, 0});
                ASSERT_TRUE(expected.outcome);
                for (const FileFormat format : formats) {
                    for (const TreatmentThreads threads :
                         {TreatmentThreads{1, 0, 4}, TreatmentThreads{4, 1, 3},
                          TreatmentThreads{3, 2, 1}}) {
                        const std::string where = std::to_string(shape.columns) + " x " +
                                                  std::to_string(shape.lines) + " " + NameOf(kind) +
                                                  " to " + OutputExtension(format) + ", " +
                                                  Named(setting, threads) + ", tiles of " +
                                                  std::to_string(threads.tileColumns);
                        LineSourceResult opened = OpenInput(kind, input, image);
                        ASSERT_TRUE(opened) << where << ": " << opened.reason;
                        const fs::path streamedPath =
                            folder / ("streamed" + OutputExtension(format));
                        const fs::path wholePath = folder / ("whole" + OutputExtension(format));
                        StretchReport report;
                        const WriteOutcome written = StreamInto(*opened.source, streamedPath,
                                                                format, setting, threads, &report);
                        ASSERT_TRUE(written) << where << ": " << written.reason;
                        WriteWholeOutput(format, wholePath, *expected.image);
                        ASSERT_EQ(test::ReadWhole(streamedPath), test::ReadWhole(wholePath))
                            << where;
                        ExpectSameReports(report, expected.outcome.report, where);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vesk
