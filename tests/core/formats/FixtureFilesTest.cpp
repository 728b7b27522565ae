// Files written by other programs (ImageMagick, Pillow; tests/fixtures/make-bmp-pgm-fixtures.sh):
// each readable one gives, pixel for pixel, the grey values Pillow reported for it when it was
// made; the colour bitmaps are refused as colour, and the other depths with their reason.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TestFiles.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ImageLoading.h"
#include "core/formats/Pgm.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::Cells;

// The build must define VESK_FIXTURES_DIR; the tests below join "bmp" or "pgm" and a file name to
// it.
const fs::path kFixtures = VESK_FIXTURES_DIR;

// The zeros stay when no size could be read, so a test must check the width before it uses the
// rest.
struct Expected {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string greys;  // top line first
};

// Takes the recorded answer from two files beside the picture: im-p5-37x23.pgm leads to
// im-p5-37x23.size and im-p5-37x23.grey. replace_extension changes the path it is called on, hence
// a copy for each name.
Expected ExpectedFor(const fs::path& file) {
    Expected expected;
    fs::path size = file;
    std::ifstream sizes(size.replace_extension(".size"));
    // Text holding the width, then the height. A file that is missing or holds no number raises no
    // error here and leaves the width at 0, which the callers assert against.
    sizes >> expected.width >> expected.height;
    fs::path greys = file;
    // One byte a pixel with no fill between lines, so a 37x23 picture has 851 bytes.
    expected.greys = test::ReadWhole(greys.replace_extension(".grey"));
    return expected;
}

// The first pixel that differs, for a message a reader can follow.
std::string FirstDifference(const std::string& got, const Expected& expected) {
    // Stops at the shorter of the two, so neither string is read past its end; a difference in
    // length is reported after the loop.
    for (std::size_t i = 0; i < std::min(got.size(), expected.greys.size()); ++i) {
        if (got[i] != expected.greys[i]) {
            std::ostringstream text;
            text << "line " << i / static_cast<std::size_t>(expected.width) << " column "
                 << i % static_cast<std::size_t>(expected.width) << ": "
                 << int(static_cast<std::uint8_t>(got[i])) << " where Pillow gives "
                 << int(static_cast<std::uint8_t>(expected.greys[i]));
            return text.str();
        }
    }
    // Reached when the shared part agrees. An empty text means equal, which is why the tests
    // compare the result with "".
    return got.size() == expected.greys.size() ? "" : "the sizes differ";
}

struct FixtureCase {
    const char* name;  // file name in the fixture folder
    const char* what;  // what it covers
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FixtureCase; without it a failing case would be shown as raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.name; }

// GoogleTest takes only letters, digits and underscores in a case name, and no name twice in a
// suite. im-bmp3-rle-38x9.bmp becomes im_bmp3_rle_38x9; two files that differ only in punctuation
// or after the first dot would clash.
std::string CaseName(const char* file) {
    std::string name;
    for (const char* c = file; *c != '\0' && *c != '.'; ++c) {
        // isalnum is undefined for negative values other than EOF, so a plain char has to be made
        // unsigned first.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

class BitmapFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(BitmapFixture, GivesThePixelsPillowReports) {
    const fs::path path = kFixtures / "bmp" / GetParam().name;
    const Expected expected = ExpectedFor(path);
    // Has to end the test rather than let it go on, because FirstDifference divides by the width.
    ASSERT_GT(expected.width, 0) << "no recorded size beside " << path;
    // The cast makes the product a size_t. This catches a grey file that is missing or cut short
    // before the reader is blamed for it.
    ASSERT_EQ(expected.greys.size(), static_cast<std::size_t>(expected.width) * expected.height);

    const BmpReadResult read = ReadBmpFile(path);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(read.image->width, expected.width);
    EXPECT_EQ(read.image->height, expected.height);
    // The palette is already resolved: the rows hold one grey byte a pixel, not palette indexes,
    // whatever the palette's order or length.
    EXPECT_EQ(read.image->bytesPerPixel, 1);
    EXPECT_EQ(FirstDifference(Cells(read.image->rows), expected), "") << GetParam().what;

    // The stream reader and the open command's path give the same.
    const std::string bytes = test::ReadWhole(path);
    // The stream reader is told the length by its caller, so it gets the size of the whole file.
    std::istringstream in(bytes);
    const BmpReadResult streamed = ReadBmpStream(in, bytes.size());
    ASSERT_TRUE(streamed) << streamed.reason;
    EXPECT_EQ(Cells(streamed.image->rows), expected.greys);
    const LoadedImage loaded = LoadBitmapImage(path, kProgramBytesPerPixel);
    ASSERT_TRUE(loaded) << loaded.reason;
    EXPECT_EQ(Cells(*loaded.image), expected.greys);

    // The size taken from the headers alone must match that of the full read.
    const BmpInfoResult info = ReadBmpInfo(path);
    ASSERT_TRUE(info) << info.reason;
    EXPECT_EQ(info.info->width, expected.width);
    EXPECT_EQ(info.info->height, expected.height);
}

// Widths 37, 38, 39 and 40 need 3, 2, 1 and 0 fill bytes to reach a multiple of four. The pixel
// offsets are 14 bytes of file header, the second header and the palette: 14 + 108 + 256 * 4 =
// 1146, 14 + 12 + 256 * 3 = 794, and 14 + 40 + 16 * 4 = 118.
INSTANTIATE_TEST_SUITE_P(
    Files, BitmapFixture,
    ::testing::Values(
        FixtureCase{"im-default-37x23.bmp",
                    "108-byte header, pixels at 1146, run-length, padded lines"},
        FixtureCase{"im-bmp3-rle-38x9.bmp", "run-length, two pixels of padding a line"},
        FixtureCase{"im-bmp3-rle-39x9.bmp", "run-length, one pixel of padding a line"},
        FixtureCase{"im-bmp3-rle-40x9.bmp", "run-length, no padding"},
        FixtureCase{"im-bmp3-none-37x23.bmp", "40-byte header, uncompressed"},
        FixtureCase{"im-bmp2-37x23.bmp", "12-byte header, 3-byte palette entries, pixels at 794"},
        FixtureCase{"im-v5-palette-37x23.bmp", "124-byte header, pixels at 1162"},
        FixtureCase{"im-v5-palette-rle-37x23.bmp", "124-byte header, run-length"},
        FixtureCase{"pil-grey-37x23.bmp", "identity grey ramp"},
        FixtureCase{"pil-palette16-grey-37x23.bmp", "16 grey entries, pixels at 118"},
        FixtureCase{"pil-reversed-grey-37x23.bmp", "grey palette from white to black"},
        FixtureCase{"pil-palette40-shuffled-37x23.bmp", "40 grey entries in no order"},
        FixtureCase{"netpbm-mapfile-unused-colours-37x23.bmp",
                    "a palette of colours no pixel uses, then greys"},
        FixtureCase{"hdr52-palette16-37x23.bmp", "52-byte header"},
        FixtureCase{"hdr56-palette16-37x23.bmp", "56-byte header"},
        FixtureCase{"hdr64-palette16-37x23.bmp", "64-byte header"},
        FixtureCase{"gap-after-palette-37x23.bmp",
                    "unused bytes between the palette and the pixels"}),
    [](const auto& caseInfo) { return CaseName(caseInfo.param.name); });

class ColourFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ColourFixture, IsRefusedAsColour) {
    const fs::path path = kFixtures / "bmp" / GetParam().name;
    // The headers must be accepted first, so that the refusal below is for the colour and not for
    // a damaged file.
    const BmpInfoResult info = ReadBmpInfo(path);
    ASSERT_TRUE(info) << info.reason;
    EXPECT_EQ(info.info->bytesPerPixel, 3);
    const LoadedImage loaded = LoadBitmapImage(path, kProgramBytesPerPixel);
    EXPECT_FALSE(loaded);
    // The flag sets this refusal apart from the others. Its reason is a fixed text that does not
    // name the file, unlike those built from the path further down.
    EXPECT_TRUE(loaded.rgbRefusal);
    EXPECT_EQ(loaded.reason, texts::kRgbBitmapRefusal);
}

// These files have no palette, so the pixels follow the headers directly: 14 + 124 = 138 and 14 +
// 12 = 26.
INSTANTIATE_TEST_SUITE_P(
    Files, ColourFixture,
    ::testing::Values(FixtureCase{"im-24bit-v4-37x23.bmp", "124-byte header, pixels at 138"},
                      FixtureCase{"im-24bit-bmp3-37x23.bmp", "40-byte header"},
                      FixtureCase{"im-24bit-bmp2-37x23.bmp", "12-byte header, pixels at 26"}),
    [](const auto& caseInfo) { return CaseName(caseInfo.param.name); });

// The reason is just the part after "cannot read", the path and a colon; the tests put that
// beginning in front.
struct RefusedFixture {
    const char* name;
    const char* reason;
};

void PrintTo(const RefusedFixture& c, std::ostream* out) { *out << c.name; }

class RefusedBitmapFixture : public ::testing::TestWithParam<RefusedFixture> {};

TEST_P(RefusedBitmapFixture, GivesItsReason) {
    const fs::path path = kFixtures / "bmp" / GetParam().name;
    const std::string reason = "cannot read " + path.string() + ": " + GetParam().reason;
    // The depth stands in the headers, so the full read and the header read must refuse with the
    // same words.
    EXPECT_EQ(ReadBmpFile(path).reason, reason);
    EXPECT_EQ(ReadBmpInfo(path).reason, reason);
    const LoadedImage loaded = LoadBitmapImage(path, kProgramBytesPerPixel);
    // The flag belongs to 24-bit files; it stays false even for the 16-bit and 32-bit colour
    // bitmaps.
    EXPECT_FALSE(loaded.rgbRefusal);
    EXPECT_EQ(loaded.reason, reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedBitmapFixture,
    ::testing::Values(
        RefusedFixture{"refused-im-1bit.bmp",
                       "this is a 1-bit bitmap (2 colours); only 8-bit bitmaps are read"},
        RefusedFixture{"refused-im-4bit.bmp",
                       "this is a 4-bit bitmap (up to 16 colours); only 8-bit bitmaps are read"},
        RefusedFixture{"refused-im-16bit.bmp",
                       "this is a 16-bit colour bitmap; only 8-bit bitmaps are read"},
        RefusedFixture{"refused-im-32bit.bmp",
                       "this is a 32-bit colour bitmap; only 8-bit bitmaps are read"}),
    [](const auto& caseInfo) { return CaseName(caseInfo.param.name); });

// 8-bit files whose pixels use palette entries of colour: refused as colour images by the whole
// read (the headers alone do not tell), and by the Bitmap entry with the same reason, which is not
// the 24-bit files' message.
class ColourPaletteFixture : public ::testing::TestWithParam<RefusedFixture> {};

TEST_P(ColourPaletteFixture, IsRefusedAsAColourImage) {
    const fs::path path = kFixtures / "bmp" / GetParam().name;
    const std::string reason = "cannot read " + path.string() + ": " + GetParam().reason;
    // The header read is left out here, since it may accept such a file; the verdict needs the
    // pixels.
    EXPECT_EQ(ReadBmpFile(path).reason, reason);
    const LoadedImage loaded = LoadBitmapImage(path, kProgramBytesPerPixel);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaded.rgbRefusal);
    EXPECT_EQ(loaded.reason, reason);
}

// The position is part of the expected text, so a reader that reports a different colour pixel
// fails. In the second file 5 * 37 + 9 = 194 pixels come before the one named.
INSTANTIATE_TEST_SUITE_P(
    Files, ColourPaletteFixture,
    ::testing::Values(RefusedFixture{"refused-pil-colour-palette-37x23.bmp",
                                     "it is a colour image (the pixel at line 0, column 0 uses "
                                     "palette entry 0, which is not grey); VESK reads grey images"},
                      RefusedFixture{
                          "refused-netpbm-mapfile-colour-pixel-37x23.bmp",
                          "it is a colour image (the pixel at line 5, column 9 uses "
                          "palette entry 0, which is not grey); VESK reads grey images"}),
    [](const auto& caseInfo) { return CaseName(caseInfo.param.name); });

class PgmFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PgmFixture, GivesThePixelsPillowReports) {
    const fs::path path = kFixtures / "pgm" / GetParam().name;
    const Expected expected = ExpectedFor(path);
    // Guards the division in FirstDifference. The length of the recorded greys is not asserted
    // separately here; a mismatch shows up as "the sizes differ".
    ASSERT_GT(expected.width, 0) << "no recorded size beside " << path;
    const PgmReadResult read = ReadPgmFile(path);
    ASSERT_TRUE(read) << read.reason;
    EXPECT_EQ(read.image->columns(), expected.width);
    EXPECT_EQ(read.image->lines(), expected.height);
    EXPECT_EQ(FirstDifference(Cells(*read.image), expected), "") << GetParam().what;

    const std::string bytes = test::ReadWhole(path);
    std::istringstream in(bytes);
    // Parsing from memory must give the same greys as parsing from disk, for the plain and the
    // binary form alike.
    const PgmReadResult streamed = ReadPgmStream(in, bytes.size());
    ASSERT_TRUE(streamed) << streamed.reason;
    EXPECT_EQ(Cells(*streamed.image), expected.greys);
    const PgmInfoResult info = ReadPgmInfo(path);
    ASSERT_TRUE(info) << info.reason;
    EXPECT_EQ(info.info->width, expected.width);
    EXPECT_EQ(info.info->height, expected.height);
}

// The expected greys are Pillow's, so the files with a maximum below 255 also check that the
// reader turns their values into greys as Pillow does.
INSTANTIATE_TEST_SUITE_P(
    Files, PgmFixture,
    ::testing::Values(
        FixtureCase{"im-p5-37x23.pgm", "binary, maximum 255"},
        FixtureCase{"im-p2-37x23.pgm", "plain, maximum 255"},
        FixtureCase{"im-p5-max15-37x23.pgm", "binary, maximum 15"},
        FixtureCase{"im-p2-max15-37x23.pgm", "plain, maximum 15"},
        FixtureCase{"pil-p5-37x23.pgm", "binary, written by Pillow"},
        FixtureCase{"hand-p2-max100-comments-37x23.pgm", "plain, maximum 100, comments"},
        FixtureCase{"hand-p5-max200-comments-37x23.pgm", "binary, maximum 200, comments"}),
    [](const auto& caseInfo) { return CaseName(caseInfo.param.name); });

// A maximum above 255 does not fit one byte a pixel. The whole message is compared, including the
// path and the maximum found in the file.
TEST(PgmFixtureRefused, SixteenBitFileSaysSo) {
    const fs::path path = kFixtures / "pgm" / "refused-im-16bit.pgm";
    EXPECT_EQ(
        ReadPgmFile(path).reason,
        "cannot read " + path.string() +
            ": the PGM file has more than 8 bits per pixel (its maximum value is 65535); only "
            "8-bit PGM files are read");
}

}  // namespace
}  // namespace vesk
