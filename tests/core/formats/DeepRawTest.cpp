// Raw files of 16-bit samples (a request that accepts 16-bit images with rawDepth 16): either byte
// order, files of the size's length, shorter, longer and of an odd length, with the warning each
// gives, read whole and line by line alike at every band boundary; rawDepth 8 reads as always.
#include <gtest/gtest.h>

#include <vector>

#include "AllocationCounter.h"
#include "TestFiles.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/FormatTable.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/RawImage.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::WriteWhole;

// Sets both acceptsDeep and rawDepth 16, because either one without the other gives a read of
// plain bytes. EightBitsUnlessBothAskedFor starts from this request and takes one of the two away
// at a time.
ImageReadRequest DeepRawRequest(std::int32_t lines, std::int32_t columns, bool bigEndian) {
    ImageReadRequest request;
    request.bytesPerPixel = kBatchBytesPerPixel;
    request.rawSize = RawSize{lines, columns};
    request.acceptsDeep = true;
    request.rawDepth = 16;
    request.rawBigEndian = bigEndian;
    return request;
}

// Copies the cells in the raster's own order, line after line, so that a raster compares with a
// plain list and a failure prints both sides as numbers.
std::vector<std::uint16_t> Samples(const DeepRaster& raster) {
    return {raster.cells().begin(), raster.cells().end()};
}

// One file and what reading it is to give. samples must hold lines x columns values: the band loop
// sizes its buffer from samples but works out its spans from lines and columns, so a shorter list
// would let a span run past the buffer.
struct DeepRawCase {
    const char* name;
    std::string file;
    std::int32_t lines;
    std::int32_t columns;
    bool bigEndian;
    std::vector<std::uint16_t> samples;
    std::string note;  // after the file's name; empty: none
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name, where it would
// otherwise dump the bytes of the whole structure.
void PrintTo(const DeepRawCase& c, std::ostream* out) { *out << c.name; }

// The plain TESTs further down use the same suite name without deriving from this class. The
// parameterised ones register as Cases/DeepRaw, so the two groups do not clash.
class DeepRaw : public ::testing::TestWithParam<DeepRawCase> {};

TEST_P(DeepRaw, ReadsWholeAndLineByLineAlike) {
    const DeepRawCase& c = GetParam();
    TempFolder folder;
    const fs::path path = folder / "deep.raw";
    WriteWhole(path, c.file);
    const ImageReadRequest request = DeepRawRequest(c.lines, c.columns, c.bigEndian);
    // The warning begins with the full path, which is known only once the temporary folder exists;
    // a case therefore holds just the text after it. An empty note means that no warning at all is
    // expected.
    const std::string note = c.note.empty() ? "" : path.string() + c.note;

    const LoadedImage loaded = LoadImageFile(path, request);
    ASSERT_TRUE(loaded.deep()) << loaded.reason;
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.deepImage->lines(), c.lines);
    EXPECT_EQ(loaded.deepImage->columns(), c.columns);
    EXPECT_EQ(Samples(*loaded.deepImage), c.samples);
    // Depth and maximum describe the format asked for and not the values found: the Empty case,
    // all zeros, expects 16 bits and 65535 too.
    EXPECT_EQ(loaded.deepSamples.bits, 16U);
    EXPECT_EQ(loaded.deepSamples.maximum, 65535U);
    EXPECT_EQ(loaded.note, note);

    // Every split of the lines into bands of 1, 2 and 3: the bands' boundaries fall on every
    // line, and past the file's end inside a band.
    for (std::int32_t band = 1; band <= 3; ++band) {
        // Opened afresh for each band size, so that no state left by the previous pass can help
        // the next one, and the warning is checked at each opening.
        LineSourceResult opened = OpenImageLines(path, RecogniseFile(path), request);
        ASSERT_TRUE(opened.deepSource) << opened.reason;
        EXPECT_FALSE(opened.source);
        EXPECT_EQ(opened.note, note);
        EXPECT_EQ(opened.deepSamples.bits, 16U);
        // The filler is a value that no case expects. Pixels past the file's end must be written
        // as 0 by the reader; one it merely left alone would still show 0xABCD.
        std::vector<std::uint16_t> all(c.samples.size(), 0xABCD);
        const auto width = static_cast<std::size_t>(c.columns);
        for (std::int32_t first = 0; first < c.lines; first += band) {
            const std::int32_t end = std::min(c.lines, first + band);
            ASSERT_TRUE(opened.deepSource->readLines(
                first, end,
                std::span<std::uint16_t>(all.data() + static_cast<std::size_t>(first) * width,
                                         static_cast<std::size_t>(end - first) * width)))
                << opened.deepSource->problem();
        }
        // A file shorter or longer than the size given counts as unchanged, as long as it is still
        // what it was at the opening.
        EXPECT_TRUE(opened.deepSource->unchanged());
        EXPECT_EQ(all, c.samples) << "bands of " << band;
    }
}

// The byte strings carry their lengths because they contain zeros: built from the literal alone,
// "\x01\x00\x34" would end after one byte. The same bytes 34 12 are 0x1234 in the little-endian
// case and 0x3412 in the big-endian one. In ShortAndOdd, 5 bytes are two samples and a half, so 2
// of the 4 pixels are missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepRaw,
    ::testing::Values(
        DeepRawCase{"LittleEndian",
                    std::string("\x01\x00\x34\x12\xFF\xFF\x00\x80\x02\x00\x00\x00", 12),
                    2,
                    3,
                    false,
                    {1, 0x1234, 65535, 0x8000, 2, 0},
                    ""},
        DeepRawCase{"BigEndian",
                    std::string("\x01\x00\x34\x12\xFF\xFF\x00\x80\x02\x00\x00\x00", 12),
                    2,
                    3,
                    true,
                    {0x0100, 0x3412, 65535, 0x0080, 0x0200, 0},
                    ""},
        DeepRawCase{"ShortByWholeSamples",
                    std::string("\x01\x00\x02\x00\x03\x00", 6),
                    3,
                    2,
                    false,
                    {1, 2, 3, 0, 0, 0},
                    " holds 6 bytes, but 3 lines x 2 columns of 16 bits (the size given) make 12 "
                    "bytes; the 3 missing pixels are read as 0"},
        DeepRawCase{"ShortByOneSample",
                    std::string("\x01\x00\x02\x00\x03\x00", 6),
                    2,
                    2,
                    true,
                    {0x0100, 0x0200, 0x0300, 0},
                    " holds 6 bytes, but 2 lines x 2 columns of 16 bits (the size given) make 8 "
                    "bytes; the missing pixel is read as 0"},
        // The half sample at the end is no sample: read as 0, as the pixels after it.
        DeepRawCase{"ShortAndOdd",
                    std::string("\x01\x00\x02\x00\x03", 5),
                    2,
                    2,
                    false,
                    {1, 2, 0, 0},
                    " holds 5 bytes, but 2 lines x 2 columns of 16 bits (the size given) make 8 "
                    "bytes; the 2 missing pixels are read as 0, and the file's last byte, half a "
                    "sample, is left out"},
        DeepRawCase{"ShortAndOddBigEndian",
                    std::string("\x01\x00\x02", 3),
                    1,
                    3,
                    true,
                    {0x0100, 0, 0},
                    " holds 3 bytes, but 1 line x 3 columns of 16 bits (the size given) make 6 "
                    "bytes; the 2 missing pixels are read as 0, and the file's last byte, half a "
                    "sample, is left out"},
        DeepRawCase{"OneByteOfOneSample",
                    std::string("\x07", 1),
                    1,
                    1,
                    false,
                    {0},
                    " holds 1 byte, but 1 line x 1 column of 16 bits (the size given) make 2 "
                    "bytes; the missing pixel is read as 0, and the file's last byte, half a "
                    "sample, is left out"},
        DeepRawCase{"Empty",
                    "",
                    2,
                    1,
                    false,
                    {0, 0},
                    " holds 0 bytes, but 2 lines x 1 column of 16 bits (the size given) make 4 "
                    "bytes; the 2 missing pixels are read as 0"},
        DeepRawCase{"LongerByWholeSamples",
                    std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8),
                    1,
                    2,
                    false,
                    {1, 2},
                    " holds 8 bytes, but 1 line x 2 columns of 16 bits (the size given) make 4 "
                    "bytes; the 4 bytes beyond them are left out"},
        DeepRawCase{"LongerByOneByte",
                    std::string("\x01\x00\x02\x00\x09", 5),
                    1,
                    2,
                    false,
                    {1, 2},
                    " holds 5 bytes, but 1 line x 2 columns of 16 bits (the size given) make 4 "
                    "bytes; the byte beyond them is left out, half a sample"},
        DeepRawCase{"LongerAndOdd",
                    std::string("\x01\x00\x02\x00\x09\x09\x09", 7),
                    1,
                    2,
                    true,
                    {0x0100, 0x0200},
                    " holds 7 bytes, but 1 line x 2 columns of 16 bits (the size given) make 4 "
                    "bytes; the 3 bytes beyond them are left out, the last of them half a "
                    "sample"},
        // An 8-bit file of the size given: twice too short for 16-bit samples.
        DeepRawCase{"EightBitFileOfTheSize",
                    std::string("\x10\x20\x30\x40", 4),
                    2,
                    2,
                    false,
                    {0x2010, 0x4030, 0, 0},
                    " holds 4 bytes, but 2 lines x 2 columns of 16 bits (the size given) make 8 "
                    "bytes; the 2 missing pixels are read as 0"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Lines many bands long, past the file's end inside a band, against the whole reader.
TEST(DeepRaw, LargeShortFileReadsAlikeWholeAndInBands) {
    TempFolder folder;
    const fs::path path = folder / "large.raw";
    const std::int32_t columns = 1001;
    const std::int32_t lines = 64;
    std::string bytes;
    for (std::int32_t i = 0; i < columns * 50 + 7; ++i) {
        // The low byte repeats after 256 samples and the high byte changes every 8, so a pair of
        // bytes comes back only after 2048 samples. Stored samples shifted by a whole line of 1001
        // therefore cannot pass for the right ones.
        bytes.push_back(static_cast<char>(i * 7));
        bytes.push_back(static_cast<char>(i >> 3));
    }
    bytes.push_back('\x55');  // half a sample
    WriteWhole(path, bytes);
    for (const bool bigEndian : {false, true}) {
        const ImageReadRequest request = DeepRawRequest(lines, columns, bigEndian);
        const LoadedImage loaded = LoadImageFile(path, request);
        ASSERT_TRUE(loaded.deep()) << loaded.reason;
        const std::vector<std::uint16_t> whole = Samples(*loaded.deepImage);
        for (std::size_t i = 0; i < whole.size(); ++i) {
            // Both bytes of a sample must be in the file. The lone last byte has index 2 x 50057
            // and no partner, so sample 50057 is expected as 0 and not as 0x55. The cast keeps a
            // byte above 0x7F from being sign-extended.
            const std::uint16_t first =
                2 * i + 1 < bytes.size() ? static_cast<std::uint8_t>(bytes[2 * i]) : 0;
            const std::uint16_t second =
                2 * i + 1 < bytes.size() ? static_cast<std::uint8_t>(bytes[2 * i + 1]) : 0;
            const auto expected =
                static_cast<std::uint16_t>(bigEndian ? first << 8 | second : second << 8 | first);
            ASSERT_EQ(whole[i], expected) << "sample " << i;
        }
        LineSourceResult opened = OpenImageLines(path, RecogniseFile(path), request);
        ASSERT_TRUE(opened.deepSource) << opened.reason;
        std::vector<std::uint16_t> banded(whole.size());
        for (std::int32_t first = 0; first < lines; first += 17) {
            const std::int32_t end = std::min(lines, first + 17);
            ASSERT_TRUE(opened.deepSource->readLines(
                first, end,
                std::span<std::uint16_t>(banded.data() + static_cast<std::size_t>(first) * columns,
                                         static_cast<std::size_t>(end - first) * columns)));
        }
        EXPECT_EQ(banded, whole);
    }
}

// rawDepth 8, or a request that does not accept 16-bit images: bytes, as always.
TEST(DeepRaw, EightBitsUnlessBothAskedFor) {
    TempFolder folder;
    const fs::path path = folder / "i.raw";
    WriteWhole(path, std::string("\x01\x02\x03\x04\x05", 5));
    // Big-endian is asked for in both requests, to show that the byte order does nothing to 8-bit
    // pixels. The fifth byte gives the 8-bit warning, which does not speak of half a sample.
    ImageReadRequest eight = DeepRawRequest(2, 2, true);
    eight.rawDepth = 8;
    ImageReadRequest notDeep = DeepRawRequest(2, 2, true);
    notDeep.acceptsDeep = false;
    for (const ImageReadRequest& request : {eight, notDeep}) {
        const LoadedImage loaded = LoadImageFile(path, request);
        ASSERT_TRUE(loaded) << loaded.reason;
        EXPECT_FALSE(loaded.deep());
        EXPECT_EQ(test::Cells(*loaded.image), "\x01\x02\x03\x04");
        EXPECT_EQ(loaded.note, path.string() +
                                   " holds 5 bytes, but 2 lines x 2 columns (the size given) make "
                                   "4 bytes; the byte beyond them is left out");
        // The line reader must choose as the whole reader does: exactly one of the two sources is
        // set, here the one of 8 bits.
        const LineSourceResult opened = OpenImageLines(path, RecogniseFile(path), request);
        EXPECT_TRUE(opened.source);
        EXPECT_FALSE(opened.deepSource);
    }
}

TEST(DeepRaw, TheSizeIsCheckedAgainstTheDeepWorkingSetBeforeAllocating) {
    TempFolder folder;
    const fs::path path = folder / "i.raw";
    WriteWhole(path, "abcdef");
    // The span starts after the file is written and stops before the checks, so it covers just the
    // two calls. The first size, the largest 32-bit number both ways, is about 4.6 x 10^18 pixels;
    // the second has no lines. Both must be refused from the numbers alone, without a calloc.
    test::AllocationSpan span;
    const LoadedImage loaded =
        LoadDeepRawImage(path, 2147483647, 2147483647, kBatchBytesPerPixel, false);
    const LoadedImage none = LoadDeepRawImage(path, 0, 3, kBatchBytesPerPixel, false);
    const test::AllocationStats taken = span.stop();
    EXPECT_FALSE(loaded);
    // rfind with position 0 matches only at the start of the text, so this asks whether the reason
    // begins with the path and the words given.
    EXPECT_EQ(loaded.reason.rfind(path.string() + ": An image of 2147483647 lines", 0), 0U)
        << loaded.reason;
    EXPECT_EQ(none.reason.rfind(path.string() + ": The image size must be at least 1 line", 0), 0U)
        << none.reason;
    EXPECT_EQ(taken.callocCalls, 0U);
    const fs::path missing = folder / "none.raw";
    EXPECT_EQ(LoadDeepRawImage(missing, 1, 1, kBatchBytesPerPixel, false).reason,
              "cannot read " + missing.string() + ": No such file or directory");
}

TEST(DeepRaw, AFileCutWhileItIsReadLineByLineIsSaid) {
    TempFolder folder;
    const fs::path path = folder / "cut.raw";
    // 40 bytes are exactly 4 x 5 samples of 16 bits, so the file is complete when it is opened.
    WriteWhole(path, std::string(40, '\x01'));
    LineSourceResult opened = OpenImageLines(path, RecogniseFile(path), DeepRawRequest(4, 5, true));
    ASSERT_TRUE(opened.deepSource) << opened.reason;
    // Cut between opening and reading. A file that was short from the start is filled up with
    // zeros and a warning; one that shrinks afterwards must fail, with the size it had at the
    // opening in the message, or lost data would pass for black pixels.
    fs::resize_file(path, 10);
    std::vector<std::uint16_t> band(20);
    EXPECT_FALSE(opened.deepSource->readLines(0, 4, band));
    EXPECT_EQ(opened.deepSource->problem(),
              "cannot read " + path.string() +
                  ": the file became shorter while it was being read (it held 40 bytes at the "
                  "start)");
    EXPECT_FALSE(opened.deepSource->unchanged());
}

}  // namespace
}  // namespace vesk
