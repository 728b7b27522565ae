// The acceptance rules shared by the open command and the command-line program.
#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "AllocationCounter.h"
#include "TestFiles.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/ImageLoading.h"
#include "core/formats/bmp/Bmp.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::BmpHead;
using test::TempFolder;
using test::WriteWhole;

// A bytes-per-pixel figure so large that even a small image does not fit in any memory: the
// memory refusal without a file of many gigabytes.
constexpr unsigned kAbsurdBytesPerPixel = std::numeric_limits<unsigned>::max();

// Writes a grey bitmap whose tones count up from 3 and wrap from 255 to 0. When keep is given it
// receives the raster, for comparing with what is read back.
fs::path WriteGreyBitmap(const TempFolder& folder, const char* name, std::int32_t columns,
                         std::int32_t lines, GreyRaster* keep = nullptr) {
    auto raster = AllocGreyRaster(columns, lines);
    EXPECT_TRUE(raster);
    std::iota(raster->cells().begin(), raster->cells().end(), std::uint8_t{3});
    const fs::path path = folder / name;
    // Zero is the success value here. The raster is handed over by address, so it may be moved
    // into keep only after this call.
    EXPECT_EQ(WriteBmpFile(path, &*raster, columns, lines), 0);
    if (keep != nullptr) *keep = std::move(*raster);
    return path;
}

// Columns come first here, while SizeCase and RawRefusalCase put lines first; mind the order when
// adding a case.
struct EightBitCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
};

class EightBitBitmaps : public ::testing::TestWithParam<EightBitCase> {};

// Every 8-bit file the reader takes is accepted, small ones too (a size rule meant for colour
// files once refused them).
TEST_P(EightBitBitmaps, AcceptedWhateverTheirSize) {
    TempFolder folder;
    GreyRaster written;
    const fs::path path =
        WriteGreyBitmap(folder, "g.bmp", GetParam().columns, GetParam().lines, &written);
    const LoadedImage loaded = LoadBitmapImage(path, kProgramBytesPerPixel);
    ASSERT_TRUE(loaded) << loaded.reason;
    EXPECT_FALSE(loaded.rgbRefusal);
    EXPECT_EQ(loaded.image->columns(), GetParam().columns);
    EXPECT_EQ(loaded.image->lines(), GetParam().lines);
    // The form of std::equal with four iterators also fails when the lengths differ, so a raster
    // with too few or too many cells does not pass.
    EXPECT_TRUE(std::equal(written.cells().begin(), written.cells().end(),
                           loaded.image->cells().begin(), loaded.image->cells().end()));
}

// The one-pixel case has a row of one byte that BMP pads to four; the other widths are multiples
// of four and need no padding.
INSTANTIATE_TEST_SUITE_P(Cases, EightBitBitmaps,
                         ::testing::Values(EightBitCase{"TwentyByTwenty", 20, 20},
                                           EightBitCase{"OnePixel", 1, 1},
                                           EightBitCase{"ThreeHundredByTwoHundred", 300, 200},
                                           EightBitCase{"OneLine", 1000, 1}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

// The parameter is the height as stored in the header, where a negative value means rows stored
// from the top down.
class ColourBitmaps : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(ColourBitmaps, RefusedWithTheColourTextWithoutReadingRows) {
    TempFolder folder;
    const std::int32_t height = GetParam();
    auto bytes = BmpHead({.width = 30, .height = height, .bits = 24});
    // A row of 30 pixels at three bytes is 90 bytes, padded to 92, so 20 lines take 1840 bytes
    // whatever the sign of the height. The rows must be there: a file cut short is refused for its
    // length and not for its colour, as a later test checks.
    bytes.resize(bytes.size() + 92 * static_cast<std::size_t>(height < 0 ? -height : height), 0x40);
    const fs::path path = folder / "colour.bmp";
    WriteWhole(path, test::Bytes(bytes));
    test::AllocationSpan span;
    const LoadedImage loaded = LoadBitmapImage(path, kProgramBytesPerPixel);
    // The count stops before the assertions, so that what they allocate is not charged to the
    // load.
    const test::AllocationStats taken = span.stop();
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(loaded.rgbRefusal);
    EXPECT_EQ(loaded.reason, texts::kRgbBitmapRefusal);
    // Pins the wording itself, since the line above would still pass if the constant were changed.
    EXPECT_EQ(loaded.reason, "This program does not take into account RBV Bitmap");
    EXPECT_EQ(taken.callocCalls, 0U);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourBitmaps, ::testing::Values(20, -20, 1),
                         [](const auto& caseInfo) {
                             // A minus sign is not allowed in a test name, so negative heights
                             // share one fixed word. A second negative value would give a
                             // duplicate name and needs a naming rule of its own.
                             return caseInfo.param < 0 ? "TopDown"
                                                       : "Lines" + std::to_string(caseInfo.param);
                         });

TEST(LoadBitmap, ReaderRefusalsCarryTheirReason) {
    TempFolder folder;
    const fs::path text = folder / "notes.bmp";
    WriteWhole(text, "hello, this is no bitmap");
    const LoadedImage loaded = LoadBitmapImage(text, kProgramBytesPerPixel);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaded.rgbRefusal);
    EXPECT_EQ(loaded.reason, "cannot read " + text.string() + ": not a bitmap file");

    // A colour file whose rows are missing is refused by the reader, not taken as colour.
    const fs::path cut = folder / "cut.bmp";
    // A header for 20 rows with no rows after it. The length is checked before the colour answer
    // is given, so rgbRefusal stays false.
    WriteWhole(cut, test::Bytes(BmpHead({.width = 30, .height = 20, .bits = 24})));
    const LoadedImage refused = LoadBitmapImage(cut, kProgramBytesPerPixel);
    EXPECT_FALSE(refused.rgbRefusal);
    EXPECT_NE(refused.reason.find("shorter than its header says"), std::string::npos)
        << refused.reason;

    const fs::path missing = folder / "missing.bmp";
    EXPECT_EQ(LoadBitmapImage(missing, kProgramBytesPerPixel).reason,
              "cannot read " + missing.string() + ": No such file or directory");
}

TEST(LoadBitmap, ImageBeyondTheMemoryIsRefusedBeforeItsRowsAreRead) {
    TempFolder folder;
    // 100 columns x 80 lines: the message puts lines first, so the two numbers appear there in the
    // other order.
    const fs::path path = WriteGreyBitmap(folder, "big.bmp", 100, 80);
    test::AllocationSpan span;
    const LoadedImage loaded = LoadBitmapImage(path, kAbsurdBytesPerPixel);
    const test::AllocationStats taken = span.stop();
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaded.rgbRefusal);
    // Searching backwards from position 0 can match only at the start, which makes this a "starts
    // with" test. The text stops before the amount of memory, so the figures that follow are left
    // open.
    EXPECT_EQ(
        loaded.reason.rfind(path.string() + ": An image of 80 lines x 100 columns needs about ", 0),
        0U)
        << loaded.reason;
    EXPECT_EQ(taken.callocCalls, 0U);
}

// The counts are 64-bit so that a case can hold 2147483648, one more than a signed 32-bit count
// can. The reason is compared whole, with an empty one meaning that the size is accepted.
struct SizeCase {
    const char* name;
    std::int64_t lines;
    std::int64_t columns;
    std::string reason;
};

class ImageSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ImageSizes, CountsBelowOneOrBeyond32BitsAreRefused) {
    EXPECT_EQ(CheckImageSize(GetParam().lines, GetParam().columns, kProgramBytesPerPixel),
              GetParam().reason);
}

// The cases also fix the grammar of the message: a count of 1 takes "line" or "column", while 0,
// negative and larger counts take the plural.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSizes,
    ::testing::Values(
        SizeCase{"OneByOne", 1, 1, ""}, SizeCase{"Ordinary", 512, 768, ""},
        SizeCase{"NoLines", 0, 512,
                 "The image size must be at least 1 line and 1 column; the size given is 0 lines "
                 "x 512 columns."},
        SizeCase{"NoColumns", 1, 0,
                 "The image size must be at least 1 line and 1 column; the size given is 1 line x "
                 "0 columns."},
        SizeCase{"NegativeLines", -3, 5,
                 "The image size must be at least 1 line and 1 column; the size given is -3 lines "
                 "x 5 columns."},
        SizeCase{"BeyondThirtyTwoBits", 2147483648LL, 1,
                 "The image size must be at most 2147483647 lines and 2147483647 columns; the size "
                 "given is 2147483648 lines x 1 column."}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// The same million pixels are refused at 4294967295 bytes each, about 4.3 PB, and accepted at one
// byte each, about 1 MB, so the verdict follows the argument and not the dimensions alone.
TEST(ImageSize, MemoryIsCheckedWithTheGivenBytesPerPixel) {
    const std::string reason = CheckImageSize(1000, 1000, kAbsurdBytesPerPixel);
    EXPECT_EQ(reason.rfind("An image of 1000 lines x 1000 columns needs about ", 0), 0U) << reason;
    EXPECT_EQ(CheckImageSize(1000, 1000, 1), "");
}

TEST(LoadRaw, ReadsTheFileAtTheGivenSize) {
    TempFolder folder;
    WriteWhole(folder / "i.raw", std::string("\x01\x02\x03\x04\x05\x06", 6));
    // Lines come before columns in this call, so the bytes form the rows 1 2 3 and 4 5 6.
    const LoadedImage loaded = LoadRawImage(folder / "i.raw", 2, 3, kProgramBytesPerPixel);
    ASSERT_TRUE(loaded) << loaded.reason;
    EXPECT_EQ(loaded.image->lines(), 2);
    EXPECT_EQ(loaded.image->columns(), 3);
    // at() takes the column first, then the line: (0, 1) is the start of the second row, and (2,
    // 1) is its end.
    EXPECT_EQ(loaded.image->at(0, 1), 4);
    EXPECT_EQ(loaded.image->at(2, 1), 6);
}

struct RawRefusalCase {
    const char* name;
    std::int32_t lines;
    std::int32_t columns;
    unsigned bytesPerPixel;
    std::string start;  // of the reason, after the path and ": "
};

class LoadRawRefused : public ::testing::TestWithParam<RawRefusalCase> {};

TEST_P(LoadRawRefused, SizeIsCheckedBeforeAnythingIsAllocated) {
    TempFolder folder;
    const fs::path path = folder / "i.raw";
    // Six bytes match none of the sizes in the cases. The expected reasons are about the size or
    // the memory, so those checks must come before any complaint about the length of the file.
    WriteWhole(path, "abcdef");
    test::AllocationSpan span;
    const LoadedImage loaded =
        LoadRawImage(path, GetParam().lines, GetParam().columns, GetParam().bytesPerPixel);
    const test::AllocationStats taken = span.stop();
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaded.rgbRefusal);
    EXPECT_EQ(loaded.reason.rfind(path.string() + ": " + GetParam().start, 0), 0U) << loaded.reason;
    EXPECT_EQ(taken.callocCalls, 0U);
}

// In BeyondMemory the pixels alone number about 4.6e18, and seven bytes for each come to about
// 3.2e19, past the 1.8e19 that an unsigned 64-bit integer can hold. The refusal must therefore
// hold even where a plain product would wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadRawRefused,
    ::testing::Values(
        RawRefusalCase{"ZeroLines", 0, 5, 11, "The image size must be at least 1 line"},
        RawRefusalCase{"NegativeColumns", 5, -1, 11, "The image size must be at least 1 line"},
        RawRefusalCase{"BeyondMemory", 2147483647, 2147483647, 7, "An image of 2147483647 lines"},
        RawRefusalCase{"SmallButAbsurdPerPixel", 1000, 1000, kAbsurdBytesPerPixel,
                       "An image of 1000 lines"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(LoadRaw, MissingFileIsRefusedWithItsName) {
    TempFolder folder;
    const fs::path path = folder / "none.raw";
    // 2 x 2 is an acceptable size, so the load gets past the size check and the reason comes from
    // the missing file, with the system's own wording.
    const LoadedImage loaded = LoadRawImage(path, 2, 2, kProgramBytesPerPixel);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.reason, "cannot read " + path.string() + ": No such file or directory");
}

}  // namespace
}  // namespace vesk
