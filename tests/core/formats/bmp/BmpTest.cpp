// Bitmap files: the exact bytes written, what is read back, every refusal and its reason, and the
// memory a hostile header can make the reader take.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <sstream>

#include "AllocationCounter.h"
#include "TestFiles.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::BmpFields;
using test::BmpHead;
using test::Field16;
using test::Field32;
using test::RandomRaster;
using test::ReadWhole;
using test::RoundTripCase;
using test::TempFolder;
using test::WriteWhole;

// The negative of this still fits in 32 bits, so -kMax is a usable top-down height. The smallest
// 32-bit value has no positive counterpart and is tested as a refusal.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Rows of the file in file order, each padded with `fill` bytes of value `fillValue`.
std::vector<std::uint8_t> WithRows(std::vector<std::uint8_t> head,
                                   const std::vector<std::vector<std::uint8_t>>& rows,
                                   std::size_t fill, std::uint8_t fillValue = 0) {
    // Rows are written in the order given: bottom line first for a positive height, top line first
    // for a negative one. The fill is not worked out here. The caller passes the number of bytes
    // that brings a row to a multiple of 4, such as 1 for a row of 3.
    for (const auto& row : rows) {
        head.insert(head.end(), row.begin(), row.end());
        head.insert(head.end(), fill, fillValue);
    }
    return head;
}

TEST(BmpWrite, WorkedExampleThreeColumnsTwoLines) {
    TempFolder folder;
    auto raster = AllocGreyRaster(3, 2);
    ASSERT_TRUE(raster);
    raster->at(0, 0) = 1, raster->at(1, 0) = 2, raster->at(2, 0) = 3;  // top line
    raster->at(0, 1) = 4, raster->at(1, 1) = 5, raster->at(2, 1) = 6;
    const fs::path path = folder / "r.bmp";
    ASSERT_EQ(WriteBmpFile(path, &*raster, 3, 2), 0);
    const std::string file = ReadWhole(path);
    // A row of 3 bytes is filled up to 4, two rows make 8, and 1078 + 8 = 1086. The field at byte
    // 2 repeats the file size and the one at byte 34 holds the 8 bytes of rows alone.
    ASSERT_EQ(file.size(), 1086U);
    EXPECT_EQ(Field32(file, 2), 1086U);
    // The explicit length of 8 is needed because the text contains zero bytes, and a plain literal
    // would end at the first one.
    EXPECT_EQ(Field32(file, 34), 8U);
    // Bottom line first, each row followed by one 0 byte.
    EXPECT_EQ(file.substr(1078), std::string("\x04\x05\x06\x00\x01\x02\x03\x00", 8));
}

struct HeaderCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    // Written as a number rather than taken from BmpRowLength, so that a mistake there cannot hide
    // itself in this test.
    std::uint32_t rowLength;  // worked out by hand
};

class BmpWrittenHeader : public ::testing::TestWithParam<HeaderCase> {};

// Checks the file byte by byte against the raster without using the reader, so an error shared by
// writer and reader cannot cancel out.
TEST_P(BmpWrittenHeader, EveryFieldAndThePalette) {
    const HeaderCase& c = GetParam();
    TempFolder folder;
    GreyRaster raster = RandomRaster(c.columns, c.lines, 7);
    const fs::path path = folder / "h.bmp";
    ASSERT_EQ(WriteBmpFile(path, &raster, c.columns, c.lines), 0);
    const std::string file = ReadWhole(path);
    const std::uint32_t imageSize = c.rowLength * static_cast<std::uint32_t>(c.lines);
    ASSERT_EQ(file.size(), 1078U + imageSize);
    EXPECT_EQ(file.substr(0, 2), "BM");
    // The same two letters read as a little-endian number: 'B' is 0x42 and 'M' is 0x4D, giving
    // 0x4D42 = 19778.
    EXPECT_EQ(Field16(file, 0), 19778U);
    EXPECT_EQ(Field32(file, 2), 1078U + imageSize);
    EXPECT_EQ(Field16(file, 6), 0U);
    EXPECT_EQ(Field16(file, 8), 0U);
    // Where the pixels start: 14 + 40 + 256 * 4. It stays 1078 even when there are no pixels.
    EXPECT_EQ(Field32(file, 10), 1078U);
    EXPECT_EQ(Field32(file, 14), 40U);
    EXPECT_EQ(Field32(file, 18), static_cast<std::uint32_t>(c.columns));
    EXPECT_EQ(Field32(file, 22), static_cast<std::uint32_t>(c.lines));
    // One colour plane, then 8 bits per pixel and compression 0, which means uncompressed.
    EXPECT_EQ(Field16(file, 26), 1U);
    EXPECT_EQ(Field16(file, 28), 8U);
    EXPECT_EQ(Field32(file, 30), 0U);
    EXPECT_EQ(Field32(file, 34), imageSize);
    // The resolution across and down, in pixels per metre.
    EXPECT_EQ(Field32(file, 38), 10000U);
    EXPECT_EQ(Field32(file, 42), 10000U);
    // A colour count of 0 stands for the full palette of 256 entries at 8 bits per pixel.
    EXPECT_EQ(Field32(file, 46), 0U);
    EXPECT_EQ(Field32(file, 50), 0U);
    for (int i = 0; i < 256; ++i) {
        // An entry is blue, green, red and a zero byte. Entry 5 starts at 54 + 20 = 74 and reads
        // 5, 5, 5, 0.
        const std::string entry = file.substr(54 + 4 * i, 4);
        const char grey = static_cast<char>(i);
        // Built from a list of characters, so that entry 0, which is four zero bytes, is not cut
        // short. Stopping at the first wrong entry avoids up to 256 failures with one cause.
        ASSERT_EQ(entry, std::string({grey, grey, grey, '\0'})) << "palette entry " << i;
    }
    for (std::int32_t line = 0; line < c.lines; ++line) {
        // The file's rows run from the bottom line up.
        const std::size_t start = 1078 + static_cast<std::size_t>(c.lines - 1 - line) * c.rowLength;
        const auto row = raster.row(line);
        EXPECT_EQ(file.substr(start, static_cast<std::size_t>(c.columns)),
                  std::string(row.begin(), row.end()))
            << "line " << line;
        // The row length is at least the column count, so the unsigned subtraction cannot wrap.
        // With no fill both sides are empty strings.
        EXPECT_EQ(file.substr(start + static_cast<std::size_t>(c.columns), c.rowLength - c.columns),
                  std::string(c.rowLength - c.columns, '\0'));
    }
}

// The widths cover each possible remainder modulo 4. The two empty cases must still give a
// complete header and palette, a file of 1078 bytes. With 4 lines of no columns, the row checks
// take an empty piece at position 1078, exactly the end of the file, which substr allows.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpWrittenHeader,
    ::testing::Values(HeaderCase{"ThreeByTwo", 3, 2, 4}, HeaderCase{"FourColumnsNoFill", 4, 3, 4},
                      HeaderCase{"FiveColumns", 5, 1, 8}, HeaderCase{"OneColumn", 1, 5, 4},
                      HeaderCase{"SixColumns", 6, 2, 8}, HeaderCase{"SevenColumns", 7, 2, 8},
                      HeaderCase{"EightColumns", 8, 2, 8}, HeaderCase{"NineColumns", 9, 3, 12},
                      HeaderCase{"NothingAtAll", 0, 0, 0}, HeaderCase{"LinesOfNoColumns", 0, 4, 0}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

struct RowLengthCase {
    // Wider than the 32-bit width field, so the product with the bytes per pixel can be tested
    // past 32 bits.
    std::int64_t width;
    int bytesPerPixel;
    std::uint64_t length;
};

// The rounding applies to bytes, not to pixels: 5 pixels of 3 bytes are 15 bytes and become 16.
// The largest width gives 2147483648 at one byte per pixel, one more than a signed 32-bit number
// holds, and 6442450944 at three bytes, which needs more than 32 bits altogether.
TEST(BmpRowLength, RoundsUpToFourBytes) {
    const RowLengthCase cases[] = {
        {1, 1, 4},
        {3, 1, 4},
        {4, 1, 4},
        {5, 1, 8},
        {8, 1, 8},
        {9, 1, 12},
        {1, 3, 4},
        {2, 3, 8},
        {3, 3, 12},
        {4, 3, 12},
        {5, 3, 16},
        {0, 1, 0},
        {kMax, 1, 2147483648ULL},
        {kMax, 3, 6442450944ULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BmpRowLength(c.width, c.bytesPerPixel), c.length)
            << c.width << " pixels of " << c.bytesPerPixel << " bytes";
    }
}

// The arguments decide the size of the file, not the raster. A 2 by 1 raster written as 3 by 2
// lacks one pixel of the top line and the whole bottom line.
TEST(BmpWrite, PixelsTheRasterLacksAreZero) {
    TempFolder folder;
    GreyRaster small = RandomRaster(2, 1, 3);
    const fs::path path = folder / "z.bmp";
    ASSERT_EQ(WriteBmpFile(path, &small, 3, 2), 0);
    const std::string file = ReadWhole(path);
    ASSERT_EQ(file.size(), 1086U);
    // Bottom line (line 1): not in the raster. Top line: two pixels, then a zero pixel.
    EXPECT_EQ(file.substr(1078, 4), std::string(4, '\0'));
    // The last of the four bytes is fill, and the third is the pixel that the raster does not
    // have.
    EXPECT_EQ(file.substr(1082, 4), std::string({static_cast<char>(small.at(0, 0)),
                                                 static_cast<char>(small.at(1, 0)), '\0', '\0'}));
}

TEST(BmpWrite, NoRasterWritesZeros) {
    TempFolder folder;
    ASSERT_EQ(WriteBmpFile(folder / "n.bmp", nullptr, 5, 2), 0);
    // 5 columns take rows of 8 bytes, and two of them make 16.
    EXPECT_EQ(ReadWhole(folder / "n.bmp").substr(1078), std::string(16, '\0'));
}

// The part kept is the top left corner: column and line numbers are the same in the raster and in
// the file read back.
TEST(BmpWrite, LargerRasterGivesOnlyTheRequestedPart) {
    TempFolder folder;
    GreyRaster big = RandomRaster(6, 5, 4);
    ASSERT_EQ(WriteBmpFile(folder / "p.bmp", &big, 3, 2), 0);
    auto read = ReadBmpFile(folder / "p.bmp");
    ASSERT_TRUE(read) << read.reason;
    for (std::int32_t line = 0; line < 2; ++line) {
        for (std::int32_t column = 0; column < 3; ++column) {
            EXPECT_EQ(read.image->rows.at(column, line), big.at(column, line));
        }
    }
}

struct RefusedWriteCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    // Only a piece of the message. The test looks for it, and separately for the path, anywhere in
    // the reason.
    std::string why;
};

class BmpWriteRefused : public ::testing::TestWithParam<RefusedWriteCase> {};

// Checks both forms of the writer: WriteBmp gives the reason, WriteBmpFile only -1.
TEST_P(BmpWriteRefused, NothingIsWritten) {
    TempFolder folder;
    const fs::path path = folder / "x.bmp";
    // An existing file shows that a refusal comes before the target is opened for writing or
    // replaced.
    WriteWhole(path, "old");
    const WriteOutcome outcome = WriteBmp(path, nullptr, GetParam().columns, GetParam().lines);
    EXPECT_FALSE(outcome);
    EXPECT_NE(outcome.reason.find(path.string()), std::string::npos) << outcome.reason;
    EXPECT_NE(outcome.reason.find(GetParam().why), std::string::npos) << outcome.reason;
    EXPECT_EQ(ReadWhole(path), "old");
    EXPECT_EQ(WriteBmpFile(path, nullptr, GetParam().columns, GetParam().lines), -1);
}

// 65536 * 65536 is 4294967296, which is 0 in 32 bits. In the last case the rows take 4294967288
// bytes, which still fits the image size field. Adding the 1078 bytes before them gives
// 4294968366, which no longer fits the file size field, so checking the rows alone would not be
// enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpWriteRefused,
    ::testing::Values(RefusedWriteCase{"NegativeColumns", -3, 2, "negative"},
                      RefusedWriteCase{"NegativeLines", 3, -2, "negative"},
                      // 65536 x 65536 bytes: the 32-bit size fields would wrap to a small number.
                      RefusedWriteCase{"BeyondTheFormat", 65536, 65536,
                                       "too large for a bitmap file"},
                      // 2 x 2147483644 bytes: just past the 4294967295 the file size field holds.
                      RefusedWriteCase{"JustBeyondTheFormat", 2147483644, 2, "too large"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// The whole file would take 1078 + 100 * 100 = 11078 bytes, so with a limit of 2000 the writing
// fails part of the way through the rows.
TEST(BmpWrite, FailedRowWritesAreDetected) {
    TempFolder folder;
    const fs::path path = folder / "full.bmp";
    WriteWhole(path, "old bitmap");
    GreyRaster raster = RandomRaster(100, 100, 5);
    // The limit holds for a whole process, so it is set in a child and the test program itself can
    // go on writing files. The result comes back as text.
    const std::string answer = test::RunInChild([&] {
        // Room for the headers and the palette, not for the rows.
        test::LimitFileSize(2000);
        return std::to_string(WriteBmpFile(path, &raster, 100, 100));
    });
    EXPECT_EQ(answer, "-1");
    // A failed write leaves the earlier file as it was. The check on the folder's names shows that
    // no partly written file stays beside it.
    EXPECT_EQ(ReadWhole(path), "old bitmap");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"full.bmp"});
}

TEST(BmpWrite, UncreatableFileGivesMinusOne) {
    TempFolder folder;
    // The writer does not create the missing folder. It reports the failure as -1.
    EXPECT_EQ(WriteBmpFile(folder / "missing" / "x.bmp", nullptr, 1, 1), -1);
}

class BmpRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(BmpRoundTrip, ReadingWhatWasWrittenGivesItBack) {
    const RoundTripCase& c = GetParam();
    TempFolder folder;
    GreyRaster raster =
        RandomRaster(c.columns, c.lines, static_cast<unsigned>(c.columns * 1000 + c.lines));
    const fs::path path = folder / "t.bmp";
    ASSERT_EQ(WriteBmpFile(path, &raster, c.columns, c.lines), 0);
    const BmpReadResult read = ReadBmpFile(path);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(read.image->width, c.columns);
    EXPECT_EQ(read.image->height, c.lines);
    EXPECT_EQ(read.image->bytesPerPixel, 1);
    // These two checks must stop the test on a mismatch. The three-iterator form of std::equal
    // below reads as many cells from the image as the raster has, and would run past the end of a
    // smaller one.
    ASSERT_EQ(read.image->rows.columns(), c.columns);
    ASSERT_EQ(read.image->rows.lines(), c.lines);
    EXPECT_TRUE(
        std::equal(raster.cells().begin(), raster.cells().end(), read.image->rows.cells().begin()));
}

// Widths 8 and 12 need no fill, while 7, 13 and 3001 do, so both ways of storing rows are read
// back, with few lines and with many.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpRoundTrip,
    ::testing::Values(RoundTripCase{"OnePixel", 1, 1}, RoundTripCase{"ThreeByTwo", 3, 2},
                      RoundTripCase{"NoFill", 8, 5}, RoundTripCase{"OneLine", 13, 1},
                      RoundTripCase{"OneColumn", 1, 13},
                      // More lines than one batch of the reader's reads.
                      RoundTripCase{"ManyLinesWithFill", 7, 1500},
                      RoundTripCase{"ManyLinesNoFill", 12, 1100}, RoundTripCase{"Wide", 3001, 4}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(BmpRead, TopDownFileGivesRowsTopFirstAndPositiveHeight) {
    TempFolder folder;
    for (const std::int32_t width : {4, 3}) {  // without and with fill bytes
        const std::vector<std::vector<std::uint8_t>> rows{
            {10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}};
        std::vector<std::vector<std::uint8_t>> fileRows;
        // Cuts each row to the width under test, so one table serves both widths.
        for (const auto& row : rows) fileRows.emplace_back(row.begin(), row.begin() + width);
        // 4 - width is the fill: none for 4 columns, one byte for 3. The value 0xEE occurs in no
        // row, so a fill byte taken for a pixel would show.
        const auto bytes = WithRows(BmpHead({.width = width, .height = -3}), fileRows,
                                    static_cast<std::size_t>(4 - width), 0xEE);
        const fs::path path = folder / ("top" + std::to_string(width) + ".bmp");
        WriteWhole(path, test::Bytes(bytes));
        const BmpReadResult read = ReadBmpFile(path);
        ASSERT_TRUE(read) << read.reason;
        // The sign in the header gives only the order of the rows. The height that is read back is
        // 3, not -3.
        EXPECT_EQ(read.image->height, 3);
        EXPECT_EQ(read.image->width, width);
        for (std::int32_t line = 0; line < 3; ++line) {
            for (std::int32_t column = 0; column < width; ++column) {
                EXPECT_EQ(read.image->rows.at(column, line), rows[line][column])
                    << "width " << width << " line " << line << " column " << column;
            }
        }
    }
}

TEST(BmpRead, ColourFileGivesThreeBytesPerPixelBlueGreenRed) {
    TempFolder folder;
    for (const bool topDown : {false, true}) {
        // Two pixels a row: 6 bytes and 2 fill bytes.
        const std::vector<std::uint8_t> top{1, 2, 3, 4, 5, 6};
        const std::vector<std::uint8_t> bottom{7, 8, 9, 10, 11, 12};
        const auto bytes =
            WithRows(BmpHead({.width = 2, .height = topDown ? -2 : 2, .bits = 24}),
                     topDown ? std::vector{top, bottom} : std::vector{bottom, top}, 2, 0xAA);
        const fs::path path = folder / (topDown ? "down.bmp" : "up.bmp");
        WriteWhole(path, test::Bytes(bytes));
        const BmpReadResult read = ReadBmpFile(path);
        ASSERT_TRUE(read) << read.reason;
        EXPECT_EQ(read.image->bytesPerPixel, 3);
        EXPECT_EQ(read.image->width, 2);
        EXPECT_EQ(read.image->height, 2);
        // For colour, the raster's columns count bytes: 2 pixels of 3 bytes make 6. The 2 fill
        // bytes are not part of it.
        ASSERT_EQ(read.image->rows.columns(), 6);
        EXPECT_EQ(std::vector(read.image->rows.row(0).begin(), read.image->rows.row(0).end()), top);
        EXPECT_EQ(std::vector(read.image->rows.row(1).begin(), read.image->rows.row(1).end()),
                  bottom);
    }
}

// The tone of a pixel is its palette entry's grey when every entry is grey, whatever their order.
TEST(BmpRead, GreyPaletteInAnotherOrderGivesItsGreys) {
    TempFolder folder;
    // Entry i holds grey 77 + i, counted modulo 256.
    const auto bytes =
        WithRows(BmpHead({.width = 4, .height = 1, .paletteBase = 77}), {{0, 1, 2, 255}}, 0);
    WriteWhole(folder / "p.bmp", test::Bytes(bytes));
    const BmpReadResult read = ReadBmpFile(folder / "p.bmp");
    ASSERT_TRUE(read) << read.reason;
    // Value 255 uses the grey 77 + 255 = 332, which is 76 modulo 256.
    EXPECT_EQ(std::vector(read.image->rows.cells().begin(), read.image->rows.cells().end()),
              (std::vector<std::uint8_t>{77, 78, 79, 76}));
    const BmpInfoResult info = ReadBmpInfo(folder / "p.bmp");
    ASSERT_TRUE(info) << info.reason;
    // The header reader gives the table from pixel value to tone, so it can be checked without any
    // pixels.
    EXPECT_EQ(info.info->tones[0], 77);
    EXPECT_EQ(info.info->tones[255], 76);
}

// A palette may hold colours no pixel uses (a paint program's 256 colours, a map file): the
// pixels that use grey entries take their greys. One pixel that uses an entry of colour makes it a
// colour image, refused, the first such pixel from the top named; uncompressed or run-length.
TEST(BmpRead, ColourEntriesOfThePaletteRefuseOnlyThePixelsThatUseThem) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> rows;  // bottom line first, as stored
        bool runLength;
        // Being empty also marks the case as a refusal: the loop below chooses its checks by it.
        std::vector<std::uint8_t> tones;  // top line first; empty when refused
        const char* reason;
    };
    // Entries 77 + i, but 200 and 3 are colours.
    const std::vector<Case> cases{
        {"unused", {{0, 1, 201, 255}, {2, 2, 2, 2}}, false, {79, 79, 79, 79, 77, 78, 22, 76}, ""},
        {"used",
         {{0, 1, 200, 255}, {3, 2, 2, 2}},
         false,
         {},
         "it is a colour image (the pixel at line 0, column 0 uses palette entry 3, which is not "
         "grey); VESK reads grey images"},
        {"unused, run-length",
         {{0, 1, 201, 255}, {2, 2, 2, 2}},
         true,
         {79, 79, 79, 79, 77, 78, 22, 76},
         ""},
        {"used, run-length",
         {{0, 200, 201, 255}, {2, 2, 2, 2}},
         true,
         {},
         "it is a colour image (the pixel at line 1, column 1 uses palette entry 200, which is not "
         "grey); VESK reads grey images"},
    };
    for (const Case& c : cases) {
        auto head = BmpHead({.width = 4, .height = 2, .paletteBase = 77});
        // Entry 200 was grey 277 - 256 = 21. Clearing its second byte, green, leaves 21, 0, 21.
        head[54 + 4 * 200 + 1] = 0;
        // Entry 3 was grey 80. Setting its third byte, red, to 9 leaves 80, 80, 9.
        head[54 + 4 * 3 + 2] = 9;
        std::vector<std::uint8_t> bytes;
        if (c.runLength) {
            head[30] = 1;  // compression: 8-bit run-length
            bytes = head;
            for (const auto& row : c.rows) {
                // Four literal bytes are already an even number, so no pad byte follows the row.
                bytes.insert(bytes.end(), {0, 4});  // a literal run of 4
                bytes.insert(bytes.end(), row.begin(), row.end());
                bytes.insert(bytes.end(), {0, 0});  // end of line
            }
            bytes.insert(bytes.end(), {0, 1});  // end of bitmap
        } else {
            // Rows of 4 bytes need no fill.
            bytes = WithRows(head, c.rows, 0);
        }
        std::istringstream in(test::Bytes(bytes));
        const BmpReadResult read = ReadBmpStream(in, bytes.size());
        if (c.tones.empty()) {
            EXPECT_FALSE(read) << c.what;
            EXPECT_EQ(read.reason, c.reason) << c.what;
        } else {
            ASSERT_TRUE(read) << c.what << ": " << read.reason;
            EXPECT_EQ(std::vector(read.image->rows.cells().begin(), read.image->rows.cells().end()),
                      c.tones)
                << c.what;
        }
    }
}

// Values 0 to 7 have the greys 10 to 17, so 3 gives 13 and 7 gives 17. Values 8 and 255 have no
// entry and give 0 instead of a refusal. The pixels start at 54 + 8 * 4 = 86.
TEST(BmpRead, ShortPaletteGivesZeroPastItsLastEntry) {
    // Eight grey entries 10, 11, ...; the pixels start right after them.
    const auto bytes = WithRows(BmpHead({.width = 4,
                                         .height = 2,
                                         .offset = 54 + 32,
                                         .paletteBase = 10,
                                         .colours = 8,
                                         .paletteEntries = 8}),
                                {{0, 7, 8, 255}, {3, 3, 3, 3}}, 0);
    std::istringstream in(test::Bytes(bytes));
    const BmpReadResult read = ReadBmpStream(in, bytes.size());
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(std::vector(read.image->rows.cells().begin(), read.image->rows.cells().end()),
              (std::vector<std::uint8_t>{13, 13, 13, 13, 10, 17, 0, 0}));
}

// Every information header the format has known: the same pixels at the offsets they give.
struct InfoHeaderCase {
    const char* name;
    std::uint32_t size;
};

class BmpInfoHeader : public ::testing::TestWithParam<InfoHeaderCase> {};

TEST_P(BmpInfoHeader, GivesTheSamePixels) {
    const std::uint32_t size = GetParam().size;
    // Starts from zeros, so the fields not set below, including those past the first 40 bytes of
    // the longer headers, are 0.
    std::vector<std::uint8_t> bytes(14 + size, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    test::SetField32(bytes, 14, size);
    // The 12-byte header has a layout of its own: width and height of 16 bits, planes and depth at
    // earlier positions, and palette entries of 3 bytes without the fourth, zero byte.
    const bool core = size == 12;
    const std::uint32_t entryBytes = core ? 3 : 4;
    if (core) {
        // Only the low byte is set. Numbers are stored low byte first, and the high byte is
        // already 0.
        bytes[18] = 3;  // width, 16 bits
        bytes[20] = 2;  // height, 16 bits
        bytes[22] = 1;
        bytes[24] = 8;
    } else {
        test::SetField32(bytes, 18, 3);
        test::SetField32(bytes, 22, 2);
        bytes[26] = 1;
        bytes[28] = 8;
        // The 12-byte header has no such field, so there the reader has to find the number of
        // entries another way.
        test::SetField32(bytes, 46, 4);  // four entries
    }
    for (std::uint8_t i = 0; i < 4; ++i) {
        const auto grey = static_cast<std::uint8_t>(100 + i);
        bytes.insert(bytes.end(), {grey, grey, grey});
        if (!core) bytes.push_back(0);
    }
    // Has to come after the palette is added, since the pixels begin where it ends: byte 38 for
    // the 12-byte header, byte 70 for the 40-byte one.
    test::SetField32(bytes, 10, static_cast<std::uint32_t>(bytes.size()));
    ASSERT_EQ(bytes.size(), 14 + size + 4 * entryBytes);
    const auto file = WithRows(bytes, {{3, 2, 1}, {0, 1, 2}}, 1, 0xEE);
    std::istringstream in(test::Bytes(file));
    const BmpReadResult read = ReadBmpStream(in, file.size());
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(read.image->width, 3);
    EXPECT_EQ(read.image->height, 2);
    EXPECT_EQ(std::vector(read.image->rows.cells().begin(), read.image->rows.cells().end()),
              (std::vector<std::uint8_t>{100, 101, 102, 103, 102, 101}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpInfoHeader,
                         ::testing::Values(InfoHeaderCase{"Os2Version1", 12},
                                           InfoHeaderCase{"Windows3", 40},
                                           InfoHeaderCase{"Windows3WithMasks", 52},
                                           InfoHeaderCase{"Windows3WithAlphaMask", 56},
                                           InfoHeaderCase{"Os2Version2", 64},
                                           InfoHeaderCase{"Windows4", 108},
                                           InfoHeaderCase{"Windows5", 124}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

// The headers end at 14 + 12 = 26 and the pixels start at 32, so the 6 bytes between them are 6 /
// 3 = 2 entries. Value 1 gives grey 60. Value 2 has no entry and gives 0.
TEST(BmpRead, OldestHeaderTakesItsPaletteFromTheRoomBeforeThePixels) {
    // No count in a 12-byte header: two 3-byte entries lie between it and the pixels.
    std::vector<std::uint8_t> bytes(26, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    test::SetField32(bytes, 14, 12);
    bytes[18] = 2;
    bytes[20] = 1;
    bytes[22] = 1;
    bytes[24] = 8;
    bytes.insert(bytes.end(), {50, 50, 50, 60, 60, 60});
    test::SetField32(bytes, 10, 32);
    const auto file = WithRows(bytes, {{1, 2}}, 2);
    std::istringstream in(test::Bytes(file));
    const BmpReadResult read = ReadBmpStream(in, file.size());
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(std::vector(read.image->rows.cells().begin(), read.image->rows.cells().end()),
              (std::vector<std::uint8_t>{60, 0}));
}

TEST(BmpRead, ColourFileMayHaveAnyHeaderAndOffset) {
    // A colour file has no palette here, so its headers end at byte 54. The 1024 bytes of 0x11
    // after them must be skipped by going to the offset, not read as pixels.
    auto bytes = BmpHead({.width = 1, .height = 1, .bits = 24, .offset = 1078});
    bytes.resize(1078, 0x11);
    bytes.insert(bytes.end(), {7, 8, 9, 0});
    std::istringstream in(test::Bytes(bytes));
    const BmpReadResult read = ReadBmpStream(in, bytes.size());
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(read.image->bytesPerPixel, 3);
    EXPECT_EQ(std::vector(read.image->rows.cells().begin(), read.image->rows.cells().end()),
              (std::vector<std::uint8_t>{7, 8, 9}));
}

// The file may be longer than its header promises; only a shorter one is refused.
TEST(BmpRead, TrailingBytesAfterTheRowsAreIgnored) {
    auto bytes = WithRows(BmpHead({.width = 1, .height = 2}), {{5}, {6}}, 3);
    bytes.insert(bytes.end(), 100, 0x55);
    std::istringstream in(test::Bytes(bytes));
    const BmpReadResult read = ReadBmpStream(in, bytes.size());
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(read.image->rows.at(0, 0), 6);
    EXPECT_EQ(read.image->rows.at(0, 1), 5);
}

// A file that is right but for one thing.
struct RefusalCase {
    const char* name;
    // A function rather than the bytes themselves, so the file is built when its test runs.
    std::function<std::vector<std::uint8_t>()> make;
    std::string reason;  // exactly, for the stream reader
};

// The starting point that several refusals spoil in one place: rows of 3 pixels and 1 fill byte,
// 1078 + 2 * 4 = 1086 bytes in all.
std::vector<std::uint8_t> ValidEightBit() {
    return WithRows(BmpHead({.width = 3, .height = 2}), {{1, 2, 3}, {4, 5, 6}}, 1);
}

// Takes bytes off the end. The number removed must not exceed the size, because the subtraction is
// unsigned.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t removed) {
    bytes.resize(bytes.size() - removed);
    return bytes;
}

class BmpRefused : public ::testing::TestWithParam<RefusalCase> {};

// The three readers must agree on the reason. Those that take a path put "cannot read" and the
// path before it. The header-only reader refuses short files as well, although it gives no pixels,
// because the promised length is compared with the size of the file.
TEST_P(BmpRefused, GivesNoRowsAndItsReason) {
    const auto bytes = GetParam().make();
    std::istringstream in(test::Bytes(bytes));
    const BmpReadResult streamed = ReadBmpStream(in, bytes.size());
    EXPECT_FALSE(streamed);
    EXPECT_FALSE(streamed.image);
    EXPECT_EQ(streamed.reason, GetParam().reason);

    TempFolder folder;
    const fs::path path = folder / "refused.bmp";
    WriteWhole(path, test::Bytes(bytes));
    const BmpReadResult read = ReadBmpFile(path);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.reason, "cannot read " + path.string() + ": " + GetParam().reason);
    const BmpInfoResult info = ReadBmpInfo(path);
    EXPECT_FALSE(info);
    EXPECT_EQ(info.reason, read.reason);
}

// Apart from the fault under test, the cases for palettes, compression and offsets carry whole
// rows, so an earlier or later check does not answer in its place. A missing fill byte counts as a
// missing byte: 1085 of 1086 is refused. "OnlyTheFileHeader" keeps 17 bytes, one fewer than the 18
// needed to read the length of the information header. The smallest height is refused because its
// sign cannot be turned round in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BmpRefused,
    ::testing::Values(
        RefusalCase{"EmptyFile", [] { return std::vector<std::uint8_t>{}; }, "not a bitmap file"},
        RefusalCase{"WrongFileType",
                    [] {
                        auto b = ValidEightBit();
                        b[1] = 'A';
                        return b;
                    },
                    "not a bitmap file"},
        RefusalCase{"HeaderCutShort", [] { return Cut(BmpHead({.palette = false}), 1); },
                    "the file is too short to hold a bitmap header"},
        RefusalCase{"OneBit", [] { return BmpHead({.bits = 1, .offset = 62}); },
                    "this is a 1-bit bitmap (2 colours); only 8-bit bitmaps are read"},
        RefusalCase{"FourBits", [] { return BmpHead({.bits = 4, .offset = 118}); },
                    "this is a 4-bit bitmap (up to 16 colours); only 8-bit bitmaps are read"},
        RefusalCase{"SixteenBits",
                    [] { return BmpHead({.bits = 16, .offset = 54, .compression = 3}); },
                    "this is a 16-bit colour bitmap; only 8-bit bitmaps are read"},
        RefusalCase{"ThirtyTwoBits", [] { return BmpHead({.bits = 32, .offset = 54}); },
                    "this is a 32-bit colour bitmap; only 8-bit bitmaps are read"},
        RefusalCase{"SevenBits", [] { return BmpHead({.bits = 7, .offset = 54}); },
                    "only 8-bit bitmaps are read; this one has 7 bits per pixel"},
        RefusalCase{
            "FourBitRunLength",
            [] {
                return WithRows(BmpHead({.width = 4, .compression = 2}), {{1, 2, 3, 4}}, 0);
            },
            "the bitmap's pixels are stored with compression code 2 (4-bit run-length coding); only "
            "uncompressed and 8-bit run-length coded bitmaps are read"},
        RefusalCase{
            "BitFields",
            [] {
                return WithRows(BmpHead({.width = 4, .compression = 3}), {{1, 2, 3, 4}}, 0);
            },
            "the bitmap's pixels are stored with compression code 3 (bit fields); only uncompressed and "
            "8-bit run-length coded bitmaps are read"},
        RefusalCase{
            "JpegInside", [] { return BmpHead({.bits = 0, .offset = 54, .compression = 4}); },
            "the bitmap's pixels are stored with compression code 4 (a JPEG image inside the bitmap); only "
            "uncompressed and 8-bit run-length coded bitmaps are read"},
        RefusalCase{
            "PngInside", [] { return BmpHead({.bits = 0, .offset = 54, .compression = 5}); },
            "the bitmap's pixels are stored with compression code 5 (a PNG image inside the bitmap); only "
            "uncompressed and 8-bit run-length coded bitmaps are read"},
        RefusalCase{
            "CompressionOfAllOnes",
            [] {
                // The code is unsigned and must appear in the reason as 4294967295, not as -1.
                return WithRows(BmpHead({.width = 4, .compression = 0xFFFFFFFFU}), {{1, 2, 3, 4}},
                                0);
            },
            "the bitmap's pixels are stored with compression code 4294967295 (a code the format does not "
            "define); only uncompressed and 8-bit run-length coded bitmaps are read"},
        RefusalCase{
            "ColourRunLength",
            [] {
                // Code 1 is right for 8-bit pixels only, so it is the pairing with 24 bits that is
                // refused.
                return WithRows(BmpHead({.width = 1, .bits = 24, .compression = 1}), {{1, 2, 3}},
                                1);
            },
            "the bitmap's pixels are stored with compression code 1 (8-bit run-length coding, on pixels of "
            "another depth); only uncompressed and 8-bit run-length coded bitmaps are read"},
        RefusalCase{
            "TopDownRunLength",
            [] {
                // The four bytes are a valid coded line, a run of four pixels and the end of the
                // bitmap, so only the negative height is at fault.
                return WithRows(BmpHead({.width = 4, .height = -1, .compression = 1}),
                                {{4, 1, 0, 1}}, 0);
            },
            "the bitmap is run-length coded with its top line first, which the format does not allow"},
        RefusalCase{
            "UnknownInformationHeader",
            [] {
                auto b = ValidEightBit();
                // Byte 14 holds the length of the information header. The rest of the file stays
                // valid, so the reader must not guess a layout for a length it does not know.
                test::SetField32(b, 14, 20);
                return b;
            },
            "the bitmap's information header is 20 bytes long; the known sizes are 12, 40, 52, 56, 64, "
            "108 and 124 bytes"},
        RefusalCase{"FileEndsInsideALargerHeader",
                    [] {
                        auto b = BmpHead({.palette = false});
                        // The header now claims to end at 14 + 124 = 138, but the file has only 54
                        // bytes.
                        test::SetField32(b, 14, 124);
                        return b;
                    },
                    "the file is too short to hold a bitmap header"},
        RefusalCase{"OnlyTheFileHeader", [] { return Cut(BmpHead({.palette = false}), 54 - 17); },
                    "the file is too short to hold a bitmap header"},
        RefusalCase{"PaletteOfMoreThan256",
                    [] {
                        return WithRows(BmpHead({.width = 4, .colours = 257}), {{1, 2, 3, 4}}, 0);
                    },
                    "the bitmap's palette has 257 entries; an 8-bit bitmap has at most 256"},
        RefusalCase{
            "PixelsInsideThePalette",
            [] {
                return WithRows(BmpHead({.width = 4, .offset = 1030}), {{1, 2, 3, 4}}, 0);
            },
            "the bitmap's pixels start at byte 1030, inside its headers and palette, which end at byte 1078"},
        RefusalCase{
            "PixelsInsideAShortPalette",
            [] {
                // The end of the palette depends on its number of entries: 54 + 2 * 4 = 62, not
                // 1078.
                return WithRows(
                    BmpHead({.width = 4, .offset = 60, .colours = 2, .paletteEntries = 2}),
                    {{1, 2, 3, 4}}, 0);
            },
            "the bitmap's pixels start at byte 60, inside its headers and palette, which end at byte 62"},
        RefusalCase{
            "ColourPixelsInsideTheHeader",
            [] {
                return WithRows(BmpHead({.width = 1, .bits = 24, .offset = 50}), {{1, 2, 3}}, 1);
            },
            "the bitmap's pixels start at byte 50, inside its headers, which end at byte 54"},
        RefusalCase{
            "PixelsPastTheEndOfTheFile",
            [] {
                // The file holds 1078 + 4 = 1082 bytes. One row of 4 bytes at byte 2000 would end
                // at 2004.
                return WithRows(BmpHead({.width = 4, .offset = 2000}), {{1, 2, 3, 4}}, 0);
            },
            "the file is shorter than its header says: it holds 1082 bytes, its header promises 2004"},
        RefusalCase{"ZeroWidth", [] { return BmpHead({.width = 0}); },
                    "the bitmap's width is 0; it must be at least 1"},
        RefusalCase{"NegativeWidth", [] { return BmpHead({.width = -5}); },
                    "the bitmap's width is -5; it must be at least 1"},
        RefusalCase{"ZeroHeight", [] { return BmpHead({.height = 0}); },
                    "the bitmap has no lines (its height is 0)"},
        RefusalCase{"SmallestHeight",
                    [] { return BmpHead({.height = std::numeric_limits<std::int32_t>::min()}); },
                    "the bitmap's height -2147483648 is out of range"},
        RefusalCase{"PaletteCutShort", [] { return Cut(BmpHead({}), 4); },
                    "the file ends inside its palette"},
        RefusalCase{"LastRowOneByteShort", [] { return Cut(ValidEightBit(), 2); },
                    "the file is shorter than its header says: it holds 1084 bytes, its header "
                    "promises 1086"},
        RefusalCase{"OnlyAFillByteMissing", [] { return Cut(ValidEightBit(), 1); },
                    "the file is shorter than its header says: it holds 1085 bytes, its header "
                    "promises 1086"},
        RefusalCase{"TopDownRowMissing",
                    [] {
                        // A height of -3 promises three rows, 1078 + 12 = 1090 bytes, and two are
                        // there.
                        return WithRows(BmpHead({.width = 4, .height = -3}),
                                        {{1, 2, 3, 4}, {5, 6, 7, 8}}, 0);
                    },
                    "the file is shorter than its header says: it holds 1086 bytes, its header "
                    "promises 1090"},
        RefusalCase{
            "ColourRowShort",
            [] {
                return Cut(WithRows(BmpHead({.width = 1, .height = 1, .bits = 24}), {{1, 2, 3}}, 1),
                           1);
            },
            "the file is shorter than its header says: it holds 57 bytes, its header promises 58"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(BmpRead, StreamShorterThanItsStatedSizeIsRefused) {
    // The caller's size may be wrong; the reads are checked all the same.
    const auto bytes = Cut(ValidEightBit(), 3);
    std::istringstream in(test::Bytes(bytes));
    // States 1086 bytes where the stream holds 1083. The check of the header against the stated
    // size passes, so the short read of the rows has to be noticed by itself. The reason then
    // gives no byte counts.
    const BmpReadResult read = ReadBmpStream(in, bytes.size() + 3);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.reason, "the file is shorter than its header says");
}

TEST(BmpRead, MissingFileAndFolderAreRefusedWithTheirNames) {
    TempFolder folder;
    const fs::path missing = folder / "missing.bmp";
    // The text after the path is the system's own message for a file that does not exist.
    EXPECT_EQ(ReadBmpFile(missing).reason,
              "cannot read " + missing.string() + ": No such file or directory");
    fs::create_directory(folder / "dir.bmp");
    EXPECT_EQ(ReadBmpFile(folder / "dir.bmp").reason,
              "cannot read " + (folder / "dir.bmp").string() + ": it is a folder, not a file");
}

// The height comes back positive, and the order of the rows is kept apart in topDown.
TEST(BmpInfo, GivesTheSizeAndKindWithoutReadingRows) {
    TempFolder folder;
    const auto bytes = WithRows(BmpHead({.width = 2, .height = -3, .bits = 24}),
                                {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {9, 9, 9, 9, 9, 9}}, 2);
    WriteWhole(folder / "c.bmp", test::Bytes(bytes));
    const BmpInfoResult info = ReadBmpInfo(folder / "c.bmp");
    ASSERT_TRUE(info) << info.reason;
    EXPECT_EQ(info.info->width, 2);
    EXPECT_EQ(info.info->height, 3);
    EXPECT_EQ(info.info->bytesPerPixel, 3);
    EXPECT_TRUE(info.info->topDown);
}

// A header that claims a huge image in a file of a few hundred bytes: refused before anything the
// size of the claim is taken.
struct HostileCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bits;
};

class BmpHostileHeader : public ::testing::TestWithParam<HostileCase> {};

TEST_P(BmpHostileHeader, RefusedWithAPeakUnderTwiceTheFileSize) {
    const HostileCase& c = GetParam();
    auto bytes = BmpHead({.width = c.width, .height = c.height, .bits = c.bits});
    // Makes 1478 bytes for the 8-bit cases and 454 for the colour ones, which have no palette. The
    // limit below is therefore as low as 908 bytes for colour.
    bytes.resize(bytes.size() + 400, 0x77);  // some rows' worth of bytes, far from all
    TempFolder folder;
    const fs::path path = folder / "hostile.bmp";
    WriteWhole(path, test::Bytes(bytes));

    // Opened once the file is on disk, so building it is not counted. The span is closed before
    // the checks make any messages.
    test::AllocationSpan span;
    const BmpReadResult read = ReadBmpFile(path);
    const test::AllocationStats taken = span.stop();

    EXPECT_FALSE(read);
    EXPECT_NE(read.reason.find("the file is shorter than its header says"), std::string::npos)
        << read.reason;
    EXPECT_EQ(taken.callocCalls, 0U);
    EXPECT_LT(taken.peakBound(), 2 * bytes.size())
        << "new: " << taken.peakNewBytes << ", calloc: " << taken.callocBytes;
    // Comes last, so the checks above have already run and a failure in them still counts. Where
    // new cannot be counted, the test is reported as skipped rather than as passed.
    if (!test::CountsNew()) GTEST_SKIP() << "only the rasters' allocations could be counted";
}

// The promised sizes go past 32 bits and must not wrap to something small. The first case promises
// 900001078 bytes. The largest colour case has rows of 6442450944 bytes and 2147483647 lines,
// about 1.38e19 bytes, which is too much for a signed 64-bit number but fits an unsigned one.
INSTANTIATE_TEST_SUITE_P(Cases, BmpHostileHeader,
                         ::testing::Values(HostileCase{"ThirtyThousandSquared", 30000, 30000, 8},
                                           HostileCase{"WidestOneLine", kMax, 1, 8},
                                           HostileCase{"TallestOneColumn", 1, kMax, 8},
                                           HostileCase{"LargestBothWays", kMax, kMax, 8},
                                           HostileCase{"LargestTopDown", kMax, -kMax, 8},
                                           HostileCase{"ColourLargestBothWays", kMax, kMax, 24},
                                           HostileCase{"ColourTallTopDown", 5, -kMax, 24}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(BmpAllocation, CountingSeesTheRasterOfAnAcceptedFile) {
    // Without this the hostile-header test could pass with a counter that counts nothing.
    TempFolder folder;
    GreyRaster raster = RandomRaster(100, 50, 9);
    ASSERT_EQ(WriteBmpFile(folder / "ok.bmp", &raster, 100, 50), 0);
    test::AllocationSpan span;
    const BmpReadResult read = ReadBmpFile(folder / "ok.bmp");
    const test::AllocationStats taken = span.stop();
    ASSERT_TRUE(read);
    // The raster is a single block of 100 * 50 = 5000 bytes, with nothing for fill or headers.
    EXPECT_EQ(taken.callocCalls, 1U);
    EXPECT_EQ(taken.callocBytes, 5000U);
    if (test::CountsNew()) {
        test::AllocationSpan strings;
        // A string of 1000 characters needs a block of its own on the heap, which a working count
        // of new must show.
        auto block = std::make_unique<std::string>(1000, 'x');
        EXPECT_GE(strings.stop().peakNewBytes, 1000U);
    }
}

}  // namespace
}  // namespace vesk
