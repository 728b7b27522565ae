// Rasters, the IMAGE display raster and the image state's snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "AllocationCounter.h"
#include "core/images/Image.h"
#include "core/images/ImageState.h"
#include "core/images/Raster.h"

namespace vesk {
namespace {

// The largest 32-bit signed number, used both as a raster side no machine can hold and as a pixel
// position far outside an image.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

GreyRaster Numbered(std::int32_t columns, std::int32_t lines) {
    auto raster = AllocGreyRaster(columns, lines);
    EXPECT_TRUE(raster);
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t column = 0; column < columns; ++column) {
            raster->at(column, line) = static_cast<std::uint8_t>(line * 16 + column + 1);
        }
    }
    // The optional is dereferenced here, so the return would not move by itself: the move has to
    // be written out.
    return std::move(*raster);
}

// The sides differ in both rasters, so columns and lines taken in the wrong order would fail the
// checks. The grey raster must count 7 * 3 = 21 cells, and both kinds must start at zero, on which
// later tests of unset pixels rely.
TEST(Raster, MadeZeroFilledWithColumnsFirst) {
    auto grey = AllocGreyRaster(7, 3);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->columns(), 7);
    EXPECT_EQ(grey->lines(), 3);
    EXPECT_EQ(grey->cellCount(), 21U);
    EXPECT_TRUE(
        std::all_of(grey->cells().begin(), grey->cells().end(), [](auto v) { return v == 0; }));
    auto sums = AllocSumRaster(2, 5);
    ASSERT_TRUE(sums);
    EXPECT_EQ(sums->columns(), 2);
    EXPECT_EQ(sums->lines(), 5);
    EXPECT_TRUE(
        std::all_of(sums->cells().begin(), sums->cells().end(), [](auto v) { return v == 0; }));
}

TEST(Raster, RowsAreLinesFromTheTop) {
    GreyRaster raster = Numbered(4, 3);
    EXPECT_EQ(raster.row(2)[1], 2 * 16 + 1 + 1);
    EXPECT_EQ(raster.data()[2 * 4 + 1], raster.at(1, 2));  // one block, line after line
}

struct SizeCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    // Whether the allocation must give a raster. A size of zero cells still counts as made.
    bool made;
};

class RasterSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RasterSizes, GivesARasterOnlyForSizesThatCanBeHad) {
    const SizeCase& c = GetParam();
    // Only the case too big for memory is refused with both sides positive, so it alone is skipped
    // under the sanitizer. The negative sizes still run there.
    if (!c.made && c.columns > 0 && c.lines > 0 && test::UnderAddressSanitizer()) {
        GTEST_SKIP() << "AddressSanitizer aborts on a block beyond its limit";
    }
    // Never throws: a size beyond the address space or the memory gives no raster.
    auto grey = AllocGreyRaster(c.columns, c.lines);
    EXPECT_EQ(grey.has_value(), c.made);
    // A raster with a zero side must still report both sides as asked: 5 x 0 keeps its 5 columns.
    if (grey) {
        EXPECT_EQ(grey->columns(), c.columns);
        EXPECT_EQ(grey->lines(), c.lines);
    }
}

// Zero on either side or both is a valid size and gives a raster, while a negative side gives
// none. The last case asks for about 2^62 cells, which must end in an empty optional and not in an
// exception.
INSTANTIATE_TEST_SUITE_P(Cases, RasterSizes,
                         ::testing::Values(SizeCase{"OneByOne", 1, 1, true},
                                           SizeCase{"NoLines", 5, 0, true},
                                           SizeCase{"NoColumns", 0, 5, true},
                                           SizeCase{"Empty", 0, 0, true},
                                           SizeCase{"NegativeColumns", -1, 5, false},
                                           SizeCase{"NegativeLines", 5, -1, false},
                                           SizeCase{"BeyondMemory", kMax, kMax, false}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

// Being present and having cells are separate things: the optional holds a raster, the raster is
// empty, and its 9 lines are still recorded. Callers that test the optional alone therefore still
// have to expect a raster of no cells.
TEST(Raster, EmptyRasterIsPresentWithNoCells) {
    auto raster = AllocGreyRaster(0, 9);
    ASSERT_TRUE(raster);
    EXPECT_TRUE(raster->empty());
    EXPECT_EQ(raster->lines(), 9);
    EXPECT_TRUE(raster->cells().empty());
}

// The same promise as for grey rasters, checked for the wider cells of sums.
TEST(Raster, SumRasterBeyondMemoryGivesNoneWithoutThrowing) {
    if (test::UnderAddressSanitizer())
        GTEST_SKIP() << "AddressSanitizer aborts on a block beyond its limit";
    // Almost 2^64 bytes: just inside the address arithmetic, far beyond any memory.
    EXPECT_FALSE(AllocSumRaster(kMax, kMax));
}

TEST(Raster, CopyHoldsTheSameCellsIndependently) {
    GreyRaster source = Numbered(5, 4);
    auto copy = CopyRaster(source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->columns(), 5);
    EXPECT_EQ(copy->lines(), 4);
    // This form of std::equal takes its length from the source alone, which is why the sizes of
    // the copy are compared first.
    EXPECT_TRUE(std::equal(source.cells().begin(), source.cells().end(), copy->cells().begin()));
    // The source holds 1 at this position. If the two shared their cells, the 200 written to the
    // copy would turn up in the source.
    copy->at(0, 0) = 200;
    EXPECT_NE(source.at(0, 0), 200);
}

// The optional itself is passed and emptied, so afterwards the caller's variable tells that there
// is no raster.
TEST(Raster, FreeRasterLeavesNone) {
    auto raster = AllocGreyRaster(3, 3);
    FreeRaster(raster);
    EXPECT_FALSE(raster);
}

TEST(Image, ConstructionRecordsTheSizeInTheState) {
    ImageState state;
    // The constructor takes columns before lines and writes both into the state. The unequal sides
    // 300 and 200 would show a swap in the state, in the image or in its rows.
    IMAGE image(300, 200, state);
    EXPECT_EQ(state.LineCount, 200);
    EXPECT_EQ(state.ColumnCount, 300);
    EXPECT_EQ(image.lines(), 200);
    EXPECT_EQ(image.columns(), 300);
    EXPECT_EQ(image.rows().columns(), 300);
    EXPECT_EQ(image.rows().lines(), 200);
}

TEST(Image, NegativeSizeGivesNoRowsAndIgnoresEveryPixel) {
    ImageState state;
    IMAGE image(-4, 3, state);
    // The state records the size exactly as it was given, negative side included, so its counts
    // alone don't tell whether the image has any pixels.
    EXPECT_EQ(state.ColumnCount, -4);
    EXPECT_EQ(state.LineCount, 3);
    EXPECT_TRUE(image.rows().empty());
    image.SetPixel(0, 0, 9);  // must not write anywhere
    image.FillGrey(1);
    // The source has nine cells but the image has none, so the copy must clip all of them away.
    image.CopyPixelsFrom(Numbered(3, 3));
    EXPECT_TRUE(image.rows().empty());
}

struct PixelCase {
    const char* name;
    std::int32_t column;
    std::int32_t line;
};

class SetPixelOutside : public ::testing::TestWithParam<PixelCase> {};

TEST_P(SetPixelOutside, ChangesNothing) {
    ImageState state;
    IMAGE image(4, 3, state);
    // A background of 50 in all cells makes a stray 9 visible wherever in the image it lands.
    image.FillGrey(50);
    image.SetPixel(GetParam().column, GetParam().line, 9);
    const auto cells = image.rows().cells();
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](auto v) { return v == 50; }));
}

INSTANTIATE_TEST_SUITE_P(Cases, SetPixelOutside,
                         ::testing::Values(PixelCase{"ColumnEqualToColumns", 4, 0},
                                           PixelCase{"LineMinusOne", 0, -1},
                                           PixelCase{"ColumnMinusOne", -1, 1},
                                           PixelCase{"LineEqualToLines", 2, 3},
                                           PixelCase{"FarAway", kMax, kMax}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(Image, FillThenSetLeavesOnlyThatPixel) {
    ImageState state;
    IMAGE image(6, 5, state);
    image.FillGrey(255);
    image.SetPixel(0, 0, 7);
    for (std::int32_t line = 0; line < 5; ++line) {
        for (std::int32_t column = 0; column < 6; ++column) {
            // Pixel (0, 0) must hold 7 and the other 29 must still hold 255 from the fill.
            EXPECT_EQ(image.rows().at(column, line), line == 0 && column == 0 ? 7 : 255);
        }
    }
    image.SetPixel(5, 4, 1);  // the last pixel is inside
    EXPECT_EQ(image.rows().at(5, 4), 1);
}

TEST(Image, PixelColourIsTheGreyThreeTimes) {
    ImageState state;
    IMAGE image(2, 2, state);
    image.SetPixel(1, 0, 200);
    const auto colour = image.GetPixelColour(1, 0);
    EXPECT_EQ(colour[0], 200);
    EXPECT_EQ(colour[1], 200);
    EXPECT_EQ(colour[2], 200);
    EXPECT_EQ(image.GetPixelColour(0, 1)[0], 0);
}

struct CopyCase {
    const char* name;
    // Columns come before lines for both the image and the source.
    std::int32_t imageColumns, imageLines, sourceColumns, sourceLines;
};

class CopyPixels : public ::testing::TestWithParam<CopyCase> {};

// CopyPixelsFrom must equal SetPixel at every position of the source, and leave the rest.
TEST_P(CopyPixels, EqualsSetPixelEverywhere) {
    const CopyCase& c = GetParam();
    ImageState state;
    IMAGE bulk(c.imageColumns, c.imageLines, state);
    // Both images record their size in the one state. That does no harm here, since the sizes are
    // the same.
    IMAGE single(c.imageColumns, c.imageLines, state);
    bulk.FillGrey(99);
    single.FillGrey(99);
    GreyRaster source = Numbered(c.sourceColumns, c.sourceLines);
    bulk.CopyPixelsFrom(source);
    // The loops run over the source and not the image, leaving it to SetPixel to drop the
    // positions that fall outside.
    for (std::int32_t line = 0; line < c.sourceLines; ++line) {
        for (std::int32_t column = 0; column < c.sourceColumns; ++column) {
            single.SetPixel(column, line, source.at(column, line));
        }
    }
    // With both ends given, the lengths must match too, so an image whose cell count changed in
    // the copy would fail.
    EXPECT_TRUE(std::equal(bulk.rows().cells().begin(), bulk.rows().cells().end(),
                           single.rows().cells().begin(), single.rows().cells().end()));
}

// Each side of the source is tried smaller and larger than the image's. With a source 6 wide and
// an image 3 wide, columns 3 to 5 are dropped, and each line must still start at the source's own
// row. With equal widths and fewer lines, only 10 of the 30 cells may be written. An empty source
// leaves the 99s everywhere.
INSTANTIATE_TEST_SUITE_P(Cases, CopyPixels,
                         ::testing::Values(CopyCase{"SameSize", 5, 4, 5, 4},
                                           CopyCase{"SourceWider", 3, 4, 6, 4},
                                           CopyCase{"SourceNarrower", 6, 4, 3, 4},
                                           CopyCase{"SourceTaller", 5, 2, 5, 6},
                                           CopyCase{"SourceShorterSameWidth", 5, 6, 5, 2},
                                           CopyCase{"SourceSmallerBothWays", 7, 7, 2, 3},
                                           CopyCase{"EmptySource", 4, 4, 0, 0}),
                         [](const auto& caseInfo) { return caseInfo.param.name; });

TEST(ImageState, RestoreBringsBackTextsAndCountsButNotRasters) {
    ImageState state;
    state.CurrentFileName = "/a/one.raw";
    state.DescriptorFileName = "/a/one.txt";
    state.OriginalCaption = " 1.- /a/one.raw";
    state.ImageDirectory = "/a";
    state.ImagePath = "/a/one.raw";
    state.LineCount = 20;
    state.ColumnCount = 30;
    state.SavePath = "/out/r.raw";
    // Taken before the fields are overwritten, so the snapshot must hold its own values and not
    // follow the state.
    const ImageStateTexts snapshot = SnapshotTexts(state);

    state.CurrentFileName = "/b/two.bmp";
    state.DescriptorFileName = "/b/two.txt";
    state.OriginalCaption = " 1.- /b/two.bmp";
    state.ImageDirectory = "/b";
    state.ImagePath = "/b/two.bmp";
    state.LineCount = -1;
    state.ColumnCount = 0;
    state.SavePath = "/out/s.raw";
    // The snapshot was taken while there was no raster. Finding one after the restore shows that
    // rasters are left alone.
    state.OriginalImage = AllocGreyRaster(2, 2);
    // Five texts and the two counts go back to their first values. The save path and the raster
    // stay as they were set after the snapshot.
    RestoreTexts(state, snapshot);

    EXPECT_EQ(state.CurrentFileName, "/a/one.raw");
    EXPECT_EQ(state.DescriptorFileName, "/a/one.txt");
    EXPECT_EQ(state.OriginalCaption, " 1.- /a/one.raw");
    EXPECT_EQ(state.ImageDirectory, "/a");
    EXPECT_EQ(state.ImagePath, "/a/one.raw");
    EXPECT_EQ(state.LineCount, 20);
    EXPECT_EQ(state.ColumnCount, 30);
    // Not part of what the open command puts back.
    EXPECT_EQ(state.SavePath, "/out/s.raw");
    EXPECT_TRUE(state.OriginalImage);
}

}  // namespace
}  // namespace vesk
