// Run-length coded 8-bit bitmaps made byte by byte: every kind of command, lines coded to their
// padded length, the tone of the pixels no run reaches, every refusal of data that would write
// outside the image, and the memory a header can claim with a few bytes of data.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "AllocationCounter.h"
#include "TestFiles.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::BmpHead;
using Bytes = std::vector<std::uint8_t>;

// The coded data follows the header and palette directly, so its first byte is byte 1078 of the
// file. The byte positions in the expected reasons below count from the start of the file, not
// from the start of the data.
Bytes RunLengthFile(std::int32_t width, std::int32_t height, const Bytes& data,
                    std::uint8_t paletteBase = 0) {
    Bytes bytes =
        BmpHead({.width = width, .height = height, .compression = 1, .paletteBase = paletteBase});
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// States the true size of the bytes and allows 1 GiB unless a test passes less, so the small
// bitmaps here do not meet the memory limit by accident.
BmpReadResult ReadBytes(const Bytes& bytes, std::uint64_t memory = std::uint64_t{1} << 30) {
    std::istringstream in(test::Bytes(bytes));
    return ReadBmpStream(in, bytes.size(), memory);
}

// The raster top line first, as one list.
Bytes Cells(const BmpRows& rows) { return {rows.rows.cells().begin(), rows.rows.cells().end()}; }

struct DecodeCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    Bytes data;
    Bytes pixels;  // top line first
    // Entry i of the palette holds grey paletteBase + i, modulo 256. With 0 the tones equal the
    // pixel values; with 1 the value 255 becomes tone 0.
    std::uint8_t paletteBase = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. It makes a failure show the case's name instead of a dump of its contents.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class RunLengthDecoding : public ::testing::TestWithParam<DecodeCase> {};

// Puts the same bytes through the stream reader, the file reader and the header-only reader, so
// that a difference between them shows on the same case.
TEST_P(RunLengthDecoding, GivesThePixelsTheDataDescribes) {
    const DecodeCase& c = GetParam();
    const Bytes bytes = RunLengthFile(c.width, c.height, c.data, c.paletteBase);
    const BmpReadResult read = ReadBytes(bytes);
    // This has to stop the test, not just record a failure: the lines below dereference the image,
    // which a refused read does not have.
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(read.image->width, c.width);
    EXPECT_EQ(read.image->height, c.height);
    EXPECT_EQ(Cells(*read.image), c.pixels);

    // The file reader and the headers alone agree.
    test::TempFolder folder;
    const fs::path path = folder / "rle.bmp";
    test::WriteWhole(path, test::Bytes(bytes));
    const BmpReadResult file = ReadBmpFile(path);
    ASSERT_TRUE(file) << file.reason;
    EXPECT_EQ(Cells(*file.image), c.pixels);
    const BmpInfoResult info = ReadBmpInfo(path);
    ASSERT_TRUE(info) << info.reason;
    EXPECT_TRUE(info.info->runLength);
    // 14 bytes of file header, 40 of information header and 256 palette entries of 4 bytes: 14 +
    // 40 + 1024 = 1078.
    EXPECT_EQ(info.info->pixelOffset, 1078U);
}

// A pair {n, v} with n above 0 repeats v n times. After a 0, the second byte is 0 for end of line,
// 1 for end of bitmap, 2 for a delta of columns and lines, or a literal count from 3 up, padded to
// an even number of bytes. In the delta case, {1, 5} puts 5 in column 0 of the bottom line, {0, 2,
// 2, 1} moves from column 1 to column 3 and one line up, and {1, 6} puts 6 there. That is the last
// pixel of the middle line, index 7 in the expected list.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunLengthDecoding,
    ::testing::Values(
        // The file's first line is the bottom line of the image.
        DecodeCase{"RunsAndEndsOfLine",
                   4,
                   2,
                   {2, 9, 2, 8, 0, 0, 4, 7, 0, 0, 0, 1},
                   {7, 7, 7, 7, 9, 9, 8, 8}},
        DecodeCase{"LiteralRunOfOddLengthIsPadded", 3, 1, {0, 3, 5, 6, 7, 0xEE, 0, 1}, {5, 6, 7}},
        DecodeCase{"LiteralRunOfEvenLength", 4, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {1, 2, 3, 4}},
        // ImageMagick codes each line to the width rounded up to 4: the padding is dropped.
        DecodeCase{"RepeatIntoThePaddingIsDropped",
                   5,
                   2,
                   {8, 3, 0, 0, 5, 4, 3, 0, 0, 0, 0, 1},
                   {4, 4, 4, 4, 4, 3, 3, 3, 3, 3}},
        DecodeCase{"LiteralIntoThePaddingIsDropped", 2, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {1, 2}},
        DecodeCase{"DeltaSkipsPixelsAsValueZero",
                   4,
                   3,
                   {1, 5, 0, 2, 2, 1, 1, 6, 0, 1},
                   {0, 0, 0, 0, 0, 0, 0, 6, 5, 0, 0, 0}},
        DecodeCase{"EarlyEndLeavesValueZero", 3, 2, {3, 4, 0, 1}, {0, 0, 0, 4, 4, 4}},
        // Value 0 is the palette's entry 0 here: grey 1, as every other value is its entry's grey.
        DecodeCase{"UnreachedPixelsTakeTheToneOfValueZero", 2, 2, {1, 9, 0, 1}, {1, 1, 10, 1}, 1},
        DecodeCase{"GreyPaletteGivesTheTonesOfRunsAndLiterals",
                   4,
                   1,
                   {2, 0, 1, 3, 1, 255, 0, 1},
                   {1, 1, 4, 0},
                   1},
        // Without the end-of-bitmap mark: whole once the last line is done.
        DecodeCase{"MissingEndAfterTheLastEndOfLine", 2, 2, {2, 1, 0, 0, 2, 2, 0, 0}, {2, 2, 1, 1}},
        DecodeCase{"MissingEndAfterTheLastLineIsFull", 2, 2, {2, 1, 0, 0, 2, 2}, {2, 2, 1, 1}},
        DecodeCase{"BytesAfterTheEndAreIgnored", 1, 1, {1, 3, 0, 1, 0xFF, 0xFF, 0xFF}, {3}},
        DecodeCase{"EndOfLineBeyondTheLastLineIsHarmless", 1, 1, {1, 3, 0, 0, 0, 0, 0, 1}, {3}},
        DecodeCase{"DeltaToJustPastTheLastLine", 2, 1, {1, 3, 0, 2, 0, 1, 0, 1}, {3, 0}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct RefusedData {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    Bytes data;
    // Where the reason names a byte, it is the file position of the first byte of the command that
    // went too far.
    std::string reason;
};

void PrintTo(const RefusedData& c, std::ostream* out) { *out << c.name; }

class RunLengthRefused : public ::testing::TestWithParam<RefusedData> {};

TEST_P(RunLengthRefused, WritesNothingOutsideAndSaysWhy) {
    const RefusedData& c = GetParam();
    const BmpReadResult read = ReadBytes(RunLengthFile(c.width, c.height, c.data));
    EXPECT_FALSE(read);
    // Compared whole, so a reworded message in the reader has to be changed here too.
    EXPECT_EQ(read.reason, c.reason);
}

// The limit across is the padded width: 5 columns allow 8, so a run of 9 is refused, and with 4
// columns a literal of 3 starting at column 2 would reach 5. The limit upwards is the line count:
// a delta of 3 lines in a bitmap of 2 is refused, while the accepted cases above include a delta
// that lands exactly one past the last line. In "RepeatPastTheLastLine" the faulty run is the
// third pair, hence 1078 + 4 = 1082.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunLengthRefused,
    ::testing::Values(
        RefusedData{"RepeatPastThePaddedLine",
                    5,
                    1,
                    {9, 1, 0, 1},
                    "a run in the run-length data passes the end of its line at byte 1078"},
        RefusedData{"LiteralPastThePaddedLine",
                    4,
                    2,
                    {2, 1, 0, 3, 1, 2, 3, 0, 0, 1},
                    "a run in the run-length data passes the end of its line at byte 1080"},
        RefusedData{"RepeatPastTheLastLine",
                    2,
                    1,
                    {2, 1, 0, 0, 2, 1, 0, 1},
                    "a run in the run-length data passes the last line at byte 1082"},
        RefusedData{"LiteralPastTheLastLine",
                    2,
                    1,
                    {0, 0, 0, 4, 1, 2, 3, 4},
                    "a run in the run-length data passes the last line at byte 1080"},
        RefusedData{"DeltaPastThePaddedLine",
                    4,
                    2,
                    {0, 2, 5, 0, 0, 1},
                    "a delta in the run-length data passes the end of its line at byte 1078"},
        RefusedData{"DeltaPastTheLastLine",
                    4,
                    2,
                    {0, 2, 0, 3, 0, 1},
                    "a delta in the run-length data passes the last line at byte 1078"},
        RefusedData{
            "EndsInsideALiteral", 4, 1, {0, 4, 1, 2}, "the run-length data ends inside a run"},
        RefusedData{"EndsBeforeTheLastLine",
                    2,
                    3,
                    {2, 1, 0, 0},
                    "the run-length data ends before the last line of the bitmap"},
        RefusedData{
            "NoDataAtAll", 1, 1, {}, "the run-length data ends before the last line of the bitmap"},
        RefusedData{"LastLineShortWithoutAnEnd",
                    4,
                    1,
                    {3, 1},
                    "the run-length data ends before the last line of the bitmap"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(RunLengthHeader, TopDownIsRefused) {
    // The data would be a complete 2 by 2 bitmap if the height were positive, so the negative
    // height alone causes the refusal.
    const BmpReadResult read = ReadBytes(RunLengthFile(2, -2, {2, 1, 0, 0, 2, 2, 0, 1}));
    EXPECT_FALSE(read);
    EXPECT_EQ(
        read.reason,
        "the bitmap is run-length coded with its top line first, which the format does not allow");
}

TEST(RunLengthHeader, PixelsPastTheEndOfTheFileAreRefused) {
    Bytes bytes = RunLengthFile(2, 1, {2, 1, 0, 1});
    // Byte 10 of the file header holds the position of the pixels. The file is 1078 + 4 = 1082
    // bytes long, so 5000 lies outside it.
    test::SetField32(bytes, 10, 5000);
    EXPECT_EQ(ReadBytes(bytes).reason,
              "the bitmap's pixels start at byte 5000, past the end of the file (1082 bytes)");
}

TEST(RunLengthHeader, DataAfterAGapIsReadFromTheOffset) {
    // 1090 is 12 bytes past the end of the palette, which is the length of the gap inserted next.
    // Read as a command, 0x55 0x55 would be a run of 85 pixels on a line padded to 4.
    Bytes bytes = BmpHead({.width = 3, .height = 1, .offset = 1090, .compression = 1});
    bytes.insert(bytes.end(), 12, 0x55);  // not coded data: a reader that starts here fails
    bytes.insert(bytes.end(), {3, 42, 0, 1});
    const BmpReadResult read = ReadBytes(bytes);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(Cells(*read.image), (Bytes{42, 42, 42}));
}

// A few bytes of data may promise any size: the raster is checked against the memory before it
// is taken.
struct ClaimCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
};

class RunLengthClaim : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(RunLengthClaim, BeyondTheMemoryIsRefusedBeforeAllocating) {
    // An end-of-bitmap mark alone is valid data for any size, so nothing but the memory limit can
    // refuse these files.
    const Bytes bytes = RunLengthFile(GetParam().width, GetParam().height, {0, 1});
    // Opened after the file's bytes are built, so they are not counted. The copy that ReadBytes
    // makes for its stream is counted.
    test::AllocationSpan span;
    const BmpReadResult read = ReadBytes(bytes, 64U << 20);
    // Stopped before the checks, whose messages may allocate.
    const test::AllocationStats taken = span.stop();
    EXPECT_FALSE(read);
    EXPECT_EQ(read.reason.rfind("An image of ", 0), 0U) << read.reason;
    EXPECT_NE(read.reason.find("needs about"), std::string::npos) << read.reason;
    // An accepted bitmap's raster comes from calloc, as the allocation test in BmpTest.cpp shows,
    // so zero calls means no raster was taken even for a moment.
    EXPECT_EQ(taken.callocCalls, 0U);
    EXPECT_LT(taken.peakBound(), 64U * 1024) << "new: " << taken.peakNewBytes;
}

// The limit is 64 MiB, or 67108864 bytes. The first case needs 900000000 bytes and the second
// 2147483647. The third needs about 4.6e18, which a 32-bit product could not hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunLengthClaim,
    ::testing::Values(ClaimCase{"ThirtyThousandSquared", 30000, 30000},
                      ClaimCase{"WidestOneLine", std::numeric_limits<std::int32_t>::max(), 1},
                      ClaimCase{"LargestBothWays", std::numeric_limits<std::int32_t>::max(),
                                std::numeric_limits<std::int32_t>::max()}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The counterpart of the refusals above: the same two bytes of data, but 1000000 pixels fit in 64
// MiB. The parameterised cases run under the suite name Cases/RunLengthClaim, so this plain test
// does not clash with their fixture.
TEST(RunLengthClaim, WithinTheMemoryAnEarlyEndGivesABlackImage) {
    const BmpReadResult read = ReadBytes(RunLengthFile(1000, 1000, {0, 1}), 64U << 20);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(read.image->rows.cellCount(), 1000000U);
    EXPECT_TRUE(std::all_of(read.image->rows.cells().begin(), read.image->rows.cells().end(),
                            [](std::uint8_t v) { return v == 0; }));
}

TEST(RunLengthData, LongLinesCrossTheReadersBlocks) {
    // Literal runs of 255 values over more than one 16 KB block of data.
    const std::int32_t width = 255 * 4;
    const std::int32_t height = 40;
    Bytes data;
    Bytes expected(static_cast<std::size_t>(width) * height);
    for (std::int32_t line = 0; line < height; ++line) {
        const std::int32_t imageLine = height - 1 - line;
        for (int run = 0; run < 4; ++run) {
            data.insert(data.end(), {0, 255});
            for (int i = 0; i < 255; ++i) {
                // Wraps modulo 256 and changes with line, run and position, so a byte lost or read
                // twice at a block boundary shifts what follows and shows in the comparison.
                const auto value = static_cast<std::uint8_t>(line * 3 + run * 7 + i);
                data.push_back(value);
                expected[static_cast<std::size_t>(imageLine) * width + run * 255 + i] = value;
            }
            data.push_back(0);  // the pad of an odd run
        }
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    ASSERT_GT(data.size(), 32U * 1024);
    test::TempFolder folder;
    const fs::path path = folder / "long.bmp";
    test::WriteWhole(path, test::Bytes(RunLengthFile(width, height, data)));
    const BmpReadResult read = ReadBmpFile(path);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(Cells(*read.image), expected);
}

}  // namespace
}  // namespace vesk
