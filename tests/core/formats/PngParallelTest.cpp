// The PNG writer that deflates bands of rows on several threads into one zlib stream: every
// shape and level reads back the same through libpng, the stream alone inflates through zlib to
// the rows (each chunk's CRC and the stream's Adler-32 checked), the bytes do not depend on the
// threads, and ImageMagick, where it is installed, reads the pixels back too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "TestFiles.h"
#include "core/formats/PngFile.h"
#include "support/ChildProcess.h"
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

// One pixel, one line, one column, widths of no round size, and images of many 1 MiB bands.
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

// The rows of filtered data, unfiltered: any of the five filters of the format.
std::vector<std::uint8_t> Unfiltered(const std::vector<std::uint8_t>& filtered,
                                     std::int32_t columns, std::int32_t lines) {
    const auto width = static_cast<std::size_t>(columns);
    std::vector<std::uint8_t> pixels(width * static_cast<std::size_t>(lines));
    for (std::size_t y = 0; y < static_cast<std::size_t>(lines); ++y) {
        const std::uint8_t filter = filtered[y * (width + 1)];
        const std::uint8_t* in = &filtered[y * (width + 1) + 1];
        std::uint8_t* out = &pixels[y * width];
        for (std::size_t x = 0; x < width; ++x) {
            const int a = x > 0 ? out[x - 1] : 0;
            const int b = y > 0 ? out[x - width] : 0;
            const int c = x > 0 && y > 0 ? out[x - width - 1] : 0;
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

    // The stream alone: zlib checks its header and the Adler-32 of the whole.
    const std::string data = ImageData(ReadWhole(path));
    const std::size_t rows =
        static_cast<std::size_t>(shape.lines) * (static_cast<std::size_t>(shape.columns) + 1);
    std::vector<std::uint8_t> filtered(rows + 1);
    uLongf got = filtered.size();
    ASSERT_EQ(
        uncompress(filtered.data(), &got, reinterpret_cast<const Bytef*>(data.data()), data.size()),
        Z_OK);
    ASSERT_EQ(got, rows);
    filtered.resize(rows);
    const std::vector<std::uint8_t> pixels = Unfiltered(filtered, shape.columns, shape.lines);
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

}  // namespace
}  // namespace vesk
