// The PNG writer that deflates bands of rows on several threads into one zlib stream: every
// shape and level reads back the same through VESK's reader and through libpng, the stream alone
// inflates through zlib to the rows (each chunk's CRC and the stream's Adler-32 checked), the
// bytes do not depend on the threads, and ImageMagick, where it is installed, reads the pixels back
// too. The same holds for 16-bit grey images, whose rows hold two bytes a sample, most significant
// first, and whose Sub filter takes each byte less the same byte of the pixel before; those Pillow
// reads back too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "TestFiles.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/FormatTable.h"
#include "core/formats/LineFiles.h"
#include "core/formats/PngFile.h"
#include "support/ChildProcess.h"
#include "support/Limits.h"
#include "support/WholeFiles.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadWhole;
using test::TempFolder;

// A picture with smooth parts, runs and grain, so that every kind of deflate block is made.
GreyRaster Picture(std::int32_t columns, std::int32_t lines) {
    GreyRaster raster = *GreyRaster::allocate(columns, lines);
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < lines; ++y) {
        auto row = raster.row(y);
        for (std::int32_t x = 0; x < columns; ++x) {
            noise = noise * 1103515245U + 12345U;
            const auto grain = static_cast<int>((noise >> 16) % 9) - 4;
            const int smooth = (x / 3 + y / 5) % 256;
            const int value = x % 97 < 40 ? smooth + grain : (y / 17) % 2 * 255;
            row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
    }
    return raster;
}

struct Shape {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
};

// One pixel, one line, one column, widths of no round size, and images of many bands.
constexpr Shape kShapes[] = {
    {"OnePixel", 1, 1},
    {"OneLine", 1237, 1},
    {"OneColumn", 1, 3001},
    {"Odd", 7, 3},
    {"ManyBands", 2053, 1531},
    {"TallOfOneColumn", 1, 1500007},
    {"WideOfOneLine", 1500007, 1},
    {"TwoBandsAndABit", 1025, 2049},
};

struct Case {
    Shape shape;
    int level;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.shape.name) + "Level" +
           (info.param.level < 0 ? std::string("Default") : std::to_string(info.param.level));
}

std::vector<Case> EveryShapeAndLevel() {
    std::vector<Case> cases;
    for (const Shape& shape : kShapes) {
        for (int level = kPngDefaultLevel; level <= kPngSmallestLevel; ++level) {
            cases.push_back({shape, level});
        }
    }
    return cases;
}

std::uint32_t Big32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The image data of a PNG file: every IDAT chunk's data, in order, each chunk's CRC checked.
std::string ImageData(const std::string& file) {
    std::string data;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const auto* head = reinterpret_cast<const std::uint8_t*>(file.data() + at);
        const std::uint32_t length = Big32(head);
        EXPECT_LE(at + 12 + length, file.size());
        const uLong crc = crc32(0, head + 4, length + 4);
        EXPECT_EQ(crc, Big32(head + 8 + length)) << "the CRC of the chunk at " << at;
        if (file.compare(at + 4, 4, "IDAT") == 0) data.append(file, at + 8, length);
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    return data;
}

// The rows of filtered data, unfiltered: any of the five filters of the format, over pixels of
// `pixelBytes` bytes (1 for 8-bit grey, 2 for 16-bit); the rows' bytes as the file holds them.
std::vector<std::uint8_t> Unfiltered(const std::vector<std::uint8_t>& filtered,
                                     std::int32_t columns, std::int32_t lines,
                                     std::size_t pixelBytes = 1) {
    const std::size_t width = static_cast<std::size_t>(columns) * pixelBytes;
    const std::size_t step = pixelBytes;
    std::vector<std::uint8_t> pixels(width * static_cast<std::size_t>(lines));
    for (std::size_t y = 0; y < static_cast<std::size_t>(lines); ++y) {
        const std::uint8_t filter = filtered[y * (width + 1)];
        const std::uint8_t* in = &filtered[y * (width + 1) + 1];
        std::uint8_t* out = &pixels[y * width];
        for (std::size_t x = 0; x < width; ++x) {
            const int a = x >= step ? out[x - step] : 0;
            const int b = y > 0 ? out[x - width] : 0;
            const int c = x >= step && y > 0 ? out[x - width - step] : 0;
            int predicted = 0;
            if (filter == 1) predicted = a;
            if (filter == 2) predicted = b;
            if (filter == 3) predicted = (a + b) / 2;
            if (filter == 4) {
                const int p = a + b - c;
                const int pa = std::abs(p - a);
                const int pb = std::abs(p - b);
                const int pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            EXPECT_LE(filter, 4) << "line " << y;
            out[x] = static_cast<std::uint8_t>(in[x] + predicted);
        }
    }
    return pixels;
}

// The rows of the PNG file `path` of this shape, pixels of `pixelBytes` bytes, inflated by zlib
// alone (which checks the stream's header and the Adler-32 of the whole) and unfiltered.
std::vector<std::uint8_t> InflatedRows(const fs::path& path, const Shape& shape,
                                       std::size_t pixelBytes) {
    const std::string data = ImageData(ReadWhole(path));
    const std::size_t rows = static_cast<std::size_t>(shape.lines) *
                             (static_cast<std::size_t>(shape.columns) * pixelBytes + 1);
    std::vector<std::uint8_t> filtered(rows + 1);
    uLongf got = filtered.size();
    EXPECT_EQ(
        uncompress(filtered.data(), &got, reinterpret_cast<const Bytef*>(data.data()), data.size()),
        Z_OK);
    EXPECT_EQ(got, rows);
    filtered.resize(rows);
    return Unfiltered(filtered, shape.columns, shape.lines, pixelBytes);
}

// What libpng itself reads from a PNG file, with no transform asked: the bytes of its rows as
// stored, and its header's depth and colour type. Empty rows when libpng gave up.
struct LibpngRead {
    int depth = 0;
    int colourType = -1;
    std::vector<std::uint8_t> rows;
};

bool DecodeStored(png_structp png, png_infop info, LibpngRead& read) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_get_IHDR(png, info, &width, &height, &read.depth, &read.colourType, nullptr, nullptr,
                 nullptr);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    read.rows.resize(rowBytes * height);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, &read.rows[y * rowBytes], nullptr);
    png_read_end(png, nullptr);
    return true;
}

LibpngRead ReadThroughLibpng(const fs::path& path) {
    LibpngRead read;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return read;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info != nullptr) {
        png_init_io(png, file);
        png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        if (!DecodeStored(png, info, read)) read.rows.clear();
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    std::fclose(file);
    return read;
}

class PngRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(PngRoundTrip, ReadsBackThroughLibpngAndThroughZlibAlone) {
    const auto [shape, level] = GetParam();
    const TempFolder folder;
    const GreyRaster picture = Picture(shape.columns, shape.lines);
    const fs::path path = folder / "out.png";
    ASSERT_TRUE(WritePngWith(path, &picture, shape.columns, shape.lines, {level, 4}));

    const GreyImageResult read = ReadPngFile(path);
    ASSERT_TRUE(read.image) << read.reason;
    EXPECT_TRUE(test::SamePixels(*read.image, picture));
    const LibpngRead byLibpng = ReadThroughLibpng(path);
    EXPECT_EQ(byLibpng.depth, 8);
    EXPECT_TRUE(std::equal(byLibpng.rows.begin(), byLibpng.rows.end(), picture.data(),
                           picture.data() + picture.cellCount()))
        << "libpng reads other pixels";

    // The stream alone: zlib checks its header and the Adler-32 of the whole.
    const std::vector<std::uint8_t> pixels = InflatedRows(path, shape, 1);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.data()));
}

INSTANTIATE_TEST_SUITE_P(EveryShape, PngRoundTrip, ::testing::ValuesIn(EveryShapeAndLevel()),
                         CaseName);

TEST(PngParallelWriting, TheBytesDoNotDependOnTheThreads) {
    const TempFolder folder;
    const GreyRaster picture = Picture(3001, 1999);
    for (const int level : {kPngDefaultLevel, 1, 6}) {
        ASSERT_TRUE(WritePngWith(folder / "one.png", &picture, 3001, 1999, {level, 1}));
        ASSERT_TRUE(WritePngWith(folder / "many.png", &picture, 3001, 1999, {level, 7}));
        EXPECT_EQ(ReadWhole(folder / "one.png"), ReadWhole(folder / "many.png")) << level;
    }
}

TEST(PngParallelWriting, TheProcessWideLevelIsTheOneWritten) {
    const TempFolder folder;
    const GreyRaster picture = Picture(2000, 1000);
    const PngWriting before = CurrentPngWriting();
    SetPngWriting({0, 0});
    ASSERT_TRUE(WritePng(folder / "stored.png", &picture, 2000, 1000));
    SetPngWriting({12, 0});
    EXPECT_EQ(CurrentPngWriting().level, kPngSmallestLevel);
    SetPngWriting(before);
    ASSERT_TRUE(WritePng(folder / "default.png", &picture, 2000, 1000));
    // Stored rows take every byte; the default compresses them.
    EXPECT_GT(fs::file_size(folder / "stored.png"), 2000U * 1000U);
    EXPECT_LT(fs::file_size(folder / "default.png"), 2000U * 1000U / 2);
}

// ImageMagick's own PNG reader, where it is installed, gives the same greys.
TEST(PngParallelWriting, ImageMagickReadsThePixelsBack) {
    const char* const kConvert = "/usr/bin/convert";
    const std::string convert = fs::exists(kConvert) ? kConvert : "/usr/local/bin/convert";
    if (!fs::exists(convert)) GTEST_SKIP() << "ImageMagick is not installed";
    const TempFolder folder;
    const GreyRaster picture = Picture(1531, 1877);
    for (const int level : {kPngDefaultLevel, 0, 6}) {
        ASSERT_TRUE(WritePngWith(folder / "out.png", &picture, 1531, 1877, {level, 5}));
        const test::ChildResult result =
            test::RunProgram(convert, {(folder / "out.png").string(), "-depth", "8", "gray:-"});
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(result.out.size(), 1531U * 1877U);
        EXPECT_TRUE(std::equal(result.out.begin(), result.out.end(),
                               reinterpret_cast<const char*>(picture.data())))
            << level;
    }
}

// ---- 16-bit images ------------------------------------------------------------------------------

// A 16-bit picture whose low bytes vary as much as its high ones: smooth parts, runs and grain.
DeepRaster DeepPicture(std::int32_t columns, std::int32_t lines) {
    DeepRaster raster = *DeepRaster::allocate(columns, lines);
    std::uint32_t noise = 54321;
    for (std::int32_t y = 0; y < lines; ++y) {
        auto row = raster.row(y);
        for (std::int32_t x = 0; x < columns; ++x) {
            noise = noise * 1103515245U + 12345U;
            const auto grain = (noise >> 16) % 61;
            const std::uint32_t smooth =
                static_cast<std::uint32_t>(x) * 37 + static_cast<std::uint32_t>(y) * 211 + 30000;
            const std::uint32_t value = x % 89 < 50 ? smooth + grain : (y / 13) % 2 * 65535;
            row[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(value);
        }
    }
    return raster;
}

// The samples of a raster as a PNG file holds them, most significant byte first.
std::vector<std::uint8_t> StoredSamples(const DeepRaster& raster) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(raster.cellCount() * 2);
    for (const std::uint16_t cell : raster.cells()) {
        bytes.push_back(static_cast<std::uint8_t>(cell >> 8));
        bytes.push_back(static_cast<std::uint8_t>(cell));
    }
    return bytes;
}

// Shapes of one and of many bands at two bytes a sample, and a line longer than a band.
constexpr Shape kDeepShapes[] = {
    {"OnePixel", 1, 1},
    {"Odd", 7, 3},
    {"OneColumn", 1, 3001},
    {"OneLine", 1237, 1},
    {"ManyBands", 2053, 611},
    {"WideOfOneLine", 600007, 1},
    {"TallOfOneColumn", 1, 600007},
};

std::vector<Case> EveryDeepShapeAndLevel() {
    std::vector<Case> cases;
    for (const Shape& shape : kDeepShapes) {
        for (const int level : {kPngDefaultLevel, 0, 1, 6, kPngSmallestLevel}) {
            cases.push_back({shape, level});
        }
    }
    return cases;
}

class DeepPngRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(DeepPngRoundTrip, ReadsBackThroughVeskLibpngAndZlibAlone) {
    const auto [shape, level] = GetParam();
    const TempFolder folder;
    const DeepRaster picture = DeepPicture(shape.columns, shape.lines);
    const fs::path path = folder / "out.png";
    const WriteOutcome written = WriteDeepPngWith(path, picture, {level, 4});
    ASSERT_TRUE(written) << written.reason;

    const GreyImageResult read = ReadPngFile(path, {kBatchBytesPerPixel, 0, true});
    ASSERT_TRUE(read.deepImage) << read.reason;
    ASSERT_EQ(read.deepImage->columns(), shape.columns);
    ASSERT_EQ(read.deepImage->lines(), shape.lines);
    EXPECT_TRUE(std::equal(picture.cells().begin(), picture.cells().end(),
                           read.deepImage->cells().begin(), read.deepImage->cells().end()));

    const std::vector<std::uint8_t> stored = StoredSamples(picture);
    const LibpngRead byLibpng = ReadThroughLibpng(path);
    EXPECT_EQ(byLibpng.depth, 16);
    EXPECT_EQ(byLibpng.colourType, PNG_COLOR_TYPE_GRAY);
    EXPECT_TRUE(byLibpng.rows == stored) << "libpng reads other samples";
    EXPECT_TRUE(InflatedRows(path, shape, 2) == stored) << "zlib reads other samples";
}

INSTANTIATE_TEST_SUITE_P(EveryShape, DeepPngRoundTrip,
                         ::testing::ValuesIn(EveryDeepShapeAndLevel()), CaseName);

TEST(DeepPngWriting, TheBytesDoNotDependOnTheThreadsAndFollowTheProcessWideLevel) {
    const TempFolder folder;
    const DeepRaster picture = DeepPicture(1501, 1203);
    for (const int level : {kPngDefaultLevel, 1, 6}) {
        ASSERT_TRUE(WriteDeepPngWith(folder / "one.png", picture, {level, 1}));
        ASSERT_TRUE(WriteDeepPngWith(folder / "many.png", picture, {level, 7}));
        EXPECT_EQ(ReadWhole(folder / "one.png"), ReadWhole(folder / "many.png")) << level;
    }
    const PngWriting before = CurrentPngWriting();
    SetPngWriting({0, 0});
    ASSERT_TRUE(WriteDeepPng(folder / "stored.png", picture));
    SetPngWriting({kPngSmallestLevel, 0});
    ASSERT_TRUE(WriteDeepPng(folder / "smallest.png", picture));
    SetPngWriting(before);
    ASSERT_TRUE(WriteDeepPng(folder / "default.png", picture));
    // Stored rows take every byte; the default and level 9 compress them.
    const std::uintmax_t samples = 2U * 1501U * 1203U;
    EXPECT_GT(fs::file_size(folder / "stored.png"), samples);
    EXPECT_LT(fs::file_size(folder / "default.png"), samples / 2);
    EXPECT_LT(fs::file_size(folder / "smallest.png"), samples / 2);
    // Level 9 is libpng's own writer, whose filters are chosen row by row.
    EXPECT_NE(ReadWhole(folder / "smallest.png"), ReadWhole(folder / "default.png"));
}

TEST(DeepPngWriting, AnEmptyImageIsRefusedAndAFailedWriteKeepsTheOldFile) {
    const TempFolder folder;
    const fs::path path = folder / "out.png";
    const WriteOutcome empty = WriteDeepPng(path, DeepRaster{});
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.reason, "cannot write " + path.string() +
                                ": a PNG image needs at least 1 line and 1 column; this one is " +
                                texts::SizeText(0, 0));
    EXPECT_FALSE(fs::exists(path));

    const fs::path missing = folder / "no-such-folder" / "out.png";
    const WriteOutcome failed = WriteDeepPng(missing, DeepPicture(4, 4));
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.reason.find(missing.string()), std::string::npos) << failed.reason;
}

// A disk that fills during the write, on every processor and through libpng: the write fails,
// naming the file, the old file stays as it was, and no temporary is left.
TEST(DeepPngWriting, AFullDiskKeepsTheOldFileAndLeavesNothing) {
    const TempFolder folder;
    const fs::path path = folder / "kept.png";
    const DeepRaster picture = DeepPicture(1001, 701);
    for (const int level : {kPngDefaultLevel, kPngSmallestLevel}) {
        SCOPED_TRACE(level);
        test::WriteWhole(path, std::string_view("old"));
        WriteOutcome outcome;
        {
            const test::FileSizeLimit disk(64 << 10);
            ASSERT_TRUE(disk.ok());
            outcome = WriteDeepPngWith(path, picture, {level, 4});
        }
        EXPECT_FALSE(outcome);
        EXPECT_NE(outcome.reason.find(path.string()), std::string::npos) << outcome.reason;
        EXPECT_EQ(ReadWhole(path), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}),
                  1);
    }
}

// A program run with a deadline: its standard output, or a failure that says why.
std::string OutputOf(const std::string& program, const std::vector<std::string>& arguments) {
    test::RunningProgram child(program, arguments);
    const test::ChildResult result = child.finish(120);
    EXPECT_FALSE(child.timedOut()) << program;
    EXPECT_EQ(result.status, 0) << program << ": " << result.err;
    return result.out;
}

// ImageMagick and Pillow, where they are installed, read the samples written, most significant
// byte first, at each level.
TEST(DeepPngWriting, ImageMagickAndPillowReadTheSamplesBack) {
    const std::string convert = "/usr/bin/convert";
    const std::string python = "/usr/bin/python3";
    const bool haveConvert = fs::exists(convert);
    const bool havePillow =
        fs::exists(python) && test::RunProgram(python, {"-c", "import PIL, numpy"}).status == 0;
    if (!haveConvert && !havePillow) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
    const TempFolder folder;
    const DeepRaster picture = DeepPicture(1531, 877);
    const std::vector<std::uint8_t> stored = StoredSamples(picture);
    const std::string expected(stored.begin(), stored.end());
    const std::string path = (folder / "out.png").string();
    for (const int level : {kPngDefaultLevel, 0, kPngSmallestLevel}) {
        ASSERT_TRUE(WriteDeepPngWith(path, picture, {level, 5}));
        if (haveConvert) {
            EXPECT_TRUE(OutputOf(convert, {path, "-depth", "16", "-endian", "MSB", "gray:-"}) ==
                        expected)
                << "ImageMagick, level " << level;
        }
        if (havePillow) {
            const std::string script =
                "import sys, numpy\n"
                "from PIL import Image\n"
                "im = Image.open(sys.argv[1])\n"
                "assert im.mode in ('I', 'I;16'), im.mode\n"
                "sys.stdout.buffer.write(numpy.asarray(im).astype('>u2').tobytes())\n";
            EXPECT_TRUE(OutputOf(python, {"-c", script, path}) == expected)
                << "Pillow, level " << level;
        }
    }
}

// ---- Written band by band ----------------------------------------------------------------------

struct LineBand {
    std::int32_t first = 0;
    std::int32_t end = 0;
};

// The lines of an image in bands of the sizes `cuts` gives in turn, shuffled.
std::vector<LineBand> ShuffledBands(std::int32_t lines, const std::vector<std::int32_t>& cuts,
                                    std::uint32_t seed) {
    std::vector<LineBand> bands;
    std::size_t k = 0;
    for (std::int32_t first = 0; first < lines; ++k) {
        const std::int32_t end = std::min(lines, first + cuts[k % cuts.size()]);
        bands.push_back({first, end});
        first = end;
    }
    std::mt19937 random(seed);
    std::shuffle(bands.begin(), bands.end(), random);
    return bands;
}

// Gives `bands` of `picture`'s lines to the sink from `threads` threads at once, each taking the
// next band left: empty, or the sink's reason once a band was refused (the others then stop).
std::string GiveFromThreads(LineSink& sink, const GreyRaster& picture,
                            const std::vector<LineBand>& bands, unsigned threads) {
    const auto width = static_cast<std::size_t>(picture.columns());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> refused{false};
    {
        std::vector<std::jthread> workers;
        for (unsigned k = 0; k < threads; ++k) {
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < bands.size() && !refused; i = next++) {
                    const LineBand band = bands[i];
                    const std::span<const std::uint8_t> rows(
                        picture.data() + static_cast<std::size_t>(band.first) * width,
                        static_cast<std::size_t>(band.end - band.first) * width);
                    if (!sink.writeLines(band.first, band.end, rows)) refused = true;
                }
            });
        }
    }
    return refused ? sink.problem() : std::string();
}

std::vector<Case> EveryShapeAndStreamedLevel() {
    std::vector<Case> cases;
    for (const Shape& shape : kShapes) {
        for (const int level : {kPngDefaultLevel, 0, 1, 6}) cases.push_back({shape, level});
    }
    return cases;
}

class PngLineWriting : public ::testing::TestWithParam<Case> {};

// Bands of every size, from one line to several of the writer's own bands, in shuffled order from
// four threads: the file the whole-image writer makes, byte for byte, which libpng and zlib alone
// read back to the picture's rows.
TEST_P(PngLineWriting, BandsInAnyOrderFromSeveralThreadsMakeTheWholeImagesFile) {
    const auto [shape, level] = GetParam();
    const TempFolder folder;
    const GreyRaster picture = Picture(shape.columns, shape.lines);
    ASSERT_TRUE(
        WritePngWith(folder / "whole.png", &picture, shape.columns, shape.lines, {level, 3}));
    const fs::path path = folder / "lines.png";
    for (const std::uint32_t seed : {1U, 2U}) {
        const std::vector<LineBand> bands = ShuffledBands(shape.lines, {1, 300, 7, 2000, 64}, seed);
        const WriteOutcome written = WritePngLinesWith(
            path, shape.columns, shape.lines,
            [&](LineSink& sink) { return GiveFromThreads(sink, picture, bands, 4); }, {level, 0});
        ASSERT_TRUE(written) << written.reason;
        EXPECT_TRUE(ReadWhole(path) == ReadWhole(folder / "whole.png")) << "seed " << seed;
    }
    const LibpngRead byLibpng = ReadThroughLibpng(path);
    EXPECT_EQ(byLibpng.depth, 8);
    EXPECT_TRUE(std::equal(byLibpng.rows.begin(), byLibpng.rows.end(), picture.data(),
                           picture.data() + picture.cellCount()))
        << "libpng reads other pixels";
    const std::vector<std::uint8_t> pixels = InflatedRows(path, shape, 1);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.data()));
}

INSTANTIATE_TEST_SUITE_P(EveryShape, PngLineWriting,
                         ::testing::ValuesIn(EveryShapeAndStreamedLevel()), CaseName);

// What goes wrong in a write band by band, and the reason it gives.
enum class LineFault { NeverGiven, GivenTwice, OutsideTheImage, FillerFails, DiskFills, Level9 };

struct LineFaultCase {
    const char* name;
    LineFault fault;
    int level;
    const char* reason;  // a part of the reason; the file's path is in it unless the filler's
};

void PrintTo(const LineFaultCase& c, std::ostream* out) { *out << c.name; }

class PngLineWritingFault : public ::testing::TestWithParam<LineFaultCase> {};

// Every failure keeps the old file as it was and leaves no temporary beside it.
TEST_P(PngLineWritingFault, FailsWithItsReasonAndKeepsTheOldFile) {
    const LineFaultCase& c = GetParam();
    const TempFolder folder;
    const fs::path path = folder / "kept.png";
    test::WriteWhole(path, std::string_view("old"));
    constexpr std::int32_t kColumns = 1001;
    constexpr std::int32_t kLines = 701;
    const GreyRaster picture = Picture(kColumns, kLines);
    std::vector<LineBand> bands = ShuffledBands(kLines, {13, 17, 1}, 7);
    if (c.fault == LineFault::NeverGiven) bands.erase(bands.begin() + 3);
    if (c.fault == LineFault::GivenTwice) bands.insert(bands.begin() + 5, bands[1]);
    bool filled = false;
    const LineFiller fill = [&](LineSink& sink) -> std::string {
        filled = true;
        if (c.fault == LineFault::OutsideTheImage) {
            const std::vector<std::uint8_t> rows(2 * kColumns);
            if (!sink.writeLines(kLines - 1, kLines + 1, rows)) return sink.problem();
        }
        if (c.fault == LineFault::FillerFails) {
            const std::vector<LineBand> half(
                bands.begin(), bands.begin() + static_cast<std::ptrdiff_t>(bands.size() / 2));
            if (std::string problem = GiveFromThreads(sink, picture, half, 3); !problem.empty()) {
                return problem;
            }
            return "the lines could not be read";
        }
        return GiveFromThreads(sink, picture, bands, 3);
    };
    WriteOutcome outcome;
    {
        std::optional<test::FileSizeLimit> disk;
        if (c.fault == LineFault::DiskFills) {
            disk.emplace(16 << 10);
            ASSERT_TRUE(disk->ok());
        }
        outcome = WritePngLinesWith(path, kColumns, kLines, fill, {c.level, 0});
    }
    EXPECT_FALSE(outcome);
    EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
    if (c.fault != LineFault::FillerFails) {
        EXPECT_NE(outcome.reason.find(path.string()), std::string::npos) << outcome.reason;
    }
    EXPECT_EQ(filled, c.fault != LineFault::Level9);
    EXPECT_EQ(ReadWhole(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PngLineWritingFault,
    ::testing::Values(
        LineFaultCase{"ALineNeverGiven", LineFault::NeverGiven, kPngDefaultLevel,
                      "was never given"},
        LineFaultCase{"ALineNeverGivenAtLevel6", LineFault::NeverGiven, 6, "was never given"},
        LineFaultCase{"ALineGivenTwice", LineFault::GivenTwice, kPngDefaultLevel,
                      "was given twice"},
        LineFaultCase{"LinesOutsideTheImage", LineFault::OutsideTheImage, kPngDefaultLevel,
                      "lines given outside the image"},
        LineFaultCase{"TheFillerFails", LineFault::FillerFails, kPngDefaultLevel,
                      "the lines could not be read"},
        LineFaultCase{"TheDiskFills", LineFault::DiskFills, kPngDefaultLevel, "File too large"},
        LineFaultCase{"TheDiskFillsAtLevel0", LineFault::DiskFills, 0, "File too large"},
        LineFaultCase{"Level9IsWrittenWhole", LineFault::Level9, kPngSmallestLevel, "level 9"}),
    [](const ::testing::TestParamInfo<LineFaultCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// How the band the file waits for ends: given at last, or never, the run abandoning its lines.
enum class HeldBand { GivenLate, Abandoned };

struct HeldCase {
    const char* name;
    HeldBand end;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class PngLineWritingHold : public ::testing::TestWithParam<HeldCase> {};

// The first band held back while two writers give the others in order: the writers far ahead of
// the file wait, so that no more than two bands a writer and a few more wait deflated, until the
// band comes (the file then whole, the one of the image held whole) or the lines are abandoned
// (the writers let go at once, long before their longest hold, and nothing is written).
TEST_P(PngLineWritingHold, WritersFarAheadOfTheFileWaitForIt) {
    const HeldCase& c = GetParam();
    constexpr std::int32_t kColumns = 1023;  // bands of 256 lines
    constexpr std::int32_t kBandLines = 256;
    constexpr std::int32_t kBands = 40;
    constexpr std::int32_t kLines = kBands * kBandLines;
    const TempFolder folder;
    const GreyRaster picture = Picture(kColumns, kLines);
    ASSERT_TRUE(WritePngWith(folder / "whole.png", &picture, kColumns, kLines, {1, 3}));
    const auto width = static_cast<std::size_t>(kColumns);
    const auto rowsOf = [&](std::int32_t band) {
        return std::span<const std::uint8_t>(
            picture.data() + static_cast<std::size_t>(band * kBandLines) * width,
            static_cast<std::size_t>(kBandLines) * width);
    };
    std::atomic<int> returned{0};
    int returnedWhenHeld = 0;
    std::chrono::steady_clock::duration letGoAfter{};
    const WriteOutcome outcome = WritePngLinesWith(
        folder / "lines.png", kColumns, kLines,
        [&](LineSink& sink) -> std::string {
            std::atomic<std::int32_t> next{1};
            std::atomic<bool> refused{false};
            {
                std::vector<std::jthread> writers;
                for (int k = 0; k < 2; ++k) {
                    writers.emplace_back([&] {
                        for (std::int32_t band = next++; band < kBands; band = next++) {
                            if (!sink.writeLines(band * kBandLines, (band + 1) * kBandLines,
                                                 rowsOf(band))) {
                                refused = true;
                            }
                            ++returned;
                        }
                    });
                }
                // Until the writers stop giving (held), within a deadline.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                int seen = -1;
                while (std::chrono::steady_clock::now() < deadline && returned != seen) {
                    seen = returned;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                returnedWhenHeld = returned;
                const auto start = std::chrono::steady_clock::now();
                if (c.end == HeldBand::Abandoned) {
                    sink.abandon();
                } else if (!sink.writeLines(0, kBandLines, rowsOf(0))) {
                    refused = true;
                }
                writers.clear();
                letGoAfter = std::chrono::steady_clock::now() - start;
            }
            if (refused) return sink.problem();
            return c.end == HeldBand::Abandoned ? "the lines could not be read" : "";
        },
        {1, 0});
    // Two writers: a window of 2 x 2 + 8 bands ahead of the file, the two held at its edge.
    EXPECT_GT(returnedWhenHeld, 0);
    EXPECT_LE(returnedWhenHeld, 2 * 2 + 8);
    EXPECT_LT(letGoAfter, std::chrono::milliseconds(1500));
    if (c.end == HeldBand::GivenLate) {
        ASSERT_TRUE(outcome) << outcome.reason;
        EXPECT_TRUE(ReadWhole(folder / "lines.png") == ReadWhole(folder / "whole.png"));
    } else {
        EXPECT_FALSE(outcome);
        EXPECT_EQ(outcome.reason, "the lines could not be read");
        EXPECT_FALSE(fs::exists(folder / "lines.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, PngLineWritingHold,
                         ::testing::Values(HeldCase{"GivenLate", HeldBand::GivenLate},
                                           HeldCase{"Abandoned", HeldBand::Abandoned}),
                         [](const ::testing::TestParamInfo<HeldCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// PNG files are written band by band below level 9, as the process's level stands; the files
// laid out line by line take their lines at their places whatever the level.
TEST(PngLineWriting, TheProcessWideLevelDecidesWhetherTheFileIsWrittenBandByBand) {
    const PngWriting before = CurrentPngWriting();
    for (int level = kPngDefaultLevel; level <= kPngSmallestLevel; ++level) {
        SetPngWriting({level, 0});
        EXPECT_EQ(LineWritingOf(FileFormat::Png),
                  level < kPngSmallestLevel ? LineWriting::AsAStream : LineWriting::Whole)
            << level;
        EXPECT_EQ(LineWriterBytes(FileFormat::Png, 8192, 8192, 4) > 0, level < kPngSmallestLevel);
        for (const FileFormat laid :
             {FileFormat::Raw, FileFormat::Bmp, FileFormat::Pgm, FileFormat::Tiff}) {
            EXPECT_EQ(LineWritingOf(laid), LineWriting::AtTheirPlaces);
            EXPECT_EQ(LineWriterBytes(laid, 8192, 8192, 4), 0U);
        }
        EXPECT_EQ(LineWritingOf(FileFormat::Fits), LineWriting::Whole);
    }
    SetPngWriting(before);
}

}  // namespace
}  // namespace vesk
