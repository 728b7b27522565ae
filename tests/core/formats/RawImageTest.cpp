// Raw image files and their descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "core/formats/RawImage.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadWhole;
using test::TempFolder;
using test::WriteWhole;

// Byte i gets the value i % 251 + 1, so the values run from 1 to 251 and never hit 0. A zero in a
// raster read from such a file can therefore only be padding. The period of 251 does not divide
// evenly into the row widths used below, so a row read from the wrong offset shows up as a
// mismatch.
std::string Counting(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251 + 1);
    return bytes;
}

// The two counts default to 0 because the failing cases give only a text and a status.
struct ParseCase {
    const char* name;
    std::string text;
    DescriptorStatus status;
    std::int32_t lines = 0;
    std::int32_t columns = 0;
};

class DescriptorParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DescriptorParsing, ReadsTheFirstTwoIntegersAsScanfWould) {
    const ParseCase& c = GetParam();
    const DescriptorResult result = ParseDescriptor(c.text);
    EXPECT_EQ(result.status, c.status) << result.reason;
    // The counts are compared only after a successful read. For the other statuses the test
    // demands a reason and says nothing about what the counts hold.
    if (c.status == DescriptorStatus::Read) {
        EXPECT_EQ(result.lines, c.lines);
        EXPECT_EQ(result.columns, c.columns);
        EXPECT_TRUE(result.reason.empty());
    } else {
        EXPECT_FALSE(result.reason.empty());
    }
}

using S = DescriptorStatus;
// The second number may begin without a blank: in "512-768" the minus ends the first number and
// starts the second, giving 512 and -768. In "5.5 6" the first number ends at the point, which
// cannot start an integer, so the text is malformed. The out-of-range cases lie one step beyond
// the limits accepted in LargestCounts. The smallest value is spelled -2147483647 - 1 because the
// literal 2147483648 does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorParsing,
    ::testing::Values(
        ParseCase{"OneLine", "512 768", S::Read, 512, 768},
        ParseCase{"FiveLinesLf", "512\n768\n1\n0\n255\n", S::Read, 512, 768},
        ParseCase{"FiveLinesCrLf", "512\r\n768\r\n1\r\n0\r\n255\r\n", S::Read, 512, 768},
        ParseCase{"TwoLinesAsWrittenOnOpen", "64\r\n32\r\n", S::Read, 64, 32},
        ParseCase{"TabsAndLeadingBlanks", " \t 7\t\t9", S::Read, 7, 9},
        ParseCase{"BlankLinesBetween", "7\r\n\r\n\r\n9", S::Read, 7, 9},
        ParseCase{"TextAfterTheCounts", "10 20 this is ignored", S::Read, 10, 20},
        ParseCase{"DigitsRunIntoText", "10 20abc", S::Read, 10, 20},
        ParseCase{"Signs", "+7 -8", S::Read, 7, -8},
        ParseCase{"SecondStartsRightAfterTheFirst", "512-768", S::Read, 512, -768},
        ParseCase{"LeadingZeros", "000012 0007", S::Read, 12, 7},
        ParseCase{"ZeroCountsAreReadNotJudged", "0 0", S::Read, 0, 0},
        ParseCase{"LargestCounts", "2147483647 -2147483648", S::Read, 2147483647, -2147483647 - 1},
        ParseCase{"Empty", "", S::Malformed}, ParseCase{"OnlyBlanks", " \r\n\t", S::Malformed},
        ParseCase{"Words", "lines columns", S::Malformed},
        ParseCase{"OneCount", "512", S::Malformed},
        ParseCase{"OneCountThenText", "512 x768", S::Malformed},
        ParseCase{"TextBeforeTheCounts", "x512 768", S::Malformed},
        ParseCase{"LoneSign", "- 5", S::Malformed},
        ParseCase{"DecimalPointEndsTheFirst", "5.5 6", S::Malformed},
        ParseCase{"LinesBeyond32Bits", "2147483648 5", S::OutOfRange},
        ParseCase{"ColumnsBeyond32Bits", "5 -2147483649", S::OutOfRange},
        ParseCase{"FarBeyond", "99999999999999999999999 1", S::OutOfRange}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// The three numbers after the counts, and the kind of line break, must make no difference to the
// result.
TEST(DescriptorFile, FiveLineAndOneLineFilesReadAlike) {
    TempFolder folder;
    WriteWhole(folder / "one.txt", "512 768");
    WriteWhole(folder / "five.txt", "512\r\n768\r\n1\r\n0\r\n255\r\n");
    for (const char* name : {"one.txt", "five.txt"}) {
        const DescriptorResult result = ReadDescriptor(folder / name);
        EXPECT_EQ(result.status, DescriptorStatus::Read) << name << ": " << result.reason;
        EXPECT_EQ(result.lines, 512);
        EXPECT_EQ(result.columns, 768);
    }
}

// The containing folder exists and only the file is absent. Missing is kept apart from Unreadable,
// so a caller can tell a descriptor that is not there from one that cannot be read.
TEST(DescriptorFile, MissingFileIsMissingAndNamed) {
    TempFolder folder;
    const fs::path path = folder / "none.txt";
    const DescriptorResult result = ReadDescriptor(path);
    EXPECT_EQ(result.status, DescriptorStatus::Missing);
    EXPECT_EQ(result.reason,
              "cannot read the descriptor " + path.string() + ": No such file or directory");
}

TEST(DescriptorFile, FolderIsUnreadableNotMissing) {
    // Asking the size would then write a descriptor where a folder stands.
    TempFolder folder;
    fs::create_directory(folder / "d.txt");
    const DescriptorResult result = ReadDescriptor(folder / "d.txt");
    EXPECT_EQ(result.status, DescriptorStatus::Unreadable);
    // The wording after the path is the reader's own, not the system's text for reading a folder.
    EXPECT_EQ(result.reason, "cannot read the descriptor " + (folder / "d.txt").string() +
                                 ": it is a folder, not a file");
}

TEST(DescriptorFile, FileWithoutReadRightIsUnreadable) {
    TempFolder folder;
    const fs::path path = folder / "locked.txt";
    // The file is filled first, since the next step takes away the right to write it as well as to
    // read it.
    WriteWhole(path, "5 5");
    ::chmod(path.c_str(), 0);
    // Permission bits do not stop root, so the read has to happen after root rights are dropped.
    // That is done in a child so that the test process keeps its own user.
    const std::string answer = test::RunInChild([&] {
        if (!test::DropRoot()) return std::string("no unprivileged user");
        const DescriptorResult result = ReadDescriptor(path);
        // The child hands back a single string, so the status travels as its number, joined to the
        // reason by a bar. The expected value below is built the same way.
        return std::to_string(static_cast<int>(result.status)) + "|" + result.reason;
    });
    // Without an unprivileged user to switch to, the refusal cannot be provoked, so the test is
    // skipped rather than failed.
    if (answer == "no unprivileged user") GTEST_SKIP() << answer;
    EXPECT_EQ(answer, std::to_string(static_cast<int>(DescriptorStatus::Unreadable)) +
                          "|cannot read the descriptor " + path.string() + ": Permission denied");
}

TEST(DescriptorFile, MalformedFileNamesItself) {
    TempFolder folder;
    const fs::path path = folder / "bad.txt";
    // The first line is a valid count and the second is not, so the failure comes from the second
    // number alone.
    WriteWhole(path, "512\r\nabc\r\n");
    const DescriptorResult result = ReadDescriptor(path);
    EXPECT_EQ(result.status, DescriptorStatus::Malformed);
    EXPECT_EQ(result.reason, "cannot read the descriptor " + path.string() +
                                 ": it does not begin with two integers (lines, then columns)");
}

TEST(DescriptorFile, OutOfRangeFileNamesItself) {
    TempFolder folder;
    const fs::path path = folder / "big.txt";
    // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0, a count that
    // reads as valid, so the parser has to notice the overflow rather than wrap.
    WriteWhole(path, "4294967296\r\n10\r\n");
    const DescriptorResult result = ReadDescriptor(path);
    EXPECT_EQ(result.status, DescriptorStatus::OutOfRange);
    EXPECT_EQ(result.reason, "cannot read the descriptor " + path.string() +
                                 ": its number of lines lies beyond the 32-bit range");
}

TEST(DescriptorFile, HugeFileIsReadOnlyAsFarAsItsLimit) {
    TempFolder folder;
    const fs::path path = folder / "huge.txt";
    // The counts, then far more text than is read.
    WriteWhole(path, "30 40\r\n" + std::string(4 * kDescriptorReadLimit, 'z'));
    // The file is more than four times the limit, yet its counts stand in the first five bytes.
    // Exceeding the limit must not turn into a refusal.
    const DescriptorResult result = ReadDescriptor(path);
    EXPECT_EQ(result.status, DescriptorStatus::Read);
    EXPECT_EQ(result.lines, 30);
    EXPECT_EQ(result.columns, 40);
}

// The raw name is the input and the descriptor name is the expected answer.
struct NameCase {
    const char* name;
    std::string raw;
    std::string descriptor;
};

class DescriptorNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DescriptorNames, ExtensionReplacedByTxt) {
    EXPECT_EQ(DescriptorNameForOpen(GetParam().raw), GetParam().descriptor);
}

// Only the last extension of the file name is replaced, so x.raw.raw becomes x.raw.txt. A dot in a
// folder name is not an extension: /a.b/img gains .txt instead of being cut at a.b.
INSTANTIATE_TEST_SUITE_P(Cases, DescriptorNames,
                         ::testing::Values(NameCase{"RawFile", "/a/img.raw", "/a/img.txt"},
                                           NameCase{"NoExtension", "/a.b/img", "/a.b/img.txt"},
                                           NameCase{"SavedTwice", "/a/x.raw.raw", "/a/x.raw.txt"},
                                           NameCase{"BitmapNameOpenedAsRaw", "/a/photo.bmp",
                                                    "/a/photo.txt"},
                                           NameCase{"NoFolder", "img.raw", "img.txt"}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

// Both functions take lines before columns. The text for opening has just these two numbers, while
// the text for saving adds 1, 0 and 255 whatever the size. Neither judges the counts: -3 is
// written as it stands.
TEST(DescriptorText, LinesEndWithCarriageReturnAndLineFeed) {
    EXPECT_EQ(OpenDescriptorText(64, 32), "64\r\n32\r\n");
    EXPECT_EQ(SaveDescriptorText(20, 30), "20\r\n30\r\n1\r\n0\r\n255\r\n");
    EXPECT_EQ(SaveDescriptorText(0, 0), "0\r\n0\r\n1\r\n0\r\n255\r\n");
    EXPECT_EQ(OpenDescriptorText(-3, 2147483647), "-3\r\n2147483647\r\n");
}

TEST(DescriptorText, WrittenOnOpenReadsBack) {
    TempFolder folder;
    const fs::path path = folder / "img.txt";
    // The later checks need the file, so a failed write ends the test here.
    ASSERT_TRUE(WriteOpenDescriptor(path, 64, 32));
    EXPECT_EQ(ReadWhole(path), "64\r\n32\r\n");
    const DescriptorResult result = ReadDescriptor(path);
    EXPECT_EQ(result.status, DescriptorStatus::Read);
    EXPECT_EQ(result.lines, 64);
    EXPECT_EQ(result.columns, 32);
}

TEST(DescriptorText, UnwritableDescriptorIsAReasonNotASilence) {
    TempFolder folder;
    // The folder "gone" is never created. The writer must report that instead of creating the
    // folder itself.
    const fs::path path = folder / "gone" / "img.txt";
    const WriteOutcome outcome = WriteOpenDescriptor(path, 1, 1);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.reason, "cannot create " + path.string() + ": No such file or directory");
}

// The file's length is set apart from lines x columns, so that it can be shorter than, equal to or
// longer than the image.
struct RawReadCase {
    const char* name;
    std::size_t fileBytes;
    std::int32_t lines;
    std::int32_t columns;
};

class RawReading : public ::testing::TestWithParam<RawReadCase> {};

// The raster holds the file's first lines x columns bytes in order, and zeros where the file ends
// early.
TEST_P(RawReading, FileBytesThenZeros) {
    const RawReadCase& c = GetParam();
    TempFolder folder;
    const std::string bytes = Counting(c.fileBytes);
    WriteWhole(folder / "i.raw", bytes);
    // ReadRawFile takes columns before lines, the reverse of the field order in the case. Both
    // have the same type, so swapped arguments would still compile.
    const RawReadResult read = ReadRawFile(folder / "i.raw", c.columns, c.lines);
    ASSERT_TRUE(read) << read.reason;
    ASSERT_EQ(read.image->lines(), c.lines);
    ASSERT_EQ(read.image->columns(), c.columns);
    for (std::int32_t line = 0; line < c.lines; ++line) {
        for (std::int32_t column = 0; column < c.columns; ++column) {
            const std::size_t at = static_cast<std::size_t>(line) * c.columns + column;
            // The cast to an unsigned byte matters for values above 127, which would turn negative
            // where char is signed.
            const auto expected = at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0;
            ASSERT_EQ(read.image->at(column, line), expected)
                << "line " << line << " column " << column;
        }
    }
}

// LongFileFirstBytesOnly needs 200 of its 1000 bytes and ignores the rest. NoLines shows that 0
// lines is a valid image even when the file has bytes; its loops never run, so only the dimensions
// are checked. LargeImage matches its file exactly, 1000 x 3000 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, RawReading,
                         ::testing::Values(RawReadCase{"Exact", 200, 10, 20},
                                           // Lines 0 to 4 from the file, 5 to 9 zero.
                                           RawReadCase{"ShortFileHalfTheLines", 100, 10, 20},
                                           RawReadCase{"ShortFileMidLine", 107, 10, 20},
                                           RawReadCase{"LongFileFirstBytesOnly", 1000, 10, 20},
                                           RawReadCase{"EmptyFile", 0, 4, 4},
                                           RawReadCase{"NoLines", 50, 0, 20},
                                           RawReadCase{"LargeImage", 3'000'000, 1000, 3000}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(RawFile, ShortFileOfWorkedExample) {
    TempFolder folder;
    WriteWhole(folder / "s.raw", std::string(100, '\x09'));
    const RawReadResult read = ReadRawFile(folder / "s.raw", 20, 10);
    ASSERT_TRUE(read);
    for (std::int32_t line = 0; line < 10; ++line) {
        // Looks at the raster through row(), where the parameterised test uses at(), so the two
        // ways of access have to agree on the layout.
        const auto row = read.image->row(line);
        EXPECT_TRUE(
            std::all_of(row.begin(), row.end(), [&](auto v) { return v == (line < 5 ? 9 : 0); }))
            << "line " << line;
    }
}

TEST(RawFile, RefusalsNameTheFile) {
    TempFolder folder;
    const fs::path missing = folder / "missing.raw";
    EXPECT_EQ(ReadRawFile(missing, 2, 2).reason,
              "cannot read " + missing.string() + ": No such file or directory");
    fs::create_directory(folder / "dir.raw");
    EXPECT_EQ(ReadRawFile(folder / "dir.raw", 2, 2).reason,
              "cannot read " + (folder / "dir.raw").string() + ": it is a folder, not a file");
    // The file exists and its four bytes would fill a 2 x 2 image, so the negative count is the
    // only ground for refusal.
    WriteWhole(folder / "ok.raw", "abcd");
    const RawReadResult negative = ReadRawFile(folder / "ok.raw", -2, 2);
    EXPECT_FALSE(negative);
    // The message names lines first although the call passes columns first: the -2 is the column
    // count.
    EXPECT_EQ(negative.reason, "cannot read " + (folder / "ok.raw").string() +
                                   ": the image size 2 lines x -2 columns is negative");
}

TEST(RawFile, PipeBeingWrittenGivesItsBytesAsTheyCome) {
    // Opening does not wait for a writer, but reading must wait for the bytes: the command-line
    // program may be given a pipe.
    TempFolder folder;
    const fs::path pipe = folder / "pipe.raw";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int holder = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer open at once
    ASSERT_GE(holder, 0);
    // Opened here, not in the thread, so that the pipe already has a writer when the read begins.
    // A pipe without a writer reports end of file, which would look like an empty file.
    const int writer = ::open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    std::thread feeder([writer] {
        (void)::write(writer, "\x01\x02\x03", 3);
        // The pause leaves the pipe empty but still open after half of the 3 x 2 image. A reader
        // that took this for the end would fill the second line with zeros instead of 4, 5, 6.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)::write(writer, "\x04\x05\x06", 3);
        ::close(writer);
    });
    const RawReadResult read = ReadRawFile(pipe, 3, 2);
    // The thread is joined before the assertion, because leaving the test with a joinable thread
    // would end the whole process. It is also joined before the holder is closed, so that its
    // writes still find a reading end open.
    feeder.join();
    ::close(holder);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(std::vector(read.image->cells().begin(), read.image->cells().end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

// Takes columns before lines, unlike WriteRawWithDescriptor, which takes lines first.
GreyRaster Numbered(std::int32_t columns, std::int32_t lines) {
    auto raster = AllocGreyRaster(columns, lines);
    EXPECT_TRUE(raster);
    // The counter is one byte wide, so cell i holds (i + 1) modulo 256: after 255 comes 0, then 1
    // again. A raster of 30 x 20 therefore contains some zeros of its own.
    std::iota(raster->cells().begin(), raster->cells().end(), std::uint8_t{1});
    return std::move(*raster);
}

// The raster's size is given as columns then lines, but the size to write as lines then columns.
// The SameSize case 30, 20, 20, 30 is thus one and the same shape.
struct RawWriteCase {
    const char* name;
    std::int32_t rasterColumns;  // negative: no raster
    std::int32_t rasterLines;
    std::int32_t lines;
    std::int32_t columns;
};

class RawWriting : public ::testing::TestWithParam<RawWriteCase> {};

TEST_P(RawWriting, RasterPixelsWhereItHasThemZerosElsewhere) {
    const RawWriteCase& c = GetParam();
    TempFolder folder;
    std::optional<GreyRaster> raster;
    // With a negative width the optional stays empty, and the writer is then given a null pointer.
    if (c.rasterColumns >= 0) raster = Numbered(c.rasterColumns, c.rasterLines);
    const fs::path raw = folder / "r.raw";
    const fs::path descriptor = folder / "r.txt";
    const WriteOutcome outcome =
        WriteRawWithDescriptor(raw, descriptor, raster ? &*raster : nullptr, c.lines, c.columns);
    ASSERT_TRUE(outcome) << outcome.reason;
    const std::string bytes = ReadWhole(raw);
    // The file's length follows the requested size, not the raster's.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(c.lines) * c.columns);
    for (std::int32_t line = 0; line < c.lines; ++line) {
        for (std::int32_t column = 0; column < c.columns; ++column) {
            const std::uint8_t expected =
                raster && raster->contains(column, line) ? raster->at(column, line) : 0;
            ASSERT_EQ(static_cast<std::uint8_t>(
                          bytes[static_cast<std::size_t>(line) * c.columns + column]),
                      expected)
                << "line " << line << " column " << column;
        }
    }
    // The descriptor must describe the file just written, so it too carries the requested size.
    EXPECT_EQ(ReadWhole(descriptor), SaveDescriptorText(c.lines, c.columns));
    // The exact list also shows that no temporary file stays behind after a successful save.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"r.raw", "r.txt"}));
}

// Without a raster the file is zeros throughout: 12 bytes for NoRaster, 400000 for WideZeroRows
// and none for BeforeAnyOpen.
INSTANTIATE_TEST_SUITE_P(Cases, RawWriting,
                         ::testing::Values(RawWriteCase{"SameSize", 30, 20, 20, 30},
                                           RawWriteCase{"RasterHasMoreLines", 30, 25, 20, 30},
                                           RawWriteCase{"RasterWider", 40, 20, 20, 30},
                                           RawWriteCase{"RasterNarrower", 10, 20, 20, 30},
                                           RawWriteCase{"RasterShorter", 30, 5, 20, 30},
                                           RawWriteCase{"NoRaster", -1, 0, 3, 4},
                                           RawWriteCase{"BeforeAnyOpen", -1, 0, 0, 0},
                                           RawWriteCase{"WideZeroRows", -1, 0, 2, 200000}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(RawWrite, SaveBeforeAnyOpenGivesAnEmptyRawFileAndTheZeroDescriptor) {
    TempFolder folder;
    ASSERT_TRUE(WriteRawWithDescriptor(folder / "r.raw", folder / "r.txt", nullptr, 0, 0));
    // An empty file must really be created. For an absent one this form of file_size throws
    // instead of returning 0.
    EXPECT_EQ(fs::file_size(folder / "r.raw"), 0U);
    EXPECT_EQ(ReadWhole(folder / "r.txt"), "0\r\n0\r\n1\r\n0\r\n255\r\n");
}

TEST(RawWrite, WrittenFilesReadBackAsTheSameImage) {
    TempFolder folder;
    GreyRaster raster = Numbered(30, 20);
    ASSERT_TRUE(WriteRawWithDescriptor(folder / "r.raw", folder / "r.txt", &raster, 20, 30));
    // The descriptor's name is derived the way opening does it, so the test also ties the saved
    // name r.txt to the one looked up for r.raw.
    const DescriptorResult size = ReadDescriptor(folder / DescriptorNameForOpen("r.raw"));
    ASSERT_EQ(size.status, DescriptorStatus::Read);
    EXPECT_EQ(size.lines, 20);
    EXPECT_EQ(size.columns, 30);
    const RawReadResult read = ReadRawFile(folder / "r.raw", size.columns, size.lines);
    ASSERT_TRUE(read);
    // Passing both end iterators makes a difference in length count as a mismatch too.
    EXPECT_TRUE(std::equal(raster.cells().begin(), raster.cells().end(),
                           read.image->cells().begin(), read.image->cells().end()));
}

TEST(RawWrite, UnwritableDescriptorLeavesTheOldRawFile) {
    // A new raw file must never be paired with an old descriptor, nor the other way round.
    TempFolder folder;
    WriteWhole(folder / "r.raw", "old raw");
    GreyRaster raster = Numbered(3, 3);
    // Only the descriptor's folder is absent; the raw file's target is writable. The old raw file
    // can survive only if the descriptor's failure is noticed before the raw file is replaced.
    const fs::path descriptor = folder / "gone" / "r.txt";
    const WriteOutcome outcome =
        WriteRawWithDescriptor(folder / "r.raw", descriptor, &raster, 3, 3);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.reason,
              "cannot create " + descriptor.string() + ": No such file or directory");
    EXPECT_EQ(ReadWhole(folder / "r.raw"), "old raw");
    // The new pixels must not linger under a temporary name either.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"r.raw"});
}

TEST(RawWrite, FullDiskLeavesBothOldFiles) {
    TempFolder folder;
    WriteWhole(folder / "r.raw", "old raw");
    // The old pair fits together: one line of seven columns for the seven bytes of "old raw". Both
    // differ from what the new save would write, so a replacement of either would be seen.
    WriteWhole(folder / "r.txt", "1\r\n7\r\n1\r\n0\r\n255\r\n");
    GreyRaster raster = Numbered(100, 100);
    const std::string answer = test::RunInChild([&] {
        // The limit lies between the two outputs: the raw file needs 100 x 100 = 10000 bytes, the
        // descriptor only 21. So the raw file is the one that fails. The limit is set in the child
        // so that it does not bind later tests.
        test::LimitFileSize(5000);
        const WriteOutcome outcome =
            WriteRawWithDescriptor(folder / "r.raw", folder / "r.txt", &raster, 100, 100);
        return (outcome.ok ? "ok|" : "failed|") + outcome.reason;
    });
    EXPECT_EQ(answer, "failed|cannot write " + (folder / "r.raw").string() + ": File too large");
    EXPECT_EQ(ReadWhole(folder / "r.raw"), "old raw");
    EXPECT_EQ(ReadWhole(folder / "r.txt"), "1\r\n7\r\n1\r\n0\r\n255\r\n");
    // The partly written data must be gone as well, leaving just the two old names.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"r.raw", "r.txt"}));
}

TEST(RawWrite, NegativeSizeWritesNothing) {
    TempFolder folder;
    const WriteOutcome outcome =
        WriteRawWithDescriptor(folder / "r.raw", folder / "r.txt", nullptr, -1, 5);
    EXPECT_FALSE(outcome);
    EXPECT_NE(outcome.reason.find("negative"), std::string::npos);
    // The size has to be refused before anything is created, so not even an empty file or a lone
    // descriptor may appear.
    EXPECT_TRUE(folder.names().empty());
}

// An empty file gives 0, which stays distinct from the -1 for a path that has no file size to
// report, whether it is absent or a folder.
TEST(FileSize, BytesOrMinusOne) {
    TempFolder folder;
    WriteWhole(folder / "f.bmp", std::string(61078, 'x'));
    EXPECT_EQ(FileSizeOf(folder / "f.bmp"), 61078);
    WriteWhole(folder / "e.bmp", "");
    EXPECT_EQ(FileSizeOf(folder / "e.bmp"), 0);
    EXPECT_EQ(FileSizeOf(folder / "missing.bmp"), -1);
    EXPECT_EQ(FileSizeOf(folder.path()), -1);
}

}  // namespace
}  // namespace vesk
