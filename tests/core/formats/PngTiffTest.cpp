// PNG and TIFF through VESK's own hands: what the writers write reads back the same, the writers'
// refusals, and hand-made files that probe the readers' limits: sizes beyond the memory, tiles far
// larger than their image, depths and sample kinds that are refused; and images with alpha and
// other extra samples, held to the statement the TIFF fuzz target holds the reader to.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include "TestFiles.h"
#include "TiffReference.h"
#include "core/formats/PngFile.h"
#include "core/formats/TiffFile.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::RandomRaster;
using test::ReadWhole;
using test::SamePixels;
using test::TempFolder;
using test::WriteWhole;
using Bytes = std::vector<std::uint8_t>;

// A small memory, so that the limits are reached by sizes a test can afford.
constexpr GreyReadLimits kSmallMemory{7, std::uint64_t{64} << 20};

// ---- Round trips -----------------------------------------------------------------------------

struct Format {
    const char* name;
    WriteOutcome (*write)(const fs::path&, const GreyRaster*, std::int32_t, std::int32_t);
    GreyImageResult (*read)(const fs::path&, const GreyReadLimits&);
    GreyImageResult (*readBytes)(std::span<const std::uint8_t>, const GreyReadLimits&);
};

const Format kPng{"png", WritePng, ReadPngFile, ReadPngBytes};
const Format kTiff{"tif", WriteTiff, ReadTiffFile, ReadTiffBytes};

class GreyFormat : public ::testing::TestWithParam<Format> {};

TEST_P(GreyFormat, WrittenThenReadGivesTheSamePixels) {
    const Format& format = GetParam();
    TempFolder folder;
    const std::array<std::array<std::int32_t, 2>, 6> sizes{
        {{1, 1}, {37, 23}, {1, 300}, {300, 1}, {256, 256}, {1000, 70}}};
    unsigned seed = 1;
    for (const auto& [columns, lines] : sizes) {
        const GreyRaster raster = RandomRaster(columns, lines, seed++);
        const fs::path path = folder / (std::string("image.") + format.name);
        const WriteOutcome written = format.write(path, &raster, columns, lines);
        ASSERT_TRUE(written) << written.reason;
        const GreyImageResult read = format.read(path, {});
        ASSERT_TRUE(read) << read.reason;
        EXPECT_TRUE(SamePixels(*read.image, raster)) << columns << " x " << lines;
        EXPECT_EQ(read.note, "");
    }
}

TEST_P(GreyFormat, PixelsTheRasterLacksAreWrittenBlack) {
    const Format& format = GetParam();
    TempFolder folder;
    const GreyRaster small = RandomRaster(3, 2, 9);
    const fs::path path = folder / (std::string("image.") + format.name);
    ASSERT_TRUE(format.write(path, &small, 5, 4));
    const GreyImageResult read = format.read(path, {});
    ASSERT_TRUE(read) << read.reason;
    ASSERT_EQ(read.image->columns(), 5);
    ASSERT_EQ(read.image->lines(), 4);
    for (std::int32_t line = 0; line < 4; ++line) {
        for (std::int32_t column = 0; column < 5; ++column) {
            const std::uint8_t want = small.contains(column, line) ? small.at(column, line) : 0;
            EXPECT_EQ(read.image->at(column, line), want) << column << ", " << line;
        }
    }
    ASSERT_TRUE(format.write(path, nullptr, 2, 2));
    const GreyImageResult none = format.read(path, {});
    ASSERT_TRUE(none) << none.reason;
    for (const std::uint8_t cell : none.image->cells()) EXPECT_EQ(cell, 0);
}

TEST_P(GreyFormat, AnEmptySizeIsRefusedAndNothingWritten) {
    const Format& format = GetParam();
    TempFolder folder;
    for (const auto& [columns, lines] :
         std::array<std::array<std::int32_t, 2>, 3>{{{0, 5}, {5, 0}, {-1, 3}}}) {
        const fs::path path = folder / (std::string("empty.") + format.name);
        const WriteOutcome outcome = format.write(path, nullptr, columns, lines);
        EXPECT_FALSE(outcome);
        EXPECT_NE(outcome.reason.find("needs at least 1 line and 1 column"), std::string::npos)
            << outcome.reason;
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_P(GreyFormat, AFailedWriteNamesTheFileAndKeepsTheOldOne) {
    const Format& format = GetParam();
    TempFolder folder;
    const GreyRaster raster = RandomRaster(4, 4, 3);
    const fs::path missing = folder / "no-such-folder" / (std::string("x.") + format.name);
    const WriteOutcome outcome = format.write(missing, &raster, 4, 4);
    EXPECT_FALSE(outcome);
    EXPECT_NE(outcome.reason.find(missing.string()), std::string::npos) << outcome.reason;

    const fs::path kept = folder / (std::string("kept.") + format.name);
    WriteWhole(kept, std::string_view("old"));
    ASSERT_TRUE(format.write(kept, &raster, 4, 4));
    const GreyImageResult read = format.read(kept, {});
    ASSERT_TRUE(read) << read.reason;
    EXPECT_TRUE(SamePixels(*read.image, raster));
}

// A pipe cannot seek: the TIFF is made in memory and sent whole; a PNG goes out as it is made.
TEST_P(GreyFormat, WritesToAPipe) {
    const Format& format = GetParam();
    TempFolder folder;
    const fs::path pipe = folder / (std::string("pipe.") + format.name);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Open for reading first, without waiting, so that the writer's open finds a reader.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const GreyRaster raster = RandomRaster(50, 40, 5);  // well under a pipe's buffer
    const WriteOutcome outcome = format.write(pipe, &raster, 50, 40);
    std::string content;
    std::array<char, 4096> buffer{};
    for (ssize_t got; (got = ::read(reader, buffer.data(), buffer.size())) > 0;) {
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(reader);
    ASSERT_TRUE(outcome) << outcome.reason;
    const GreyImageResult read = format.readBytes(
        {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, {});
    ASSERT_TRUE(read) << read.reason;
    EXPECT_TRUE(SamePixels(*read.image, raster));
}

TEST_P(GreyFormat, FilesThatCannotBeReadSayWhy) {
    const Format& format = GetParam();
    TempFolder folder;
    const fs::path missing = folder / "missing";
    EXPECT_EQ(format.read(missing, {}).reason,
              "cannot read " + missing.string() + ": No such file or directory");
    EXPECT_EQ(format.read(folder.path(), {}).reason,
              "cannot read " + folder.path().string() + ": it is a folder, not a file");
    const fs::path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(format.read(pipe, {}).reason,
              "cannot read " + pipe.string() + ": it is not a regular file");
    const fs::path other = folder / "other";
    WriteWhole(other, std::string_view("BM not this format at all"));
    EXPECT_FALSE(format.read(other, {}));
}

INSTANTIATE_TEST_SUITE_P(Formats, GreyFormat, ::testing::Values(kPng, kTiff),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(PngWrite, IsEightBitGreyWithoutAlpha) {
    TempFolder folder;
    const GreyRaster raster = RandomRaster(6, 5, 2);
    ASSERT_TRUE(WritePng(folder / "g.png", &raster, 6, 5));
    const std::string file = ReadWhole(folder / "g.png");
    ASSERT_GT(file.size(), 29U);
    EXPECT_EQ(file.substr(12, 4), "IHDR");
    EXPECT_EQ(static_cast<int>(file[24]), 8);  // bit depth
    EXPECT_EQ(static_cast<int>(file[25]), 0);  // colour type: grey
}

// ---- Hand-made PNG files ---------------------------------------------------------------------

std::uint32_t Crc(const Bytes& bytes, std::size_t from) {
    std::uint32_t crc = 0xffffffffU;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
    }
    return crc ^ 0xffffffffU;
}

void PutBig32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG signature and an IHDR chunk with a right checksum, and nothing more.
Bytes PngHead(std::uint32_t width, std::uint32_t height, std::uint8_t depth = 8,
              std::uint8_t colour = 0) {
    Bytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PutBig32(bytes, 13);
    const std::size_t typeAt = bytes.size();
    for (char c : std::string_view("IHDR")) bytes.push_back(static_cast<std::uint8_t>(c));
    PutBig32(bytes, width);
    PutBig32(bytes, height);
    bytes.insert(bytes.end(), {depth, colour, 0, 0, 0});
    Bytes crcPart(bytes.begin() + static_cast<std::ptrdiff_t>(typeAt), bytes.end());
    PutBig32(bytes, Crc(crcPart, 0));
    return bytes;
}

TEST(PngHostile, ASizeBeyondTheMemoryIsRefusedFromTheHeaderAlone) {
    const Bytes bytes = PngHead(100000, 100000);
    const GreyImageResult result = ReadPngBytes(bytes, kSmallMemory);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.reason.rfind("An image of 100000 lines x 100000 columns needs about 70 GB", 0),
              0U)
        << result.reason;
}

// A text chunk that claims nearly 2 GB in a file of a few hundred bytes (found by the fuzzer,
// whose allocation limit it broke: libpng allocated the whole claim before finding the file
// short). The reader has libpng skip the chunks it does not use, unread; the file is refused as
// cut short.
TEST(PngHostile, AHugeTextChunkIsSkipped) {
    const std::string file =
        ReadWhole(fs::path(VESK_FIXTURES_DIR) / "hostile" / "png-ztxt-claims-2gb.png");
    const Bytes bytes(file.begin(), file.end());
    const GreyImageResult result = ReadPngBytes(bytes, kSmallMemory);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.reason, "the file ends before its image data does");
}

TEST(PngHostile, HeadersWithoutPixelsOrWithWrongFieldsAreRefused) {
    struct Case {
        Bytes bytes;
        const char* reason;
    };
    const std::vector<Case> cases{
        {PngHead(2000, 2000), "the file ends before its image data does"},
        {PngHead(0, 5), "the PNG data is damaged ("},
        {PngHead(5, 5, 3, 0), "the PNG data is damaged ("},  // a depth grey cannot have
        {PngHead(5, 5, 8, 1), "the PNG data is damaged ("},  // no such colour type
        {Bytes{0x89, 'P', 'N', 'G'}, "not a PNG file"},
        {Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0},
         "the file ends before its image data does"},
        {[] {
             // A chunk before the header, which libpng would skip and then read on.
             Bytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 4,
                         'g',  'A', 'M', 'A', 0,    0,    0,    1,    0, 0, 0, 0};
             const Bytes head = PngHead(3, 3);
             bytes.insert(bytes.end(), head.begin() + 8, head.end());
             return bytes;
         }(),
         "the PNG data is damaged (its first chunk is not IHDR)"},
        {Bytes{}, "not a PNG file"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const GreyImageResult result = ReadPngBytes(c.bytes, kSmallMemory);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(result);
        EXPECT_EQ(result.reason.rfind(c.reason, 0), 0U) << result.reason;
    }
}

// ---- Hand-made TIFF files --------------------------------------------------------------------

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 short, 4 long
    std::uint32_t value;
};

// A little-endian classic TIFF: the header, one directory of `entries` (sorted by tag, values
// inline), then `pixels`, to which a tag 273 of value 0 is pointed.
Bytes TiffFile(std::vector<Entry> entries, const Bytes& pixels) {
    Bytes bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
    const std::uint32_t pixelsAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    auto put16 = [&](std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v)),
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put16(static_cast<std::uint16_t>(entries.size()));
    for (Entry e : entries) {
        if ((e.tag == 273 || e.tag == 324) && e.value == 0) e.value = pixelsAt;
        put16(e.tag);
        put16(e.type);
        put32(1);
        if (e.type == 3) {
            put16(static_cast<std::uint16_t>(e.value));
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(0);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

// A width x length grey image of `bits` bits in one uncompressed strip.
Bytes GreyTiff(std::uint32_t width, std::uint32_t length, const Bytes& pixels,
               std::uint16_t bits = 8, std::uint16_t photometric = 1, std::uint16_t format = 1) {
    return TiffFile({{256, 4, width},
                     {257, 4, length},
                     {258, 3, bits},
                     {259, 3, 1},
                     {262, 3, photometric},
                     {273, 4, 0},
                     {277, 3, 1},
                     {278, 4, length},
                     {279, 4, static_cast<std::uint32_t>(pixels.size())},
                     {339, 3, format}},
                    pixels);
}

GreyImageResult ReadQuietly(const Bytes& bytes) {
    ::testing::internal::CaptureStderr();
    GreyImageResult result = ReadTiffBytes(bytes, kSmallMemory);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return result;
}

TEST(TiffHandMade, GreyOfEveryDepthAndBothPolarities) {
    struct Case {
        std::uint16_t bits;
        std::uint16_t photometric;
        Bytes pixels;  // 3 x 2
        std::array<std::uint8_t, 6> tones;
    };
    const std::vector<Case> cases{
        {8, 1, {0, 100, 255, 7, 8, 9}, {0, 100, 255, 7, 8, 9}},
        {8, 0, {0, 100, 255, 7, 8, 9}, {255, 155, 0, 248, 247, 246}},
        // Each row starts at a byte: 3 pixels of 4 bits take 2 bytes.
        {4, 1, {0x0f, 0x80, 0x12, 0x30}, {0, 255, 136, 17, 34, 51}},
        {2, 1, {0b00011011, 0b11100100}, {0, 85, 170, 255, 170, 85}},
        {1, 0, {0b10100000, 0b01000000}, {0, 255, 0, 255, 0, 255}},
        // The depths between: v x 255 / (2^bits - 1), the fraction dropped; samples cross bytes.
        // 3 bits: 0, 3, 7 | 1, 6, 5
        {3, 1, {0b00001111, 0b10000000, 0b00111010, 0b10000000}, {0, 109, 255, 36, 218, 182}},
        // 5 bits: 31, 1, 16 | 0, 30, 15
        {5, 1, {0b11111000, 0b01100000, 0b00000111, 0b10011110}, {255, 8, 131, 0, 246, 123}},
        // 6 bits: 63, 1, 32 | 2, 0, 62
        {6,
         1,
         {0b11111100, 0b00011000, 0b00000000, 0b00001000, 0b00001111, 0b10000000},
         {255, 4, 129, 8, 0, 250}},
        // 7 bits, MinIsWhite: 127, 0, 64 | 1, 126, 63
        {7,
         0,
         {0b11111110, 0b00000010, 0b00000000, 0b00000011, 0b11111001, 0b11111000},
         {0, 255, 127, 253, 3, 129}},
    };
    for (const Case& c : cases) {
        const GreyImageResult result = ReadQuietly(GreyTiff(3, 2, c.pixels, c.bits, c.photometric));
        ASSERT_TRUE(result) << c.bits << " bits: " << result.reason;
        ASSERT_EQ(result.image->columns(), 3);
        ASSERT_EQ(result.image->lines(), 2);
        EXPECT_TRUE(std::equal(c.tones.begin(), c.tones.end(), result.image->cells().begin()))
            << c.bits << " bits, photometric " << c.photometric;
    }
}

// The stored rows 1 2 3 / 4 5 6 shown as each orientation says: where the first stored row and
// column go. From 5 on the stored rows are the picture's columns.
TEST(TiffHandMade, EveryOrientationGivesThePictureUpright) {
    struct Case {
        std::uint16_t orientation;
        std::int32_t columns;
        std::vector<std::uint8_t> picture;  // top line first
    };
    const std::vector<Case> cases{
        {1, 3, {1, 2, 3, 4, 5, 6}},  // row 0 at the top, column 0 at the left
        {2, 3, {3, 2, 1, 6, 5, 4}},  // top, right
        {3, 3, {6, 5, 4, 3, 2, 1}},  // bottom, right
        {4, 3, {4, 5, 6, 1, 2, 3}},  // bottom, left
        {5, 2, {1, 4, 2, 5, 3, 6}},  // row 0 the left column, column 0 at the top
        {6, 2, {4, 1, 5, 2, 6, 3}},  // right, top
        {7, 2, {6, 3, 5, 2, 4, 1}},  // right, bottom
        {8, 2, {3, 6, 2, 5, 1, 4}},  // left, bottom
    };
    for (const Case& c : cases) {
        const Bytes pixels{1, 2, 3, 4, 5, 6};
        const GreyImageResult result = ReadQuietly(TiffFile({{256, 4, 3},
                                                             {257, 4, 2},
                                                             {258, 3, 8},
                                                             {259, 3, 1},
                                                             {262, 3, 1},
                                                             {273, 4, 0},
                                                             {274, 3, c.orientation},
                                                             {277, 3, 1},
                                                             {278, 4, 2},
                                                             {279, 4, 6}},
                                                            pixels));
        ASSERT_TRUE(result) << c.orientation << ": " << result.reason;
        EXPECT_EQ(result.image->columns(), c.columns) << c.orientation;
        EXPECT_EQ(result.image->lines(), 6 / c.columns) << c.orientation;
        EXPECT_EQ(Bytes(result.image->cells().begin(), result.image->cells().end()), c.picture)
            << "orientation " << c.orientation;
    }
}

TEST(TiffHandMade, RefusalsWithTheirReasons) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    };
    const Bytes four(4, 0);
    const std::vector<Case> cases{
        {"12 bits", GreyTiff(2, 1, four, 12),
         "it has 12 bits per sample; VESK reads images of 1 to 8 bits per sample"},
        {"32 bits", GreyTiff(1, 1, four, 32),
         "it has 32 bits per sample; VESK reads images of 1 to 8 bits per sample"},
        {"signed", GreyTiff(2, 2, four, 8, 1, 2),
         "it holds signed samples; VESK reads unsigned grey tones"},
        {"float", GreyTiff(1, 1, four, 32, 1, 3),
         "it holds floating-point samples; VESK reads images of 8 bits or fewer per sample"},
        {"Lab", GreyTiff(2, 2, four, 8, 8),
         "it is a TIFF image in Lab colour; VESK reads grey images"},
        {"mask", GreyTiff(2, 2, four, 8, 4),
         "it is a TIFF image in a transparency mask; VESK reads grey images"},
        {"too large", GreyTiff(100000, 100000, four),
         "An image of 100000 lines x 100000 columns needs about 70 GB"},
        {"pixels missing", GreyTiff(40, 40, four), "the TIFF data is damaged ("},
        {"not a TIFF", Bytes{'I', 'I', 42, 0}, "not a readable TIFF file"},
        {"empty", Bytes{}, "not a readable TIFF file"},
    };
    for (const Case& c : cases) {
        const GreyImageResult result = ReadQuietly(c.bytes);
        EXPECT_FALSE(result) << c.what;
        EXPECT_EQ(result.reason.rfind(c.reason, 0), 0U) << c.what << ": " << result.reason;
    }
}

TEST(TiffHandMade, TilesFarLargerThanTheImageAreRefusedBeforeTheyAreAllocated) {
    const Bytes bytes = TiffFile({{256, 4, 1},
                                  {257, 4, 1},
                                  {258, 3, 8},
                                  {259, 3, 1},
                                  {262, 3, 1},
                                  {277, 3, 1},
                                  {322, 4, 65536},
                                  {323, 4, 65536},
                                  {324, 4, 0},
                                  {325, 4, 1}},
                                 Bytes{42});
    const GreyImageResult result = ReadQuietly(bytes);
    EXPECT_FALSE(result);
    EXPECT_NE(result.reason.find("too large"), std::string::npos) << result.reason;
}

// ---- Extra samples, against libtiff's own colour reader -----------------------------------------

// An 8-bit image of `columns` (32 unless said) x 24 lines written by libtiff: one colour sample
// (grey, or an index into a palette of greys), then `samples` - 1 extra ones, the first of kind
// `alpha`, the rest unspecified and holding 77. Every alpha is 255 but the one at `clearLine`,
// `clearColumn` (none when clearLine is -1), which is 0.
struct ExtraSampleLayout {
    const char* name;
    std::uint16_t photometric;
    std::uint16_t samples;
    std::uint16_t alpha;
    bool tiled;
    bool planar;
    int clearLine;
    int clearColumn;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
};

void PrintTo(const ExtraSampleLayout& layout, std::ostream* out) { *out << layout.name; }

constexpr std::uint32_t kLayoutLines = 24;

std::uint8_t LayoutTone(std::uint32_t line, std::uint32_t column) {
    return static_cast<std::uint8_t>(line * 7 + column * 3);
}

std::uint8_t LayoutSample(const ExtraSampleLayout& layout, std::uint32_t line, std::uint32_t column,
                          std::uint16_t sample) {
    if (sample == 0) return LayoutTone(line, column);
    if (sample > 1) return 77;
    return static_cast<int>(line) == layout.clearLine &&
                   static_cast<int>(column) == layout.clearColumn
               ? 0
               : 255;
}

Bytes WrittenByLibtiff(const ExtraSampleLayout& layout, std::uint32_t columns = 32) {
    TempFolder folder;
    const fs::path path = folder.path() / "layout.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (tiff == nullptr) return {};
    std::vector<std::uint16_t> kinds(layout.samples - 1U, EXTRASAMPLE_UNSPECIFIED);
    kinds[0] = layout.alpha;
    std::vector<std::uint16_t> greys(256);
    for (std::size_t i = 0; i < greys.size(); ++i) greys[i] = static_cast<std::uint16_t>(i * 257);
    bool fields = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kLayoutLines) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(kinds.size()),
                               kinds.data()) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                               layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
                  TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation) == 1;
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        fields = fields && TIFFSetField(tiff, TIFFTAG_COLORMAP, greys.data(), greys.data(),
                                        greys.data()) == 1;
    }
    // Tiles of 16 x 16: the last line of tiles is cut by the image's edge.
    constexpr std::uint32_t kTile = 16;
    fields = fields && (layout.tiled ? TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile) == 1 &&
                                           TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile) == 1
                                     : TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 5U) == 1);
    EXPECT_TRUE(fields) << layout.name;
    const std::uint16_t planes = layout.planar ? layout.samples : 1;
    const std::uint16_t perPixel = layout.planar ? 1 : layout.samples;
    bool written = fields;
    for (std::uint16_t plane = 0; plane < planes && written; ++plane) {
        if (layout.tiled) {
            Bytes tile(kTile * kTile * perPixel);
            for (std::uint32_t top = 0; top < kLayoutLines; top += kTile) {
                for (std::uint32_t left = 0; left < columns; left += kTile) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = 0; y < kTile && top + y < kLayoutLines; ++y) {
                        for (std::uint32_t x = 0; x < kTile && left + x < columns; ++x) {
                            for (std::uint16_t s = 0; s < perPixel; ++s) {
                                tile[(y * kTile + x) * perPixel + s] =
                                    LayoutSample(layout, top + y, left + x,
                                                 static_cast<std::uint16_t>(plane + s));
                            }
                        }
                    }
                    written = written && TIFFWriteTile(tiff, tile.data(), left, top, 0, plane) > 0;
                }
            }
        } else {
            Bytes row(columns * perPixel);
            for (std::uint32_t line = 0; line < kLayoutLines; ++line) {
                for (std::uint32_t column = 0; column < columns; ++column) {
                    for (std::uint16_t s = 0; s < perPixel; ++s) {
                        row[column * perPixel + s] = LayoutSample(
                            layout, line, column, static_cast<std::uint16_t>(plane + s));
                    }
                }
                written = written && TIFFWriteScanline(tiff, row.data(), line, plane) == 1;
            }
        }
    }
    written = written && TIFFWriteDirectory(tiff) == 1;
    TIFFClose(tiff);
    EXPECT_TRUE(written) << layout.name;
    const std::string file = ReadWhole(path);
    return Bytes(file.begin(), file.end());
}

// The reader's answer and libtiff's colour reader agree: an image has the colour reader's greys,
// every one opaque; a refusal for transparency names a pixel the colour reader finds transparent.
void ExpectSameAsTheColourReader(const Bytes& bytes, int clearLine, int clearColumn) {
    const GreyImageResult result = ReadQuietly(bytes);
    const fuzz::TiffReference reference =
        fuzz::DecodeTiffReference(bytes, kSmallMemory.memoryBytes);
    ASSERT_TRUE(reference.decoded);
    ASSERT_EQ(reference.abgr.size(), std::size_t{reference.width} * reference.length);
    if (clearLine < 0) {
        ASSERT_TRUE(result) << result.reason;
        const auto cells = result.image->cells();
        ASSERT_EQ(cells.size(), reference.abgr.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            ASSERT_TRUE(fuzz::GreyAndOpaque(reference.abgr[i])) << "pixel " << i;
            ASSERT_EQ(TIFFGetR(reference.abgr[i]), cells[i]) << "pixel " << i;
        }
        return;
    }
    ASSERT_FALSE(result);
    const std::string where = "the pixel at line " + std::to_string(clearLine) + ", column " +
                              std::to_string(clearColumn) + " is not fully opaque";
    EXPECT_NE(result.reason.find(where), std::string::npos) << result.reason;
    const auto at = static_cast<std::size_t>(clearLine) * reference.width +
                    static_cast<std::size_t>(clearColumn);
    EXPECT_EQ(TIFFGetA(reference.abgr[at]), 0U);
    EXPECT_FALSE(fuzz::GreyAndOpaque(reference.abgr[at]));
}

class TiffExtraSamples : public ::testing::TestWithParam<ExtraSampleLayout> {};

TEST_P(TiffExtraSamples, TheReaderAndTheColourReaderAgreeOnTheAlpha) {
    const ExtraSampleLayout& layout = GetParam();
    ExpectSameAsTheColourReader(WrittenByLibtiff(layout), layout.clearLine, layout.clearColumn);
}

// libtiff's colour reader gives contiguous grey images of more than two samples, and contiguous
// palette images of more than one, without their alpha: the statement reads it from the samples.
// (Its tiles of fewer than four samples a pixel it does not read at all, so the tiled cases have
// four.)
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffExtraSamples,
    ::testing::Values(ExtraSampleLayout{"GreyAndAlpha", PHOTOMETRIC_MINISBLACK, 2,
                                        EXTRASAMPLE_UNASSALPHA, false, false, 3, 5},
                      ExtraSampleLayout{"GreyAlphaAndTwoMore", PHOTOMETRIC_MINISBLACK, 4,
                                        EXTRASAMPLE_UNASSALPHA, false, false, 11, 19},
                      ExtraSampleLayout{"GreyAlphaAndTwoMoreInTiles", PHOTOMETRIC_MINISBLACK, 4,
                                        EXTRASAMPLE_ASSOCALPHA, true, false, 17, 18},
                      ExtraSampleLayout{"MinIsWhiteAlphaAndTwoMore", PHOTOMETRIC_MINISWHITE, 4,
                                        EXTRASAMPLE_UNASSALPHA, false, false, 0, 0},
                      ExtraSampleLayout{"UnspecifiedFourthSample", PHOTOMETRIC_MINISBLACK, 4,
                                        EXTRASAMPLE_UNSPECIFIED, false, false, 23, 1},
                      ExtraSampleLayout{"PaletteAndAlpha", PHOTOMETRIC_PALETTE, 2,
                                        EXTRASAMPLE_UNASSALPHA, false, false, 6, 7},
                      ExtraSampleLayout{"GreyAlphaAndOneMoreInPlanes", PHOTOMETRIC_MINISBLACK, 3,
                                        EXTRASAMPLE_ASSOCALPHA, false, true, 9, 4},
                      // The colour reader gives these greys not turned round: the statement
                      // turns them.
                      ExtraSampleLayout{"OpaqueMinIsWhiteAndAlphaInPlanes", PHOTOMETRIC_MINISWHITE,
                                        2, EXTRASAMPLE_UNASSALPHA, false, true, -1, 0},
                      ExtraSampleLayout{"MinIsWhiteAlphaAndOneMoreInPlanes", PHOTOMETRIC_MINISWHITE,
                                        3, EXTRASAMPLE_UNASSALPHA, false, true, 2, 30},
                      ExtraSampleLayout{"OpaqueGreyAlphaAndTwoMore", PHOTOMETRIC_MINISBLACK, 4,
                                        EXTRASAMPLE_UNASSALPHA, false, false, -1, 0},
                      ExtraSampleLayout{"OpaqueGreyAlphaAndTwoMoreInTiles", PHOTOMETRIC_MINISBLACK,
                                        4, EXTRASAMPLE_UNASSALPHA, true, false, -1, 0},
                      ExtraSampleLayout{"OpaquePaletteAndAlpha", PHOTOMETRIC_PALETTE, 2,
                                        EXTRASAMPLE_UNASSALPHA, false, false, -1, 0}),
    [](const ::testing::TestParamInfo<ExtraSampleLayout>& layoutInfo) {
        return std::string(layoutInfo.param.name);
    });

// A pixel that is not opaque is named where the picture shows it, for every orientation: the
// pixel stored at line 3, column 5 of 32 x 24.
TEST(TiffExtraSamples, ATransparentPixelIsNamedWhereItIsShown) {
    const std::array<std::array<int, 2>, 8> shown{
        {{3, 5}, {3, 26}, {20, 26}, {20, 5}, {5, 3}, {5, 20}, {26, 20}, {26, 3}}};
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const ExtraSampleLayout layout{
            "Turned",   PHOTOMETRIC_MINISBLACK, 2, EXTRASAMPLE_UNASSALPHA, false, false, 3, 5,
            orientation};
        const auto [line, column] = shown[orientation - 1U];
        ExpectSameAsTheColourReader(WrittenByLibtiff(layout), line, column);
    }
}

// The colour reader misplaces the pixels of such images in tiles cut by the right edge: the
// statement says nothing of them, rather than something false.
TEST(TiffExtraSampleTiles, CutByTheRightEdgeAreNotStated) {
    const ExtraSampleLayout layout{
        "Cut", PHOTOMETRIC_MINISBLACK, 4, EXTRASAMPLE_UNASSALPHA, true, false, -1, 0};
    EXPECT_TRUE(
        fuzz::DecodeTiffReference(WrittenByLibtiff(layout, 32), kSmallMemory.memoryBytes).decoded);
    const Bytes cut = WrittenByLibtiff(layout, 20);
    EXPECT_FALSE(fuzz::DecodeTiffReference(cut, kSmallMemory.memoryBytes).decoded);
    const GreyImageResult result = ReadQuietly(cut);
    ASSERT_TRUE(result) << result.reason;
    ASSERT_EQ(result.image->columns(), 20);
    for (std::int32_t line = 0; line < result.image->lines(); ++line) {
        for (std::int32_t column = 0; column < 20; ++column) {
            ASSERT_EQ(
                result.image->row(line)[static_cast<std::size_t>(column)],
                LayoutTone(static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)));
        }
    }
}

// A min-is-white image of four samples whose first extra one is said to be alpha (found by the
// fuzzer): the reader refuses it for the transparent pixel it names, and the colour reader, which
// leaves such alpha out, once called that pixel opaque.
TEST(TiffHostile, TheAlphaOfAGreyImageOfFourSamplesIsRead) {
    const std::string file =
        ReadWhole(fs::path(VESK_FIXTURES_DIR) / "hostile" / "tiff-grey-alpha-of-four-samples.tif");
    ExpectSameAsTheColourReader(Bytes(file.begin(), file.end()), 0, 0);
}

}  // namespace
}  // namespace vesk
