// The neighbourhood sums: every position of the neighbourhood table, images down to one pixel, and
// the vicinity choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "TreatmentTestSupport.h"
#include "core/treatment/NeighbourhoodSums.h"

namespace vesk {
namespace {

using test::CellsOf;
using test::FlatGrey;
using test::GreyFrom;

// No sum of grey values can be negative, so a cell that still holds this was never written. Zero
// would not do, because it is a true sum wherever the pixels are black.
constexpr std::int32_t kUnwritten = -7;

// Gives the sums of `image` in a raster of its own size. It is filled with kUnwritten first, so a
// position that ComputeSums skipped differs from the expected values instead of passing by chance.
// `vicinity` is the raw field number and goes through VicinityOfField, which lets the tests pass
// values other than 4 and 8.
SumRaster SumsOf(const GreyRaster& image, std::int32_t vicinity) {
    auto sums = AllocSumRaster(image.columns(), image.lines());
    EXPECT_TRUE(sums);
    std::fill(sums->cells().begin(), sums->cells().end(), kUnwritten);
    ComputeSums(image, VicinityOfField(vicinity), *sums);
    // The raster is moved out of the holder that AllocSumRaster returned. `*sums` is not a plain
    // local variable, so the move would not happen by itself.
    return std::move(*sums);
}

// Pixels and expected sums are both listed line by line, `columns` values to a line. In
// TwoLinesFour the first pixel is 1, with 2 to its right and 10 below; up and left are missing and
// count as 1 each, so its sum is 1 + 2 + 10 + 1 + 1 = 15.
struct KnownCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    std::vector<int> pixels;
    std::int32_t vicinity;
    std::vector<int> sums;
};

class KnownSums : public ::testing::TestWithParam<KnownCase> {};

// Compares whole rasters, so a failure prints all the sums of the case. BrightCornerEight shows
// the rule for missing neighbours at a corner: five of the eight are missing and repeat the
// centre, which gives 6 x 255 = 1530, while the three that exist add 0.
TEST_P(KnownSums, FollowTheNeighbourhoodRule) {
    const KnownCase& c = GetParam();
    const SumRaster sums = SumsOf(GreyFrom(c.columns, c.lines, c.pixels), c.vicinity);
    EXPECT_EQ(CellsOf(sums), c.sums);
}

// Hand-worked: a missing neighbour counts as the centre, never as 0 or as the nearest pixel.
INSTANTIATE_TEST_SUITE_P(
    Images, KnownSums,
    ::testing::Values(KnownCase{"BrightCornerFour",
                                3,
                                3,
                                {255, 0, 0, 0, 0, 0, 0, 0, 0},
                                4,
                                {765, 255, 0, 255, 0, 0, 0, 0, 0}},
                      KnownCase{"BrightCornerEight",
                                3,
                                3,
                                {255, 0, 0, 0, 0, 0, 0, 0, 0},
                                8,
                                {1530, 255, 0, 255, 255, 0, 0, 0, 0}},
                      // Distinct values show which neighbour every position of the table takes.
                      KnownCase{"EveryPositionFour",
                                3,
                                3,
                                {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                4,
                                {9, 13, 17, 21, 25, 29, 33, 37, 41}},
                      KnownCase{"EveryPositionEight",
                                3,
                                3,
                                {1, 2, 3, 4, 5, 6, 7, 8, 9},
                                8,
                                {17, 27, 31, 39, 45, 51, 59, 63, 73}},
                      KnownCase{"FourCornersFour", 2, 2, {1, 2, 3, 4}, 4, {8, 11, 14, 17}},
                      KnownCase{"FourCornersEight", 2, 2, {1, 2, 3, 4}, 8, {15, 20, 25, 30}},
                      KnownCase{"TwoLinesFour",
                                4,
                                2,
                                {1, 2, 3, 4, 10, 20, 30, 40},
                                4,
                                {15, 28, 42, 55, 51, 82, 123, 154}},
                      KnownCase{"TwoLinesEight",
                                4,
                                2,
                                {1, 2, 3, 4, 10, 20, 30, 40},
                                8,
                                {38, 72, 108, 97, 83, 126, 189, 277}},
                      KnownCase{"TwoColumnsEight",
                                2,
                                4,
                                {1, 10, 2, 20, 3, 30, 4, 40},
                                8,
                                {38, 83, 72, 126, 108, 189, 97, 277}},
                      // One line: up and down are both missing, for every pixel.
                      KnownCase{"OneLineFour", 3, 1, {1, 2, 3}, 4, {6, 10, 14}},
                      KnownCase{"OneLineEight", 3, 1, {1, 2, 3}, 8, {10, 18, 26}},
                      KnownCase{"OneColumnFour", 1, 3, {1, 2, 3}, 4, {6, 10, 14}},
                      KnownCase{"OneColumnEight", 1, 3, {1, 2, 3}, 8, {10, 18, 26}},
                      KnownCase{"TwoPixelsInALineEight", 2, 1, {5, 9}, 8, {49, 77}},
                      KnownCase{"OnePixelFour", 1, 1, {7}, 4, {35}},
                      KnownCase{"OnePixelEight", 1, 1, {7}, 8, {63}},
                      KnownCase{"BrightestEight",
                                3,
                                2,
                                {255, 255, 255, 255, 255, 255},
                                8,
                                {2295, 2295, 2295, 2295, 2295, 2295}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A uniform image gives weight x grey everywhere, borders and corners included, at every size.
using UniformCase = std::tuple<std::pair<int, int>, int, int>;  // (columns, lines), grey, vicinity

// Takes the product of sizes, greys and vicinities, so a failure names the one combination that
// broke.
class UniformSums : public ::testing::TestWithParam<UniformCase> {};

// GoogleTest accepts only letters, digits and underscores in these names, and they must differ
// within the suite. All three parts of the case therefore go into the name, as in
// 37x9_grey255_vicinity8.
std::string UniformName(const ::testing::TestParamInfo<UniformCase>& info) {
    const auto& [size, grey, vicinity] = info.param;
    return std::to_string(size.first) + "x" + std::to_string(size.second) + "_grey" +
           std::to_string(grey) + "_vicinity" + std::to_string(vicinity);
}

// Holds at the borders because a missing neighbour is replaced by the centre, which here has the
// same grey as the rest. A single pixel of grey 128 in vicinity 8 gives 9 x 128 = 1152, just as it
// would inside a large image.
TEST_P(UniformSums, AreTheTotalWeightTimesTheGrey) {
    const auto [size, grey, vicinity] = GetParam();
    const SumRaster sums =
        SumsOf(FlatGrey(size.first, size.second, static_cast<std::uint8_t>(grey)), vicinity);
    // The centre counts once, beside its eight or four neighbours.
    const int weight = vicinity == 8 ? 9 : 5;
    const std::vector<int> expected(sums.cellCount(), weight * grey);
    EXPECT_EQ(CellsOf(sums), expected);
}

// Seven sizes, four greys and two vicinities make 56 cases. The sizes include single lines and
// columns, where no pixel has a full neighbourhood, and 3 x 3, where exactly one has. Grey 255 in
// vicinity 8 reaches 2295, the largest sum that pixels can make.
INSTANTIATE_TEST_SUITE_P(Sizes, UniformSums,
                         ::testing::Combine(::testing::Values(std::pair{1, 1}, std::pair{6, 1},
                                                              std::pair{1, 6}, std::pair{2, 2},
                                                              std::pair{5, 2}, std::pair{3, 3},
                                                              std::pair{37, 9}),
                                            ::testing::Values(0, 1, 128, 255),
                                            ::testing::Values(4, 8)),
                         UniformName);

GreyRaster Patterned(std::int32_t columns, std::int32_t lines) {
    auto image = AllocGreyRaster(columns, lines);
    EXPECT_TRUE(image);
    for (std::int32_t line = 0; line < lines; ++line) {
        for (std::int32_t column = 0; column < columns; ++column) {
            image->at(column, line) =
                static_cast<std::uint8_t>((line * 37 + column * column * 11) % 256);
        }
    }
    return std::move(*image);
}

// The values tried include both neighbours of 8, its negative and the largest 32-bit integer, so a
// test such as "at least 8" would be caught.
TEST(Vicinity, EveryValueButEightIsTheFourNeighbourhood) {
    const GreyRaster image = Patterned(9, 7);
    const std::vector<int> four = CellsOf(SumsOf(image, 4));
    for (const std::int32_t vicinity : {0, 1, 5, 9, -8, 2147483647}) {
        EXPECT_EQ(CellsOf(SumsOf(image, vicinity)), four) << "vicinity " << vicinity;
    }
    // Without this the loop above would also pass if the vicinity were ignored altogether. The top
    // left pixel already differs: its value is 0, with 11 to the right, 37 below and 48 on the
    // diagonal, so the sums are 48 and 96.
    EXPECT_NE(CellsOf(SumsOf(image, 8)), four);
}

// The 3 x 4 raster has as many cells as the 4 x 3 image, so comparing cell counts alone would not
// be enough to refuse it. The others differ in one dimension only, one too small and one too
// large.
TEST(SumsOutput, OfAnotherSizeIsLeftAlone) {
    const GreyRaster image = Patterned(4, 3);
    for (const auto& [columns, lines] : {std::pair{3, 4}, std::pair{4, 2}, std::pair{5, 3}}) {
        auto sums = AllocSumRaster(columns, lines);
        ASSERT_TRUE(sums);
        std::fill(sums->cells().begin(), sums->cells().end(), kUnwritten);
        ComputeSums(image, VicinityOfField(8), *sums);
        EXPECT_TRUE(std::all_of(sums->cells().begin(), sums->cells().end(),
                                [](std::int32_t s) { return s == kUnwritten; }))
            << columns << " x " << lines;
    }
}

// The sizes agree here, so this is not the refusal tested above: both vicinities must cope with
// having no lines, no columns or neither.
TEST(SumsOutput, OfAnEmptyImageIsEmpty) {
    for (const auto& [columns, lines] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        auto image = AllocGreyRaster(columns, lines);
        auto sums = AllocSumRaster(columns, lines);
        ASSERT_TRUE(image && sums);
        ComputeSums(*image, VicinityOfField(4), *sums);
        ComputeSums(*image, VicinityOfField(8), *sums);
        EXPECT_TRUE(sums->empty());
    }
}

}  // namespace
}  // namespace vesk
