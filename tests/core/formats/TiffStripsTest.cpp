// The TIFF files VESK writes, strip by strip: every shape reads back the same through libtiff, and
// through ImageMagick and tifffile where they are installed, the strips have the size the writer
// means them to have, and the directory of a BigTIFF places every strip where its rows lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <tiffio.h>

#include "TestFiles.h"
#include "core/formats/TiffFile.h"
#include "support/ChildProcess.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::RandomRaster;
using test::ReadWhole;
using test::TempFolder;

// The height expected follows from 262144 / columns, rounded down, held to at least 1 and at most
// the image's lines: 1 x 70000 would allow 262144 rows but has 70000, and 300000 columns give 0,
// raised to 1.
struct StripShape {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    std::uint32_t rowsPerStrip;  // as the writer is to choose them: about 256 KiB a strip
};

// GoogleTest finds this by the argument's namespace, so it must stay beside the type; a failure
// then shows the shape's name instead of its raw bytes.
void PrintTo(const StripShape& shape, std::ostream* out) { *out << shape.name; }

// 262144 / 300 = 873 rows a strip: 873 lines fill one strip, 874 start a second, 1746 fill two.
const StripShape kShapes[] = {
    {"OnePixel", 1, 1, 1},
    {"OneColumn", 1, 70000, 70000},
    {"OneColumnOfSeveralStrips", 1, 600000, 262144},
    {"OneLine", 70000, 1, 1},
    {"LinesWiderThanAStrip", 300000, 3, 1},
    {"OneStripFull", 300, 873, 873},
    {"OneStripAndALine", 300, 874, 873},
    {"TwoStripsFull", 300, 1746, 873},
    {"TwoStripsAndALine", 300, 1747, 873},
    {"Square", 1024, 1024, 256},
};

class TiffStrips : public ::testing::TestWithParam<StripShape> {};

// A unique_ptr calls its deleter for non-null pointers alone, so a failed open closes nothing,
// while an ASSERT that leaves a test early still closes the file.
struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Checks the directory first, strip by strip, and then the pixels line by line, so that a wrong
// strip size is told apart from wrong contents.
TEST_P(TiffStrips, ReadBackTheSameThroughLibtiffInStripsOfTheirSize) {
    const StripShape& shape = GetParam();
    TempFolder folder;
    const GreyRaster raster = RandomRaster(shape.columns, shape.lines, 7);
    const fs::path path = folder / "strips.tif";
    const WriteOutcome written = WriteTiff(path, &raster, shape.columns, shape.lines);
    ASSERT_TRUE(written) << written.reason;

    // "c": the strips as the file holds them, not libtiff's chopping of one large strip.
    const std::unique_ptr<TIFF, CloseTiff> tiff(TIFFOpen(path.c_str(), "rc"));
    ASSERT_NE(tiff, nullptr);
    std::uint32_t rowsPerStrip = 0;
    ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip), 1);
    EXPECT_EQ(rowsPerStrip, shape.rowsPerStrip);
    const std::uint32_t strips = TIFFNumberOfStrips(tiff.get());
    // Division rounded up: 1746 lines at 873 a strip give 2618 / 873 = 2, and 1747 give 2619 / 873
    // = 3.
    EXPECT_EQ(strips, (static_cast<std::uint32_t>(shape.lines) + rowsPerStrip - 1) / rowsPerStrip);
    // Every strip but the last holds its rows whole; one row wider than 256 KiB is a strip alone.
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(shape.columns);
    for (std::uint32_t strip = 0; strip < strips; ++strip) {
        // The last strip takes what is left: for 1747 lines, strip 2 has 1747 - 2 * 873 = 1 row.
        const std::uint64_t rows = std::min<std::uint64_t>(
            rowsPerStrip, shape.lines - strip * std::uint64_t{rowsPerStrip});
        // Equality holds for one byte a pixel stored uncompressed, so a change of the writer to
        // compression would fail here.
        EXPECT_EQ(TIFFGetStrileByteCount(tiff.get(), strip), rows * rowBytes) << strip;
        if (rowBytes <= (256U << 10)) {
            EXPECT_LE(TIFFGetStrileByteCount(tiff.get(), strip), std::uint64_t{256} << 10);
        }
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(shape.columns));
    for (std::int32_t line = 0; line < shape.lines; ++line) {
        ASSERT_EQ(TIFFReadScanline(tiff.get(), row.data(), static_cast<std::uint32_t>(line), 0), 1);
        ASSERT_EQ(std::memcmp(row.data(), raster.row(line).data(), row.size()), 0) << line;
    }
}

// Has another decoder turn the file into bare grey bytes and compares those with the raster the
// file was written from.
TEST_P(TiffStrips, ReadBackTheSameThroughImageMagick) {
    const StripShape& shape = GetParam();
    std::string convert;
    for (const char* candidate : {"/usr/local/bin/convert", "/usr/bin/convert"}) {
        // With both present the later candidate wins, so /usr/bin comes before /usr/local/bin.
        if (fs::exists(candidate)) convert = candidate;
    }
    if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    // Its policy on this machine may refuse lines or columns beyond a few tens of thousands.
    if (shape.columns > 16384 || shape.lines > 16384) GTEST_SKIP() << "beyond ImageMagick's policy";
    TempFolder folder;
    const GreyRaster raster = RandomRaster(shape.columns, shape.lines, 11);
    ASSERT_TRUE(WriteTiff(folder / "in.tif", &raster, shape.columns, shape.lines));
    // The gray: prefix asks for samples without a header, and with a depth of 8 the output is
    // exactly one byte a pixel.
    const test::ChildResult run = test::RunProgram(
        convert,
        {(folder / "in.tif").string(), "-depth", "8", "gray:" + (folder / "out").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string pixels = ReadWhole(folder / "out");
    // The size must be settled before the lines are compared, or a short output would be read past
    // its end.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(shape.columns) * shape.lines);
    for (std::int32_t line = 0; line < shape.lines; ++line) {
        ASSERT_EQ(std::memcmp(pixels.data() + static_cast<std::size_t>(line) * shape.columns,
                              raster.row(line).data(), static_cast<std::size_t>(shape.columns)),
                  0)
            << line;
    }
}

TEST_P(TiffStrips, ReadBackTheSameThroughTifffile) {
    const StripShape& shape = GetParam();
    const std::string python = "/usr/bin/python3";
    // The existence check comes first so that no program is started where there is no interpreter;
    // importing the module then tells by its exit status whether it is installed.
    if (!fs::exists(python) || test::RunProgram(python, {"-c", "import tifffile"}).status != 0) {
        GTEST_SKIP() << "tifffile (Debian python3-tifffile) is not installed";
    }
    TempFolder folder;
    const GreyRaster raster = RandomRaster(shape.columns, shape.lines, 13);
    ASSERT_TRUE(WriteTiff(folder / "in.tif", &raster, shape.columns, shape.lines));
    // The script sends a line of text and then the pixels over one stream. The flush between them
    // matters: text and bytes go through separate layers, and without it the pixels could come out
    // ahead of the text.
    const test::ChildResult run =
        test::RunProgram(python, {"-c",
                                  "import sys, tifffile\n"
                                  "image = tifffile.imread(sys.argv[1])\n"
                                  "sys.stdout.write(f'{image.dtype} {image.size}\\n')\n"
                                  "sys.stdout.flush()\n"
                                  "sys.stdout.buffer.write(image.tobytes())\n",
                                  (folder / "in.tif").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t pixels = static_cast<std::size_t>(shape.columns) * shape.lines;
    // For the 1024 x 1024 shape this is "uint8 1048576" and a line feed, 14 bytes, with the pixels
    // starting right after.
    const std::string head = "uint8 " + std::to_string(pixels) + "\n";
    ASSERT_EQ(run.out.substr(0, head.size()), head);
    ASSERT_EQ(run.out.size(), head.size() + pixels);
    EXPECT_EQ(std::memcmp(run.out.data() + head.size(), raster.data(), pixels), 0);
}

// The shape's name becomes the end of the test's name, so names in the table must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, TiffStrips, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<StripShape>& shapeInfo) {
                             return std::string(shapeInfo.param.name);
                         });

// libtiff reading the head alone, as if the pixels followed it.
struct HeadBytes {
    // Borrowed, not owned: the vector must outlive the open TIFF handle.
    const std::vector<std::uint8_t>* head = nullptr;
    std::uint64_t size = 0;  // the whole file's
    // Shared by the read and seek callbacks; it may lie beyond the head, since seeks go by the
    // size of the whole file.
    std::uint64_t position = 0;
};

// Checks the planned directory of a file of about 4.9 GB without making one: libtiff parses the
// head from memory through callbacks, and no pixel is read.
TEST(TiffLayout, ABigImageGoesInABigTiffWhoseStripsLieWhereItsRowsDo) {
    constexpr std::int32_t kSide = 70000;  // 4.9 G pixels: past what a classic TIFF addresses
    const TiffLayout plan = PlanTiffLayout(kSide, kSide);
    ASSERT_TRUE(plan.big);
    EXPECT_EQ(plan.rowsPerStrip, 3U);
    // The product is taken in 64 bits, as 70000 * 70000 = 4900000000 fits neither a signed nor an
    // unsigned 32-bit integer.
    HeadBytes bytes{&plan.head, plan.pixelsAt + std::uint64_t{kSide} * kSide, 0};
    auto read = [](thandle_t handle, void* into, tmsize_t count) -> tmsize_t {
        auto* source = static_cast<HeadBytes*>(handle);
        const std::uint64_t held = source->head->size();
        // Past the head there is nothing to give, so the count is 0, as at the end of a file; a
        // request across its end is cut short.
        const std::uint64_t got = source->position >= held
                                      ? 0
                                      : std::min<std::uint64_t>(held - source->position,
                                                                static_cast<std::uint64_t>(count));
        std::memcpy(into, source->head->data() + source->position, got);
        source->position += got;
        return static_cast<tmsize_t>(got);
    };
    auto write = [](thandle_t, void*, tmsize_t) -> tmsize_t { return -1; };
    auto seek = [](thandle_t handle, toff_t offset, int whence) -> toff_t {
        auto* source = static_cast<HeadBytes*>(handle);
        source->position = whence == SEEK_SET   ? offset
                           : whence == SEEK_CUR ? source->position + offset
                                                : source->size + offset;
        return source->position;
    };
    auto close = [](thandle_t) { return 0; };
    auto size = [](thandle_t handle) -> toff_t { return static_cast<HeadBytes*>(handle)->size; };
    // Returning 0 says that the file cannot be mapped, which leaves libtiff to the read callback;
    // the "m" in the open mode turns mapping off as well.
    auto map = [](thandle_t, void**, toff_t*) { return 0; };
    auto unmap = [](thandle_t, void*, toff_t) {};
    const std::unique_ptr<TIFF, CloseTiff> tiff(
        TIFFClientOpen("head", "rm", &bytes, read, write, seek, close, size, map, unmap));
    ASSERT_NE(tiff, nullptr);
    EXPECT_TRUE(TIFFIsBigTIFF(tiff.get()));
    std::uint32_t width = 0;
    std::uint32_t length = 0;
    ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width), 1);
    ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &length), 1);
    EXPECT_EQ(width, static_cast<std::uint32_t>(kSide));
    EXPECT_EQ(length, static_cast<std::uint32_t>(kSide));
    const std::uint32_t strips = TIFFNumberOfStrips(tiff.get());
    ASSERT_EQ(strips, (kSide + 2U) / 3U);
    // The last strip, 23333, starts 23333 * 3 * 70000 = 4899930000 bytes after the first, past
    // 4294967295, so its offset is right only if kept in 64 bits.
    for (const std::uint32_t strip : {0U, 1U, strips / 2, strips - 1}) {
        EXPECT_EQ(TIFFGetStrileOffset(tiff.get(), strip),
                  plan.pixelsAt + std::uint64_t{strip} * 3 * kSide)
            << strip;
    }
    // 23333 strips of 3 rows cover 69999 lines, which leaves a single row for the last.
    EXPECT_EQ(TIFFGetStrileByteCount(tiff.get(), strips - 1), std::uint64_t{kSide} * 1);
    EXPECT_EQ(TIFFGetStrileByteCount(tiff.get(), 0), std::uint64_t{kSide} * 3);
}

}  // namespace
}  // namespace vesk
