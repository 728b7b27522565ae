// An image window handed an image of the size it already shows writes its bitmap over in place;
// whatever stands in the way of that (another size, a copy of the bitmap held elsewhere, a closed
// window) gets a new bitmap instead. Either way the window shows exactly the new image.
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <optional>
#include <ostream>

#include "FrameFixture.h"

namespace vesk::test {
namespace {

using vesk::ui::ImageWindowBase;

QRgb Grey(int value) { return qRgb(value, value, value); }

// A display raster unlike the pattern, so that a bitmap still holding the pattern shows.
vesk::IMAGE Other(std::int32_t columns, std::int32_t lines, vesk::ImageState& state) {
    vesk::IMAGE image(columns, lines, state);
    for (std::int32_t l = 0; l < lines; ++l)
        for (std::int32_t c = 0; c < columns; ++c)
            image.SetPixel(c, l, static_cast<std::uint8_t>(255 - PatternPixel(c, l) / 2));
    return image;
}

void ExpectShows(const QImage* bitmap, const vesk::IMAGE& image) {
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->size(), QSize(image.columns(), image.lines()));
    for (std::int32_t l = 0; l < image.lines(); ++l)
        for (std::int32_t c = 0; c < image.columns(); ++c)
            ASSERT_EQ(bitmap->pixel(c, l), Grey(image.GetPixelColour(c, l)[0])) << c << "," << l;
}

void ExpectPattern(const QImage& bitmap, int columns, int lines) {
    ASSERT_EQ(bitmap.size(), QSize(columns, lines));
    for (int l = 0; l < lines; ++l)
        for (int c = 0; c < columns; ++c) ASSERT_EQ(bitmap.pixel(c, l), Grey(PatternPixel(c, l))) << c << "," << l;
}

enum class InTheWay { Nothing, OtherWidth, OtherHeight, CopyHeldElsewhere, WindowClosed };

struct ReuseCase {
    const char* name;
    InTheWay inTheWay;
};
void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

class BitmapReuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(BitmapReuse, WindowShowsTheNewImageAndNothingHeldElsewhereChanges) {
    constexpr int kColumns = 61;  // rows of the grey bitmap are padded: an odd width shows it
    constexpr int kLines = 37;
    WindowHost host;
    ImageWindowBase& window = *host.image;
    {
        const vesk::IMAGE first = PatternImage(kColumns, kLines, host.state);
        window.SetImage(first);
    }
    ASSERT_NE(window.ImageBitmap(), nullptr);
    const uchar* before = window.ImageBitmap()->constBits();

    int columns = kColumns;
    int lines = kLines;
    std::optional<QImage> held;
    switch (GetParam().inTheWay) {
        case InTheWay::Nothing: break;
        case InTheWay::OtherWidth: columns += 1; break;
        case InTheWay::OtherHeight: lines -= 1; break;
        case InTheWay::CopyHeldElsewhere: held = *window.ImageBitmap(); break;
        case InTheWay::WindowClosed:
            window.close();
            QApplication::processEvents();
            break;
    }
    const bool inPlace = GetParam().inTheWay == InTheWay::Nothing;
    EXPECT_EQ(window.TakesImageInPlace(columns, lines), inPlace);

    // A zoom step other than 1:1, which taking an image puts back.
    host.zoom.setChecked(true);
    QTest::mouseClick(&window.PaintBox(), Qt::LeftButton, {}, QPoint(1, 1));
    host.zoom.setChecked(false);

    const vesk::IMAGE next = Other(columns, lines, host.state);
    window.SetImage(next);
    ExpectShows(window.ImageBitmap(), next);
    EXPECT_EQ(window.ZoomStep(), 1);
    EXPECT_EQ(window.View().Extents().width, columns);
    EXPECT_EQ(window.View().Extents().height, lines);
    if (inPlace) {
        EXPECT_EQ(window.ImageBitmap()->constBits(), before) << "written over in place";
    }
    if (held) ExpectPattern(*held, kColumns, kLines);

    // And it draws it.
    window.showNormal();
    window.resize(200, 150);
    window.View().horizontalScrollBar()->setValue(0);
    window.View().verticalScrollBar()->setValue(0);
    const QImage shown = Grab(window.PaintBox());
    for (int l = 0; l < lines; l += 5)
        for (int c = 0; c < columns; c += 7)
            ASSERT_EQ(shown.pixel(c, l), Grey(next.GetPixelColour(c, l)[0])) << c << "," << l;
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapReuse,
                         ::testing::Values(ReuseCase{"SameSize", InTheWay::Nothing},
                                           ReuseCase{"OtherWidth", InTheWay::OtherWidth},
                                           ReuseCase{"OtherHeight", InTheWay::OtherHeight},
                                           ReuseCase{"CopyHeldElsewhere", InTheWay::CopyHeldElsewhere},
                                           ReuseCase{"WindowClosed", InTheWay::WindowClosed}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(BitmapReuse, WindowWithoutABitmapTakesNothingInPlace) {
    WindowHost host;
    EXPECT_FALSE(host.result->TakesImageInPlace(0, 0));
    EXPECT_FALSE(host.result->TakesImageInPlace(10, 10));
    // An empty image leaves an empty bitmap, which has nothing to write over either.
    const vesk::IMAGE empty(0, 0, host.state);
    host.result->SetImage(empty);
    ASSERT_NE(host.result->ImageBitmap(), nullptr);
    EXPECT_FALSE(host.result->TakesImageInPlace(0, 0));
    const vesk::IMAGE again(0, 0, host.state);
    host.result->SetImage(again);
    EXPECT_TRUE(host.result->ImageBitmap()->isNull());
}

}  // namespace
}  // namespace vesk::test
