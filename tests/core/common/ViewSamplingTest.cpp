// The pixels a view shows: at every zoom step each drawn point is the pixel ViewToImage names for
// it (the readout's pixel), white outside the drawn rectangle and the image, whether the drawing
// reads the plane or a reduced copy of it.
#include "core/common/ViewSampling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vesk {
namespace {

constexpr std::uint8_t kPadding = 0x5A;  // the bytes past each row's end, never to be shown

// A noise image whose rows lie `stride` bytes apart, the padding between them marked.
struct NoisePlane {
    // The seed is fixed, so a failing pixel is the same on each run. Only the first `width` bytes
    // of a row get noise; the rest keep the padding value.
    NoisePlane(std::int32_t columns, std::int32_t lines, std::int32_t padding, unsigned seed)
        : width(columns),
          height(lines),
          stride(columns + padding),
          bytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(lines), kPadding) {
        std::mt19937 random(seed);
        for (std::int32_t l = 0; l < height; ++l)
            for (std::int32_t c = 0; c < width; ++c)
                bytes[Index(c, l)] = static_cast<std::uint8_t>(random());
    }
    // Widened before multiplying, so the offset is not computed in 32 bits.
    [[nodiscard]] std::size_t Index(std::int32_t c, std::int32_t l) const {
        return static_cast<std::size_t>(l) * static_cast<std::size_t>(stride) +
               static_cast<std::size_t>(c);
    }
    // Points into `bytes`, so this object must outlive the use of the plane.
    [[nodiscard]] GreyPlane plane() const { return {bytes.data(), stride, width, height}; }
    // Takes the 64-bit results of ViewToImage and checks no bounds; the caller must know the point
    // lies on the image.
    [[nodiscard]] std::uint8_t At(std::int64_t c, std::int64_t l) const {
        return bytes[Index(static_cast<std::int32_t>(c), static_cast<std::int32_t>(l))];
    }
    std::int32_t width;
    std::int32_t height;
    // Must stay declared before `bytes`: members are initialised in this order, and the size of
    // `bytes` is computed from `stride`.
    std::int32_t stride;
    std::vector<std::uint8_t> bytes;
};

// A canvas with a margin of marked bytes after each row, so that a write past its width shows.
struct Canvas {
    Canvas(std::int32_t columns, std::int32_t lines)
        : width(columns),
          height(lines),
          bytes(static_cast<std::size_t>(columns + 3) * static_cast<std::size_t>(lines), kPadding) {
    }
    // The stride is three bytes more than the width, so code that takes one for the other writes
    // into the margin or shifts the rows.
    [[nodiscard]] GreyCanvas View() { return {bytes.data(), width + 3, width, height}; }
    [[nodiscard]] std::uint8_t At(std::int32_t x, std::int32_t y) const {
        return bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(width + 3) +
                     static_cast<std::size_t>(x)];
    }
    std::int32_t width;
    std::int32_t height;
    std::vector<std::uint8_t> bytes;
};

std::string StepName(const testing::TestParamInfo<std::int32_t>& info) {
    const std::int32_t z = info.param;
    if (z < 0) return "Reduced" + std::to_string(-z);
    if (z == 0) return "Zero";
    return "Enlarged" + std::to_string(z);
}

// What the view shows at (vx, vy): the named pixel when it lies in `drawn` and on the image.
std::uint8_t Expected(const NoisePlane& image, Rect drawn, std::int64_t vx, std::int64_t vy,
                      std::int32_t z) {
    const std::int64_t c = ViewToImage(vx, z);
    const std::int64_t l = ViewToImage(vy, z);
    // Both limits apply, since `drawn` may reach past the image. Negative view points are not
    // white as such: truncation maps -9 at 20:1 to pixel 0, which is shown, while at 1:1 it stays
    // -9 and is white.
    const bool shown = c >= drawn.left && c < drawn.right && l >= drawn.top && l < drawn.bottom &&
                       c >= 0 && l >= 0 && c < image.width && l < image.height;
    return shown ? image.At(c, l) : kViewWhite;
}

// Runs at each zoom step on its own fresh image. The sides are no round multiples of most steps,
// so the last view column and line often show a remainder.
class SampleViewTest : public testing::TestWithParam<std::int32_t> {
protected:
    NoisePlane image{1237, 981, 5, 7};
};

TEST_P(SampleViewTest, EachPointShowsThePixelTheReadoutNames) {
    const std::int32_t z = GetParam();
    const Extents extents = ViewExtents(image.width, image.height, z);
    struct Where {
        const char* name;
        std::int64_t x, y;
        Rect drawn;
    };
    // The places cover the inside, the white past the far corner, a drawn rectangle of 8 by 5
    // pixels with white around it, and negative view origins.
    const Rect whole{0, 0, image.width, image.height};
    const Where places[] = {
        {"TopLeft", 0, 0, whole},
        {"Middle", extents.width / 2 - 20, extents.height / 2 - 15, whole},
        {"PastTheFarCorner", extents.width - 30, extents.height - 20, whole},
        {"InsideAPartlyDrawnRectangle",
         extents.width / 3,
         extents.height / 3,
         {image.width / 3 + 1, image.height / 3 + 2, image.width / 3 + 9, image.height / 3 + 7}},
        {"LeftOfAndAboveTheView", -9, -4, whole},
    };
    std::optional<ReducedCopy> copy = ReducedCopy::make(image.plane(), z);
    EXPECT_EQ(copy.has_value(), z <= -2) << "a copy for each reduced step, and only for those";
    for (const Where& place : places) {
        const ReducedCopy* none = nullptr;
        // Null where no copy exists, so for steps that do not reduce both passes read the plane.
        const ReducedCopy* held = copy ? &*copy : nullptr;
        for (const ReducedCopy* reduced : {none, held}) {
            // Made anew for each pass, so that pixels left from reading the plane cannot hide ones
            // the copy failed to write.
            Canvas canvas(61, 43);
            SampleView(image.plane(), reduced, place.drawn, place.x, place.y, z, canvas.View());
            const char* from = reduced ? "from the copy" : "from the plane";
            for (std::int32_t y = 0; y < canvas.height; ++y) {
                for (std::int32_t x = 0; x < canvas.width; ++x) {
                    ASSERT_EQ(canvas.At(x, y),
                              Expected(image, place.drawn, place.x + x, place.y + y, z))
                        << place.name << " " << from << " at canvas (" << x << ", " << y << ")";
                }
                // The margin is checked after each row, which catches a write that runs over even
                // when the visible pixels are right.
                for (std::int32_t x = canvas.width; x < canvas.width + 3; ++x) {
                    ASSERT_EQ(canvas.At(x, y), kPadding) << place.name << ": written past the row";
                }
            }
        }
    }
}

// A class of its own lets the same image be tested with the reduced steps alone, where a copy must
// exist.
class ReducedCopyTest : public SampleViewTest {};

TEST_P(ReducedCopyTest, HoldsTheImageAsItsStepShowsIt) {
    const std::int32_t z = GetParam();
    const std::optional<ReducedCopy> copy = ReducedCopy::make(image.plane(), z);
    // Stops the test here, because the lines below dereference the copy.
    ASSERT_TRUE(copy);
    const GreyPlane held = copy->plane();
    // Counted with ViewToImage itself, which works because it never decreases. At 1:3 view column
    // 412 shows pixel 1236 and 413 would show 1239, so the copy is 413 wide, one more than the
    // truncated 412 of ViewExtents. Without that column the edge of the image could not be read
    // from the copy.
    std::int32_t width = 0;
    while (ViewToImage(width, z) < image.width) ++width;
    std::int32_t height = 0;
    while (ViewToImage(height, z) < image.height) ++height;
    EXPECT_EQ(held.width, width);
    EXPECT_EQ(held.height, height);
    // The rows of a copy lie close together: 413 by 327 at 1:3 makes 135051 bytes.
    EXPECT_EQ(copy->bytes(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t j = 0; j < held.height; ++j)
        for (std::int32_t i = 0; i < held.width; ++i)
            ASSERT_EQ(held.row(j)[i], image.At(ViewToImage(i, z), ViewToImage(j, z)))
                << i << ", " << j;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SampleViewTest,
                         testing::Range(kSmallestZoomStep, kLargestZoomStep + 1), StepName);
// Range leaves out its end, so the last step is -2, the first that reduces.
INSTANTIATE_TEST_SUITE_P(EveryReducedStep, ReducedCopyTest, testing::Range(kSmallestZoomStep, -1),
                         StepName);

// The view stays inside the image, so no white hides a mistake: view column 10 is pixel 40 at 1:4,
// but a copy made for 1:5 holds pixel 50 there.
TEST(SampleView, ACopyOfAnotherStepIsNotRead) {
    const NoisePlane image(300, 200, 0, 3);
    const std::optional<ReducedCopy> copy = ReducedCopy::make(image.plane(), -5);
    ASSERT_TRUE(copy);
    Canvas canvas(40, 30);
    SampleView(image.plane(), &*copy, {0, 0, 300, 200}, 10, 10, -4, canvas.View());
    for (std::int32_t y = 0; y < canvas.height; ++y)
        for (std::int32_t x = 0; x < canvas.width; ++x)
            ASSERT_EQ(canvas.At(x, y), Expected(image, {0, 0, 300, 200}, 10 + x, 10 + y, -4));
}

// With a side of one pixel the copy still needs a column or line, although the truncated extent at
// a reduced step is 0. At 1:20 a line of 97 pixels fills five view columns, and the rest of the
// canvas is white.
TEST(SampleView, SmallImagesAtTheEdges) {
    struct Case {
        const char* name;
        std::int32_t width, height;
    };
    for (const Case c : {Case{"OnePixel", 1, 1}, Case{"OneLine", 97, 1}, Case{"OneColumn", 1, 97},
                         Case{"TwoByTwo", 2, 2}}) {
        const NoisePlane image(c.width, c.height, 1, 11);
        for (std::int32_t z = kSmallestZoomStep; z <= kLargestZoomStep; ++z) {
            const std::optional<ReducedCopy> copy = ReducedCopy::make(image.plane(), z);
            Canvas canvas(25, 25);
            const Rect whole{0, 0, c.width, c.height};
            SampleView(image.plane(), copy ? &*copy : nullptr, whole, 0, 0, z, canvas.View());
            for (std::int32_t y = 0; y < canvas.height; ++y)
                for (std::int32_t x = 0; x < canvas.width; ++x)
                    ASSERT_EQ(canvas.At(x, y), Expected(image, whole, x, y, z))
                        << c.name << " at " << z;
        }
    }
}

TEST(ReducedCopy, NoneForAnEmptyPlaneOrAStepThatDoesNotReduce) {
    const NoisePlane image(50, 40, 0, 5);
    // The steps -1, 0 and 1 all show the image at one to one.
    for (const std::int32_t z : {-1, 0, 1, 2, 20})
        EXPECT_FALSE(ReducedCopy::make(image.plane(), z)) << z;
    EXPECT_FALSE(ReducedCopy::make({}, -3));
    // A valid pointer is not enough; a plane without columns gives no copy either.
    EXPECT_FALSE(ReducedCopy::make({image.bytes.data(), 50, 0, 40}, -3));
}

TEST(ReducedCopies, OnePerStepFromOneToThreeDownMadeOnceAboutAThirdOfAByteAPixel) {
    const NoisePlane image(2400, 1800, 0, 9);
    ReducedCopies copies;
    // Step -2 gives null here although ReducedCopy::make accepts it: a copy at 1:2 alone would
    // cost a quarter of a byte per pixel.
    for (const std::int32_t z : {-2, -1, 1, 2, 20})
        EXPECT_EQ(copies.forStep(image.plane(), z), nullptr) << z;
    EXPECT_EQ(copies.bytes(), 0U);
    for (std::int32_t z = -3; z >= kSmallestZoomStep; --z) {
        const ReducedCopy* copy = copies.forStep(image.plane(), z);
        ASSERT_NE(copy, nullptr) << z;
        EXPECT_EQ(copy->zoomStep(), z);
        // The same address shows that the second call hands back the kept copy.
        EXPECT_EQ(copies.forStep(image.plane(), z), copy) << "made once, then kept";
    }
    // A copy at 1:n takes about 1/n² bytes per image pixel; summed from 3 to 20 that is about
    // 0.346. With 1:2 included it would be near 0.6.
    const double perPixel = static_cast<double>(copies.bytes()) / (2400.0 * 1800.0);
    EXPECT_GT(perPixel, 0.30);
    EXPECT_LT(perPixel, 0.36);
    copies.clear();
    EXPECT_EQ(copies.bytes(), 0U);
    // Made again from what the plane holds now.
    NoisePlane changed(2400, 1800, 0, 10);
    const ReducedCopy* copy = copies.forStep(changed.plane(), -4);
    ASSERT_NE(copy, nullptr);
    // At 1:4 the copy's pixel (1, 1) is the plane's pixel (4, 4), here taken from the new image.
    EXPECT_EQ(copy->plane().row(1)[1], changed.At(ViewToImage(1, -4), ViewToImage(1, -4)));
}

}  // namespace
}  // namespace vesk
