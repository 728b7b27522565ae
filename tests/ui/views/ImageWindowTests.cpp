// The two image windows: their bitmap, scroll extents, drawing and closing.
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <ostream>

#include "FrameFixture.h"
#include "core/common/ViewGeometry.h"

namespace vesk::test {
namespace {

using vesk::ui::ImageWindowBase;

// qRgb sets the alpha to 255, so a match with Grey also demands an opaque pixel with three equal
// channels.
QRgb Grey(int value) { return qRgb(value, value, value); }
const QRgb kWhite = qRgb(255, 255, 255);

// Zoom steps are reached as a user reaches them: presses on the image with the zoom button down.
void ZoomBy(WindowHost& host, ImageWindowBase& window, int leftPresses, int rightPresses) {
    // Presses count as zoom steps while this button is down. It is left up at the end, whatever
    // its state was before the call.
    host.zoom.setChecked(true);
    // Left presses run before right ones, and the order matters: one left and two right go 1, 2,
    // 1, -2.
    for (int i = 0; i < leftPresses; ++i)
        QTest::mouseClick(&window.PaintBox(), Qt::LeftButton, {}, QPoint(1, 1));
    for (int i = 0; i < rightPresses; ++i)
        QTest::mouseClick(&window.PaintBox(), Qt::RightButton, {}, QPoint(1, 1));
    host.zoom.setChecked(false);
}

// The image is a local that ends with this function, so what the window draws later must not
// depend on it still being alive.
void Hand(ImageWindowBase& window, vesk::ImageState& state, int columns, int lines) {
    const vesk::IMAGE image = PatternImage(columns, lines, state);
    window.SetImage(image);
}

TEST(ToBitmap, CopiesEveryPixelAsGrey) {
    vesk::ImageState state;
    vesk::IMAGE image(3, 2, state);
    // Six different tones in a 3 x 2 image: a swap of columns and lines or a mirrored copy shows
    // up, and 0 and 255 cover both ends of the range.
    const std::uint8_t values[2][3] = {{0, 128, 255}, {7, 200, 31}};
    for (int l = 0; l < 2; ++l)
        for (int c = 0; c < 3; ++c) image.SetPixel(c, l, values[l][c]);
    const auto bitmap = vesk::ui::ToBitmap(image);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->size(), QSize(3, 2));
    for (int l = 0; l < 2; ++l)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(bitmap->pixel(c, l), Grey(values[l][c])) << c << "," << l;
}

TEST(ToBitmap, SizesAtTheEdges) {
    struct Case {
        int columns, lines;
        bool bitmap;
        QSize size;
    };
    // A negative size gives no bitmap at all, while a zero in either direction gives an empty one
    // of size 0 x 0, not 0 x 5. The size in the first two rows is never compared.
    const Case cases[] = {
        {-1, 5, false, {}}, {5, -1, false, {}}, {0, 5, true, {0, 0}}, {5, 0, true, {0, 0}}};
    for (const Case& c : cases) {
        vesk::ImageState state;
        vesk::IMAGE image(c.columns, c.lines, state);
        const auto bitmap = vesk::ui::ToBitmap(image);
        EXPECT_EQ(bitmap.has_value(), c.bitmap) << c.columns << " x " << c.lines;
        if (bitmap) {
            EXPECT_EQ(bitmap->size(), c.size);
        }
    }
}

TEST(ImageWindow, NeverHandedAnImageDrawsNothing) {
    WindowHost host;
    // The casts give the list one element type, so both windows run through the same checks.
    for (ImageWindowBase* window : {static_cast<ImageWindowBase*>(host.image.get()),
                                    static_cast<ImageWindowBase*>(host.result.get())}) {
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Image (1:1)"));
        EXPECT_EQ(window->ImageBitmap(), nullptr);
        window->resize(500, 400);
        const QImage shown = Grab(window->PaintBox());
        // Grab has just painted the box, so a count of 0 means that painting without a bitmap is
        // not recorded as a drawing.
        EXPECT_EQ(window->LastDrawing().count, 0);
        EXPECT_EQ(window->View().Extents().width, 1);
        EXPECT_EQ(window->View().Extents().height, 1);
        // The background is the palette's window colour here. White belongs to the area beyond an
        // existing bitmap.
        EXPECT_EQ(shown.pixel(10, 10), window->palette().color(QPalette::Window).rgb());
    }
    // Counts recorded by some other image change nothing in a window without a bitmap.
    host.state.LineCount = 300;
    host.state.ColumnCount = 400;
    (void)Grab(host.image->PaintBox());
    EXPECT_EQ(host.image->View().Extents().width, 1);
}

// One row of the table: the presses to make, the step they should reach and the view size at that
// step. A positive step n stands for n:1, a negative one for 1:n.
struct ExtentCase {
    const char* name;
    int left, right;  // presses from 1:1
    int zoomStep;
    int width, height;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages
// instead of the raw bytes.
void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }

class ImageWindowExtents : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(ImageWindowExtents, FollowTheCountsAtTheRatio) {
    WindowHost host;
    Hand(*host.image, host.state, 300, 200);
    ZoomBy(host, *host.image, GetParam().left, GetParam().right);
    EXPECT_EQ(host.image->ZoomStep(), GetParam().zoomStep);
    const vesk::Extents extents = host.image->View().Extents();
    EXPECT_EQ(extents.width, GetParam().width);
    EXPECT_EQ(extents.height, GetParam().height);
    QWidget& box = host.image->PaintBox();
    // A scroll bar's range is what the view has beyond the box, and 0 when the view fits. The box
    // is measured here, after the zoom, so the expectation holds whatever size the window opened
    // with.
    EXPECT_EQ(host.image->View().horizontalScrollBar()->maximum(),
              std::max(0, GetParam().width - box.width()));
    EXPECT_EQ(host.image->View().verticalScrollBar()->maximum(),
              std::max(0, GetParam().height - box.height()));
}

// The first right press goes from 1 straight to -2, so 19 of them reach -20. Reduced sizes are cut
// down to whole pixels: 200 lines at 1:3 give 66.
INSTANTIATE_TEST_SUITE_P(Ratios, ImageWindowExtents,
                         ::testing::Values(ExtentCase{"OneToOne", 0, 0, 1, 300, 200},
                                           ExtentCase{"OneToThree", 0, 2, -3, 100, 66},
                                           ExtentCase{"OneToTwenty", 0, 19, -20, 15, 10},
                                           ExtentCase{"ThreeToOne", 2, 0, 3, 900, 600},
                                           ExtentCase{"BackFromOneToTwo", 1, 2, -2, 150, 100}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ImageWindow, WhiteBeyondTheLastColumnAndLine) {
    WindowHost host;
    host.image->resize(400, 300);
    Hand(*host.image, host.state, 100, 50);
    const QImage shown = Grab(host.image->PaintBox());
    ASSERT_GE(shown.width(), 150);
    ASSERT_GE(shown.height(), 80);
    for (int l = 0; l < 50; l += 7)
        for (int c = 0; c < 100; c += 9)
            ASSERT_EQ(shown.pixel(c, l), Grey(PatternPixel(c, l))) << c << "," << l;
    EXPECT_EQ(shown.pixel(99, 49), Grey(PatternPixel(99, 49)));
    EXPECT_EQ(shown.pixel(100, 10), kWhite) << "right of the last column";
    EXPECT_EQ(shown.pixel(10, 50), kWhite) << "below the last line";
    EXPECT_EQ(shown.pixel(shown.width() - 1, shown.height() - 1), kWhite);
}

TEST(ImageWindow, EnlargedPixelsAreRepeated) {
    WindowHost host;
    host.image->resize(400, 300);
    Hand(*host.image, host.state, 40, 30);
    ZoomBy(host, *host.image, 2, 0);  // 3:1
    // The zoom presses may have moved the view. With both offsets at 0, column c starts at view x
    // = 3 * c.
    host.image->View().horizontalScrollBar()->setValue(0);
    host.image->View().verticalScrollBar()->setValue(0);
    const QImage shown = Grab(host.image->PaintBox());
    for (int l = 0; l < 20; l += 3)
        for (int c = 0; c < 30; c += 4)
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    ASSERT_EQ(shown.pixel(3 * c + dx, 3 * l + dy), Grey(PatternPixel(c, l)))
                        << c << "," << l;
    // 40 columns at 3:1 fill view x 0 to 119, so 120 is the first one beyond the image.
    EXPECT_EQ(shown.pixel(120, 5), kWhite);
}

TEST(ImageWindow, ReducedDrawingSamplesWithoutBuildingTheWholeRectangle) {
    WindowHost host;
    host.image->resize(300, 200);
    // At 1:20 this image takes 200 x 150 view pixels, so the points sampled below, under 150
    // across and 100 down, all fall on it.
    Hand(*host.image, host.state, 4000, 3000);
    ZoomBy(host, *host.image, 0, 19);  // 1:20
    const QImage shown = Grab(host.image->PaintBox());
    const vesk::ui::DrawingRecord& drawn = host.image->LastDrawing();
    EXPECT_FALSE(drawn.centred);
    // The image rectangle behind the view is 20 times as wide and high as the view ...
    EXPECT_GE(drawn.image.right - drawn.image.left, 19 * (drawn.update.right - drawn.update.left));
    // ... and what shows is one pixel out of 20, the one the readout names for the view point.
    for (int y = 0; y < 100; y += 11) {
        for (int x = 0; x < 150; x += 13) {
            const auto c = static_cast<int>(vesk::ViewToImage(x, -20));
            const auto l = static_cast<int>(vesk::ViewToImage(y, -20));
            ASSERT_EQ(shown.pixel(x, y), Grey(PatternPixel(c, l))) << x << "," << y;
        }
    }
}

TEST(ImageWindow, StripExposedByScrollingIsRepaintedAlone) {
    WindowHost host;
    host.image->resize(320, 240);
    Hand(*host.image, host.state, 1000, 800);
    ASSERT_TRUE(WaitFor([&] { return host.image->LastDrawing().count > 0; }));
    // Lets paints still under way finish. One arriving after the count is taken would pass for the
    // effect of the scroll.
    QTest::qWait(50);
    const int before = host.image->LastDrawing().count;
    QScrollBar* h = host.image->View().horizontalScrollBar();
    QScrollBar* v = host.image->View().verticalScrollBar();
    // The two scrolls are made one at a time, each waited for, so that their exposed strips are
    // not merged into a single update.
    v->setValue(30);
    ASSERT_TRUE(WaitFor([&] { return host.image->LastDrawing().count > before; }));
    QTest::qWait(50);
    const int afterVertical = host.image->LastDrawing().count;
    h->setValue(h->value() + 24);
    ASSERT_TRUE(WaitFor([&] { return host.image->LastDrawing().count > afterVertical; }));

    // This record has to be checked before the Grab below, which paints the box again.
    const vesk::ui::DrawingRecord& drawn = host.image->LastDrawing();
    const QWidget& box = host.image->PaintBox();
    // Right and bottom are exclusive: scrolling 24 to the right exposes the last 24 columns of the
    // box over its full height.
    EXPECT_EQ(drawn.update, (vesk::Rect{box.width() - 24, 0, box.width(), box.height()}));
    EXPECT_EQ(drawn.image, vesk::OrdinaryImageRect(drawn.update, 24, 30, 1));
    EXPECT_EQ(drawn.image.left, box.width());  // the strip plus the offset
    // What the strip shows is the image there.
    const QImage shown = Grab(host.image->PaintBox());
    EXPECT_EQ(shown.pixel(box.width() - 1, 0), Grey(PatternPixel(box.width() - 1 + 24, 30)));
}

TEST(ImageWindow, ClosingMinimisesAndReleasesTheBitmap) {
    WindowHost host;
    Hand(*host.image, host.state, 30, 20);
    // QPointer turns null if closing deletes the window, so the test can fail cleanly instead of
    // reading a dead object.
    QPointer<vesk::ui::TImageForm> window = host.image.get();
    host.image->close();
    QApplication::processEvents();
    ASSERT_TRUE(window) << "the window must outlive its close";
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(window->ImageBitmap(), nullptr);
    EXPECT_TRUE(host.area->subWindowList().contains(window.data()));

    // Shown again, it has nothing to draw ...
    window->showNormal();
    window->resize(300, 200);
    const QImage empty = Grab(window->PaintBox());
    EXPECT_EQ(empty.pixel(5, 5), window->palette().color(QPalette::Window).rgb());
    // ... until it is handed a new image.
    window->showMinimized();
    // The image is handed over while the window is still minimised, so a bitmap must be accepted
    // in that state too.
    Hand(*window, host.state, 12, 10);
    ASSERT_NE(window->ImageBitmap(), nullptr);
    window->showNormal();
    const QImage shown = Grab(window->PaintBox());
    EXPECT_EQ(shown.pixel(11, 9), Grey(PatternPixel(11, 9)));
    EXPECT_EQ(shown.pixel(12, 9), kWhite);
}

TEST(ImageWindow, ResultKeepsItsOldBitmapAfterALargerImageIsOpened) {
    TempFolder folder;
    WindowHost host;
    host.result->resize(400, 300);
    Hand(*host.result, host.state, 40, 30);
    const auto raw = folder / "larger.raw";
    // Lines come before columns here: 90 lines of 120 columns, against the 40 x 30 bitmap the
    // result window holds.
    WriteRawImage(raw, 90, 120, "90 120");
    host.OpenFile(raw, 1);
    ASSERT_EQ(host.state.ColumnCount, 120);

    ASSERT_NE(host.result->ImageBitmap(), nullptr);
    EXPECT_EQ(host.result->ImageBitmap()->size(), QSize(40, 30));
    // Painting comes first, so the extents below are read after a drawing made with the new
    // counts.
    const QImage shown = Grab(host.result->PaintBox());
    EXPECT_EQ(host.result->View().Extents().width, 120) << "the extents follow the new size";
    EXPECT_EQ(host.result->View().Extents().height, 90);
    EXPECT_EQ(shown.pixel(39, 29), Grey(PatternPixel(39, 29)));
    EXPECT_EQ(shown.pixel(60, 10), kWhite);
    EXPECT_EQ(shown.pixel(10, 60), kWhite);
}

TEST(ImageWindow, NewImageIsDrawnAtOneToOneAndKeepsTheOffsetsItCan) {
    WindowHost host;
    host.image->resize(300, 200);
    Hand(*host.image, host.state, 200, 150);
    // At 1:1 the 200 columns would leave no room for an offset of 250. Enlarging to 600 makes it
    // possible.
    ZoomBy(host, *host.image, 2, 0);  // 3:1: 600 x 450
    QScrollBar* h = host.image->View().horizontalScrollBar();
    h->setValue(250);
    ASSERT_EQ(h->value(), 250);
    Hand(*host.image, host.state, 400, 100);
    EXPECT_EQ(host.image->ZoomStep(), 1);
    EXPECT_EQ(host.image->View().Extents().width, 400);
    EXPECT_EQ(host.image->View().Extents().height, 100);
    // The old offset is cut to the new range: with a box 290 wide, the maximum is 400 - 290 = 110
    // and 250 becomes 110.
    EXPECT_EQ(h->value(), std::min(250, 400 - host.image->PaintBox().width()));
}

}  // namespace
}  // namespace vesk::test
