// The one way in and the one way out for every image format: which reader a file gets, the
// refusals and their reasons, and the writer an output's extension chooses.
#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <string>

#include "TestFiles.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ImageFiles.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadWhole;
using test::SamePixels;
using test::TempFolder;
using test::WriteWhole;

// The instantiation below reads its fixtures through this path while the test parameters are being
// generated, before a test body runs.
const fs::path kFixtures = VESK_FIXTURES_DIR;

// Fills the raster with tones that step by 37 modulo 256: 46, 83, 120, 157, 194, 231, 12 and so
// on. As 37 is odd, a tone comes back only after 256 steps, so the 65 pixels of a 13 x 5 image all
// differ and a swapped, shifted or mirrored row shows in a comparison.
GreyRaster Pattern(std::int32_t columns, std::int32_t lines) {
    std::optional<GreyRaster> raster = AllocGreyRaster(columns, lines);
    EXPECT_TRUE(raster);
    std::uint8_t tone = 9;
    // The step is added before the store, so the first cell gets 46, not 9. The sum is cut back to
    // eight bits, which is what makes the tones wrap.
    for (std::uint8_t& cell : raster->cells()) cell = tone += 37;
    return std::move(*raster);
}

// Leaves rawSize unset, so a raw file read with this request takes its size from the descriptor
// beside it.
ImageReadRequest Request() {
    ImageReadRequest request;
    request.bytesPerPixel = kBatchBytesPerPixel;
    return request;
}

// Every format written by extension reads back as the same pixels, through the same entry point.
TEST(WriteImageFile, EveryExtensionWritesItsFormatAndReadsBack) {
    // Unequal sides make a swap of lines and columns visible. In a bitmap, 13 columns also force
    // row padding, since BMP rows are rounded up to a multiple of four bytes (here 16).
    const GreyRaster image = Pattern(13, 5);
    struct Case {
        const char* name;
        // A string_view keeps its length, which the TIFF signature needs: "II*\0"sv is four
        // characters, while a plain C string would end at the zero byte and compare three.
        std::string_view signature;
        FileFormat format;
    };
    using namespace std::string_view_literals;
    for (const Case& c :
         {Case{"a.bmp", "BM"sv, FileFormat::Bmp}, Case{"a.PGM", "P5\n"sv, FileFormat::Pgm},
          Case{"a.png", "\x89PNG"sv, FileFormat::Png}, Case{"a.tif", "II*\0"sv, FileFormat::Tiff},
          Case{"a.Tiff", "II*\0"sv, FileFormat::Tiff}, Case{"a.raw", ""sv, FileFormat::Raw}}) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the listing checked below holds what this one write
        // left and nothing from the case before.
        TempFolder folder;
        const fs::path path = folder / c.name;
        // "a.PGM" and "a.Tiff" are in the table to hold the choice of format to ignoring letter
        // case.
        EXPECT_EQ(OutputFormatOf(c.name), c.format);
        const WriteOutcome written = WriteImageFile(path.string(), image);
        ASSERT_TRUE(written) << written.reason;
        EXPECT_EQ(ReadWhole(path).substr(0, c.signature.size()), c.signature);
        if (c.format == FileFormat::Raw) {
            // A raw write makes two files: the pixels, and a descriptor with the same stem and the
            // extension .txt. The descriptor starts with the lines (5), then the columns (13), the
            // reverse of the argument order of Pattern.
            EXPECT_EQ(ReadWhole(folder / "a.txt"), "5\r\n13\r\n1\r\n0\r\n255\r\n");
        } else {
            EXPECT_EQ(folder.names(), std::vector<std::string>{c.name});
        }
        // For a.raw this read succeeds through the descriptor just written, so the pair is tested
        // together.
        const LoadedImage loaded = LoadImageFile(path, Request());
        ASSERT_TRUE(loaded) << loaded.reason;
        EXPECT_TRUE(SamePixels(*loaded.image, image));
    }
}

// The last extension decides, so "out.png.old" is refused for .old. ".png" counts as a bare name
// without extension, as std::filesystem::path has it, and .txt is kept for the descriptor of a raw
// image.
TEST(WriteImageFile, AnUnknownExtensionWritesNothingAndListsTheKnownOnes) {
    const GreyRaster image = Pattern(3, 2);
    struct Case {
        const char* name;
        const char* said;
    };
    for (const Case& c :
         {Case{"out.jpg", "ends in .jpg, a format VESK does not write"},
          Case{"out", "has no extension"}, Case{".png", "has no extension"},
          Case{"out.TXT", "raw image's own descriptor"}, Case{"out.png.old", "ends in .old"}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = (folder / c.name).string();
        EXPECT_FALSE(OutputFormatOf(path));
        const std::string problem = OutputNameProblem(path);
        EXPECT_NE(problem.find(path), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
        EXPECT_NE(problem.find(".bmp, .pgm, .png, .tif, .tiff or .raw"), std::string::npos);
        const WriteOutcome written = WriteImageFile(path, image);
        EXPECT_FALSE(written);
        // The writer must give the very text of OutputNameProblem, so a caller who checks the name
        // beforehand shows the same message as one who goes straight to the write.
        EXPECT_EQ(written.reason, problem);
        EXPECT_TRUE(folder.names().empty());
    }
}

// WriteImageAs is given one path and one format, and refuses raw before creating anything.
// WriteImageFile is the call that writes a raw image together with its descriptor.
TEST(WriteImageAs, RefusesRawWhichNeedsItsDescriptor) {
    TempFolder folder;
    const GreyRaster image = Pattern(2, 2);
    const WriteOutcome written = WriteImageAs(FileFormat::Raw, folder / "a.raw", &image, 2, 2);
    EXPECT_FALSE(written);
    EXPECT_NE(written.reason.find((folder / "a.raw").string()), std::string::npos);
    EXPECT_TRUE(folder.names().empty());
}

// One file to write and load. The content is a std::string because it may hold zero bytes, as
// whole images and the JPEG head do.
struct ReadCase {
    const char* label;
    const char* name;
    std::string content;
    bool read;
    std::string said;  // in the reason, after "cannot read PATH: " where the file is named
};

// GoogleTest finds this by its signature when it prints a parameter. Without it, a failure would
// show the struct as a dump of bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.label; }

class LoadImageFileCases : public ::testing::TestWithParam<ReadCase> {};

// The reader follows the content, save for ".raw"; a refusal names the file and the format.
TEST_P(LoadImageFileCases, FollowsTheContent) {
    const ReadCase& c = GetParam();
    TempFolder folder;
    const fs::path path = folder / c.name;
    WriteWhole(path, c.content);
    // Each case gets a descriptor of 1 line x 4 columns, which fits the four-byte contents. Noise
    // named .png could therefore be read as raw, so its refusal comes from the name and not from a
    // missing descriptor.
    WriteWhole(fs::path(path).replace_extension(".txt"), "1\n4\n");
    const LoadedImage loaded = LoadImageFile(path, Request());
    EXPECT_EQ(static_cast<bool>(loaded), c.read) << loaded.reason;
    if (c.read) {
        EXPECT_EQ(loaded.reason, "");
        return;
    }
    // The flag belongs to colour bitmaps: a colour PNG is refused with a reason that names the
    // file, and leaves the flag false.
    EXPECT_FALSE(loaded.rgbRefusal);
    EXPECT_NE(loaded.reason.find(path.string()), std::string::npos) << loaded.reason;
    EXPECT_NE(loaded.reason.find(c.said), std::string::npos) << loaded.reason;
}

// The length is given because the fifth byte is zero, where a C string would end. The raw case
// takes the first four bytes, to match the 1 x 4 descriptor.
const std::string kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
const std::string kNoise("\x01\x9A\x33\x7E", 4);

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadImageFileCases,
    ::testing::Values(
        ReadCase{"PngNamedBmp", "p.bmp", ReadWhole(kFixtures / "png" / "grey-8bit.png"), true, ""},
        ReadCase{"TiffNamedPng", "t.png", ReadWhole(kFixtures / "tiff" / "grey-lzw.tif"), true, ""},
        ReadCase{"PgmWithoutExtension", "g", ReadWhole(kFixtures / "pgm" / "im-p2-37x23.pgm"), true,
                 ""},
        ReadCase{"BmpNamedTif", "b.tif", ReadWhole(kFixtures / "bmp" / "im-default-37x23.bmp"),
                 true, ""},
        // Raw by name, whatever the bytes: the descriptor beside it gives 1 x 4.
        ReadCase{"PngHeadNamedRaw", "p.raw", std::string("\x89PNG", 4), true, ""},
        ReadCase{"JpegNamedRaw", "j.raw", kJpeg.substr(0, 4), true, ""},
        ReadCase{"NoiseNamedDat", "n.dat", kNoise, true, ""},
        ReadCase{"NoiseNamedPng", "n.png", kNoise, false,
                 "its name says PNG, but its content is no image format VESK knows"},
        ReadCase{"NoiseNamedJpg", "n.jpg", kNoise, false, "its name says JPEG"},
        ReadCase{"EmptyNamedTiff", "e.tiff", "", false, "the file is empty"},
        ReadCase{"JpegNamedJpg", "j.jpg", kJpeg, false,
                 "it is a JPEG file, which VESK does not read"},
        ReadCase{"JpegNamedPng", "j.png", kJpeg, false, "it is a JPEG file"},
        ReadCase{"JpegNamedDat", "j.dat", kJpeg, false, "it is a JPEG file"},
        ReadCase{"ColourPng", "c.png", ReadWhole(kFixtures / "png" / "refused-rgb-colour.png"),
                 false, "colour image"},
        ReadCase{"SixteenBitPgmNamedDat", "s.dat",
                 ReadWhole(kFixtures / "pgm" / "refused-im-16bit.pgm"), false, "8 bits"},
        ReadCase{"FloatTiff", "f.tif", ReadWhole(kFixtures / "tiff" / "refused-float.tif"), false,
                 "floating-point"}),
    [](const ::testing::TestParamInfo<ReadCase>& caseInfo) {
        // Test names may hold letters, digits and underscores and must be unique, hence a label
        // apart from the file name, whose dot would not be accepted.
        return std::string(caseInfo.param.label);
    });

// This refusal is the fixed text alone, without the path that other refusals carry, so a caller
// recognises it by rgbRefusal.
TEST(LoadImageFile, AColourBitmapUnderAnyNameIsTheRbvRefusal) {
    TempFolder folder;
    for (const char* name : {"c.bmp", "c.png", "c"}) {
        WriteWhole(folder / name, ReadWhole(kFixtures / "bmp" / "im-24bit-v4-37x23.bmp"));
        const LoadedImage loaded = LoadImageFile(folder / name, Request());
        EXPECT_FALSE(loaded) << name;
        EXPECT_TRUE(loaded.rgbRefusal) << name;
        EXPECT_EQ(loaded.reason, texts::kRgbBitmapRefusal);
    }
}

TEST(LoadImageFile, AMultiPageTiffGivesItsFirstImageAndANote) {
    const LoadedImage loaded = LoadImageFile(kFixtures / "tiff" / "multi-page.tif", Request());
    ASSERT_TRUE(loaded) << loaded.reason;
    EXPECT_EQ(loaded.note, "the file holds 3 images; only the first is read");
    EXPECT_EQ(LoadImageFile(kFixtures / "tiff" / "grey-lzw.tif", Request()).note, "");
}

TEST(LoadImageFile, RawTakesTheGivenSizeOrItsDescriptor) {
    TempFolder folder;
    // Six bytes fit both 3 x 2 and 2 x 3, so the length of the file cannot reveal swapped
    // dimensions; the line and column checks do. No descriptor exists yet, which shows that a
    // given size is enough by itself.
    WriteWhole(folder / "a.raw", std::string_view("\1\2\3\4\5\6"));
    ImageReadRequest request = Request();
    request.rawSize = RawSize{3, 2};
    const LoadedImage given = LoadImageFile(folder / "a.raw", request);
    ASSERT_TRUE(given) << given.reason;
    EXPECT_EQ(given.image->lines(), 3);
    EXPECT_EQ(given.image->columns(), 2);

    // No descriptor: the refusal names it, the raw file, and the advice the caller gives.
    request.rawSize.reset();
    request.missingDescriptorAdvice = "say the size";
    const LoadedImage missing = LoadImageFile(folder / "a.raw", request);
    EXPECT_FALSE(missing);
    const std::string descriptor = (folder / "a.txt").string();
    EXPECT_EQ(missing.reason, "cannot read the descriptor " + descriptor +
                                  ": No such file or directory (the descriptor of " +
                                  (folder / "a.raw").string() + "; say the size)");

    // The descriptor can be read, but its size of 0 lines fails the size rule, so the reason
    // speaks of the size and not of a missing file.
    WriteWhole(folder / "a.txt", "0\n2\n");
    const LoadedImage zero = LoadImageFile(folder / "a.raw", request);
    EXPECT_FALSE(zero);
    EXPECT_NE(zero.reason.find("gives a size that cannot be used: The image size must be at least"),
              std::string::npos)
        << zero.reason;

    WriteWhole(folder / "a.txt", "2\n3\n");
    const LoadedImage described = LoadImageFile(folder / "a.raw", request);
    ASSERT_TRUE(described) << described.reason;
    EXPECT_EQ(described.image->lines(), 2);
    EXPECT_EQ(described.image->columns(), 3);
}

// Each reader is held to the caller's working set before it allocates the image.
TEST(LoadImageFile, TheWorkingSetIsCheckedForEveryFormat) {
    ImageReadRequest request;
    // At 4294967295 bytes per pixel, even the 851 pixels of a 37 x 23 image come to about 3.7 TB,
    // so small fixtures are enough to set off the memory refusal.
    request.bytesPerPixel = std::numeric_limits<unsigned>::max();
    for (const char* file : {"bmp/im-default-37x23.bmp", "pgm/im-p5-37x23.pgm", "png/grey-8bit.png",
                             "tiff/grey-lzw.tif"}) {
        const LoadedImage loaded = LoadImageFile(kFixtures / file, request);
        EXPECT_FALSE(loaded) << file;
        EXPECT_NE(loaded.reason.find("of memory"), std::string::npos)
            << file << ": " << loaded.reason;
    }
}

}  // namespace
}  // namespace vesk
