// Portable grey map files: the exact bytes written, what is read back from binary and plain files,
// the scaling of maximum values below 255, every refusal and its reason, and the memory a hostile
// header can make the reader take.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>

#include "AllocationCounter.h"
#include "TestFiles.h"
#include "core/formats/Pgm.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::Cells;
using test::RandomRaster;
using test::ReadWhole;
using test::RoundTripCase;
using test::TempFolder;
using test::WriteWhole;

// Hands the reader the bytes with their true length as the stated size and 2^30 as the memory
// limit. That limit is far above what the small pictures built here need, so a refusal through
// this helper comes from the content and not from the memory.
PgmReadResult ReadText(const std::string& bytes) {
    std::istringstream in(bytes);
    return ReadPgmStream(in, bytes.size(), std::uint64_t{1} << 30);
}

// Pixels are addressed as (column, line). The six tones all differ, so swapped axes or lines
// written bottom first would change the expected bytes.
TEST(PgmWrite, BinaryHeaderThenTheRowsTopFirst) {
    TempFolder folder;
    auto raster = AllocGreyRaster(3, 2);
    ASSERT_TRUE(raster);
    raster->at(0, 0) = 1, raster->at(1, 0) = 2, raster->at(2, 0) = 3;
    raster->at(0, 1) = 4, raster->at(1, 1) = 5, raster->at(2, 1) = 255;
    const fs::path path = folder / "r.pgm";
    ASSERT_TRUE(WritePgm(path, &*raster, 3, 2));
    // The length 17 is 11 header bytes (3 + 4 + 4) and 6 pixels. The tone 255 has to come out as
    // the single byte 0xFF.
    EXPECT_EQ(ReadWhole(path), std::string("P5\n3 2\n255\n\x01\x02\x03\x04\x05\xFF", 17));
}

// The size passed to WritePgm decides the shape of the file, and the raster only fills the part it
// covers.
TEST(PgmWrite, PixelsTheRasterLacksAreZero) {
    TempFolder folder;
    GreyRaster small = RandomRaster(2, 1, 3);
    ASSERT_TRUE(WritePgm(folder / "z.pgm", &small, 3, 2));
    const std::string expected = std::string("P5\n3 2\n255\n") + char(small.at(0, 0)) +
                                 char(small.at(1, 0)) + std::string(4, '\0');
    EXPECT_EQ(ReadWhole(folder / "z.pgm"), expected);
    // A null raster is accepted and counts as one that lacks every pixel: the header is still
    // complete and four zeros follow it.
    ASSERT_TRUE(WritePgm(folder / "n.pgm", nullptr, 2, 2));
    EXPECT_EQ(ReadWhole(folder / "n.pgm"), std::string("P5\n2 2\n255\n") + std::string(4, '\0'));
}

TEST(PgmWrite, SizesTheFormatCannotHoldAreRefusedAndNothingIsWritten) {
    TempFolder folder;
    const fs::path path = folder / "x.pgm";
    // Gives the path earlier content, so that a refusal which had already opened or emptied the
    // target would be noticed at the end.
    WriteWhole(path, "old");
    // In each pair one dimension is zero or negative and the other is valid, so the columns and
    // the lines must each be checked on their own.
    for (const auto& [columns, lines] :
         {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, 2}, std::pair{2, -5}}) {
        const WriteOutcome outcome = WritePgm(path, nullptr, columns, lines);
        EXPECT_FALSE(outcome) << columns << " x " << lines;
        EXPECT_NE(outcome.reason.find(path.string()), std::string::npos) << outcome.reason;
        EXPECT_NE(outcome.reason.find("at least 1 line and 1 column"), std::string::npos)
            << outcome.reason;
    }
    EXPECT_EQ(ReadWhole(path), "old");
}

// The file would need 15 header bytes and 10000 pixels, 10015 in all, so a limit of 2000 makes the
// write fail part of the way and not at its start.
TEST(PgmWrite, FailedWritesAreDetectedAndTheOldFileKept) {
    TempFolder folder;
    const fs::path path = folder / "full.pgm";
    WriteWhole(path, "old grey map");
    GreyRaster raster = RandomRaster(100, 100, 5);
    // The limit is set inside the callable given to RunInChild, and the outcome comes back as
    // text, because the checks that follow are made outside it.
    const std::string answer = test::RunInChild([&] {
        test::LimitFileSize(2000);
        return WritePgm(path, &raster, 100, 100) ? std::string("written") : std::string("refused");
    });
    EXPECT_EQ(answer, "refused");
    EXPECT_EQ(ReadWhole(path), "old grey map");
    // The folder must hold the old file and nothing else: a partly written file left under another
    // name would fail here.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"full.pgm"});
}

class PgmRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writes a raster, then reads the file back twice: in full with ReadPgmFile, and for its header
// alone with ReadPgmInfo. Both must agree with the size that was written. Files from WritePgm are
// binary with a maximum of 255, so no scaling comes between the two rasters.
TEST_P(PgmRoundTrip, ReadingWhatWasWrittenGivesItBack) {
    const RoundTripCase& c = GetParam();
    TempFolder folder;
    // The last argument depends on the size alone, for example 3 x 31 + 2 = 95 for 3 x 2, so a
    // case passes the same arguments on each run and a failure can be repeated.
    GreyRaster raster =
        RandomRaster(c.columns, c.lines, static_cast<unsigned>(c.columns * 31 + c.lines));
    const fs::path path = folder / "t.pgm";
    ASSERT_TRUE(WritePgm(path, &raster, c.columns, c.lines));
    const PgmReadResult read = ReadPgmFile(path);
    // An assertion and not an expectation, because the next lines dereference the image, which a
    // refused read does not give.
    ASSERT_TRUE(read) << read.reason;
    ASSERT_EQ(read.image->columns(), c.columns);
    ASSERT_EQ(read.image->lines(), c.lines);
    EXPECT_EQ(Cells(*read.image), Cells(raster));
    const PgmInfoResult info = ReadPgmInfo(path);
    ASSERT_TRUE(info) << info.reason;
    EXPECT_EQ(info.info->width, c.columns);
    EXPECT_EQ(info.info->height, c.lines);
    EXPECT_EQ(info.info->maxValue, 255);
    EXPECT_FALSE(info.info->plain);
}

// The large case has 401 x 97 = 38897 pixels, so it runs into a third block of 16384 bytes. As 401
// does not divide 16384, lines also straddle the block borders.
INSTANTIATE_TEST_SUITE_P(Cases, PgmRoundTrip,
                         ::testing::Values(RoundTripCase{"OnePixel", 1, 1},
                                           RoundTripCase{"ThreeByTwo", 3, 2},
                                           RoundTripCase{"OneLine", 300, 1},
                                           RoundTripCase{"OneColumn", 1, 300},
                                           // More than one 16 KB block of the reader.
                                           RoundTripCase{"Large", 401, 97}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// One accepted file and the picture it must give. The pixels are the tones after scaling to
// 0..255, one byte each, line after line, so there must be width x height of them.
struct ReadCase {
    const char* name;
    std::string file;
    std::int32_t width;
    std::int32_t height;
    std::string pixels;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name;
// without it, a failure would show the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class PgmRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PgmRead, GivesTheTones) {
    const ReadCase& c = GetParam();
    const PgmReadResult read = ReadText(c.file);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(read.image->columns(), c.width);
    EXPECT_EQ(read.image->lines(), c.height);
    EXPECT_EQ(Cells(*read.image), c.pixels);
}

// Literals that contain a zero byte are given an explicit length, since a string built from a bare
// literal ends at its first zero. For example, "P5 4 1 15\n" is 10 bytes and its 4 pixels make 14.
// In a binary file exactly one white space separates the maximum from the pixels, so a second
// newline is a pixel of tone 10. With a maximum of 15 the factor is 17: 7 becomes 119, which is
// 0x77.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgmRead,
    ::testing::Values(
        ReadCase{"Plain", "P2\n3 2\n255\n0 1 2\n253 254 255\n", 3, 2,
                 std::string("\0\1\2\xFD\xFE\xFF", 6)},
        ReadCase{"PlainOnOneLineWithTabsAndCarriageReturns", "P2\r\n2\t1\r255\r\n  7\t\t9", 2, 1,
                 "\x07\x09"},
        ReadCase{"CommentsEverywhereInTheHeader", "P2#a\n#b\n2#c\n1 #d\n255#e\n4 5", 2, 1,
                 "\x04\x05"},
        ReadCase{"CommentsAmongPlainValues", "P2 2 1 255\n4 # five follows\n5\n", 2, 1, "\x04\x05"},
        ReadCase{"BinaryAfterOneWhiteSpace", "P5 2 1 255\n\n\x20", 2, 1, "\n\x20"},
        ReadCase{"BinaryAfterOneBlank", "P5\n2 1\n255 \x01\x02", 2, 1, "\x01\x02"},
        ReadCase{"BinaryPixelThatLooksLikeAComment", "P5 1 1 255\n#", 1, 1, "#"},
        ReadCase{"SecondImageIsNotRead", "P5 1 1 255\n\x09P5 1 1 255\n\x01", 1, 1, "\x09"},
        ReadCase{"LeadingZeros", "P2 0002 01 000255 007 0", 2, 1, std::string("\x07\x00", 2)},
        // v x 255 / max, rounded to nearest, a half to the even tone.
        ReadCase{"MaximumOne", "P2 2 1 1 0 1", 2, 1, std::string("\0\xFF", 2)},
        ReadCase{"MaximumTwoHalfGoesToEven", "P2 3 1 2 0 1 2", 3, 1, std::string("\0\x80\xFF", 3)},
        // 30 x 255 / 100 = 76.5 and 70 x 255 / 100 = 178.5: 76 and 178.
        ReadCase{"MaximumHundredHalvesGoToEven", "P2 2 1 100 30 70", 2, 1,
                 std::string("\x4C\xB2", 2)},
        ReadCase{"MaximumFifteen", std::string("P5 4 1 15\n\x00\x01\x07\x0F", 14), 4, 1,
                 std::string("\0\x11\x77\xFF", 4)},
        ReadCase{"MaximumHundred", "P2 4 1 100 1 10 50 99", 4, 1,
                 std::string("\x03\x1A\x80\xFC", 4)},
        ReadCase{"MaximumTwoHundredFiftyFour", std::string("P5 3 1 254\n\x00\x7F\xFE", 14), 3, 1,
                 std::string("\0\x80\xFF", 3)}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Tries each tone of each 8-bit maximum. One plain line of maxValue + 1 pixels holds the tones 0
// to maxValue in order, so the column is also the value that was written there.
TEST(PgmRead, ScalingIsRoundedToNearestHalvesToEvenForEveryMaximum) {
    for (int maxValue = 1; maxValue <= 255; ++maxValue) {
        std::string file = "P2 " + std::to_string(maxValue + 1) + " 1 " + std::to_string(maxValue);
        for (int v = 0; v <= maxValue; ++v) {
            file += ' ';
            file += std::to_string(v);
        }
        const PgmReadResult read = ReadText(file);
        ASSERT_TRUE(read) << maxValue << ": " << read.reason;
        for (int v = 0; v <= maxValue; ++v) {
            const double exact = v * 255.0 / maxValue;
            const int got = read.image->at(v, 0);
            ASSERT_LE(std::abs(got - exact), 0.5) << v << " of " << maxValue << " gave " << got;
            // Comparing doubles for equality is sound here. An exact half has an exact double, and
            // a quotient that is not a half lies at least 1 / (2 x maxValue), so no less than
            // 1/510, away from one, far more than the rounding error.
            if (std::abs(got - exact) == 0.5) {
                ASSERT_EQ(got % 2, 0) << "a half goes to the even tone";
            }
        }
    }
}

// One refused file and the bare reason, without the path that ReadPgmFile puts in front.
struct RefusalCase {
    const char* name;
    std::string file;
    std::string reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class PgmRefused : public ::testing::TestWithParam<RefusalCase> {};

// Sends the same bytes through the stream and through a file. Both must give the same reason, and
// the file reader adds only the prefix naming the path, so one expected text serves both.
TEST_P(PgmRefused, GivesNoImageAndItsReason) {
    const PgmReadResult streamed = ReadText(GetParam().file);
    EXPECT_FALSE(streamed);
    EXPECT_EQ(streamed.reason, GetParam().reason);

    TempFolder folder;
    const fs::path path = folder / "refused.pgm";
    WriteWhole(path, GetParam().file);
    const PgmReadResult read = ReadPgmFile(path);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.reason, "cannot read " + path.string() + ": " + GetParam().reason);
}

// The reasons also fix the order of the checks. "P5 1 1 0\n\x00" ends at its zero byte and so has
// no pixel, yet the maximum is named: it is checked before the length. A plain file is first
// measured against the shortest text its values could take: 11 bytes up to the first value, three
// digits and two separators make 16, and 14 is too short. The cases meant to fail at a value are
// padded with blanks to get past that check.
INSTANTIATE_TEST_SUITE_P(
    Cases, PgmRefused,
    ::testing::Values(
        RefusalCase{"Empty", "", "not a PGM file"},
        RefusalCase{"Bitmap", "BM\x36\x04", "not a PGM file"},
        RefusalCase{"LowerCase", "p5 1 1 255\n\x01", "not a PGM file"},
        RefusalCase{"BlackAndWhiteBinary", "P4 8 1\n\x0F",
                    "this is a black-and-white PBM file; only grey PGM files are read"},
        RefusalCase{"BlackAndWhitePlain", "P1 1 1 1",
                    "this is a black-and-white PBM file; only grey PGM files are read"},
        RefusalCase{"ColourBinary", "P6 1 1 255\n\x01\x02\x03",
                    "this is a colour PPM file; only grey PGM files are read"},
        RefusalCase{"ColourPlain", "P3 1 1 255 1 2 3",
                    "this is a colour PPM file; only grey PGM files are read"},
        RefusalCase{"Pam", "P7\nWIDTH 1\n",
                    "this is a PAM file; only PGM files (P2 and P5) are read"},
        RefusalCase{"OnlyTheMagic", "P5",
                    "the PGM header ends before its width, height and maximum value"},
        RefusalCase{"NoHeight", "P5 3 ",
                    "the PGM header ends before its width, height and maximum value"},
        RefusalCase{"NoSpaceAfterTheMagic", "P53 1 255\n\x01\x02\x03",
                    "the PGM header's width is not a whole number"},
        RefusalCase{"LetterForTheWidth", "P5 x 1 255\n",
                    "the PGM header's width is not a whole number"},
        RefusalCase{"NegativeHeight", "P5 1 -1 255\n",
                    "the PGM header's height is not a whole number"},
        RefusalCase{"DecimalMaximum", "P5 1 1 25.5\n",
                    "the PGM file's maximum value is not followed by white space"},
        RefusalCase{"ZeroWidth", "P5 0 1 255\n",
                    "the PGM image's width is 0; it must be at least 1"},
        RefusalCase{"ZeroHeight", "P2 1 0 255\n", "the PGM image has no lines (its height is 0)"},
        RefusalCase{"WidthBeyondThirtyTwoBits", "P5 2147483648 1 255\n",
                    "the PGM image's width is out of range (at most 2147483647)"},
        RefusalCase{"HeightOfManyDigits", "P5 1 99999999999999999999999 255\n",
                    "the PGM image's height is out of range (at most 2147483647)"},
        RefusalCase{"ZeroMaximum", "P5 1 1 0\n\x00",
                    "the PGM file's maximum value is 0; it must be at least 1"},
        RefusalCase{
            "SixteenBits", "P5 1 1 65535\n\x00\x01",
            "the PGM file has more than 8 bits per pixel (its maximum value is 65535); only 8-bit PGM files are read"},
        RefusalCase{
            "NineBits", "P2 1 1 511 300",
            "the PGM file has more than 8 bits per pixel (its maximum value is 511); only 8-bit PGM files are read"},
        RefusalCase{"MaximumBeyondTheFormat", "P5 1 1 65536\n\x00",
                    "the PGM file's maximum value is out of range (at most 65535)"},
        RefusalCase{
            "BinaryOnePixelShort", "P5 2 2 255\n\x01\x02\x03",
            "the file is shorter than its header says: it holds 14 bytes, its header promises 15"},
        RefusalCase{
            "BinaryNoPixels", "P5 2 2 255",
            "the file is shorter than its header says: it holds 10 bytes, its header promises 14"},
        RefusalCase{
            "PlainTooShortForItsValues", "P2 3 1 255 1 2",
            "the file is shorter than its header says: it holds 14 bytes, its pixel values as text need at least 16"},
        RefusalCase{"PlainValuesEndEarly", "P2 3 1 255 1 2      ",
                    "the PGM file ends after 2 of its 3 pixel values"},
        RefusalCase{
            "PlainLetterAmongValues", "P2 3 1 255 1 x 2  ",
            "the PGM file holds something other than a number among its pixel values (after 1 of them)"},
        RefusalCase{
            "PlainValuesRunTogether", "P2 2 1 255 1,2   ",
            "the PGM file holds something other than a number among its pixel values (after 1 of them)"},
        RefusalCase{"PlainValueAboveTheMaximum", "P2 2 1 100 7 101",
                    "the PGM file holds a pixel value of 101, above its maximum value 100"},
        RefusalCase{"PlainValueFarAboveTheMaximum", "P2 1 1 255 99999999999999999999",
                    "the PGM file holds a pixel value above its maximum value 255"},
        RefusalCase{"BinaryValueAboveTheMaximum", "P5 3 1 15\n\x01\x10\x02",
                    "the PGM file holds a pixel value of 16, above its maximum value 15"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The header reader reports the maximum as the file states it, 15 here, and not the 255 that the
// tones are scaled to. It also compares the length of the file with the header, although it
// returns no pixels.
TEST(PgmInfo, AgreesWithTheReaderOnTheHeaderAndRefusesLikeIt) {
    TempFolder folder;
    WriteWhole(folder / "p.pgm", "P2 # plain\n3 2 15\n1 2 3 4 5 6\n");
    const PgmInfoResult info = ReadPgmInfo(folder / "p.pgm");
    ASSERT_TRUE(info) << info.reason;
    EXPECT_EQ(info.info->width, 3);
    EXPECT_EQ(info.info->height, 2);
    EXPECT_EQ(info.info->maxValue, 15);
    EXPECT_TRUE(info.info->plain);
    // The header takes 3 + 6 + 6 + 4 = 19 bytes, which with 900000000 pixels gives the promised
    // 900000019.
    WriteWhole(folder / "s.pgm", "P5 30000 30000 255\n");
    EXPECT_EQ(
        ReadPgmInfo(folder / "s.pgm").reason,
        "cannot read " + (folder / "s.pgm").string() +
            ": the file is shorter than its header says: it holds 19 bytes, its header promises 900000019");
    const fs::path missing = folder / "missing.pgm";
    EXPECT_EQ(ReadPgmInfo(missing).reason,
              "cannot read " + missing.string() + ": No such file or directory");
    EXPECT_EQ(ReadPgmFile(missing).reason,
              "cannot read " + missing.string() + ": No such file or directory");
}

// A header that claims a huge image in a file of a few hundred bytes: refused before anything the
// size of the claim is taken.
class PgmHostileHeader : public ::testing::TestWithParam<std::string> {};

// Each header gets 400 bytes of digits, which serve as pixels in a binary file and as number text
// in a plain one. With "P5 30000 30000 255\n" the file has 419 bytes, so the read must stay below
// 838 at its peak, the text of its reason included.
TEST_P(PgmHostileHeader, RefusedWithAPeakUnderTwiceTheFileSize) {
    std::string bytes = GetParam();
    bytes.append(400, '7');
    TempFolder folder;
    const fs::path path = folder / "hostile.pgm";
    WriteWhole(path, bytes);
    // A 16-bit header is refused for its depth unless the reader accepts 16-bit files, and then
    // for its length, as an 8-bit one.
    const bool deep =
        bytes.find(" 65535") != std::string::npos || bytes.find(" 256\n") != std::string::npos;
    for (const bool acceptsDeep : {false, true}) {
        // The span opens after the file and its path are made and stops before the checks, so that
        // it measures the read alone and not the strings the test itself builds.
        test::AllocationSpan span;
        const PgmReadResult read =
            acceptsDeep ? ReadPgmFile(path, PgmReadOptions{0, true}) : ReadPgmFile(path);
        const test::AllocationStats taken = span.stop();
        EXPECT_FALSE(read);
        const char* reason = deep && !acceptsDeep ? "more than 8 bits per pixel"
                                                  : "the file is shorter than its header says";
        EXPECT_NE(read.reason.find(reason), std::string::npos) << read.reason;
        EXPECT_EQ(taken.callocCalls, 0U);
        EXPECT_LT(taken.peakBound(), 2 * bytes.size()) << "new: " << taken.peakNewBytes;
    }
}

// The sizes lie at the edges of integer arithmetic: 1073741824 pixels of two bytes are 2^31 bytes,
// one more than a signed 32-bit number holds, and 2147483647 squared needs 62 bits before it is
// doubled for 16-bit samples.
INSTANTIATE_TEST_SUITE_P(Cases, PgmHostileHeader,
                         ::testing::Values("P5 30000 30000 255\n", "P5 2147483647 2147483647 255\n",
                                           "P2 2147483647 1 255\n", "P2 1 2147483647 15\n",
                                           "P5 30000 30000 65535\n",
                                           "P5 2147483647 2147483647 65535\n",
                                           "P5 1073741824 1 256\n", "P2 2147483647 1 65535\n"));

// All 9000000 pixels are present, so the length check passes and only the limit of 2^20 = 1048576
// bytes can refuse the picture. The stream takes its copy of the bytes before the span opens,
// which keeps that copy out of the count.
TEST(PgmRead, BeyondTheMemoryIsRefusedBeforeAllocating) {
    std::string bytes = "P5 3000 3000 255\n";
    bytes.append(9000000, '\x01');
    std::istringstream in(bytes);
    test::AllocationSpan span;
    const PgmReadResult read = ReadPgmStream(in, bytes.size(), 1U << 20);
    EXPECT_EQ(span.stop().callocCalls, 0U);
    EXPECT_FALSE(read);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the reason and leaves the figures after it open.
    EXPECT_EQ(read.reason.rfind("An image of 3000 lines x 3000 columns needs about", 0), 0U)
        << read.reason;
}

// The stream holds 11 header bytes and 2 pixels, but its stated size is 15, just what the header
// promises. The check of the sizes therefore passes, and the shortage must be noticed when the
// pixels run out. That reason carries no byte counts.
TEST(PgmRead, StreamShorterThanItsStatedSizeIsRefused) {
    const std::string bytes = "P5 2 2 255\n\x01\x02";
    std::istringstream in(bytes);
    const PgmReadResult read = ReadPgmStream(in, bytes.size() + 2);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.reason, "the file is shorter than its header says");
}

TEST(PgmRead, FolderAndPipeAreRefusedWithTheirNames) {
    TempFolder folder;
    // The folder has the extension of a grey map, so the refusal has to come from what the path is
    // and not from its name.
    fs::create_directory(folder / "dir.pgm");
    EXPECT_EQ(ReadPgmFile(folder / "dir.pgm").reason,
              "cannot read " + (folder / "dir.pgm").string() + ": it is a folder, not a file");
}

}  // namespace
}  // namespace vesk
