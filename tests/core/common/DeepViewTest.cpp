// How a 16-bit image is shown: the display map from its smallest to its largest tone onto 0..255,
// and the view of a 16-bit plane, which at every zoom step shows exactly what the view of its
// mapped 8-bit image would show, from the plane or from a reduced copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/common/DisplayMap.h"
#include "core/common/ViewSampling.h"

namespace vesk {
namespace {

// The rule written out on its own: the tone's place in [lowest, highest] scaled onto 0..255,
// truncated; mid-grey for an image of one tone.
std::uint8_t Shown(std::uint32_t tone, std::uint32_t lowest, std::uint32_t highest) {
    // A range of one tone has to be handled first, because the division below would be by zero.
    if (lowest == highest) return tone == lowest ? 128 : (tone < lowest ? 0 : 255);
    // Tones at or below the lowest leave here; the unsigned subtraction below would wrap round for
    // a smaller tone.
    if (tone <= lowest) return 0;
    if (tone >= highest) return 255;
    // The product is formed in 64 bits before the division, and the division drops the fraction.
    // Tone 30010 in 30000..30040 gives 10 x 255 / 40 = 63.75, so 63.
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(tone - lowest) * 255 /
                                     (highest - lowest));
}

struct MapCase {
    const char* name;
    std::uint16_t lowest;
    std::uint16_t highest;
};
void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

class DisplayMapRange : public testing::TestWithParam<MapCase> {};

// Compares the map with the rule tone by tone, including tones outside the range, which must clamp
// to the ends.
TEST_P(DisplayMapRange, StretchesTheRangeOntoTheScale) {
    const MapCase& c = GetParam();
    const DisplayMap map = DisplayMap::spanning(c.lowest, c.highest);
    EXPECT_EQ(map.lowest(), c.lowest);
    EXPECT_EQ(map.highest(), c.highest);
    for (std::uint32_t tone = 0; tone < kDeepTones; ++tone) {
        ASSERT_EQ(map(static_cast<std::uint16_t>(tone)), Shown(tone, c.lowest, c.highest))
            << "tone " << tone;
    }
    // In a range of one tone the lowest is also the highest and shows as mid-grey, so it cannot be
    // 0 and 255 at once.
    if (c.lowest != c.highest) {
        EXPECT_EQ(map(c.lowest), 0);
        EXPECT_EQ(map(c.highest), 255);
    }
}

// The ranges include the narrowest ones: 700..701 divides by 1 and yields only 0 and 255, and
// 30000..30040 spreads 41 tones over the scale in jumps of 6 or 7 greys. The one-tone ranges at 0
// and 65535 have no tones below or above them.
INSTANTIATE_TEST_SUITE_P(
    Ranges, DisplayMapRange,
    testing::Values(MapCase{"Whole", 0, 65535}, MapCase{"TwelveBitCamera", 0, 4095},
                    MapCase{"FaintAboveABackground", 30000, 30040}, MapCase{"TwoTones", 700, 701},
                    MapCase{"OneTone", 30000, 30000}, MapCase{"OneToneAtZero", 0, 0},
                    MapCase{"OneToneAtTheTop", 65535, 65535}),
    [](const testing::TestParamInfo<MapCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// An 8-bit image widened by 257 over the whole range shows as itself.
TEST(DisplayMap, EightBitValuesTimes257ShowAsThemselves) {
    // 65535 is 257 x 255, so v x 257 x 255 / 65535 is exactly v and truncation loses nothing.
    const DisplayMap map = DisplayMap::spanning(0, 65535);
    for (std::uint32_t v = 0; v < 256; ++v)
        ASSERT_EQ(map(static_cast<std::uint16_t>(v * 257)), v) << v;
}

TEST(DisplayMap, OfTheTonesOfAnImageSpansItsExtremes) {
    // The extremes stand neither first nor last, and each has a neighbour one tone away, so a scan
    // that skips an element or is off by one shows up.
    const std::vector<std::uint16_t> tones = {3000, 2999, 41000, 30000, 40999, 3001};
    const DisplayMap map = DisplayMap::of(tones);
    EXPECT_EQ(map.lowest(), 2999);
    EXPECT_EQ(map.highest(), 41000);
    EXPECT_EQ(map(2999), 0);
    EXPECT_EQ(map(41000), 255);
    const std::vector<std::uint16_t> flat(10, 512);
    EXPECT_EQ(DisplayMap::of(flat)(512), DisplayMap::kFlatGrey);
    // Without any tones there are no extremes, and the map falls back to the whole 16-bit range.
    const DisplayMap none = DisplayMap::of({});
    EXPECT_EQ(none.lowest(), 0);
    EXPECT_EQ(none.highest(), 65535);
}

// Fills a canvas before drawing. Cells that neither view writes stay equal, while a cell written
// by just one of them shows as a difference unless the grey happens to be this value.
constexpr std::uint8_t kPadding = 0x5A;

// A 16-bit noise image over part of the range, its rows `stride` cells apart, and the same image
// mapped to 8 bits by the rule above.
struct DeepNoise {
    // Needs at least one column and one line; otherwise the extremes keep their crossed starting
    // values. The fixed seed makes the image repeatable, as the standard defines the sequence of
    // std::mt19937.
    DeepNoise(std::int32_t columns, std::int32_t lines, std::int32_t padding, unsigned seed)
        : width(columns), height(lines), stride(columns + padding) {
        std::mt19937 random(seed);
        // The padding cells keep 0xFFFF, above every tone of the image (20000 to 28999). Reading
        // past a row's width would therefore bring in white and not go unnoticed as a plausible
        // tone.
        tones.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(lines), 0xFFFF);
        std::uint32_t lowest = 65535;
        std::uint32_t highest = 0;
        for (std::int32_t l = 0; l < height; ++l) {
            for (std::int32_t c = 0; c < width; ++c) {
                const auto tone = static_cast<std::uint16_t>(20000 + random() % 9000);
                tones[Index(c, l)] = tone;
                lowest = std::min<std::uint32_t>(lowest, tone);
                highest = std::max<std::uint32_t>(highest, tone);
            }
        }
        // Needs the finished extremes, so it runs in a second pass over the image. This copy has
        // no padding: its rows are `width` cells apart, not `stride`.
        greys.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        for (std::int32_t l = 0; l < height; ++l)
            for (std::int32_t c = 0; c < width; ++c)
                greys[static_cast<std::size_t>(l) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(c)] = Shown(tones[Index(c, l)], lowest, highest);
        map.emplace(DisplayMap::spanning(static_cast<std::uint16_t>(lowest),
                                         static_cast<std::uint16_t>(highest)));
    }
    [[nodiscard]] std::size_t Index(std::int32_t c, std::int32_t l) const {
        return static_cast<std::size_t>(l) * static_cast<std::size_t>(stride) +
               static_cast<std::size_t>(c);
    }
    // Both planes point into this object's vectors, so they must not outlive it.
    [[nodiscard]] DeepPlane plane() const { return {tones.data(), stride, width, height}; }
    [[nodiscard]] GreyPlane mapped() const { return {greys.data(), width, width, height}; }
    std::int32_t width;
    std::int32_t height;
    std::int32_t stride;
    std::vector<std::uint16_t> tones;
    std::vector<std::uint8_t> greys;
    // Optional because the range is known only after the tones are drawn. The constructor always
    // fills it, so the tests dereference it without a check.
    std::optional<DisplayMap> map;
};

// Rows are width + 3 cells apart, and the SampleView calls must pass the same stride. A 57 x 41
// view takes 60 x 41 = 2460 cells.
std::vector<std::uint8_t> Canvas(std::int32_t width, std::int32_t height) {
    return std::vector<std::uint8_t>(
        static_cast<std::size_t>(width + 3) * static_cast<std::size_t>(height), kPadding);
}

class DeepView : public testing::TestWithParam<std::int32_t> {
protected:
    DeepNoise image{613, 419, 3, 17};
};

// Draws the same view twice, from the 16-bit plane through the map and from the image mapped
// beforehand, and requires identical canvases. Whether a reduced copy exists must depend on the
// step alone, not on the depth of the plane.
TEST_P(DeepView, ShowsWhatTheViewOfTheMappedImageShows) {
    const std::int32_t z = GetParam();
    const Extents extents = ViewExtents(image.width, image.height, z);
    const Rect whole{0, 0, image.width, image.height};
    const std::optional<ReducedCopy> deepCopy = ReducedCopy::make(image.plane(), *image.map, z);
    const std::optional<ReducedCopy> greyCopy = ReducedCopy::make(image.mapped(), z);
    ASSERT_EQ(deepCopy.has_value(), greyCopy.has_value());
    struct Where {
        std::int64_t x, y;
        Rect drawn;
    };
    // The places cover the top-left corner, the middle, a view running past the bottom-right end,
    // a draw limited to part of the image, and a view that starts before the image. The third
    // begins 30 columns before the end but is 57 wide, so 27 columns lie outside.
    const Where places[] = {{0, 0, whole},
                            {extents.width / 2 - 20, extents.height / 2 - 15, whole},
                            {extents.width - 30, extents.height - 20, whole},
                            {extents.width / 3, extents.height / 3, {100, 80, 140, 120}},
                            {-9, -4, whole}};
    constexpr std::int32_t kWidth = 57;
    constexpr std::int32_t kHeight = 41;
    for (const Where& place : places) {
        // At steps without a copy both passes hand over a null pointer and sample the plane.
        for (const bool fromCopy : {false, true}) {
            std::vector<std::uint8_t> deep = Canvas(kWidth, kHeight);
            std::vector<std::uint8_t> grey = Canvas(kWidth, kHeight);
            SampleView(image.plane(), *image.map, fromCopy && deepCopy ? &*deepCopy : nullptr,
                       place.drawn, place.x, place.y, z,
                       {deep.data(), kWidth + 3, kWidth, kHeight});
            SampleView(image.mapped(), fromCopy && greyCopy ? &*greyCopy : nullptr, place.drawn,
                       place.x, place.y, z, {grey.data(), kWidth + 3, kWidth, kHeight});
            ASSERT_EQ(deep, grey) << "at (" << place.x << ", " << place.y << ")"
                                  << (fromCopy ? " from the copy" : " from the plane");
        }
    }
    // Compares the copies cell by cell as well, since the views above touch only parts of them.
    if (deepCopy) {
        const GreyPlane held = deepCopy->plane();
        const GreyPlane wanted = greyCopy->plane();
        ASSERT_EQ(held.width, wanted.width);
        ASSERT_EQ(held.height, wanted.height);
        for (std::int32_t j = 0; j < held.height; ++j)
            for (std::int32_t i = 0; i < held.width; ++i)
                ASSERT_EQ(held.row(j)[i], wanted.row(j)[i]) << i << ", " << j;
    }
}

// testing::Range leaves out its end value, hence the + 1 to include the largest step.
INSTANTIATE_TEST_SUITE_P(EveryStep, DeepView,
                         testing::Range(kSmallestZoomStep, kLargestZoomStep + 1),
                         [](const testing::TestParamInfo<std::int32_t>& stepInfo) {
                             // A minus sign is not allowed in a GoogleTest name, so step -3
                             // becomes Reduced3.
                             const std::int32_t z = stepInfo.param;
                             if (z < 0) return "Reduced" + std::to_string(-z);
                             if (z == 0) return std::string("Zero");
                             return "Enlarged" + std::to_string(z);
                         });

// The copies of a 16-bit plane are kept like those of an 8-bit one: one per step, made once.
TEST(DeepReducedCopies, MadeOnceForEachReducedStepFromThreeDown) {
    const DeepNoise image(900, 700, 0, 5);
    ReducedCopies copies;
    // Step -2 is not reduced enough for a copy, so there is none to hand out.
    EXPECT_EQ(copies.forStep(image.plane(), *image.map, -2), nullptr);
    const ReducedCopy* copy = copies.forStep(image.plane(), *image.map, -4);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->zoomStep(), -4);
    // Comparing addresses proves that the second request returns the stored copy and does not
    // build another. The pointer is not used again after clear().
    EXPECT_EQ(copies.forStep(image.plane(), *image.map, -4), copy);
    copies.clear();
    EXPECT_EQ(copies.bytes(), 0U);
}

}  // namespace
}  // namespace vesk
