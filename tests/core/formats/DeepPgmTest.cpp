// 16-bit PGM files (maximum 256 to 65535): their samples read as stored, binary and plain, whole
// and line by line, for a caller that asks for them; refused as before for one that does not; every
// refusal and its reason; the 16-bit writer read back by VESK and by Netpbm; and the files
// ImageMagick and Netpbm wrote (tests/fixtures/make-pgm16-fixtures.sh) compared with what those
// programs read from them.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#include "AllocationCounter.h"
#include "TestFiles.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/FormatTable.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/Pgm.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadWhole;
using test::TempFolder;
using test::WriteWhole;

// A path rather than a string, so that the fixture tests can join folder and file names to it with
// the / operator.
const fs::path kFixtures = VESK_FIXTURES_DIR;

// The length of the string is passed as the length of the file, which is what the reader compares
// with the size its header promises. A test that wants a short file therefore just passes fewer
// bytes. The memory limit is 1 GiB unless a test sets a smaller one, and the `true` asks for
// 16-bit samples.
PgmReadResult ReadDeepText(const std::string& bytes, std::uint64_t memoryBytes = 1U << 30) {
    std::istringstream in(bytes);
    return ReadPgmStream(in, bytes.size(), PgmReadOptions{memoryBytes, true});
}

// Comes back by value, so a test can alter one field, such as the bytes a pixel or the wish for 16
// bits, and leave the rest as the other tests have it.
ImageReadRequest DeepRequest() {
    ImageReadRequest request;
    request.bytesPerPixel = kBatchBytesPerPixel;
    request.acceptsDeep = true;
    return request;
}

// Copies the cells into a vector, so that rasters, band reads and expected lists can be compared
// with one EXPECT_EQ that prints both sides when they differ.
std::vector<std::uint16_t> Samples(const DeepRaster& raster) {
    return {raster.cells().begin(), raster.cells().end()};
}

// Two bytes a sample, the most significant first.
std::vector<std::uint16_t> BigEndianSamples(const std::string& bytes) {
    // An odd byte at the end is dropped by the division, so a truncated input shows up as a sample
    // count that is too small or a wrong comparison, not as a read past the end.
    std::vector<std::uint16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Each char goes through uint8_t first: where char is signed, 0xE8 would widen to a
        // negative int and the OR would set all the high bits. With the cast, 0x03 0xE8 gives 3 *
        // 256 + 232 = 1000.
        samples[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * i]) << 8 |
                                                static_cast<std::uint8_t>(bytes[2 * i + 1]));
    }
    return samples;
}

// Every line of a 16-bit source, in bands of `band` lines.
std::vector<std::uint16_t> ReadInBands(DeepLineSource& source, std::int32_t band) {
    // Both factors are widened before the multiplication, so the product is not computed in 32
    // bits.
    std::vector<std::uint16_t> all(static_cast<std::size_t>(source.columns()) *
                                   static_cast<std::size_t>(source.lines()));
    for (std::int32_t first = 0; first < source.lines(); first += band) {
        const std::int32_t end = std::min(source.lines(), first + band);
        // The span covers exactly the lines asked for and starts at their place in `all`, so the
        // bands join up in order without any later copying.
        const std::span<std::uint16_t> into(
            all.data() +
                static_cast<std::size_t>(first) * static_cast<std::size_t>(source.columns()),
            static_cast<std::size_t>(end - first) * static_cast<std::size_t>(source.columns()));
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one. A failed band leaves its part of `all` as it was, and the
        // caller's comparison runs all the same.
        EXPECT_TRUE(source.readLines(first, end, into)) << source.problem();
    }
    // Asked after the last band, so that a change to the file during any of the reads is covered.
    EXPECT_TRUE(source.unchanged()) << source.problem();
    return all;
}

// `file` is the whole content of the file, header included. `bits` is the fewest bits that hold
// `maximum`, not the 16 that a sample takes in the file: 256 needs 9, 1000 needs 10 and 65535
// needs 16.
struct DeepReadCase {
    const char* name;
    std::string file;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t maximum;
    unsigned bits;
    std::vector<std::uint16_t> samples;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// message, instead of dumping the raw bytes of the struct. It has to stay in the namespace of the
// struct to be found.
void PrintTo(const DeepReadCase& c, std::ostream* out) { *out << c.name; }

// Plain TESTs further down use this suite name too. The two do not clash, since the instantiated
// cases run as Cases/DeepPgmRead, but a TEST and a TEST_P must not share both suite and test name,
// because they would define the same class.
class DeepPgmRead : public ::testing::TestWithParam<DeepReadCase> {};

// Each case is read twice, from a stream in memory and from a file through LoadImageFile, and both
// must give the same samples, maximum and bits. The ASSERTs come before the dereferences they
// guard, so a refused read ends the test with its reason and does not touch an empty image.
TEST_P(DeepPgmRead, KeepsTheSamplesAsStored) {
    const DeepReadCase& c = GetParam();
    const PgmReadResult read = ReadDeepText(c.file);
    ASSERT_TRUE(read) << read.reason;
    ASSERT_TRUE(read.deepImage);
    // A read gives one kind of image: when the 16-bit one is set, the 8-bit one must be empty.
    EXPECT_FALSE(read.image);
    EXPECT_EQ(read.deepImage->columns(), c.width);
    EXPECT_EQ(read.deepImage->lines(), c.height);
    EXPECT_EQ(Samples(*read.deepImage), c.samples);
    EXPECT_EQ(read.deepSamples.maximum, c.maximum);
    EXPECT_EQ(read.deepSamples.bits, c.bits);
    EXPECT_FALSE(read.deepSamples.signedByOrder);

    // Through the one way in, from a file, as every caller that asks for 16 bits reads it.
    TempFolder folder;
    const fs::path path = folder / "deep.pgm";
    WriteWhole(path, c.file);
    const LoadedImage loaded = LoadImageFile(path, DeepRequest());
    ASSERT_TRUE(loaded) << loaded.reason;
    ASSERT_TRUE(loaded.deep());
    EXPECT_EQ(Samples(*loaded.deepImage), c.samples);
    EXPECT_EQ(loaded.deepSamples.maximum, c.maximum);
    EXPECT_EQ(loaded.deepSamples.bits, c.bits);
}

// Binary contents need the length argument, because a std::string made from a literal alone stops
// at its first zero byte: "P5 2 1 256\n" is 11 bytes and its two samples 4, hence 15. Just one
// white space ends a binary header, so in the case with two newlines the second, 0x0A, is the high
// byte of the sample 0x0A01. Plain values may have leading zeros, and the last may end at the end
// of the file. The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepPgmRead,
    ::testing::Values(
        DeepReadCase{"BinaryMaximum256",
                     std::string("P5 2 1 256\n\x00\x00\x01\x00", 15),
                     2,
                     1,
                     256,
                     9,
                     {0, 256}},
        DeepReadCase{"BinaryMaximum1000",
                     std::string("P5 3 1 1000\n\x03\xE8\x01\xF4\x00\x07", 18),
                     3,
                     1,
                     1000,
                     10,
                     {1000, 500, 7}},
        // The most significant byte first: 0x12 0x34 is 4660, not 13330.
        DeepReadCase{"BinaryMaximum65535MostSignificantFirst",
                     std::string("P5 2 2 65535\n\xFF\xFF\x12\x34\x00\x01\x80\x00", 21),
                     2,
                     2,
                     65535,
                     16,
                     {65535, 0x1234, 1, 0x8000}},
        DeepReadCase{"BinaryAfterOneWhiteSpaceThatLooksLikeASample",
                     std::string("P5 1 1 65535\n\n\x01", 15),
                     1,
                     1,
                     65535,
                     16,
                     {0x0A01}},
        DeepReadCase{"PlainMaximum256", "P2 3 1 256\n0 255 256\n", 3, 1, 256, 9, {0, 255, 256}},
        DeepReadCase{"PlainMaximum1000WithComments",
                     "P2 # c\n2 # d\n1 1000 # e\n999\n#f\n1",
                     2,
                     1,
                     1000,
                     10,
                     {999, 1}},
        DeepReadCase{"PlainMaximum65535", "P2 2 1 65535 65535 00001", 2, 1, 65535, 16, {65535, 1}},
        DeepReadCase{"SecondImageIsNotRead",
                     std::string("P5 1 1 1000\n\x00\x05P5 1 1 1000\n\x00\x06", 26),
                     1,
                     1,
                     1000,
                     10,
                     {5}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A file of 8 bits reads as it always has, for a caller that accepts 16 bits too.
TEST(DeepPgmRead, AnEightBitFileStillGivesAnEightBitImage) {
    // Asking for 16 bits is a permission, not a conversion: with a maximum of 255 the 8-bit image
    // is set and the deep one stays empty.
    const PgmReadResult read = ReadDeepText(std::string("P5 2 1 255\n\x01\xFE", 13));
    ASSERT_TRUE(read) << read.reason;
    EXPECT_FALSE(read.deepImage);
    EXPECT_EQ(test::Cells(*read.image), "\x01\xFE");
    // A maximum below 255 is still stretched to the full 8-bit range, so with a maximum of 15 the
    // value 15 becomes 255. The 16-bit samples above, in contrast, keep their stored values
    // whatever the maximum.
    const PgmReadResult scaled = ReadDeepText("P2 2 1 15 0 15");
    ASSERT_TRUE(scaled) << scaled.reason;
    EXPECT_EQ(test::Cells(*scaled.image), std::string("\x00\xFF", 2));
}

// `reason` is the text the stream reader gives. LoadImageFile puts "cannot read", the path and a
// colon before it, which the test adds itself.
struct DeepRefusalCase {
    const char* name;
    std::string file;
    std::string reason;
};

void PrintTo(const DeepRefusalCase& c, std::ostream* out) { *out << c.name; }

class DeepPgmRefused : public ::testing::TestWithParam<DeepRefusalCase> {};

// The whole reason is compared and not a part of it, so a change to any of these messages has to
// be made here too.
TEST_P(DeepPgmRefused, GivesNoImageAndItsReason) {
    const PgmReadResult streamed = ReadDeepText(GetParam().file);
    EXPECT_FALSE(streamed);
    EXPECT_EQ(streamed.reason, GetParam().reason);

    TempFolder folder;
    const fs::path path = folder / "refused.pgm";
    WriteWhole(path, GetParam().file);
    const LoadedImage loaded = LoadImageFile(path, DeepRequest());
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.reason, "cannot read " + path.string() + ": " + GetParam().reason);
}

// The promised size is the header plus two bytes a sample: "P5 2 1 1000\n" is 12 bytes and two
// samples 4, so 16, while the file holds 14. Both bytes of a sample count against the maximum:
// 0x0101 is 257 and is refused at 256, though its high byte equals that of the maximum. A plain
// value of 65536 must be reported as such and not wrap round to 0, and a maximum of twenty digits,
// too long for 64 bits, gets the same reason as 65536.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepPgmRefused,
    ::testing::Values(
        // Two bytes a sample: a file of a byte a sample is short by half.
        DeepRefusalCase{
            "BinaryOfOneByteASample", std::string("P5 2 1 1000\n\x01\x02", 14),
            "the file is shorter than its header says: it holds 14 bytes, its header promises 16"},
        DeepRefusalCase{
            "BinaryOneByteShort", std::string("P5 2 1 65535\n\x00\x01\x00", 16),
            "the file is shorter than its header says: it holds 16 bytes, its header promises 17"},
        DeepRefusalCase{
            "BinaryNoPixels", "P5 2 2 300",
            "the file is shorter than its header says: it holds 10 bytes, its header promises 18"},
        DeepRefusalCase{"PlainValuesEndEarly", "P2 3 1 1000 1 2      ",
                        "the PGM file ends after 2 of its 3 pixel values"},
        DeepRefusalCase{"ZeroMaximum", std::string("P5 1 1 0\n\x00", 10),
                        "the PGM file's maximum value is 0; it must be at least 1"},
        DeepRefusalCase{"MaximumBeyondTheFormat", std::string("P5 1 1 65536\n\x00\x00", 15),
                        "the PGM file's maximum value is out of range (at most 65535)"},
        DeepRefusalCase{"MaximumOfManyDigits", "P2 1 1 99999999999999999999 1",
                        "the PGM file's maximum value is out of range (at most 65535)"},
        // A sample above the maximum is refused, as the 8-bit reader refuses one.
        DeepRefusalCase{"BinarySampleAboveTheMaximum",
                        std::string("P5 3 1 1000\n\x00\x01\x03\xE9\x00\x02", 18),
                        "the PGM file holds a pixel value of 1001, above its maximum value 1000"},
        DeepRefusalCase{"BinaryLowByteAboveTheMaximum", std::string("P5 1 1 256\n\x01\x01", 13),
                        "the PGM file holds a pixel value of 257, above its maximum value 256"},
        DeepRefusalCase{"PlainSampleAboveTheMaximum", "P2 2 1 1000 7 1001",
                        "the PGM file holds a pixel value of 1001, above its maximum value 1000"},
        DeepRefusalCase{
            "PlainSampleBeyondSixteenBits", "P2 1 1 65535 65536",
            "the PGM file holds a pixel value of 65536, above its maximum value 65535"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A caller that takes only 8 bits is refused a 16-bit file with the reason it has always had,
// whole and line by line.
TEST(DeepPgmRefused, WithoutAskingForSixteenBitsTheReasonIsTheOldOne) {
    TempFolder folder;
    const fs::path path = folder / "deep.pgm";
    WriteWhole(path, std::string("P5 2 1 1000\n\x03\xE8\x01\xF4", 16));
    const std::string reason =
        "cannot read " + path.string() +
        ": the PGM file has more than 8 bits per pixel (its maximum value is 1000); only 8-bit "
        "PGM files are read";
    // Differs from the request of the other tests in this one field, so the refusal can come from
    // nothing else.
    ImageReadRequest eightBits = DeepRequest();
    eightBits.acceptsDeep = false;
    const LoadedImage loaded = LoadImageFile(path, eightBits);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.reason, reason);
    // The line reader has to refuse here as well, with the same text and without calling the file
    // streamable, so both ways of reading give the user one explanation.
    const LineSourceResult lines = OpenImageLines(path, RecogniseFile(path), eightBits);
    EXPECT_FALSE(lines);
    EXPECT_FALSE(lines.streamable);
    EXPECT_EQ(lines.reason, reason);
    // ReadPgmFile is called without options, which must mean 8 bits: a caller written that way is
    // not handed samples it did not ask for.
    EXPECT_EQ(ReadPgmFile(path).reason, reason);
}

TEST(DeepPgmRead, BeyondTheMemoryIsRefusedBeforeAllocatingCountingTwoBytesASample) {
    // 3000 x 3000 takes 9 MB at a byte a pixel, which 12 MB holds, and 18 MB at two.
    std::string bytes = "P5 3000 3000 1000\n";
    // Each sample is 0x0101, or 257, which is below the maximum of 1000, and the length is exactly
    // what the header promises. Nothing but the memory limit is left to refuse the file.
    bytes.append(18000000, '\x01');
    constexpr std::uint64_t kMemory = 12U << 20;
    // The counterpart that must pass: the same size at one byte a pixel, 17 bytes of header and
    // 9000000 of pixels. Without it, a limit too small for either image would also satisfy the
    // checks below.
    std::istringstream eightBitIn(std::string("P5 3000 3000 255\n") + std::string(9000000, '\x01'));
    ASSERT_TRUE(ReadPgmStream(eightBitIn, 9000017, kMemory)) << "the 8-bit image fits";
    test::AllocationSpan span;
    const PgmReadResult read = ReadDeepText(bytes, kMemory);
    // The calloc calls are what is compared, so the 18 MB copy that the string stream makes inside
    // ReadDeepText, which goes through operator new, does not count.
    EXPECT_EQ(span.stop().callocCalls, 0U);
    EXPECT_FALSE(read);
    // rfind with position 0 tests for a prefix; the amounts of memory that follow are left out of
    // the comparison.
    EXPECT_EQ(read.reason.rfind("An image of 3000 lines x 3000 columns needs about", 0), 0U)
        << read.reason;
}

TEST(DeepPgmRead, TheFormatUnitChecksTheDeepWorkingSetBeforeReading) {
    TempFolder folder;
    const fs::path path = folder / "deep.pgm";
    WriteWhole(path, "P5 1000 1000 1000\n" + std::string(2000000, '\0'));
    // The most bytes a pixel whose 16-bit working set does not wrap round.
    ImageReadRequest request = DeepRequest();
    // At 4294967294 bytes a pixel a million pixels come to about 4.3 * 10^15 bytes, more than the
    // machine's memory. The file itself is complete and its zero samples are valid, so the working
    // set is the one ground for refusal.
    request.bytesPerPixel = std::numeric_limits<unsigned>::max() - 1;
    test::AllocationSpan span;
    const LoadedImage loaded = LoadImageFile(path, request);
    EXPECT_EQ(span.stop().callocCalls, 0U);
    EXPECT_FALSE(loaded);
    // This reason starts with the path itself, not with "cannot read" as the refusals of the PGM
    // reader do, which tells the two checks apart.
    EXPECT_EQ(loaded.reason.rfind(
                  path.string() + ": An image of 1000 lines x 1000 columns needs about", 0),
              0U)
        << loaded.reason;
}

// ---- Line by line ------------------------------------------------------------------------------

DeepRaster RandomDeep(std::int32_t columns, std::int32_t lines, unsigned seed,
                      std::uint16_t maximum = 65535) {
    // A fixed seed makes every run use the same samples, so a failure can be repeated. Both ends
    // of the distribution are included, so 0 and `maximum` can occur.
    auto raster = DeepRaster::allocate(columns, lines);
    EXPECT_TRUE(raster);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(0, maximum);
    for (std::uint16_t& cell : raster->cells()) cell = static_cast<std::uint16_t>(sample(random));
    // The move is written out because `*raster` is not itself a local variable: a plain return
    // would copy it.
    return std::move(*raster);
}

// `band` is the number of lines asked for in each call. It need not divide `lines`.
struct BandCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    std::int32_t band;
};

class DeepPgmLines : public ::testing::TestWithParam<BandCase> {};

// The bands are compared with the raster that was written, so writer and line reader have to agree
// on the byte order and on where the first sample starts. The source must come as `deepSource`,
// with the 8-bit `source` empty.
TEST_P(DeepPgmLines, GiveTheSamplesTheWholeReaderGives) {
    const BandCase& c = GetParam();
    TempFolder folder;
    const fs::path path = folder / "deep.pgm";
    const DeepRaster written = RandomDeep(c.columns, c.lines, 7);
    ASSERT_TRUE(WriteDeepPgm(path, written));
    const LineSourceResult opened = OpenImageLines(path, RecogniseFile(path), DeepRequest());
    ASSERT_TRUE(opened) << opened.reason;
    EXPECT_FALSE(opened.source);
    ASSERT_TRUE(opened.deepSource);
    EXPECT_EQ(opened.deepSamples.maximum, 65535U);
    EXPECT_EQ(opened.deepSamples.bits, 16U);
    EXPECT_EQ(opened.deepSource->columns(), c.columns);
    EXPECT_EQ(opened.deepSource->lines(), c.lines);
    EXPECT_EQ(ReadInBands(*opened.deepSource, c.band), Samples(written));
}

// 7 lines in bands of 3 end with a band of a single line, while a band of 7 takes the image in one
// call. The wide rows take 6002 bytes each and, with 5 lines in bands of 2, also end on a short
// band.
INSTANTIATE_TEST_SUITE_P(Cases, DeepPgmLines,
                         ::testing::Values(BandCase{"OneLineABand", 13, 7, 1},
                                           BandCase{"BandsEndingInsideTheImage", 13, 7, 3},
                                           BandCase{"OneBandForAll", 13, 7, 7},
                                           BandCase{"OnePixel", 1, 1, 1},
                                           BandCase{"WideRows", 3001, 5, 2}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(DeepPgmLines, MaximumBelow65535IsSaidAndOnlyBinaryFilesAreStreamed) {
    TempFolder folder;
    const fs::path binary = folder / "b.pgm";
    WriteWhole(binary, std::string("P5 2 2 1000\n\x03\xE8\x01\xF4\x00\x00\x00\x07", 20));
    const LineSourceResult opened = OpenImageLines(binary, RecogniseFile(binary), DeepRequest());
    ASSERT_TRUE(opened.deepSource) << opened.reason;
    EXPECT_EQ(opened.deepSamples.maximum, 1000U);
    EXPECT_EQ(opened.deepSamples.bits, 10U);
    EXPECT_EQ(ReadInBands(*opened.deepSource, 1), (std::vector<std::uint16_t>{1000, 500, 0, 7}));

    // Plain values differ in their number of digits, so the place of a line cannot be worked out
    // from its number as it can with two bytes a sample. The file is therefore not offered line by
    // line, although LoadImageFile reads plain files whole.
    const fs::path plain = folder / "p.pgm";
    WriteWhole(plain, "P2 2 1 1000 1 2");
    const LineSourceResult whole = OpenImageLines(plain, RecogniseFile(plain), DeepRequest());
    EXPECT_FALSE(whole);
    EXPECT_FALSE(whole.streamable);
}

TEST(DeepPgmLines, AFileCutAfterOpeningOrChangedIsSaid) {
    TempFolder folder;
    const fs::path path = folder / "cut.pgm";
    ASSERT_TRUE(WriteDeepPgm(path, RandomDeep(10, 10, 3)));
    LineSourceResult opened = OpenImageLines(path, RecogniseFile(path), DeepRequest());
    ASSERT_TRUE(opened.deepSource) << opened.reason;
    // The file is 215 bytes: a header of 15 and 100 samples of two bytes. Without its last 30
    // bytes it still holds 8 full lines and half of the ninth, so the read of all ten must fail
    // rather than return the lines that are there with the rest unfilled.
    fs::resize_file(path, fs::file_size(path) - 30);
    std::vector<std::uint16_t> band(100);
    EXPECT_FALSE(opened.deepSource->readLines(0, 10, band));
    EXPECT_EQ(opened.deepSource->problem(),
              "cannot read " + path.string() +
                  ": the file became shorter while it was being read (it held 215 bytes at the "
                  "start)");
    // The size alone no longer matches the one at opening, so the source must report a change even
    // after a read has already failed.
    EXPECT_FALSE(opened.deepSource->unchanged());

    // Lines asked for outside the image.
    ASSERT_TRUE(WriteDeepPgm(path, RandomDeep(10, 10, 3)));
    // A new source is opened on the rewritten file, because the first one keeps the state of the
    // file it opened.
    LineSourceResult again = OpenImageLines(path, RecogniseFile(path), DeepRequest());
    ASSERT_TRUE(again.deepSource);
    std::vector<std::uint16_t> two(20);
    // The end is exclusive, so 10 is the highest valid one for ten lines. The buffer has the right
    // size for two lines, which leaves the range as the only thing wrong.
    EXPECT_FALSE(again.deepSource->readLines(9, 11, two));
    EXPECT_NE(again.deepSource->problem().find("lines asked for outside the image"),
              std::string::npos);
}

// ---- The writer --------------------------------------------------------------------------------

TEST(DeepPgmWrite, HeaderOfMaximum65535ThenTheSamplesMostSignificantFirst) {
    TempFolder folder;
    auto raster = DeepRaster::allocate(3, 1);
    ASSERT_TRUE(raster);
    // The column comes first and the line second. The three values show the byte order (0x12
    // before 0x34), a zero high byte that must still be written, and the largest sample.
    raster->at(0, 0) = 0x1234, raster->at(1, 0) = 1, raster->at(2, 0) = 65535;
    const fs::path path = folder / "w.pgm";
    ASSERT_TRUE(WriteDeepImageFile(path.string(), *raster));
    // 13 bytes of header and 6 of samples. The length is given because the samples include a zero
    // byte.
    EXPECT_EQ(ReadWhole(path), std::string("P5\n3 1\n65535\n\x12\x34\x00\x01\xFF\xFF", 19));
}

TEST(DeepPgmWrite, AnEmptyImageIsRefusedAndNothingIsWritten) {
    TempFolder folder;
    const fs::path path = folder / "x.pgm";
    WriteWhole(path, "old");
    // A default raster has no lines or columns. The refusal has to come before the existing file
    // is replaced, which the last check confirms.
    const WriteOutcome outcome = WriteDeepPgm(path, DeepRaster());
    EXPECT_FALSE(outcome);
    EXPECT_NE(outcome.reason.find("at least 1 line and 1 column"), std::string::npos)
        << outcome.reason;
    EXPECT_EQ(ReadWhole(path), "old");
}

TEST(DeepPgmWrite, FailedWritesAreDetectedAndTheOldFileKept) {
    TempFolder folder;
    const fs::path path = folder / "full.pgm";
    WriteWhole(path, "old grey map");
    const DeepRaster raster = RandomDeep(100, 100, 5);
    // Run in a child, because the limit on file size holds for the whole process and would make
    // later tests fail. The image needs 17 + 20000 bytes, so the write breaks off at 4000. The
    // folder is on disk and so the parent can inspect it: the old content must be there and no
    // temporary beside it.
    const std::string answer = test::RunInChild([&] {
        test::LimitFileSize(4000);
        return WriteDeepPgm(path, raster) ? std::string("written") : std::string("refused");
    });
    EXPECT_EQ(answer, "refused");
    EXPECT_EQ(ReadWhole(path), "old grey map");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"full.pgm"});
}

class DeepPgmRoundTrip : public ::testing::TestWithParam<test::RoundTripCase> {};

TEST_P(DeepPgmRoundTrip, ReadingWhatWasWrittenGivesItBack) {
    const test::RoundTripCase& c = GetParam();
    TempFolder folder;
    // The seed depends on both sides, so 300 x 1 and 1 x 300 get different samples (seeds 9301 and
    // 331) and a mix-up of lines and columns is not hidden by equal data.
    const DeepRaster written =
        RandomDeep(c.columns, c.lines, static_cast<unsigned>(c.columns * 31 + c.lines));
    const fs::path path = folder / "t.pgm";
    ASSERT_TRUE(WriteDeepPgm(path, written));
    const LoadedImage read = LoadImageFile(path, DeepRequest());
    ASSERT_TRUE(read.deep()) << read.reason;
    EXPECT_EQ(Samples(*read.deepImage), Samples(written));
    EXPECT_EQ(read.deepSamples.maximum, 65535U);
}

// The large image has 401 x 97 samples, or 77794 bytes, which spans several blocks. A line is 802
// bytes and does not divide 16384, so blocks end in the middle of lines.
INSTANTIATE_TEST_SUITE_P(Cases, DeepPgmRoundTrip,
                         ::testing::Values(test::RoundTripCase{"OnePixel", 1, 1},
                                           test::RoundTripCase{"ThreeByTwo", 3, 2},
                                           test::RoundTripCase{"OneLine", 300, 1},
                                           test::RoundTripCase{"OneColumn", 1, 300},
                                           // More than one 16 KB block of the reader.
                                           test::RoundTripCase{"Large", 401, 97}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// What Netpbm and ImageMagick read from the file VESK writes; skipped where they are missing.
TEST(DeepPgmWrite, NetpbmAndImageMagickReadTheSamplesBack) {
    const std::string pamtable = "/usr/bin/pamtable";
    const std::string convert = "/usr/bin/convert";
    if (!fs::exists(pamtable) || !fs::exists(convert)) {
        GTEST_SKIP() << "Netpbm's pamtable or ImageMagick's convert is missing";
    }
    TempFolder folder;
    const DeepRaster written = RandomDeep(17, 5, 11);
    const fs::path path = folder / "vesk.pgm";
    ASSERT_TRUE(WriteDeepPgm(path, written));

    test::RunningProgram table(pamtable, {path.string()});
    const test::ChildResult listed = table.finish(60);
    ASSERT_EQ(listed.status, 0) << listed.err << listed.out;
    std::istringstream numbers(listed.out);
    std::vector<std::uint16_t> netpbm;
    // Skips spaces and line ends, and stops at the end of the output or at the first text that is
    // not a number. In the latter case the list is too short and the comparison fails.
    for (unsigned value = 0; numbers >> value;) netpbm.push_back(static_cast<std::uint16_t>(value));
    EXPECT_EQ(netpbm, Samples(written));

    // Writes bare samples to standard output without a header, 16 bits each. The byte order is
    // asked for explicitly, since BigEndianSamples expects the most significant byte first.
    test::RunningProgram grey(convert, {path.string(), "-depth", "16", "-endian", "MSB", "gray:-"});
    const test::ChildResult converted = grey.finish(60);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(BigEndianSamples(converted.out), Samples(written));
}

// ---- Files of other programs -------------------------------------------------------------------

struct DeepFixture {
    const char* name;  // in tests/fixtures/pgm16
    std::uint32_t maximum;
    unsigned bits;
    bool streamed;  // binary: read line by line too
};

void PrintTo(const DeepFixture& c, std::ostream* out) { *out << c.name; }

class DeepPgmFixture : public ::testing::TestWithParam<DeepFixture> {};

// The expected samples come from files beside the image, not from VESK's own reader, so an error
// that its reader and writer share would still be seen.
TEST_P(DeepPgmFixture, GivesTheSamplesTheProgramThatWroteItReads) {
    const DeepFixture& c = GetParam();
    const fs::path path = kFixtures / "pgm16" / c.name;
    // A copy, because replace_extension changes the path it is called on: `side` goes from .pgm to
    // .size and then to .samples, while `path` keeps naming the image.
    fs::path side = path;
    std::ifstream sizes(side.replace_extension(".size"));
    std::int32_t width = 0;
    std::int32_t height = 0;
    sizes >> width >> height;
    const std::vector<std::uint16_t> expected =
        BigEndianSamples(ReadWhole(side.replace_extension(".samples")));
    // If the .size file is missing, the width stays 0 and the test ends here. The next check ties
    // the number of samples to the size, 37 x 23 = 851 for these files, so an empty or cut
    // .samples file is not taken for a valid expectation.
    ASSERT_GT(width, 0);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

    const LoadedImage loaded = LoadImageFile(path, DeepRequest());
    ASSERT_TRUE(loaded.deep()) << loaded.reason;
    EXPECT_EQ(loaded.deepImage->columns(), width);
    EXPECT_EQ(loaded.deepImage->lines(), height);
    EXPECT_EQ(Samples(*loaded.deepImage), expected);
    EXPECT_EQ(loaded.deepSamples.maximum, c.maximum);
    EXPECT_EQ(loaded.deepSamples.bits, c.bits);

    const LineSourceResult opened = OpenImageLines(path, RecogniseFile(path), DeepRequest());
    // Checked in both directions: a binary file must give a source and a plain one must not. In
    // bands of 4 the 23 lines end with a band of 3.
    EXPECT_EQ(opened.deepSource != nullptr, c.streamed) << opened.reason;
    if (opened.deepSource) {
        EXPECT_EQ(opened.deepSamples.maximum, c.maximum);
        EXPECT_EQ(ReadInBands(*opened.deepSource, 4), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DeepPgmFixture,
    ::testing::Values(DeepFixture{"im-p5-16bit-37x23.pgm", 65535, 16, true},
                      DeepFixture{"im-p2-16bit-37x23.pgm", 65535, 16, false},
                      DeepFixture{"netpbm-p5-max1000-37x23.pgm", 1000, 10, true},
                      DeepFixture{"netpbm-p2-max256-37x23.pgm", 256, 9, false},
                      DeepFixture{"netpbm-p5-max65535-37x23.pgm", 65535, 16, true}),
    [](const auto& caseInfo) {
        // GoogleTest accepts only letters, digits and underscores in these names. The name is cut
        // at the first dot and the rest replaced, so "im-p5-16bit-37x23.pgm" becomes
        // "im_p5_16bit_37x23". Two fixtures that differ only after the dot would get the same
        // name, which is not allowed.
        std::string name;
        for (const char* c = caseInfo.param.name; *c != '\0' && *c != '.'; ++c) {
            // The cast is needed because std::isalnum is undefined for negative values other than
            // EOF, which a signed char can hold.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// The 16-bit file among the 8-bit fixtures, refused to 8-bit callers, reads for a 16-bit one.
TEST(DeepPgmFixture, TheOnceRefusedSixteenBitFileReads) {
    // This one is checked for being read as 16 bits and for its maximum, not for its samples,
    // which the parameterized fixtures above compare.
    const fs::path path = kFixtures / "pgm" / "refused-im-16bit.pgm";
    const LoadedImage loaded = LoadImageFile(path, DeepRequest());
    ASSERT_TRUE(loaded.deep()) << loaded.reason;
    EXPECT_EQ(loaded.deepSamples.maximum, 65535U);
}

}  // namespace
}  // namespace vesk
