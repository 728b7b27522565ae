// TIFF files of 9 to 16 bits a sample: those tifffile and ImageMagick wrote (tests/fixtures/tiff16,
// make-tiff16-fixtures.sh) read, pixel for pixel, as those programs read them; files of every
// layout libtiff writes (depths, polarities, byte orders, compressions, strips and tiles,
// orientations, signed samples) read as the samples they store, whole and band by band alike; a
// caller that takes only 8 bits is refused them as it always was; the files VESK refuses say why;
// and the 16-bit files VESK writes read back the same through libtiff, tifffile and ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <tiffio.h>

#include "TestFiles.h"
#include "TiffReference.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/FormatTable.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/ReadingMemory.h"
#include "core/formats/TiffFile.h"
#include "support/ChildProcess.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadWhole;
using test::TempFolder;

const fs::path kFixtures = VESK_FIXTURES_DIR;
// 256 MiB, enough for the files that are to be read here and far too little for the 100000 x
// 100000 one.
constexpr std::uint64_t kMemory = std::uint64_t{256} << 20;
// The three values are the working bytes of an 8-bit pixel, the memory to stay within and whether
// 16-bit images are accepted. The two limits differ in the last alone, so a different outcome
// between them comes from that wish.
constexpr GreyReadLimits kDeep{7, kMemory, true};
constexpr GreyReadLimits kEightBitsOnly{7, kMemory, false};
// A child program that takes longer than this is stopped: the test fails rather than hangs.
constexpr double kProgramSeconds = 60;

// Takes the raster as one block with no gap between lines. The product is formed in size_t, so a
// large picture does not overflow 32 bits.
std::vector<std::uint16_t> SamplesOf(const DeepRaster& raster) {
    return {raster.data(),
            raster.data() + static_cast<std::size_t>(raster.columns()) * raster.lines()};
}

// Every line of `source` read in bands of `bandLines`, from `threads` threads at once each taking
// every threads-th band, or empty with the problem in `problem`.
std::vector<std::uint16_t> ReadByBands(DeepLineSource& source, std::int32_t bandLines, int threads,
                                       std::string& problem) {
    const auto width = static_cast<std::size_t>(source.columns());
    std::vector<std::uint16_t> all(width * static_cast<std::size_t>(source.lines()));
    // Atomic because several threads may set it at once. The samples need no lock, since the bands
    // of different threads do not overlap.
    std::atomic<bool> failed{false};
    auto work = [&](int first) {
        for (std::int32_t top = first * bandLines; top < source.lines();
             top += threads * bandLines) {
            const std::int32_t end = std::min(source.lines(), top + bandLines);
            const std::span<std::uint16_t> into(all.data() + static_cast<std::size_t>(top) * width,
                                                static_cast<std::size_t>(end - top) * width);
            if (!source.readLines(top, end, into)) failed = true;
        }
    };
    {
        // The block ends the life of the jthreads, whose destructors join them. Without it, failed
        // and all would be looked at while bands were still being written. Band 0 runs on the
        // calling thread, so threads = 1 starts no other.
        std::vector<std::jthread> others;
        for (int k = 1; k < threads; ++k) others.emplace_back(work, k);
        work(0);
    }
    // unchanged() is asked once all bands are in, so a file altered during the read counts as a
    // failure even when each band seemed to succeed. The empty result is how callers see it.
    if (failed || !source.unchanged()) {
        problem = source.problem();
        return {};
    }
    return all;
}

// Whether the band-by-band reader of `path` gives `whole`, in bands of several sizes, from one
// thread and from several; the reason when it does not.
std::string BandsGiveTheWholeRead(const fs::path& path, const std::vector<std::uint16_t>& whole,
                                  const DeepSamples& samples) {
    // Bands of 3 cut across strips of 4 rows, 16 matches the side of the smaller tiles, and 1000
    // takes a small picture in one call, leaving the other three threads idle.
    for (const std::int32_t bandLines : {1, 3, 16, 1000}) {
        for (const int threads : {1, 4}) {
            // A new source for each combination, so a block kept from an earlier pass cannot hide
            // a wrong read.
            LineSourceResult opened = OpenTiffLines(path, kDeep);
            // Having an 8-bit source as well counts as failure: a deep file must offer the deep
            // one alone.
            if (!opened.deepSource || opened.source) return "no 16-bit source: " + opened.reason;
            if (opened.deepSamples.bits != samples.bits ||
                opened.deepSamples.maximum != samples.maximum ||
                opened.deepSamples.signedByOrder != samples.signedByOrder) {
                return "the source describes its samples otherwise";
            }
            std::string problem;
            const std::vector<std::uint16_t> read =
                ReadByBands(*opened.deepSource, bandLines, threads, problem);
            // problem stays empty when the reading succeeded and merely gave other samples. The
            // text returned is the whole diagnosis, because the tests compare it with the empty
            // string.
            if (read != whole) {
                return "bands of " + std::to_string(bandLines) + " lines from " +
                       std::to_string(threads) + " threads differ " + problem;
            }
        }
    }
    return {};
}

// ---- Files other programs wrote -------------------------------------------------------------

struct Fixture {
    // The fields stand in the order of a line of expected.txt: name, width, height, bits, then 0
    // or 1 for signed.
    std::string name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    unsigned bits = 16;
    bool signedByOrder = false;
};

void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> fixtures;
    std::ifstream list(kFixtures / "tiff16" / "expected.txt");
    Fixture f;
    int isSigned = 0;
    // Fields are split at white space, so a fixture's name can contain none. Reading stops at the
    // first line that does not parse, and a list that cannot be opened gives an empty vector
    // without an error.
    while (list >> f.name >> f.width >> f.height >> f.bits >> isSigned) {
        f.signedByOrder = isSigned != 0;
        fixtures.push_back(f);
    }
    return fixtures;
}

// NAME.grey16: two bytes a sample, most significant first.
std::vector<std::uint16_t> RecordedSamples(const fs::path& path) {
    // The ending is added to the complete file name, so the samples of a.tif are in a.tif.grey16.
    const std::string bytes = ReadWhole(path.string() + ".grey16");
    std::vector<std::uint16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Each char goes through uint8_t first: where char is signed, 0xFF would otherwise become
        // -1 and fill the high byte with ones.
        samples[i] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * i]) << 8 |
                                                static_cast<std::uint8_t>(bytes[2 * i + 1]));
    }
    return samples;
}

class DeepTiffFixture : public ::testing::TestWithParam<Fixture> {};

// A missing or unreadable list would leave the parameterised tests below with no instances, which
// looks like success. This count makes it a failure.
TEST(DeepTiffFixtures, AreListed) { EXPECT_GE(Fixtures().size(), 12U); }

TEST_P(DeepTiffFixture, ReadsAsTheProgramThatWroteItReadsIt) {
    const Fixture& f = GetParam();
    const fs::path path = kFixtures / "tiff16" / f.name;
    const GreyImageResult result = ReadTiffFile(path, kDeep);
    ASSERT_TRUE(result) << result.reason;
    ASSERT_TRUE(result.deepImage.has_value());
    EXPECT_FALSE(result.image.has_value());
    EXPECT_EQ(result.deepImage->columns(), f.width);
    EXPECT_EQ(result.deepImage->lines(), f.height);
    EXPECT_EQ(result.deepSamples.bits, f.bits);
    // The maximum follows from the depth and not from the pixels: 4095 for 12 bits, 65535 for 16.
    EXPECT_EQ(result.deepSamples.maximum, (1U << f.bits) - 1);
    EXPECT_EQ(result.deepSamples.signedByOrder, f.signedByOrder);
    const std::vector<std::uint16_t> expected = RecordedSamples(path);
    const std::vector<std::uint16_t> read = SamplesOf(*result.deepImage);
    // Must stop the test when the sizes differ, because std::mismatch is given no end for the
    // expected samples and would run past them.
    ASSERT_EQ(read.size(), expected.size());
    const auto differ = std::mismatch(read.begin(), read.end(), expected.begin());
    // The message dereferences both iterators, which would be invalid at the end. GoogleTest
    // evaluates what is streamed only when the check fails, and then a differing pixel exists.
    EXPECT_TRUE(differ.first == read.end()) << "pixel " << (differ.first - read.begin()) << ": "
                                            << *differ.first << ", not " << *differ.second;
    EXPECT_EQ(BandsGiveTheWholeRead(path, read, result.deepSamples), "");
}

TEST_P(DeepTiffFixture, ACallerOfEightBitsIsRefusedItAsBefore) {
    const Fixture& f = GetParam();
    const fs::path path = kFixtures / "tiff16" / f.name;
    // Depth 16 has a wording of its own; depths 9 to 15 are named by their number and share the
    // other one.
    const std::string why =
        f.bits == 16 ? "it is a 16-bit image; VESK reads images of 8 bits or fewer per sample"
                     : "it has " + std::to_string(f.bits) +
                           " bits per sample; VESK reads images of 1 to 8 bits per sample";
    const GreyImageResult result = ReadTiffFile(path, kEightBitsOnly);
    EXPECT_FALSE(result);
    // The whole reader puts "cannot read" and the path before the reason, while the line reader,
    // checked below, gives the bare reason.
    EXPECT_EQ(result.reason, "cannot read " + path.string() + ": " + why);
    const LineSourceResult lines = OpenTiffLines(path, kEightBitsOnly);
    EXPECT_FALSE(lines);
    EXPECT_FALSE(lines.streamable);
    EXPECT_EQ(lines.reason, why);
    // The format unit, as every caller reaches it, passes the request's wish on.
    ImageReadRequest request;
    // Goes through the format table instead of calling the TIFF reader directly. The same request
    // is refused first and read once acceptsDeep is set, so a unit that dropped the wish on the
    // way would fail one of the two.
    request.bytesPerPixel = 7;
    const LoadedImage loaded = UnitOf(FileFormat::Tiff)->readWhole(path, request);
    EXPECT_FALSE(loaded);
    request.acceptsDeep = true;
    const LoadedImage deep = UnitOf(FileFormat::Tiff)->readWhole(path, request);
    ASSERT_TRUE(deep.deep()) << deep.reason;
    EXPECT_EQ(deep.deepSamples.bits, f.bits);
}

INSTANTIATE_TEST_SUITE_P(Files, DeepTiffFixture, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& fixtureInfo) {
                             std::string name = fixtureInfo.param.name;
                             // GoogleTest accepts only letters, digits and underscores in a test's
                             // name: a-12.tif becomes a_12_tif. Two fixtures that differ only in
                             // punctuation would end up with the same name.
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     // isalnum is undefined for negative values, hence the cast to
                                     // unsigned char.
                                     return std::isalnum(static_cast<unsigned char>(c)) == 0;
                                 },
                                 '_');
                             return name;
                         });

// ---- Files of every layout, written by libtiff ----------------------------------------------

// How a test file stores its samples.
struct Layout {
    // The defaults describe an uncompressed little-endian 16-bit file in strips of 4 rows, and a
    // table entry names only what departs from them. Designated initialisers must follow the order
    // of declaration, so moving a field here can break the tables.
    const char* name = "";
    std::uint16_t bits = 16;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    bool bigEndian = false;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = PREDICTOR_NONE;
    std::uint32_t tile = 0;  // the side of a square tile; 0 for strips
    // Used for strips only; ignored as soon as tile is not 0.
    std::uint32_t rowsPerStrip = 4;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    // Values per pixel, stored side by side. More than one occurs only among the refusals: 3 for
    // colour, 2 for grey with alpha.
    std::uint16_t samples = 1;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

// Appends `value`, of `bits` bits, to `bytes` at bit `at`, highest bit first.
void PutBits(std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint32_t value, int bits) {
    // at is the caller's running position and moves on with each bit. Two 12-bit values, 0xABC and
    // then 0x123, give the bytes AB C1 23: the second starts at bit 12, in the lower half of the
    // second byte.
    for (int bit = bits - 1; bit >= 0; --bit, ++at) {
        // A byte is added as 0 when its first bit is reached, so bits left over at the end of a
        // row are 0.
        if (at / 8 >= bytes.size()) bytes.push_back(0);
        if (((value >> bit) & 1U) != 0)
            bytes[at / 8] |= static_cast<std::uint8_t>(0x80U >> (at % 8));
    }
}

// One stored row of `values` as libtiff takes it: 8, 16 and 32 bits as numbers of the machine,
// other depths packed highest bit first to a whole byte.
std::vector<std::uint8_t> RowBytes(const std::vector<std::uint32_t>& values, int bits) {
    std::vector<std::uint8_t> bytes;
    // These depths are handed over in the machine's byte order; libtiff swaps them when the file's
    // order is the other one. Swapping here as well would undo that.
    if (bits == 16 || bits == 32) {
        for (const std::uint32_t value : values) {
            const std::uint8_t* at = nullptr;
            const auto narrow = static_cast<std::uint16_t>(value);
            // A 16-bit sample is taken from the narrowed copy, because the first two bytes of the
            // 32-bit value are its low half only on a little-endian machine.
            at = bits == 16 ? reinterpret_cast<const std::uint8_t*>(&narrow)
                            : reinterpret_cast<const std::uint8_t*>(&value);
            bytes.insert(bytes.end(), at, at + bits / 8);
        }
        return bytes;
    }
    // Starts at 0 for each row, so rows begin on a byte boundary as TIFF requires. 37 samples of
    // 12 bits are 444 bits and take 56 bytes, the last one half used.
    std::size_t at = 0;
    for (const std::uint32_t value : values) PutBits(bytes, at, value, bits);
    return bytes;
}

// A `width` x `length` file of the stored samples `stored` (rows first, each of `samples`
// values), as `layout` says, written by libtiff; false when libtiff refuses it.
bool WriteWithLibtiff(const fs::path& path, const Layout& layout, std::uint32_t width,
                      std::uint32_t length, const std::vector<std::uint32_t>& stored) {
    // In libtiff's modes, b after w asks for a big-endian file and l for a little-endian one,
    // whatever the machine's own order.
    TIFF* tiff = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
    if (tiff == nullptr) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.format);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    // Must come after the compression is set: the predictor tag belongs to the LZW and Deflate
    // codecs, and libtiff knows it only once one of them is chosen.
    if (layout.predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
    if (layout.samples == 2) {
        // TIFF wants samples beyond those of the photometric declared; this marks the second one
        // as alpha.
        const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    std::vector<std::uint16_t> palette;
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        // A colour map has 2 to the power of bits entries for each of red, green and blue, 4096
        // for 12 bits. The same ramp serves for all three.
        palette.resize(std::size_t{1} << layout.bits);
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint16_t>(i);
        TIFFSetField(tiff, TIFFTAG_COLORMAP, palette.data(), palette.data(), palette.data());
    }
    const std::size_t perPixel = layout.samples;
    // Gives count pixels of a line from column left on, as bytes. Pixels outside the picture stay
    // 0, which fills up the tiles at the edges: with 37 columns and tiles of 16, the third tile
    // has 5 columns of picture and 11 of zeros.
    auto rowOf = [&](std::uint32_t line, std::uint32_t left, std::uint32_t count) {
        std::vector<std::uint32_t> values(static_cast<std::size_t>(count) * perPixel, 0);
        for (std::uint32_t x = 0; x < count && left + x < width && line < length; ++x) {
            for (std::size_t s = 0; s < perPixel; ++s) {
                values[x * perPixel + s] =
                    stored[(static_cast<std::size_t>(line) * width + left + x) * perPixel + s];
            }
        }
        return RowBytes(values, layout.bits);
    };
    bool written = true;
    if (layout.tile == 0) {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        // With 23 lines and 4 rows a strip this makes six strips, the last of 3 rows; the inner
        // loop's min keeps it from being padded.
        for (std::uint32_t top = 0, strip = 0; top < length; top += layout.rowsPerStrip, ++strip) {
            std::vector<std::uint8_t> bytes;
            for (std::uint32_t line = top; line < std::min(length, top + layout.rowsPerStrip);
                 ++line) {
                const std::vector<std::uint8_t> row = rowOf(line, 0, width);
                bytes.insert(bytes.end(), row.begin(), row.end());
            }
            // The buffer is built anew for each strip because libtiff may swap or difference the
            // samples in place. After a failure the && skips further writes, but the loop runs on
            // to the common TIFFClose.
            written = written && TIFFWriteEncodedStrip(tiff, strip, bytes.data(),
                                                       static_cast<tmsize_t>(bytes.size())) >= 0;
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile);
        for (std::uint32_t top = 0; top < length; top += layout.tile) {
            for (std::uint32_t left = 0; left < width; left += layout.tile) {
                std::vector<std::uint8_t> bytes;
                for (std::uint32_t y = 0; y < layout.tile; ++y) {
                    // Tiles have the full side in the file even at the right and bottom edges, so
                    // every row is asked for at the tile's width, including rows below the
                    // picture.
                    const std::vector<std::uint8_t> row = rowOf(top + y, left, layout.tile);
                    bytes.insert(bytes.end(), row.begin(), row.end());
                }
                written = written && TIFFWriteEncodedTile(
                                         tiff, TIFFComputeTile(tiff, left, top, 0, 0), bytes.data(),
                                         static_cast<tmsize_t>(bytes.size())) >= 0;
            }
        }
    }
    // Closing writes the directory, so the file can be read only from here on.
    TIFFClose(tiff);
    return written;
}

// Stored samples of `bits` bits that reach both ends of the depth and cross every byte boundary.
std::vector<std::uint32_t> StoredSamples(std::uint32_t width, std::uint32_t length, int bits,
                                         unsigned seed) {
    // bits must be at most 31, since shifting a 32-bit number by 32 is undefined. The caller that
    // tests 32-bit files passes 31 for this reason.
    const std::uint32_t largest = (std::uint32_t{1} << bits) - 1;
    std::vector<std::uint32_t> values(static_cast<std::size_t>(width) * length);
    std::uint32_t state = seed;
    for (std::uint32_t& value : values) {
        // Unsigned arithmetic wraps round by definition, so a seed gives the same samples on every
        // run and a failure can be repeated.
        state = state * 1664525U + 1013904223U;
        // The low bits of such a generator repeat after short periods, so the value is taken from
        // bit 8 upwards.
        value = (state >> 8) & largest;
    }
    values[0] = 0;
    values[1] = largest;
    // The lowest value with the top bit set, 0x8000 for 16 bits and 0x800 for 12. Read as signed
    // 16-bit it is the most negative number, so a mistake in the sign shows here. The three fixed
    // values need a picture of at least 3 samples.
    values[2] = largest / 2 + 1;
    return values;
}

// The picture a reader is to give for `stored`: signed samples in order, MinIsWhite turned round
// about the depth's largest value, the rows put where the orientation says.
std::vector<std::uint16_t> ShownSamples(const Layout& layout, std::uint32_t width,
                                        std::uint32_t length,
                                        const std::vector<std::uint32_t>& stored,
                                        std::uint32_t& shownWidth) {
    const std::uint32_t largest = (std::uint32_t{1} << layout.bits) - 1;
    std::vector<std::uint32_t> tones(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        std::uint32_t tone = stored[i];
        // Two's complement of 16 bits, -32768 .. 32767, put onto 0 .. 65535 by order.
        if (layout.format == SAMPLEFORMAT_INT) {
            // Stored 0x8000 is -32768 and becomes 0, stored 0 becomes 32768 and 0x7FFF becomes
            // 65535. Taken as unsigned, the negative half would come out brighter than the
            // positive one.
            tone = static_cast<std::uint32_t>(static_cast<std::int16_t>(tone) + 32768);
        }
        // Turned about the largest value of the file's own depth: in a 12-bit file, 0 becomes 4095
        // and not 65535.
        if (layout.photometric == PHOTOMETRIC_MINISWHITE) tone = largest - tone;
        tones[i] = tone;
    }
    std::uint32_t shownLength = 0;
    // Applied last, as it moves samples without altering their values. The width is handed back to
    // the caller because it changes when rows are stored as columns: 37 x 23 is then shown 23
    // wide. Each tone fits 16 bits, so the narrowing below loses nothing.
    const std::vector<std::uint32_t> shown = fuzz::tiff_reference::Upright(
        tones, width, length, layout.orientation, shownWidth, shownLength);
    return {shown.begin(), shown.end()};
}

// Each name becomes a test's name as it stands, so it must be unique and made of letters, digits
// and underscores. An entry needs one sample per pixel and 9 to 16 bits, signed ones exactly 16,
// since the test expects each file to be read. The 1000 rows of Bits16OneStrip exceed the 23 lines
// and so give a single strip.
const Layout kLayouts[] = {
    {.name = "Bits16MinIsBlackLittleEndian"},
    {.name = "Bits16MinIsBlackBigEndian", .bigEndian = true},
    {.name = "Bits16MinIsWhite", .photometric = PHOTOMETRIC_MINISWHITE},
    {.name = "Bits16MinIsWhiteBigEndianLzw",
     .photometric = PHOTOMETRIC_MINISWHITE,
     .bigEndian = true,
     .compression = COMPRESSION_LZW},
    {.name = "Bits16LzwPredictor",
     .compression = COMPRESSION_LZW,
     .predictor = PREDICTOR_HORIZONTAL},
    {.name = "Bits16BigEndianDeflatePredictorTiles",
     .bigEndian = true,
     .compression = COMPRESSION_ADOBE_DEFLATE,
     .predictor = PREDICTOR_HORIZONTAL,
     .tile = 16},
    {.name = "Bits16PackBits", .compression = COMPRESSION_PACKBITS, .rowsPerStrip = 1},
    {.name = "Bits16OneStrip", .rowsPerStrip = 1000},
    {.name = "Bits16Signed", .format = SAMPLEFORMAT_INT},
    {.name = "Bits16SignedBigEndianDeflate",
     .bigEndian = true,
     .compression = COMPRESSION_ADOBE_DEFLATE,
     .format = SAMPLEFORMAT_INT},
    {.name = "Bits12Packed", .bits = 12},
    {.name = "Bits12PackedBigEndianLzwTiles",
     .bits = 12,
     .bigEndian = true,
     .compression = COMPRESSION_LZW,
     .tile = 16},
    {.name = "Bits12MinIsWhiteDeflate",
     .bits = 12,
     .photometric = PHOTOMETRIC_MINISWHITE,
     .compression = COMPRESSION_ADOBE_DEFLATE},
    {.name = "Bits10Packed", .bits = 10, .rowsPerStrip = 3},
    {.name = "Bits10PackedTiles", .bits = 10, .compression = COMPRESSION_LZW, .tile = 32},
    {.name = "Bits9", .bits = 9},
    {.name = "Bits11MinIsWhite", .bits = 11, .photometric = PHOTOMETRIC_MINISWHITE},
    {.name = "Bits13Tiles", .bits = 13, .tile = 16},
    {.name = "Bits14", .bits = 14},
    {.name = "Bits15", .bits = 15, .compression = COMPRESSION_LZW},
    {.name = "Bits16MirroredColumns", .orientation = ORIENTATION_TOPRIGHT},
    {.name = "Bits16BottomUpTiles", .tile = 16, .orientation = ORIENTATION_BOTLEFT},
    // Uncompressed 16-bit strips one after the other: read straight from the file, bottom up too.
    {.name = "Bits16BottomUpStrips", .orientation = ORIENTATION_BOTLEFT},
    {.name = "Bits16BigEndianBottomUpStrips",
     .bigEndian = true,
     .orientation = ORIENTATION_BOTLEFT},
    {.name = "Bits12TurnedHalfWay", .bits = 12, .orientation = ORIENTATION_BOTRIGHT},
    {.name = "Bits16RowsAsColumns", .orientation = ORIENTATION_LEFTTOP},
    {.name = "Bits12RowsAsColumnsFromTheRight",
     .bits = 12,
     .compression = COMPRESSION_LZW,
     .orientation = ORIENTATION_RIGHTBOT},
};

class DeepTiffLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(DeepTiffLayout, GivesTheStoredSamplesWholeAndByBands) {
    const Layout& layout = GetParam();
    // Widths that end a row of packed samples inside a byte, tiles cut by both edges.
    constexpr std::uint32_t kWidth = 37;
    // Neither 4 nor 16 divides 23, so strips end with one of 3 rows and tiles with a row holding 7
    // lines of picture.
    constexpr std::uint32_t kLength = 23;
    TempFolder folder;
    const fs::path path = folder / "in.tif";
    const std::vector<std::uint32_t> stored = StoredSamples(kWidth, kLength, layout.bits, 7);
    ASSERT_TRUE(WriteWithLibtiff(path, layout, kWidth, kLength, stored));
    std::uint32_t shownWidth = 0;
    const std::vector<std::uint16_t> shown =
        ShownSamples(layout, kWidth, kLength, stored, shownWidth);

    const GreyImageResult result = ReadTiffFile(path, kDeep);
    ASSERT_TRUE(result.deepImage.has_value()) << result.reason;
    // The width is checked by itself because the comparison of samples sees one flat list, in
    // which a picture 37 wide and one 23 wide could look alike.
    EXPECT_EQ(static_cast<std::uint32_t>(result.deepImage->columns()), shownWidth);
    EXPECT_EQ(SamplesOf(*result.deepImage), shown);
    EXPECT_EQ(result.deepSamples.bits, layout.bits);
    EXPECT_EQ(result.deepSamples.signedByOrder, layout.format == SAMPLEFORMAT_INT);
    // The same from the bytes in memory.
    const std::string bytes = ReadWhole(path);
    const GreyImageResult fromMemory =
        ReadTiffBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, kDeep);
    ASSERT_TRUE(fromMemory.deepImage.has_value()) << fromMemory.reason;
    EXPECT_EQ(SamplesOf(*fromMemory.deepImage), shown);

    // TIFF numbers the orientations so that 1 to 4 keep rows as rows, mirrored or not, while 5 to
    // 8, from ORIENTATION_LEFTTOP on, make them columns. One shown line then needs a sample from
    // every stored row.
    if (layout.orientation >= ORIENTATION_LEFTTOP) {
        // Rows stored as columns: read whole only, the picture turned.
        const LineSourceResult lines = OpenTiffLines(path, kDeep);
        EXPECT_FALSE(lines);
        EXPECT_FALSE(lines.streamable);
    } else {
        // Compared with the expected picture and not with the whole read, so the two readers are
        // checked independently.
        EXPECT_EQ(BandsGiveTheWholeRead(path, shown, result.deepSamples), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeepTiffLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& layoutInfo) {
                             return std::string(layoutInfo.param.name);
                         });

// A file read whole on several threads (compressed strips, large enough to be worth it) gives
// the serial read's samples.
TEST(DeepTiffLayouts, ALargeCompressedFileReadOnSeveralThreadsGivesTheSamples) {
    // 1100 lines at 16 rows a strip make 69 strips, the last of 12 rows, and about 3.3 MB of
    // samples. The expected picture is the stored one: the layout has no signs, inversion or
    // turning.
    const Layout layout{
        .name = "Large", .compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 16};
    constexpr std::uint32_t kWidth = 1500;
    constexpr std::uint32_t kLength = 1100;
    TempFolder folder;
    const fs::path path = folder / "in.tif";
    const std::vector<std::uint32_t> stored = StoredSamples(kWidth, kLength, 16, 3);
    ASSERT_TRUE(WriteWithLibtiff(path, layout, kWidth, kLength, stored));
    const GreyImageResult result = ReadTiffFile(path, kDeep);
    ASSERT_TRUE(result.deepImage.has_value()) << result.reason;
    EXPECT_EQ(SamplesOf(*result.deepImage),
              std::vector<std::uint16_t>(stored.begin(), stored.end()));
}

// ---- Refusals -------------------------------------------------------------------------------

struct Refusal {
    const char* name;
    Layout layout;
    const char* reason;  // how the reason starts
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

// The layouts carry no name, as the entry has its own. Float16 has a depth that is otherwise
// accepted, so its sample format alone must refuse it. Signed12 and Signed8 differ in wording
// because one is a deep file and the other is not.
const Refusal kRefusals[] = {
    {"Float32",
     {.name = "", .bits = 32, .format = SAMPLEFORMAT_IEEEFP},
     "it holds floating-point samples; VESK reads whole-number samples of 1 to 16 bits"},
    {"Float16",
     {.name = "", .bits = 16, .format = SAMPLEFORMAT_IEEEFP},
     "it holds floating-point samples; VESK reads whole-number samples of 1 to 16 bits"},
    {"Bits32",
     {.name = "", .bits = 32},
     "it has 32 bits per sample; VESK reads images of 1 to 16 bits per sample"},
    {"Signed12",
     {.name = "", .bits = 12, .format = SAMPLEFORMAT_INT},
     "it holds signed samples of 12 bits; VESK reads signed samples of 16 bits only"},
    {"Signed8",
     {.name = "", .bits = 8, .format = SAMPLEFORMAT_INT},
     "it holds signed samples; VESK reads unsigned grey tones"},
    {"Colour16",
     {.name = "", .photometric = PHOTOMETRIC_RGB, .samples = 3},
     "it is a colour image of 16 bits per sample; VESK reads grey images"},
    {"GreyAndAlpha16",
     {.name = "", .samples = 2},
     "it has 2 samples per pixel of 16 bits; VESK reads one grey sample a pixel of 9 to 16 bits"},
    {"Palette12",
     {.name = "", .bits = 12, .photometric = PHOTOMETRIC_PALETTE},
     "it is a palette image of 12 bits per sample; VESK reads palettes of 1 to 8 bits"},
};

class DeepTiffRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DeepTiffRefusal, SaysWhy) {
    const Refusal& c = GetParam();
    constexpr std::uint32_t kSide = 9;
    TempFolder folder;
    const fs::path path = folder / "in.tif";
    const int bits = c.layout.bits;
    // The length is multiplied by the samples per pixel to get enough values: a 9 x 9 colour file
    // needs 243, made as 9 x 27. The depth is capped at 31 for the shift in StoredSamples.
    std::vector<std::uint32_t> stored =
        StoredSamples(kSide, kSide * c.layout.samples, std::min(bits, 31), 5);
    ASSERT_TRUE(WriteWithLibtiff(path, c.layout, kSide, kSide, stored));
    const GreyImageResult result = ReadTiffFile(path, kDeep);
    EXPECT_FALSE(result);
    // The entire text is compared, so an entry must give its reason to the last word.
    EXPECT_EQ(result.reason, "cannot read " + path.string() + ": " + c.reason);
    const LineSourceResult lines = OpenTiffLines(path, kDeep);
    EXPECT_FALSE(lines);
    EXPECT_FALSE(lines.streamable);
}

INSTANTIATE_TEST_SUITE_P(Files, DeepTiffRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& refusalInfo) {
                             return std::string(refusalInfo.param.name);
                         });

// Numbers of a little-endian file.
std::uint32_t Little(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    // Runs from the highest byte down: the bytes 34 12 read with size 2 give 0x1234. The position
    // and size must lie within the string, as nothing here checks them.
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}
void PutLittle(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        // The cast keeps the lowest 8 bits of the shifted number, so with size 2 the upper half of
        // value is dropped.
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
}

// The array of the directory entry `tag` (SHORT or LONG, more than one) of the little-endian
// classic TIFF `bytes`: where it lies and the bytes of a value; none when there is no such array.
std::optional<std::pair<std::size_t, int>> ArrayOf(const std::string& bytes, std::uint32_t tag) {
    // In a classic TIFF, bytes 4 to 7 give the position of the first directory. It starts with a
    // 2-byte count of entries of 12 bytes: tag (2), type (2), number of values (4), then the
    // values or their position (4).
    const std::uint32_t directory = Little(bytes, 4, 4);
    for (std::uint32_t i = 0; i < Little(bytes, directory, 2); ++i) {
        const std::size_t entry = directory + 2 + std::size_t{12} * i;
        const std::uint32_t type = Little(bytes, entry + 2, 2);
        // Type 3 is SHORT, of 2 bytes, and type 4 LONG, of 4. The last field is a position only
        // when the values do not fit into its four bytes, so the file must have several blocks;
        // the 64 x 64 files used here have 16 strips or 16 tiles.
        if (Little(bytes, entry, 2) == tag && (type == 3 || type == 4) &&
            Little(bytes, entry + 4, 4) > 1) {
            return std::pair{std::size_t{Little(bytes, entry + 8, 4)}, type == 3 ? 2 : 4};
        }
    }
    return std::nullopt;
}

// Moves the first strip or tile of the little-endian classic TIFF `bytes` (tags 273 and 279, or
// 324 and 325) to the end of the file, where only half of it lies: a block cut short by the
// file's end. False when the directory holds no arrays of them.
bool CutTheFirstBlock(std::string& bytes, bool tiled) {
    const auto offsets = ArrayOf(bytes, tiled ? 324 : 273);
    const auto lengths = ArrayOf(bytes, tiled ? 325 : 279);
    if (!offsets || !lengths) return false;
    const std::uint32_t length = Little(bytes, lengths->first, lengths->second);
    // Only the recorded position changes; the data and the file's size stay. An uncompressed strip
    // of 4 rows of 64 16-bit samples has 512 bytes, so it now starts 256 bytes before the end
    // while its recorded length still says 512.
    PutLittle(bytes, offsets->first, static_cast<std::uint32_t>(bytes.size() - length / 2),
              offsets->second);
    return true;
}

// A file whose strips or tiles are cut short by its end is damaged, whole and band by band; nothing
// is printed.
TEST(DeepTiffDamage, StripsCutShortAreRefusedWithAReason) {
    // One layout for each way of decoding: plain 16-bit strips, packed samples, LZW strips and
    // Deflate tiles.
    for (const Layout& layout :
         {Layout{.name = "none"}, Layout{.name = "packed", .bits = 12},
          Layout{.name = "lzw", .compression = COMPRESSION_LZW},
          Layout{.name = "deflate-tiles", .compression = COMPRESSION_ADOBE_DEFLATE, .tile = 16}}) {
        TempFolder folder;
        const fs::path path = folder / "in.tif";
        constexpr std::uint32_t kSide = 64;
        ASSERT_TRUE(WriteWithLibtiff(path, layout, kSide, kSide,
                                     StoredSamples(kSide, kSide, layout.bits, 9)));
        std::string bytes = ReadWhole(path);
        ASSERT_TRUE(CutTheFirstBlock(bytes, layout.tile != 0)) << layout.name;
        test::WriteWhole(path, bytes);
        ::testing::internal::CaptureStderr();
        // Both reads lie between the start and the end of the capture, because libtiff's default
        // handlers print errors and warnings to the standard error stream.
        const GreyImageResult result = ReadTiffFile(path, kDeep);
        LineSourceResult lines = OpenTiffLines(path, kDeep);
        std::string problem;
        // The line reader may refuse the file when it is opened or when the damaged block is
        // reached. Both leave this false; it is true only when every band was delivered.
        const bool byBands =
            lines.deepSource != nullptr && !ReadByBands(*lines.deepSource, 8, 1, problem).empty();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << layout.name;
        EXPECT_FALSE(result) << layout.name;
        EXPECT_NE(result.reason.find("the TIFF data is damaged"), std::string::npos)
            << layout.name << ": " << result.reason;
        EXPECT_FALSE(byBands) << layout.name;
    }
}

// A 16-bit image takes a byte more a pixel than an 8-bit one: the memory check counts it before
// anything is allocated.
TEST(DeepTiffMemory, TheCheckCountsTheTwoBytesOfASample) {
    TempFolder folder;
    const fs::path path = folder / "in.tif";
    // Only the directory: a 100000 x 100000 picture whose strips the file does not hold.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 100000U);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 100000U);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1U);
    // One row of 100000 samples of 2 bytes. It is the single strip written, so the file stays
    // small while its directory announces 10^10 pixels.
    const std::vector<std::uint8_t> row(200000, 0);
    ASSERT_GE(TIFFWriteEncodedStrip(tiff, 0, const_cast<std::uint8_t*>(row.data()),
                                    static_cast<tmsize_t>(row.size())),
              0);
    TIFFClose(tiff);
    const GreyImageResult result = ReadTiffFile(path, kDeep);
    EXPECT_FALSE(result);
    // 10^10 pixels of 7 + 1 bytes: where an 8-bit one says 70 GB.
    EXPECT_NE(result.reason.find("An image of 100000 lines x 100000 columns needs about 80 GB"),
              std::string::npos)
        << result.reason;
}

// The planner's figure for a 16-bit file is the one the reader's own check counts, at the
// working set of a 16-bit pixel: one byte less memory than the read at its peak is refused for
// the memory, and that much reads the file. Rows stored as columns: the turned raster, two bytes
// a pixel, sets the peak.
TEST(DeepTiffMemory, ThePlannersFigureIsWhatTheReaderCounts) {
    for (const Layout& layout :
         {Layout{.name = "turned", .orientation = ORIENTATION_LEFTTOP},
          Layout{.name = "turned, LZW",
          .compression = COMPRESSION_LZW,
          .orientation = ORIENTATION_RIGHTBOT},
          Layout{.name = "turned, 12 bits", .bits = 12, .orientation = ORIENTATION_LEFTBOT}}) {
        SCOPED_TRACE(layout.name);
        TempFolder folder;
        const fs::path path = folder / "in.tif";
        constexpr std::uint32_t kColumns = 300;
        constexpr std::uint32_t kLines = 200;
        ASSERT_TRUE(WriteWithLibtiff(path, layout, kColumns, kLines,
                                     StoredSamples(kColumns, kLines, layout.bits, 4)));
        const std::uint64_t readerBytes = ReaderBytes(path, FileFormat::Tiff);
        // The turned raster alone takes 2 x 300 x 200 = 120000 bytes, and the reader's figure must
        // exceed it.
        EXPECT_GT(readerBytes, 2U * kColumns * kLines);
        const std::uint64_t peak =
            PeakReadBytes(kLines, kColumns, DeepBytesPerPixel(kBatchBytesPerPixel), readerBytes);
        // Tried on both sides of the exact figure. If the planner counted more than the reader,
        // this read with one byte less would succeed; if it counted less, the read below at the
        // peak itself would be refused.
        const GreyImageResult refused =
            ReadTiffFile(path, GreyReadLimits{kBatchBytesPerPixel, peak - 1, true});
        EXPECT_FALSE(refused);
        EXPECT_NE(refused.reason.find("needs about"), std::string::npos) << refused.reason;
        const GreyImageResult read =
            ReadTiffFile(path, GreyReadLimits{kBatchBytesPerPixel, peak, true});
        EXPECT_TRUE(read.deepImage.has_value()) << read.reason;
    }
}

// ---- Writing --------------------------------------------------------------------------------

struct WriteShape {
    // The shapes sit at the edges of the strip size. 436 rows of 300 columns fill one strip, and
    // 873 are two strips and a line. 40 lines of 9000 columns give strips of 14, 14 and 12 rows. A
    // line of 140000 columns takes 280000 bytes, more than the 262144 aimed at, and still needs
    // one row a strip.
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
};

void PrintTo(const WriteShape& shape, std::ostream* out) { *out << shape.name; }

// 262144 / (300 x 2) = 436 rows a strip; 262144 / (9000 x 2) = 14.
const WriteShape kWriteShapes[] = {
    {"OnePixel", 1, 1},
    {"OneStripFull", 300, 436},
    {"TwoStripsAndALine", 300, 873},
    {"SeveralStripsOfManyColumns", 9000, 40},
    {"LinesWiderThanAStrip", 140000, 2},
};

DeepRaster DeepPicture(std::int32_t columns, std::int32_t lines) {
    DeepRaster raster = *DeepRaster::allocate(columns, lines);
    // The starting value is fixed, so the same size gives the same picture in every test, and the
    // samples come from the generator's better mixed upper half.
    std::uint32_t state = 11;
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t column = 0; column < columns; ++column) {
            state = state * 1664525U + 1013904223U;
            raster.at(column, line) = static_cast<std::uint16_t>(state >> 16);
        }
    }
    raster.at(0, 0) = 0xff00;  // the byte order shows
    return raster;
}

class DeepTiffWrite : public ::testing::TestWithParam<WriteShape> {};

TEST_P(DeepTiffWrite, ReadsBackTheSameThroughVeskAndLibtiff) {
    const WriteShape& shape = GetParam();
    TempFolder folder;
    const fs::path path = folder / "out.tif";
    const DeepRaster picture = DeepPicture(shape.columns, shape.lines);
    ASSERT_TRUE(WriteDeepTiff(path, picture));
    const GreyImageResult read = ReadTiffFile(path, kDeep);
    ASSERT_TRUE(read.deepImage.has_value()) << read.reason;
    EXPECT_EQ(SamplesOf(*read.deepImage), SamplesOf(picture));
    EXPECT_EQ(read.deepSamples.bits, 16U);
    EXPECT_FALSE(read.deepSamples.signedByOrder);
    EXPECT_EQ(BandsGiveTheWholeRead(path, SamplesOf(picture), read.deepSamples), "");

    // Its strips as stored, not cut up by libtiff into strips of a few kilobytes.
    TIFF* tiff = TIFFOpen(path.c_str(), "rc");
    // The mode "rc" above opens for reading with libtiff's strip chopping switched off; with it
    // on, the rows per strip reported could be those of libtiff's own smaller strips.
    ASSERT_NE(tiff, nullptr);
    // The starting values are ones the checks below reject, so a tag missing from the file fails
    // instead of passing by chance.
    std::uint16_t bits = 0;
    std::uint16_t photometric = 9;
    std::uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
    // The division gives 0 for 140000 columns, raised to 1, and 131072 for one column, lowered to
    // the picture's single line.
    EXPECT_EQ(rowsPerStrip,
              std::clamp<std::uint32_t>(262144 / (2 * static_cast<std::uint32_t>(shape.columns)), 1,
                                        static_cast<std::uint32_t>(shape.lines)));
    std::vector<std::uint16_t> row(static_cast<std::size_t>(shape.columns));
    bool same = true;
    for (std::int32_t line = 0; line < shape.lines && same; ++line) {
        // libtiff hands samples over in the machine's byte order whatever the file's, so they
        // compare with the raster directly. The loop ends at the first line that differs.
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), static_cast<std::uint32_t>(line), 0), 1);
        same = std::equal(row.begin(), row.end(), picture.row(line).begin());
    }
    TIFFClose(tiff);
    EXPECT_TRUE(same);
}

// The samples another program reads from the file: its output, `head` then the samples most
// significant byte first, or why not.
std::string ExpectSamples(const std::string& output, const std::string& head,
                          const DeepRaster& picture) {
    if (output.substr(0, head.size()) != head) return "said " + output.substr(0, 80);
    const std::vector<std::uint16_t> samples = SamplesOf(picture);
    // An exact length is asked for, so output that is cut short or has something after the samples
    // fails, and the indexing below stays within the string.
    if (output.size() != head.size() + 2 * samples.size()) return "gave another number of bytes";
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto high = static_cast<std::uint8_t>(output[head.size() + 2 * i]);
        const auto low = static_cast<std::uint8_t>(output[head.size() + 2 * i + 1]);
        if ((high << 8 | low) != samples[i]) return "sample " + std::to_string(i) + " differs";
    }
    return {};
}

TEST_P(DeepTiffWrite, ReadsBackTheSameThroughTifffile) {
    const WriteShape& shape = GetParam();
    const std::string python = "/usr/bin/python3";
    // The import is tried in a process of its own first, so a machine without tifffile skips the
    // test, while a failure of the real script later still counts as one.
    if (!fs::exists(python) || test::RunProgram(python, {"-c", "import tifffile"}).status != 0) {
        GTEST_SKIP() << "tifffile (Debian python3-tifffile) is not installed";
    }
    TempFolder folder;
    const DeepRaster picture = DeepPicture(shape.columns, shape.lines);
    ASSERT_TRUE(WriteDeepTiff(folder / "out.tif", picture));
    // The script prints type and shape through the text layer and must flush before writing to the
    // binary buffer beneath it, or the samples could come out ahead of the heading. '>u2' puts the
    // most significant byte first, as ExpectSamples reads them.
    test::RunningProgram child(python, {"-c",
                                        "import sys, tifffile\n"
                                        "image = tifffile.imread(sys.argv[1])\n"
                                        "sys.stdout.write(f'{image.dtype} {image.shape}\\n')\n"
                                        "sys.stdout.flush()\n"
                                        "sys.stdout.buffer.write(image.astype('>u2').tobytes())\n",
                                        (folder / "out.tif").string()});
    // The time limit turns a child that hangs into a failed test.
    const test::ChildResult run = child.finish(kProgramSeconds);
    ASSERT_EQ(run.status, 0) << run.err;
    // Written as Python prints a tuple, with the lines first: 300 columns by 436 lines is "(436,
    // 300)".
    const std::string shapeText =
        shape.lines == 1 && shape.columns == 1
            ? "(1, 1)"
            : "(" + std::to_string(shape.lines) + ", " + std::to_string(shape.columns) + ")";
    EXPECT_EQ(ExpectSamples(run.out, "uint16 " + shapeText + "\n", picture), "");
}

TEST_P(DeepTiffWrite, ReadsBackTheSameThroughImageMagick) {
    const WriteShape& shape = GetParam();
    const std::string convert = "/usr/bin/convert";
    if (!fs::exists(convert)) GTEST_SKIP() << "ImageMagick (Debian imagemagick) is not installed";
    // Its policy on this machine may refuse lines or columns beyond a few tens of thousands.
    if (shape.columns > 16384 || shape.lines > 16384) GTEST_SKIP() << "beyond ImageMagick's policy";
    TempFolder folder;
    const DeepRaster picture = DeepPicture(shape.columns, shape.lines);
    ASSERT_TRUE(WriteDeepTiff(folder / "out.tif", picture));
    // gray:- writes bare samples to the standard output without a header, so the expected head is
    // empty. The depth and byte order are given explicitly because ExpectSamples needs two bytes a
    // sample, the high one first.
    test::RunningProgram child(
        convert, {(folder / "out.tif").string(), "-depth", "16", "-endian", "MSB", "gray:-"});
    const test::ChildResult run = child.finish(kProgramSeconds);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ExpectSamples(run.out, "", picture), "");
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepTiffWrite, ::testing::ValuesIn(kWriteShapes),
                         [](const ::testing::TestParamInfo<WriteShape>& shapeInfo) {
                             return std::string(shapeInfo.param.name);
                         });

TEST(DeepTiffWriting, AnEmptyImageIsRefusedAndNothingWritten) {
    TempFolder folder;
    // A raster of 0 x 0 is a valid object, so the refusal has to come from the writer.
    const DeepRaster empty = *DeepRaster::allocate(0, 0);
    const WriteOutcome outcome = WriteDeepTiff(folder / "out.tif", empty);
    EXPECT_FALSE(outcome);
    EXPECT_NE(outcome.reason.find("a TIFF image needs at least 1 line and 1 column"),
              std::string::npos)
        << outcome.reason;
    // The refusal must come before the file is created, or an empty one would be left behind.
    EXPECT_FALSE(fs::exists(folder / "out.tif"));
}

TEST(DeepTiffWriting, TheFormatTableWritesTiffAtSixteenBits) {
    TempFolder folder;
    const DeepRaster picture = DeepPicture(5, 3);
    // No format is named in the call, so it has to come from the path. This one ends in .tiff
    // where the other tests use .tif, and reading it back with the TIFF reader shows which format
    // was written.
    ASSERT_TRUE(WriteDeepImageFile((folder / "out.tiff").string(), picture));
    const GreyImageResult read = ReadTiffFile(folder / "out.tiff", kDeep);
    ASSERT_TRUE(read.deepImage.has_value()) << read.reason;
    EXPECT_EQ(SamplesOf(*read.deepImage), SamplesOf(picture));
}

}  // namespace
}  // namespace vesk
