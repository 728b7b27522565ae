// TIFF files read band by band: every fixture that the reader of lines takes gives, in bands of
// any size, in any order and from several threads at once, the pixels of the whole read; the
// layouts it leaves to the whole read are left to it; a hostile file gives no source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <tiffio.h>

#include "TestFiles.h"
#include "core/common/Processors.h"
#include "core/formats/TiffFile.h"
#include "support/TempFolder.h"
#include "support/WholeFiles.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = VESK_FIXTURES_DIR;

// The readable TIFF fixtures, as expected.txt lists them.
std::vector<std::string> ReadableFixtures() {
    std::vector<std::string> names;
    std::ifstream list(kFixtures / "tiff" / "expected.txt");
    std::string name;
    int columns = 0;
    int lines = 0;
    while (list >> name >> columns >> lines) names.push_back(name);
    return names;
}

// Those read whole only: a palette, colour or alpha stored as grey (a pixel of colour anywhere
// refuses the file), and rows stored as columns.
const std::set<std::string> kReadWhole{
    "palette-grey.tif",  "rgb-grey.tif",      "rgb-grey-planar.tif", "rgba-grey-opaque.tif",
    "orientation-5.tif", "orientation-6.tif", "orientation-7.tif",   "orientation-8.tif",
};

// Lines [first, end) of `source`, or why not.
std::string ReadBand(LineSource& source, std::int32_t first, std::int32_t end,
                     std::vector<std::uint8_t>& into) {
    into.assign(static_cast<std::size_t>(end - first) * static_cast<std::size_t>(source.columns()),
                0);
    return source.readLines(first, end, into) ? std::string() : source.problem();
}

// Whether lines [first, end) of `band` are those of `whole`.
bool SameLines(const GreyRaster& whole, std::int32_t first, std::int32_t end,
               const std::vector<std::uint8_t>& band) {
    const auto width = static_cast<std::size_t>(whole.columns());
    for (std::int32_t line = first; line < end; ++line) {
        if (std::memcmp(band.data() + static_cast<std::size_t>(line - first) * width,
                        whole.row(line).data(), width) != 0) {
            return false;
        }
    }
    return true;
}

TEST(TiffLines, EveryFixtureReadByBandsGivesTheWholeReadOrIsLeftToIt) {
    const std::vector<std::string> fixtures = ReadableFixtures();
    ASSERT_GT(fixtures.size(), 30U);
    for (const std::string& name : fixtures) {
        const fs::path path = kFixtures / "tiff" / name;
        const GreyImageResult whole = ReadTiffFile(path);
        ASSERT_TRUE(whole) << name << ": " << whole.reason;
        const GreyRaster& image = *whole.image;
        LineSourceResult opened = OpenTiffLines(path);
        if (kReadWhole.contains(name)) {
            EXPECT_FALSE(opened) << name;
            EXPECT_FALSE(opened.streamable) << name;
            continue;
        }
        ASSERT_TRUE(opened) << name << ": " << opened.reason;
        LineSource& source = *opened.source;
        ASSERT_EQ(source.columns(), image.columns()) << name;
        ASSERT_EQ(source.lines(), image.lines()) << name;
        EXPECT_EQ(opened.note, whole.note) << name;
        // Bands of one line, of sizes that start and end inside strips and tiles, and the whole,
        // from the last band to the first.
        for (const std::int32_t bandLines : {1, 2, 5, 16, image.lines()}) {
            std::vector<std::uint8_t> band;
            for (std::int32_t first = (image.lines() - 1) / bandLines * bandLines; first >= 0;
                 first -= bandLines) {
                const std::int32_t end = std::min(first + bandLines, image.lines());
                ASSERT_EQ(ReadBand(source, first, end, band), "") << name;
                ASSERT_TRUE(SameLines(image, first, end, band))
                    << name << ", lines " << first << " to " << end;
            }
        }
        EXPECT_TRUE(source.unchanged()) << name;
    }
}

// As a streamed run reads: several threads at once, each band with the line above and below.
TEST(TiffLines, SeveralThreadsAtOnceEachGetTheirOwnBands) {
    for (const char* name :
         {"bands-lzw-tiles-16.tif", "bands-deflate-strips-of-3.tif",
          "bands-packbits-orientation-4.tif", "bands-lzw-tiles-orientation-2.tif",
          "bands-4bit-deflate-tiles-32x16.tif"}) {
        const fs::path path = kFixtures / "tiff" / name;
        const GreyImageResult whole = ReadTiffFile(path);
        ASSERT_TRUE(whole) << whole.reason;
        LineSourceResult opened = OpenTiffLines(path);
        ASSERT_TRUE(opened) << name << ": " << opened.reason;
        constexpr int kThreads = 4;
        constexpr std::int32_t kBand = 3;
        std::vector<std::string> failures(kThreads);
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    std::vector<std::uint8_t> band;
                    const std::int32_t lines = whole.image->lines();
                    for (int pass = 0; pass < 2; ++pass) {
                        for (std::int32_t first = t * kBand; first < lines;
                             first += kThreads * kBand) {
                            const std::int32_t from = std::max(first - 1, 0);
                            const std::int32_t to = std::min(first + kBand + 1, lines);
                            std::string problem = ReadBand(*opened.source, from, to, band);
                            if (problem.empty() && !SameLines(*whole.image, from, to, band)) {
                                problem = "lines " + std::to_string(from) + " to " +
                                          std::to_string(to) + " differ";
                            }
                            if (!problem.empty()) {
                                failures[static_cast<std::size_t>(t)] = problem;
                                return;
                            }
                        }
                    }
                });
            }
        }
        for (const std::string& failure : failures) EXPECT_EQ(failure, "") << name;
    }
}

TEST(TiffLines, AHostileFileGivesNoSourceAndTheWholeReadRefusesIt) {
    for (const char* name :
         {"tiff-claims-2147483647-columns.tif", "tiff-deflate-claims-2147483647-columns.tif",
          "tiff-lzw-claims-2147483647-lines.tif", "tiff-1x1-in-tiles-of-65536.tif",
          "tiff-grey-alpha-of-four-samples.tif"}) {
        const fs::path path = kFixtures / "hostile" / name;
        // A small memory: the limits are those of a machine that could not hold what it claims.
        const GreyReadLimits limits{7, std::uint64_t{64} << 20};
        const LineSourceResult opened = OpenTiffLines(path, limits);
        EXPECT_FALSE(opened) << name;
        EXPECT_FALSE(opened.streamable) << name;
        EXPECT_FALSE(ReadTiffFile(path, limits)) << name;
    }
}

// ---- The whole read on several processors ---------------------------------------------------

// `image` written by libtiff, LZW, in strips of 3 rows or tiles of 32 x 32.
void WriteCompressed(const fs::path& path, const GreyRaster& image, bool tiled) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const auto width = static_cast<std::uint32_t>(image.columns());
    const auto length = static_cast<std::uint32_t>(image.lines());
    bool fine = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) == 1 &&
                TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, length) == 1 &&
                TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
                TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
                TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
                TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1;
    if (tiled) {
        fine = fine && TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 32) == 1 &&
               TIFFSetField(tiff, TIFFTAG_TILELENGTH, 32) == 1;
        std::vector<std::uint8_t> tile(32 * 32);
        for (std::uint32_t top = 0; fine && top < length; top += 32) {
            for (std::uint32_t left = 0; fine && left < width; left += 32) {
                std::fill(tile.begin(), tile.end(), 0);
                for (std::uint32_t y = 0; y < 32 && top + y < length; ++y) {
                    for (std::uint32_t x = 0; x < 32 && left + x < width; ++x) {
                        tile[y * 32 + x] = image.at(static_cast<std::int32_t>(left + x),
                                                    static_cast<std::int32_t>(top + y));
                    }
                }
                fine = TIFFWriteTile(tiff, tile.data(), left, top, 0, 0) > 0;
            }
        }
    } else {
        fine = fine && TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3) == 1;
        for (std::uint32_t line = 0; fine && line < length; ++line) {
            fine = TIFFWriteScanline(
                       tiff,
                       const_cast<std::uint8_t*>(image.row(static_cast<std::int32_t>(line)).data()),
                       line, 0) == 1;
        }
    }
    TIFFClose(tiff);
    ASSERT_TRUE(fine);
}

// Large enough for several threads by the treatment's rule: 1024 x 700 is worth 2.
TEST(TiffWholeRead, CompressedStripsAndTilesDecodedOnSeveralThreadsGiveTheSerialRead) {
    ASSERT_GE(ThreadsForPixels(1024 * 700, 8), 2U);
    test::TempFolder folder;
    const GreyRaster image = test::RandomRaster(1024, 700, 5);
    for (const bool tiled : {false, true}) {
        const fs::path path = folder / (tiled ? "tiles.tif" : "strips.tif");
        WriteCompressed(path, image, tiled);
        const GreyImageResult read = ReadTiffFile(path);
        ASSERT_TRUE(read) << read.reason;
        EXPECT_EQ(std::memcmp(read.image->data(), image.data(), image.cellCount()), 0) << tiled;
        // Over bytes in memory the read is the serial one.
        const std::string bytes = test::ReadWhole(path);
        const GreyImageResult serial =
            ReadTiffBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(serial) << serial.reason;
        EXPECT_EQ(std::memcmp(serial.image->data(), image.data(), image.cellCount()), 0);
    }
}

// A strip damaged in the middle of the picture: the read on several threads gives way to the
// serial read, which refuses the file for what it finds there.
TEST(TiffWholeRead, ADamagedStripGivesTheReasonOfTheSerialRead) {
    test::TempFolder folder;
    const GreyRaster image = test::RandomRaster(1024, 700, 6);
    const fs::path path = folder / "damaged.tif";
    WriteCompressed(path, image, false);
    std::string bytes = test::ReadWhole(path);
    std::uint64_t middle = 0;
    {
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        middle = TIFFGetStrileOffset(tiff, TIFFNumberOfStrips(tiff) / 2);
        TIFFClose(tiff);
    }
    // LZW codes past the table: the decoder stops there.
    for (std::size_t i = 0; i < 64; ++i) bytes[static_cast<std::size_t>(middle) + i] = '\xff';
    test::WriteWhole(path, bytes);
    const GreyImageResult read = ReadTiffFile(path);
    ASSERT_FALSE(read);
    const GreyImageResult serial =
        ReadTiffBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_FALSE(serial);
    EXPECT_EQ(read.reason, "cannot read " + path.string() + ": " + serial.reason);
}

}  // namespace
}  // namespace vesk
