// The figures a caller that runs several files at once plans with: the memory each reader holds
// of its own while it reads a file whole, told from the header alone and held to the reader's own
// memory check, and the room each writer's file takes on its disk, held to the files the writers
// make.
#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/HeaderSize.h"
#include "core/formats/OutputRoom.h"
#include "core/formats/Pgm.h"
#include "core/formats/PngFile.h"
#include "core/formats/RawImage.h"
#include "core/formats/ReadingMemory.h"
#include "core/formats/TiffFile.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::RandomRaster;
using test::TempFolder;

const fs::path kFixtures = VESK_FIXTURES_DIR;

constexpr std::uint32_t kColumns = 37;
constexpr std::uint32_t kLines = 23;

// A PNG file of kColumns x kLines grey pixels (tone 128) in the layout asked for, written with
// libpng; `transparentEntry` adds a transparency chunk that no pixel uses.
bool WriteLayoutPng(const fs::path& path, int colourType, bool interlaced, bool transparentEntry) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    bool written = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, kColumns, kLines, 8, colourType,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        int channels = 1;
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            std::vector<png_color> palette(2, png_color{128, 128, 128});
            palette[1] = png_color{0, 0, 0};
            png_set_PLTE(png, info, palette.data(), 2);
            if (transparentEntry) {
                png_byte alpha[2] = {255, 0};
                png_set_tRNS(png, info, alpha, 2, nullptr);
            }
        } else if (colourType == PNG_COLOR_TYPE_GRAY && transparentEntry) {
            png_color_16 unused{};
            unused.gray = 7;
            png_set_tRNS(png, info, nullptr, 0, &unused);
        } else {
            channels = png_get_channels(png, info);
        }
        if (colourType == PNG_COLOR_TYPE_RGB) channels = 3;
        if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
        if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
        const std::uint8_t tone = colourType == PNG_COLOR_TYPE_PALETTE ? 0 : 128;
        std::vector<png_byte> row(static_cast<std::size_t>(kColumns) * channels, tone);
        if (channels == 2 || channels == 4) {
            for (std::size_t i = channels - 1U; i < row.size(); i += channels) row[i] = 255;
        }
        png_write_info(png, info);
        const int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass) {
            for (std::uint32_t y = 0; y < kLines; ++y) png_write_row(png, row.data());
        }
        png_write_end(png, info);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

struct ReaderCase {
    const char* name;
    // A fixture's path below tests/fixtures, or empty for a PNG file of the layout below.
    const char* fixture;
    int colourType;
    bool interlaced;
    bool transparentEntry;
    // The samples of every pixel that the reader holds beside the raster (an interlaced colour
    // image's passes, a strip of the whole image in every plane): its bytes are at least that
    // many for each pixel.
    unsigned wholeImageSamples;
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class ReaderMemory : public ::testing::TestWithParam<ReaderCase> {};

// The planner's figure for `path` is the one the reader's own check counts: one byte less memory
// than the read at its peak is refused for the memory, and that much reads the file.
void ExpectThePeakDecides(const fs::path& path, FileFormat format) {
    const std::optional<HeaderSize> size = ReadHeaderSize(path, format);
    ASSERT_TRUE(size.has_value());
    const std::uint64_t peak =
        PeakReadBytes(size->lines, size->columns, kBatchBytesPerPixel, ReaderBytes(path, format));
    auto readWith = [&](std::uint64_t memory) {
        const GreyReadLimits limits{kBatchBytesPerPixel, memory};
        return format == FileFormat::Tiff ? ReadTiffFile(path, limits) : ReadPngFile(path, limits);
    };
    const GreyImageResult refused = readWith(peak - 1);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.reason.find("needs about"), std::string::npos) << refused.reason;
    const GreyImageResult read = readWith(peak);
    EXPECT_TRUE(read) << read.reason;
}

TEST_P(ReaderMemory, IsWhatTheReadersCheckCounts) {
    const ReaderCase& c = GetParam();
    TempFolder folder;
    fs::path path;
    if (c.fixture[0] != '\0') {
        path = kFixtures / c.fixture;
    } else {
        path = folder / "layout.png";
        ASSERT_TRUE(WriteLayoutPng(path, c.colourType, c.interlaced, c.transparentEntry));
    }
    const bool tiff = path.extension() == ".tif";
    const FileFormat format = tiff ? FileFormat::Tiff : FileFormat::Png;
    const std::uint64_t pixels = std::uint64_t{kLines} * kColumns;
    EXPECT_GE(ReaderBytes(path, format), pixels * c.wholeImageSamples);
    // Images this small give the TIFF reader too little memory for what libtiff allocates when
    // it opens the file, and for a strip a quarter of the memory at most, before it counts the
    // pixels; TIFF files large enough are held to the peak below.
    if (!tiff) ExpectThePeakDecides(path, format);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderMemory,
    ::testing::Values(
        ReaderCase{"GreyPng", "png/grey-8bit.png", 0, false, false, 0},
        ReaderCase{"GreyPngInterlaced", "png/grey-8bit-interlaced.png", 0, false, false, 0},
        ReaderCase{"RgbPng", "png/rgb-grey.png", 0, false, false, 0},
        ReaderCase{"RgbPngInterlaced", "png/rgb-grey-interlaced.png", 0, false, false, 3},
        ReaderCase{"RgbaPngInterlaced", "", PNG_COLOR_TYPE_RGB_ALPHA, true, false, 4},
        ReaderCase{"GreyAlphaPngInterlaced", "", PNG_COLOR_TYPE_GRAY_ALPHA, true, false, 2},
        ReaderCase{"GreyPngInterlacedWithATransparentTone", "", PNG_COLOR_TYPE_GRAY, true, true, 2},
        ReaderCase{"PalettePngInterlaced", "", PNG_COLOR_TYPE_PALETTE, true, false, 3},
        ReaderCase{"PalettePngInterlacedWithTransparency", "", PNG_COLOR_TYPE_PALETTE, true, true,
                   4},
        ReaderCase{"RgbPngNotInterlaced", "", PNG_COLOR_TYPE_RGB, false, false, 0},
        // The first image's strips or tiles: one strip of every line, strips of 5 lines, tiles.
        ReaderCase{"GreyTiffOneStrip", "tiff/grey-none.tif", 0, false, false, 1},
        ReaderCase{"GreyTiffStripsOfFive", "tiff/grey-lzw-strips-of-5.tif", 0, false, false, 0},
        ReaderCase{"GreyTiffTiles", "tiff/grey-deflate-tiles-16.tif", 0, false, false, 0},
        ReaderCase{"GreyTiffBigEndianTiles", "tiff/grey-tiles-big-endian.tif", 0, false, false, 0},
        ReaderCase{"RgbTiffOneStrip", "tiff/rgb-grey.tif", 0, false, false, 3},
        ReaderCase{"RgbTiffPlanes", "tiff/rgb-grey-planar.tif", 0, false, false, 3},
        ReaderCase{"RgbaTiffOneStrip", "tiff/rgba-grey-opaque.tif", 0, false, false, 4}),
    [](const ::testing::TestParamInfo<ReaderCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// A grey TIFF file of `columns` x `lines` pixels (tone 128) in strips of `rowsPerStrip` lines,
// written with libtiff.
bool WriteGreyTiff(const fs::path& path, std::uint32_t columns, std::uint32_t lines,
                   std::uint32_t rowsPerStrip, std::uint16_t compression,
                   std::uint16_t orientation) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return false;
    bool written = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, columns) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, lines) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation) == 1 &&
                   TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1;
    std::vector<std::uint8_t> row(columns, 128);
    for (std::uint32_t line = 0; written && line < lines; ++line) {
        written = TIFFWriteScanline(tiff, row.data(), line, 0) == 1;
    }
    TIFFClose(tiff);
    return written;
}

struct TiffLayout {
    const char* name;
    std::uint16_t compression;
    std::uint16_t orientation;
};

// TIFF files where the reader's own bytes set the peak: strips of a few lines, compressed (libtiff
// holds a strip's compressed bytes) or not, stored as columns (the turned raster) or as rows.
TEST(ReaderMemory, IsWhatTheTiffReadersCheckCounts) {
    for (const TiffLayout& layout : {
             TiffLayout{"turned", COMPRESSION_NONE, ORIENTATION_LEFTTOP},
             TiffLayout{"turned, LZW", COMPRESSION_LZW, ORIENTATION_RIGHTBOT},
             TiffLayout{"turned, deflate", COMPRESSION_ADOBE_DEFLATE, ORIENTATION_LEFTBOT},
         }) {
        SCOPED_TRACE(layout.name);
        TempFolder folder;
        const fs::path path = folder / "strips.tif";
        ASSERT_TRUE(WriteGreyTiff(path, 300, 200, 4, layout.compression, layout.orientation));
        // The turned raster is one more byte a pixel beside the one the file is read into.
        EXPECT_GT(ReaderBytes(path, FileFormat::Tiff), 300U * 200U);
        ExpectThePeakDecides(path, FileFormat::Tiff);
    }
}

TEST(ReaderMemory, FormatsReadALineAtATimeAndFilesWithoutAHeaderHoldNothingOfTheirOwn) {
    TempFolder folder;
    test::WriteWhole(folder / "short.png", "\x89PNG\r\n\x1a\n");
    test::WriteWhole(folder / "short.tif", "II*\0");
    EXPECT_EQ(ReaderBytes(folder / "short.png", FileFormat::Png), 0U);
    EXPECT_EQ(ReaderBytes(folder / "short.tif", FileFormat::Tiff), 0U);
    EXPECT_EQ(ReaderBytes(folder / "missing.png", FileFormat::Png), 0U);
    EXPECT_EQ(ReaderBytes(kFixtures / "png/rgb-grey-interlaced.png", FileFormat::Bmp), 0U);
}

struct WrittenSize {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
};

class OutputRoomOf : public ::testing::TestWithParam<WrittenSize> {};

// Each writer's file, of pixels that do not compress, stays within the figure; a raw image, a
// bitmap and a PGM file take it all but their headers.
TEST_P(OutputRoomOf, EveryFormatHoldsWhatItsWriterWrites) {
    const WrittenSize& c = GetParam();
    TempFolder folder;
    const GreyRaster raster = RandomRaster(c.columns, c.lines, 5);
    const std::uint64_t pixels = static_cast<std::uint64_t>(c.columns) * c.lines;
    struct Written {
        FileFormat format;
        std::uint64_t bytes;
        std::uint64_t atLeast;
    };
    std::vector<Written> files;
    ASSERT_TRUE(WriteBmp(folder / "o.bmp", &raster, c.columns, c.lines));
    files.push_back({FileFormat::Bmp, fs::file_size(folder / "o.bmp"), 0});
    ASSERT_TRUE(WritePgm(folder / "o.pgm", &raster, c.columns, c.lines));
    files.push_back({FileFormat::Pgm, fs::file_size(folder / "o.pgm"), pixels});
    ASSERT_TRUE(WritePng(folder / "o.png", &raster, c.columns, c.lines));
    files.push_back({FileFormat::Png, fs::file_size(folder / "o.png"), 0});
    ASSERT_TRUE(WriteTiff(folder / "o.tif", &raster, c.columns, c.lines));
    files.push_back({FileFormat::Tiff, fs::file_size(folder / "o.tif"), pixels});
    ASSERT_TRUE(
        WriteRawWithDescriptor(folder / "o.raw", folder / "o.txt", &raster, c.lines, c.columns));
    files.push_back({FileFormat::Raw,
                     fs::file_size(folder / "o.raw") + fs::file_size(folder / "o.txt"), pixels});
    for (const Written& file : files) {
        const std::uint64_t figure = OutputFileBytes(file.format, c.lines, c.columns);
        EXPECT_LE(file.bytes, figure) << static_cast<int>(file.format);
        EXPECT_GE(file.bytes, file.atLeast) << static_cast<int>(file.format);
    }
    // A bitmap's size is known to the byte.
    EXPECT_EQ(files[0].bytes, OutputFileBytes(FileFormat::Bmp, c.lines, c.columns));
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutputRoomOf,
                         ::testing::Values(WrittenSize{"OnePixel", 1, 1},
                                           WrittenSize{"OddColumns", 37, 23},
                                           WrittenSize{"OneLongLine", 70001, 1},
                                           WrittenSize{"ManyShortLines", 3, 20000},
                                           WrittenSize{"Square", 700, 700}),
                         [](const ::testing::TestParamInfo<WrittenSize>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST(OutputRoomOf, NoPixelsTakeNoRoomAndAHugeImageDoesNotWrapAround) {
    EXPECT_EQ(OutputFileBytes(FileFormat::Raw, 0, 10), 0U);
    EXPECT_EQ(OutputFileBytes(FileFormat::Png, 10, -1), 0U);
    EXPECT_EQ(OutputFileBytes(FileFormat::Unsupported, 10, 10), 0U);
    const std::int64_t side = std::int64_t{1} << 40;
    for (const FileFormat format :
         {FileFormat::Raw, FileFormat::Bmp, FileFormat::Pgm, FileFormat::Png, FileFormat::Tiff}) {
        EXPECT_EQ(OutputFileBytes(format, side, side), std::numeric_limits<std::uint64_t>::max());
    }
}

TEST(RoomOnDisk, IsTheFolderOfAFileStillToBeMade) {
    TempFolder folder;
    const std::optional<DiskRoom> room = RoomOnDiskOf(folder / "not-yet.raw");
    ASSERT_TRUE(room.has_value());
    EXPECT_GT(room->freeBytes, 0U);
    const std::optional<DiskRoom> again = RoomOnDiskOf(folder / "other.bmp");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(room->disk, again->disk);
    EXPECT_FALSE(RoomOnDiskOf(folder / "no-folder" / "x.raw").has_value());
}

}  // namespace
}  // namespace vesk
