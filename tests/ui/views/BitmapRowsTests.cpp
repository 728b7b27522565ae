// An image window's bitmap is the rows of the image it was handed, not a copy: it shows them at
// any width (rows a number of bytes that is not a multiple of four included), keeps them alive for
// as long as it or a copy of it shows them, lets them go when it gets another image or is closed,
// and never writes into them.
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "FrameFixture.h"

namespace vesk::test {
namespace {

using vesk::ui::ImageWindowBase;

QRgb Grey(int value) { return qRgb(value, value, value); }

std::uint8_t OtherPixel(std::int32_t column, std::int32_t line) {
    return static_cast<std::uint8_t>(255 - PatternPixel(column, line) / 2);
}

// A display raster unlike the pattern, so that a bitmap still holding the pattern shows.
vesk::IMAGE Other(std::int32_t columns, std::int32_t lines, vesk::ImageState& state) {
    vesk::IMAGE image(columns, lines, state);
    for (std::int32_t l = 0; l < lines; ++l)
        for (std::int32_t c = 0; c < columns; ++c) image.SetPixel(c, l, OtherPixel(c, l));
    return image;
}

void ExpectPixels(const QImage& bitmap, int columns, int lines,
                  std::uint8_t (*pixel)(std::int32_t, std::int32_t)) {
    ASSERT_EQ(bitmap.size(), QSize(columns, lines));
    for (int l = 0; l < lines; ++l)
        for (int c = 0; c < columns; ++c)
            ASSERT_EQ(bitmap.pixel(c, l), Grey(pixel(c, l))) << c << "," << l;
}

// What the window paints, from its top-left corner, against the pixels it is to show.
void ExpectDrawn(ImageWindowBase& window, int columns, int lines,
                 std::uint8_t (*pixel)(std::int32_t, std::int32_t)) {
    window.showNormal();
    window.resize(200, 150);
    window.View().horizontalScrollBar()->setValue(0);
    window.View().verticalScrollBar()->setValue(0);
    const QImage shown = Grab(window.PaintBox());
    for (int l = 0; l < std::min(lines, shown.height()); ++l)
        for (int c = 0; c < std::min(columns, shown.width()); ++c)
            ASSERT_EQ(shown.pixel(c, l), Grey(pixel(c, l))) << c << "," << l;
}

// Widths of every remainder by four: the rows lie side by side, unpadded, whatever the width.
class BitmapOverRows : public ::testing::TestWithParam<int> {};

TEST_P(BitmapOverRows, IsTheImageRowsAndOutlivesTheImageAndItsRaster) {
    const int columns = GetParam();
    constexpr int kLines = 9;
    WindowHost host;
    ImageWindowBase& window = *host.image;
    std::weak_ptr<const std::uint8_t[]> block;
    {
        vesk::IMAGE image = PatternImage(columns, kLines, host.state);
        block = image.rows().sharedCells();
        window.SetImage(image);
        ASSERT_NE(window.ImageBitmap(), nullptr);
        EXPECT_EQ(window.ImageBitmap()->constBits(), image.rows().data()) << "no copy is made";
        EXPECT_EQ(window.ImageBitmap()->bytesPerLine(), columns);
        // The rows go back to a raster of the image state and that raster is then released, as
        // the open command's OriginalImage is when another image replaces it.
        host.state.OriginalImage = image.TakeRows();
    }
    host.state.OriginalImage.reset();
    EXPECT_FALSE(block.expired()) << "the window still shows them";
    ExpectPixels(*window.ImageBitmap(), columns, kLines, PatternPixel);
    ExpectDrawn(window, columns, kLines, PatternPixel);

    window.close();  // a close drops the bitmap, and with it the last hold of the rows
    QApplication::processEvents();
    EXPECT_EQ(window.ImageBitmap(), nullptr);
    EXPECT_TRUE(block.expired()) << "nothing holds the rows any more";
}

INSTANTIATE_TEST_SUITE_P(Widths, BitmapOverRows, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 61, 64),
                         [](const auto& caseInfo) {
                             return "Columns" + std::to_string(caseInfo.param);
                         });

enum class Next { SameSize, OtherWidth, OtherHeight, CopyHeldElsewhere, WindowClosed };

struct NextCase {
    const char* name;
    Next next;
};
void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

class NextImage : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextImage, WindowShowsItAndLetsTheOldRowsGoUnlessACopyHoldsThem) {
    constexpr int kColumns = 61;
    constexpr int kLines = 37;
    WindowHost host;
    ImageWindowBase& window = *host.image;
    std::weak_ptr<const std::uint8_t[]> firstBlock;
    {
        const vesk::IMAGE first = PatternImage(kColumns, kLines, host.state);
        firstBlock = first.rows().sharedCells();
        window.SetImage(first);
    }
    int columns = kColumns;
    int lines = kLines;
    std::optional<QImage> held;
    switch (GetParam().next) {
    case Next::SameSize:
        break;
    case Next::OtherWidth:
        columns += 1;
        break;
    case Next::OtherHeight:
        lines -= 1;
        break;
    case Next::CopyHeldElsewhere:
        held = *window.ImageBitmap();
        break;
    case Next::WindowClosed:
        window.close();
        QApplication::processEvents();
        break;
    }
    // A zoom step other than 1:1, which taking an image puts back.
    host.zoom.setChecked(true);
    QTest::mouseClick(&window.PaintBox(), Qt::LeftButton, {}, QPoint(1, 1));
    host.zoom.setChecked(false);

    const vesk::IMAGE next = Other(columns, lines, host.state);
    window.SetImage(next);
    ExpectPixels(*window.ImageBitmap(), columns, lines, OtherPixel);
    EXPECT_EQ(window.ZoomStep(), 1);
    EXPECT_EQ(window.View().Extents().width, columns);
    EXPECT_EQ(window.View().Extents().height, lines);
    EXPECT_EQ(firstBlock.expired(), !held.has_value());
    if (held) {
        ExpectPixels(*held, kColumns, kLines, PatternPixel);
        held.reset();
        EXPECT_TRUE(firstBlock.expired()) << "the copy was the last to hold the old rows";
    }
    ExpectDrawn(window, columns, lines, OtherPixel);
}

INSTANTIATE_TEST_SUITE_P(Cases, NextImage,
                         ::testing::Values(NextCase{"SameSize", Next::SameSize},
                                           NextCase{"OtherWidth", Next::OtherWidth},
                                           NextCase{"OtherHeight", Next::OtherHeight},
                                           NextCase{"CopyHeldElsewhere", Next::CopyHeldElsewhere},
                                           NextCase{"WindowClosed", Next::WindowClosed}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(BitmapOverRows, WritableBitsOfACopyNeverReachTheRaster) {
    WindowHost host;
    vesk::IMAGE image = PatternImage(7, 5, host.state);
    host.image->SetImage(image);
    QImage copy = *host.image->ImageBitmap();
    copy.bits()[0] = static_cast<uchar>(~PatternPixel(0, 0));
    copy.setPixel(3, 2, 0);
    EXPECT_EQ(image.rows().at(0, 0), PatternPixel(0, 0));
    EXPECT_EQ(image.rows().at(3, 2), PatternPixel(3, 2));
    ExpectPixels(*host.image->ImageBitmap(), 7, 5, PatternPixel);
}

TEST(BitmapOverRows, EmptyAndNegativeSizes) {
    WindowHost host;
    const vesk::IMAGE empty(0, 0, host.state);
    host.result->SetImage(empty);
    ASSERT_NE(host.result->ImageBitmap(), nullptr);
    EXPECT_TRUE(host.result->ImageBitmap()->isNull());
    const vesk::IMAGE negative(-3, 4, host.state);
    host.result->SetImage(negative);
    EXPECT_EQ(host.result->ImageBitmap(), nullptr);
}

}  // namespace
}  // namespace vesk::test
