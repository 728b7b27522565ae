/*
 * Checks the arithmetic between an image and its zoomed view: ratios, pointer mapping, zoom steps,
 * scroll extents and the rectangles to draw. A zoom step z above 1 enlarges z times, one below -1
 * reduces to 1:-z, and -1, 0 and 1 are all one to one. Many expected numbers hang on whether a
 * ratio is held as float or double and on truncation toward zero, so they are often one less than
 * exact fractions would give. Most sections run a table of named rows; ViewToImage is instead
 * compared with a quotient computed in integers.
 */
#include "core/common/ViewGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace vesk {

// Readable failures.
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    // Right and bottom are printed as excluded, the way the rectangles are used: {0, 0, 1, 1} is a
    // single pixel.
    return out << "[" << r.left << ", " << r.right << ") x [" << r.top << ", " << r.bottom << ")";
}
std::ostream& operator<<(std::ostream& out, const ImagePoint& p) {
    return out << "(column " << p.column << ", line " << p.line << ")";
}

namespace {

template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Many rows use it to show that results are held at the 32-bit limit and do not wrap.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// ---------------------------------------------------------------------------------------------
// Ratios.

TEST(ZoomRatio, IsTheStepOrTheReciprocalInItsType) {
    EXPECT_EQ(ZoomRatioFloat(1), 1.0F);
    EXPECT_EQ(ZoomRatioFloat(-1), 1.0F);
    // Step 0 must not reach a division; it counts as one to one.
    EXPECT_EQ(ZoomRatioFloat(0), 1.0F);
    EXPECT_EQ(ZoomRatioFloat(7), 7.0F);
    EXPECT_EQ(ZoomRatioDouble(0), 1.0);
    EXPECT_EQ(ZoomRatioDouble(20), 20.0);
    for (std::int32_t z = -20; z <= -2; ++z) {
        // Exact equality is intended: the reciprocal has to be rounded once, in its own type. A
        // double reciprocal narrowed later, or a float one widened, could change the truncated
        // results further down.
        EXPECT_EQ(ZoomRatioFloat(z), 1.0F / static_cast<float>(-z)) << z;
        EXPECT_EQ(ZoomRatioDouble(z), 1.0 / static_cast<double>(-z)) << z;
    }
    // What the pointer mapping depends on: at 1:3 the float lies above a third, the double below.
    EXPECT_GT(static_cast<long double>(ZoomRatioFloat(-3)), 1.0L / 3.0L);
    // Compared in long double, because a third rounded to double is the very value under test and
    // could not show on which side it lies.
    EXPECT_LT(static_cast<long double>(ZoomRatioDouble(-3)), 1.0L / 3.0L);
}

// ---------------------------------------------------------------------------------------------
// Pointer mapping: the readout and the zoom click each with its own ratio type.

struct PointCase {
    std::string name;
    friend void PrintTo(const PointCase& c, std::ostream* out) { *out << c.name; }
    std::int32_t x;
    std::int32_t y;
    std::int32_t zoomStep;
    // Divides by the double ratio, so it agrees with ViewToImage.
    ImagePoint readout;
    // Divides by the float ratio, so it can be one pixel short of the readout.
    ImagePoint click;
};

class PointMappingTest : public testing::TestWithParam<PointCase> {};

// The same pointer is sent through both mappings, so a row shows where they part. At 1:3 the view
// point 3 reads pixel 9, but the float ratio of about 0.33333334 gives 8.9999997, which truncates
// to 8.
TEST_P(PointMappingTest, MapsTheViewPointToTheImagePoint) {
    const PointCase& c = GetParam();
    EXPECT_EQ(ReadoutPoint(c.x, c.y, c.zoomStep), c.readout);
    EXPECT_EQ(ZoomClickPoint(c.x, c.y, c.zoomStep), c.click);
}

// The quotient must not be rounded before it is truncated. At 1:10 the double ratio is slightly
// above 0.1, so 3 divided by it is just below 30 and pixel 29 is expected, though an ordinary
// double division rounds to 30.0. In the same way 8.9999997 would become 9 as a float.
INSTANTIATE_TEST_SUITE_P(
    Views, PointMappingTest,
    testing::Values(
        PointCase{"OneToOne", 5, 10, 1, {5, 10}, {5, 10}},
        PointCase{"MinusOneIsOneToOne", 5, 10, -1, {5, 10}, {5, 10}},
        PointCase{"TwoToOneX7", 7, 0, 2, {3, 0}, {3, 0}},
        PointCase{"TwoToOneOddLine", 0, 9, 2, {0, 4}, {0, 4}},
        // The double third lies below a third, the float one above it.
        PointCase{"OneToThreeX3", 3, 3, -3, {9, 9}, {8, 8}},
        PointCase{"OneToThreeX100", 100, 10, -3, {300, 30}, {299, 29}},
        PointCase{"OneToSeven", 1, 1, -7, {7, 7}, {6, 6}},
        // Both 0.1 and 0.05 lie above their values as double and as float.
        PointCase{"OneToTen", 3, 3, -10, {29, 29}, {29, 29}},
        PointCase{"OneToTwenty", 7, 7, -20, {139, 139}, {139, 139}},
        // Truncation toward zero: a pointer just left of the window still reads column 0.
        PointCase{"TwoToOneJustOutside", -1, -1, 2, {0, 0}, {0, 0}},
        PointCase{"ThreeToOneFarOutside", -7, -3, 3, {-2, -1}, {-2, -1}},
        PointCase{"TwentyToOne", 399, 400, 20, {19, 20}, {19, 20}}),
    CaseName<PointCase>);

// ---------------------------------------------------------------------------------------------
// The pixel a view coordinate shows, at every zoom step: trunc(v / r) with r the double ratio,
// checked against the quotient taken exactly in integers (r's binary value is m x 2^e).

__extension__ using Exact = __int128;  // room for a view coordinate times 2^58

// Gives the reference value with no rounding after the ratio itself. At 1:3 the mantissa is
// 6004799503160661 and the shift 54: view 3 becomes 54043195528445952, which divides to 9 with
// remainder 3. Integer division truncates toward zero, as the mapping must, so -1 at 2:1 gives 0.
std::int64_t ExactViewToImage(std::int64_t view, std::int32_t zoomStep) {
    const double r = ZoomRatioDouble(zoomStep);
    int exponent = 0;
    const double fraction = std::frexp(r, &exponent);  // r = fraction x 2^exponent
    // A double has 53 significant bits, so scaling the fraction by 2^53 gives a whole number and
    // the cast loses nothing.
    const auto mantissa = static_cast<Exact>(std::ldexp(fraction, 53));
    // From 1:20 to 20:1 this lies between 57 and 48, so the first branch below serves those steps.
    const int shift = 53 - exponent;  // r = mantissa / 2^shift
    if (shift >= 0)
        return static_cast<std::int64_t>((static_cast<Exact>(view) << shift) / mantissa);
    // Reached only by ratios of 2^53 and more, where the power of two belongs to the divisor.
    return static_cast<std::int64_t>(view / (mantissa << -shift));
}

// A test name may not hold a minus sign, so the direction is spelled out: -3 is Reduced3 and 3 is
// Enlarged3.
std::string StepCaseName(const testing::TestParamInfo<std::int32_t>& info) {
    const std::int32_t z = info.param;
    if (z < 0) return "Reduced" + std::to_string(-z);
    if (z == 0) return "Zero";
    return "Enlarged" + std::to_string(z);
}

class ViewToImageTest : public testing::TestWithParam<std::int32_t> {};

TEST_P(ViewToImageTest, IsTheExactTruncatedQuotientAndWhatTheReadoutNames) {
    const std::int32_t z = GetParam();
    // Single values near the 32-bit limits and on both sides of zero; the loop below adds a dense
    // run from 0, where an error of one pixel at a boundary would show.
    std::vector<std::int64_t> views{
        0,     1,       2,         3,        7,
        19,    20,      21,        100,      4095,
        65537, 1000003, kMax / 20, kMax - 1, kMax,
        -1,    -2,      -7,        -100,     std::numeric_limits<std::int32_t>::min()};
    for (std::int64_t v = 0; v < 2000; ++v) views.push_back(v);
    for (const std::int64_t v : views) {
        ASSERT_EQ(ViewToImage(v, z), ExactViewToImage(v, z)) << "view " << v;
        // ReadoutPoint takes 32-bit coordinates, so a view is narrowed only when it fits.
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= kMax) {
            const auto x = static_cast<std::int32_t>(v);
            const ImagePoint readout = ReadoutPoint(x, x, z);
            // ViewToImage answers in 64 bits, the readout in 32. At 1:20 the view kMax names a
            // pixel near 43 thousand million, which the readout holds at kMax.
            const std::int64_t held = std::clamp<std::int64_t>(
                ViewToImage(v, z), std::numeric_limits<std::int32_t>::min(), kMax);
            ASSERT_EQ(readout.column, held) << "view " << v;
            ASSERT_EQ(readout.line, held) << "view " << v;
        }
    }
}

// Starting from pixel 0 and moving by at most one proves that no pixel is skipped when enlarging.
// A reduced view does skip: at 1:3 the limit is 4, the usual advance of 3 and one more for
// truncation.
TEST_P(ViewToImageTest, NeverDecreasesAndReachesEveryPixelOnlyWhenEnlargingOrAtOneToOne) {
    const std::int32_t z = GetParam();
    // Serves only as the limit for the jump; ViewToImage itself works with the double ratio.
    const float r = ZoomRatioFloat(z);
    std::int64_t previous = ViewToImage(0, z);
    EXPECT_EQ(previous, 0);
    for (std::int64_t v = 1; v < 5000; ++v) {
        const std::int64_t image = ViewToImage(v, z);
        ASSERT_GE(image, previous) << "view " << v;
        // One view pixel moves at most one image pixel when enlarging, and about 1/r reduced.
        ASSERT_LE(image - previous, r >= 1.0F ? 1 : static_cast<std::int64_t>(1 / r) + 1);
        previous = image;
    }
}

// Range leaves out its end, hence the + 1. The one-to-one steps -1, 0 and 1 are included.
INSTANTIATE_TEST_SUITE_P(EveryStep, ViewToImageTest,
                         testing::Range(kSmallestZoomStep, kLargestZoomStep + 1), StepCaseName);

TEST(ViewToImage, HoldsFarValuesAtTheLimits) {
    constexpr auto kHigh = std::numeric_limits<std::int64_t>::max();
    constexpr auto kLow = std::numeric_limits<std::int64_t>::min();
    // Reducing multiplies the coordinate, here by twenty, which would overflow 64 bits; the result
    // stays at the limit on the side of its sign.
    EXPECT_EQ(ViewToImage(kHigh, -20), kHigh);
    EXPECT_EQ(ViewToImage(kLow, -20), kLow);
    // Half the limit times three is one and a half times the limit, so this is held too.
    EXPECT_EQ(ViewToImage(kHigh / 2, -3), kHigh);
}

// ---------------------------------------------------------------------------------------------
// Zoom steps.

struct StepCase {
    std::string name;
    friend void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }
    std::int32_t from;
    MouseButton button;
    // Empty when the press is refused at the end of the range, which differs from a press that
    // keeps the step.
    std::optional<std::int32_t> next;
};

class NextZoomStepTest : public testing::TestWithParam<StepCase> {};

// Left adds one and right takes one away, but a press from -1 or 1 that would stay at one to one
// jumps on: left from -1 gives 2, right from 1 gives -2. Without the jump the user would press and
// see no change.
TEST_P(NextZoomStepTest, StepsOnce) {
    EXPECT_EQ(NextZoomStep(GetParam().from, GetParam().button), GetParam().next);
}

// One to one keeps the sign of the side it was reached from: 1 when coming down from 2, -1 when
// coming up from -2. At the far limit the range has to be tested before one is added, or kMax
// would overflow.
INSTANTIATE_TEST_SUITE_P(
    Views, NextZoomStepTest,
    testing::Values(StepCase{"LeftFromOne", 1, MouseButton::Left, 2},
                    StepCase{"LeftFromMinusOneSkipsOne", -1, MouseButton::Left, 2},
                    StepCase{"RightFromOneSkipsMinusOne", 1, MouseButton::Right, -2},
                    StepCase{"RightFromMinusOne", -1, MouseButton::Right, -2},
                    StepCase{"LeftFromOneToTwoGivesOneToOne", -2, MouseButton::Left, -1},
                    StepCase{"RightFromTwoToOneGivesOneToOne", 2, MouseButton::Right, 1},
                    StepCase{"LeftFromZero", 0, MouseButton::Left, 1},
                    StepCase{"RightFromZero", 0, MouseButton::Right, -1},
                    StepCase{"LeftAtLargest", 20, MouseButton::Left, std::nullopt},
                    StepCase{"RightAtSmallest", -20, MouseButton::Right, std::nullopt},
                    StepCase{"RightAtLargest", 20, MouseButton::Right, 19},
                    StepCase{"LeftAtSmallest", -20, MouseButton::Left, -19},
                    StepCase{"OtherKeepsStep", 3, MouseButton::Other, 3},
                    StepCase{"OtherAtLargest", 20, MouseButton::Other, 20},
                    StepCase{"OtherAtSmallest", -20, MouseButton::Other, -20},
                    StepCase{"LeftBeyondRangeDoesNotOverflow", kMax, MouseButton::Left,
                             std::nullopt}),
    CaseName<StepCase>);

// Walks with one button until a press is refused; gives the steps visited.
std::vector<std::int32_t> Walk(std::int32_t from, MouseButton button) {
    // The starting step is not put in, so a walk refused at once gives an empty list.
    std::vector<std::int32_t> visited;
    std::int32_t step = from;
    // The loop ends on an empty result, not on a step of 0.
    while (const std::optional<std::int32_t> next = NextZoomStep(step, button)) {
        step = *next;
        visited.push_back(step);
        // The longest proper walk, from one end of the range to the other, has 38 steps.
        if (visited.size() > 100) break;  // a fault must not hang the test
    }
    return visited;
}

TEST(ZoomStepWalk, LeftGoesUpToTwentyToOne) {
    std::vector<std::int32_t> expected;
    for (std::int32_t z = 2; z <= 20; ++z) expected.push_back(z);
    // Comparing the whole list also shows that the press at 20 is refused, because a further step
    // would make it longer.
    EXPECT_EQ(Walk(1, MouseButton::Left), expected);
}

TEST(ZoomStepWalk, RightGoesFromTwentyToOneDownToOneToTwentyThroughOneToOne) {
    std::vector<std::int32_t> expected;
    for (std::int32_t z = 19; z >= 1; --z) expected.push_back(z);
    // Starts at -2: after 1 the walk passes over 0 and -1, so one to one appears once.
    for (std::int32_t z = -2; z >= -20; --z) expected.push_back(z);
    EXPECT_EQ(Walk(20, MouseButton::Right), expected);
}

TEST(ZoomStepWalk, LeftGoesFromOneToTwentyBackUpThroughOneToOne) {
    std::vector<std::int32_t> expected;
    for (std::int32_t z = -19; z <= -1; ++z) expected.push_back(z);
    // Starts at 2: coming up, one to one is the step -1, and 0 and 1 are passed over.
    for (std::int32_t z = 2; z <= 20; ++z) expected.push_back(z);
    EXPECT_EQ(Walk(-20, MouseButton::Left), expected);
}

// ---------------------------------------------------------------------------------------------
// Scroll extents.

struct ExtentsCase {
    std::string name;
    friend void PrintTo(const ExtentsCase& c, std::ostream* out) { *out << c.name; }
    std::int32_t columns;
    std::int32_t lines;
    std::int32_t zoomStep;
    std::int32_t width;
    std::int32_t height;
};

class ViewExtentsTest : public testing::TestWithParam<ExtentsCase> {};

// The size is multiplied by the float ratio and truncated. At 1:3, 300 columns give a little over
// 100 and stay 100, while 299 give 99.67 and become 99.
TEST_P(ViewExtentsTest, ScalesTheImageSize) {
    const ExtentsCase& c = GetParam();
    const Extents extents = ViewExtents(c.columns, c.lines, c.zoomStep);
    EXPECT_EQ(extents.width, c.width);
    EXPECT_EQ(extents.height, c.height);
}

// Negative counts give an empty view, not a negative one. Width and height are held at the limit
// separately: kMax columns at 20:1 stay kMax while 1000 lines still give 20000.
INSTANTIATE_TEST_SUITE_P(Views, ViewExtentsTest,
                         testing::Values(ExtentsCase{"OneToOne", 300, 200, 1, 300, 200},
                                         ExtentsCase{"OneToThree", 300, 200, -3, 100, 66},
                                         ExtentsCase{"OneToThreeJustShort", 299, 200, -3, 99, 66},
                                         // Three times the float third is a hair above 1.
                                         ExtentsCase{"OneToThreeOfThree", 3, 3, -3, 1, 1},
                                         ExtentsCase{"TwoToOne", 300, 200, 2, 600, 400},
                                         ExtentsCase{"TwentyToOne", 300, 200, 20, 6000, 4000},
                                         ExtentsCase{"OneToTwenty", 300, 200, -20, 15, 10},
                                         ExtentsCase{"NoImage", 0, 0, 5, 0, 0},
                                         ExtentsCase{"NegativeCountsHaveNoView", -40, -3, 2, 0, 0},
                                         ExtentsCase{"BeyondRangeSaturates", kMax, 1000, 20, kMax,
                                                     20000}),
                         CaseName<ExtentsCase>);

// ---------------------------------------------------------------------------------------------
// Ordinary drawing: the image rectangle behind an exposed client rectangle, then its destination.

struct OrdinaryCase {
    std::string name;
    friend void PrintTo(const OrdinaryCase& c, std::ostream* out) { *out << c.name; }
    // In client coordinates; the scroll offsets are added before dividing by the ratio.
    Rect update;
    std::int32_t scrollX;
    std::int32_t scrollY;
    std::int32_t zoomStep;
    Rect image;
    // In view coordinates, with the scroll offsets still in it: the strip scrolled by 40 and 60 is
    // drawn at 40, 210 and not at 0, 150.
    Rect destination;
};

class OrdinaryDrawingTest : public testing::TestWithParam<OrdinaryCase> {};

TEST_P(OrdinaryDrawingTest, CoversTheExposedRectangle) {
    const OrdinaryCase& c = GetParam();
    // At 2:1, with the client columns 0 to 100 and a scroll of 21, the left edge is 21 / 2 = 10
    // and the right edge 121 / 2 = 60, plus one for the margin. The destination is then 20 to 122,
    // which covers the exposed view columns 21 to 121.
    const Rect image = OrdinaryImageRect(c.update, c.scrollX, c.scrollY, c.zoomStep);
    EXPECT_EQ(image, c.image);
    // Takes the rectangle just computed, so the row checks the two steps as the chain they form in
    // drawing.
    EXPECT_EQ(DestinationRect(image, c.zoomStep), c.destination);
}

// Edges that fall inside a pixel widen the destination. At 1:20, scroll 21 gives the image column
// 419, and 419 / 20 truncates to 20, one view column before the exposed edge. At 20:1 a single
// exposed view pixel brings a destination of 20 by 20.
INSTANTIATE_TEST_SUITE_P(
    Views, OrdinaryDrawingTest,
    testing::Values(
        // One pixel of margin at the right and the bottom, so a partly shown pixel is drawn.
        OrdinaryCase{
            "WholeWindowOneToOne", {0, 0, 328, 178}, 0, 0, 1, {0, 0, 329, 179}, {0, 0, 329, 179}},
        // A strip exposed by scrolling down: its own rows, shifted by the offsets.
        OrdinaryCase{"StripAfterScrolling",
                     {0, 150, 328, 178},
                     40,
                     60,
                     1,
                     {40, 210, 369, 239},
                     {40, 210, 369, 239}},
        OrdinaryCase{
            "StripAtTwoToOne", {0, 0, 100, 50}, 21, 0, 2, {10, 0, 61, 26}, {20, 0, 122, 52}},
        // A hundred view pixels at 1:3 are 299.99... image pixels, plus the margin.
        OrdinaryCase{"OneToThree", {0, 0, 100, 66}, 0, 0, -3, {0, 0, 300, 198}, {0, 0, 100, 66}},
        OrdinaryCase{"OneToTwentyScrolled",
                     {0, 0, 328, 178},
                     21,
                     0,
                     -20,
                     {419, 0, 6980, 3560},
                     {20, 0, 349, 178}},
        OrdinaryCase{
            "TwentyToOneInsidePixel", {5, 5, 6, 6}, 0, 0, 20, {0, 0, 1, 1}, {0, 0, 20, 20}}),
    CaseName<OrdinaryCase>);

// ---------------------------------------------------------------------------------------------
// Centred drawing after a zoom click.

struct CentredCase {
    std::string name;
    friend void PrintTo(const CentredCase& c, std::ostream* out) { *out << c.name; }
    // The clicked image pixel, in image coordinates.
    ImagePoint center;
    // Outer size in view pixels; divided by twice the float ratio and truncated, it gives the half
    // span in image pixels.
    std::int32_t outerWidth;
    std::int32_t outerHeight;
    std::int32_t columns;
    std::int32_t lines;
    std::int32_t zoomStep;
    Rect image;
    // The left edge of the image rectangle times the ratio, truncated toward zero.
    std::int32_t scrollX;
    std::int32_t scrollY;
};

class CentredDrawingTest : public testing::TestWithParam<CentredCase> {};

TEST_P(CentredDrawingTest, CentresAndClampsAtTheEdges) {
    const CentredCase& c = GetParam();
    // The rectangle reaches one half span to each side of the centre. If the centre is nearer to
    // the start than that, it begins at 0; if the end would pass the last pixel, it is moved back
    // with its span kept. With 1000 columns and a half span of 100, a click at 950 gives 799 to
    // 999.
    const CentredDrawing drawing = CentredImageRect(c.center.column, c.center.line, c.outerWidth,
                                                    c.outerHeight, c.columns, c.lines, c.zoomStep);
    EXPECT_EQ(drawing.image, c.image);
    EXPECT_EQ(drawing.scrollX, c.scrollX);
    EXPECT_EQ(drawing.scrollY, c.scrollY);
}

// The rows for an edge come in neighbours, because one pixel decides the branch. With 1000 columns
// and a half span of 100, clicks at 900 and 899 both give 799 to 999, and 898 gives 798 to 998.
// Moving back stops at -1: for 150 columns, 149 - 200 would be -51. Columns and lines are held
// separately, so one may be moved while the other stays centred.
INSTANTIATE_TEST_SUITE_P(
    Views, CentredDrawingTest,
    testing::Values(
        // Half spans 100 x 50 at 1:1 from an outer size of 200 x 100.
        CentredCase{"Inside", {500, 500}, 200, 100, 1000, 1000, 1, {400, 450, 600, 550}, 400, 450},
        CentredCase{"NearTopLeft", {30, 20}, 200, 100, 1000, 1000, 1, {0, 0, 199, 99}, 0, 0},
        CentredCase{
            "NearBottomRight", {950, 980}, 200, 100, 1000, 1000, 1, {799, 899, 999, 999}, 799, 899},
        // An image narrower than the window, clicked left of the half span: the last column
        // and line are left out.
        CentredCase{
            "NarrowImageClickedNearStart", {40, 30}, 200, 100, 150, 80, 1, {0, 0, 149, 79}, 0, 0},
        // Clicked at the half span: the rectangle starts one column and one line before the image.
        CentredCase{"NarrowImageClickedAtHalfSpan",
                    {100, 50},
                    200,
                    100,
                    150,
                    80,
                    1,
                    {-1, -1, 149, 79},
                    -1,
                    -1},
        CentredCase{
            "NarrowImageAtTwoToOne", {60, 30}, 200, 100, 80, 40, 2, {-1, -1, 79, 39}, -2, -2},
        // At 1:3 the offset of -1 x 0.333 truncates toward zero, to 0.
        CentredCase{
            "NarrowImageAtOneToThree", {400, 300}, 200, 100, 150, 80, -3, {-1, -1, 149, 79}, 0, 0},
        // 328 / (2 x the float third) is 491.99998: the half span is 491, not 492.
        CentredCase{"OneToThreeHalfSpans",
                    {1000, 1000},
                    328,
                    178,
                    3000,
                    3000,
                    -3,
                    {509, 734, 1491, 1266},
                    169,
                    244},
        CentredCase{
            "TwoToOne", {300, 200}, 328, 178, 1000, 1000, 2, {218, 156, 382, 244}, 436, 312},
        CentredCase{"ExactlyAtRightEdge",
                    {900, 500},
                    200,
                    100,
                    1000,
                    1000,
                    1,
                    {799, 450, 999, 550},
                    799,
                    450},
        CentredCase{"JustInsideRightEdge",
                    {899, 500},
                    200,
                    100,
                    1000,
                    1000,
                    1,
                    {799, 450, 999, 550},
                    799,
                    450},
        CentredCase{"OneShortOfRightEdge",
                    {898, 500},
                    200,
                    100,
                    1000,
                    1000,
                    1,
                    {798, 450, 998, 550},
                    798,
                    450}),
    CaseName<CentredCase>);

}  // namespace
}  // namespace vesk
