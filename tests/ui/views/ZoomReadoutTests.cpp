// Zoom clicks and the pointer readout, driven with real mouse events on the paint box.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QWindow>

#include <ostream>

#include "FrameFixture.h"
#include "core/common/ViewGeometry.h"

namespace vesk::test {
namespace {

using vesk::ui::ImageWindowBase;

// Sends a full click straight to the paint box, in its client coordinates. The release matters
// because the tests press many times in a row, and each press should begin with no button held.
void Press(ImageWindowBase& window, Qt::MouseButton button, QPoint client = QPoint(2, 2)) {
    QTest::mousePress(&window.PaintBox(), button, {}, client);
    QTest::mouseRelease(&window.PaintBox(), button, {}, client);
}

// Reaches a zoom step from 1:1 by presses, as a user would.
void StepTo(ImageWindowBase& window, int step) {
    // The target alone sets the direction: left for a step above 1, right otherwise. From 1, a
    // target of -3 takes two right presses by way of -2; from -3, a target of 2 takes left presses
    // through -2 and -1. A target of 1 works from a higher step but not from a negative one.
    while (window.ZoomStep() != step) {
        const int before = window.ZoomStep();
        Press(window, step > 1 ? Qt::LeftButton : Qt::RightButton);
        // A press at either end of the range leaves the step as it was, so without this exit an
        // unreachable target would loop forever.
        if (window.ZoomStep() == before) break;
    }
    // A failed ASSERT returns from this helper alone. The failure is recorded, but the calling
    // test goes on with whatever step was reached.
    ASSERT_EQ(window.ZoomStep(), step);
}

// Starts each zoom test at 1:1 with a 200 x 150 pattern in a larger window, a known caption base
// and the zoom button down, since clicks change the step only while that button is checked.
class ZoomClick : public ::testing::Test {
protected:
    void SetUp() override {
        host.image->resize(420, 320);
        host.state.OriginalCaption = " 1.- /pictures/a.raw";
        host.image->setWindowTitle(QString::fromStdString(host.state.OriginalCaption));
        const vesk::IMAGE image = PatternImage(200, 150, host.state);
        host.image->SetImage(image);
        host.zoom.setChecked(true);
    }
    WindowHost host;
};

// One press and its result. Steps above 1 enlarge (3 is 3:1), steps below -1 reduce (-3 is 1:3),
// and 1:1 appears as 1 when reached from above and as -1 when reached from below.
struct StepCase {
    const char* name;
    int from;
    Qt::MouseButton button;
    int to;
    const char* caption;  // after the base
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages, in place of the raw bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class ZoomSteps : public ZoomClick, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ZoomSteps, StepAndCaption) {
    StepTo(*host.image, GetParam().from);
    // Overwrites the title StepTo left behind, so a match below proves that this press wrote the
    // caption. The middle button cases depend on it: their step stays the same, yet the caption
    // must be written again.
    host.image->setWindowTitle(QStringLiteral("marker"));
    Press(*host.image, GetParam().button);
    EXPECT_EQ(host.image->ZoomStep(), GetParam().to);
    EXPECT_EQ(host.image->windowTitle().toStdString(),
              host.state.OriginalCaption + GetParam().caption);
}

// Captions are compared exactly, spaces included: the 1:1 caption ends at the bracket, while the
// other ratios have a space after it.
INSTANTIATE_TEST_SUITE_P(
    Presses, ZoomSteps,
    ::testing::Values(StepCase{"LeftFromOneToOne", 1, Qt::LeftButton, 2, " (2:1) "},
                      StepCase{"RightFromOneToOne", 1, Qt::RightButton, -2, " (1:2) "},
                      StepCase{"LeftFromOneToTwo", -2, Qt::LeftButton, -1, " (1:1)"},
                      StepCase{"RightFromTwoToOne", 2, Qt::RightButton, 1, " (1:1)"},
                      StepCase{"LeftToTwenty", 19, Qt::LeftButton, 20, " (20:1) "},
                      StepCase{"RightToOneToTwenty", -19, Qt::RightButton, -20, " (1:20) "},
                      StepCase{"MiddleKeepsTheStep", 3, Qt::MiddleButton, 3, " (3:1) "},
                      StepCase{"MiddleAtOneToThree", -3, Qt::MiddleButton, -3, " (1:3) "}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Going up, 1:1 must take one press and not two: -2 goes to -1, and the next press goes to 2, not
// to 1. The absolute value accepts either form of 1:1.
TEST_F(ZoomClick, FromOneToTwoALeftPressReturnsToOneToOneThenTwoToOne) {
    StepTo(*host.image, -2);
    Press(*host.image, Qt::LeftButton);
    EXPECT_EQ(std::abs(host.image->ZoomStep()), 1);
    Press(*host.image, Qt::LeftButton);
    EXPECT_EQ(host.image->ZoomStep(), 2);
}

struct LimitCase {
    const char* name;
    int at;
    Qt::MouseButton button;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ZoomLimits : public ZoomClick, public ::testing::WithParamInterface<LimitCase> {};

// A press at the end of the range must be ignored as a whole, so the test records the title, the
// drawing count and the centre beforehand. The click lies far from the 2,2 that StepTo uses, so
// that a centre taken from it would show.
TEST_P(ZoomLimits, PressBeyondChangesNothing) {
    StepTo(*host.image, GetParam().at);
    host.image->setWindowTitle(QStringLiteral("marker"));
    const int drawings = host.image->LastDrawing().count;
    const int centre = host.image->CenterColumn();
    Press(*host.image, GetParam().button, QPoint(150, 100));
    EXPECT_EQ(host.image->ZoomStep(), GetParam().at);
    EXPECT_EQ(host.image->windowTitle(), QStringLiteral("marker")) << "no new caption";
    EXPECT_EQ(host.image->LastDrawing().count, drawings) << "no drawing";
    EXPECT_EQ(host.image->CenterColumn(), centre);
}

INSTANTIATE_TEST_SUITE_P(Limits, ZoomLimits,
                         ::testing::Values(LimitCase{"LeftAtTwentyToOne", 20, Qt::LeftButton},
                                           LimitCase{"RightAtOneToTwenty", -20, Qt::RightButton}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// With the zoom button up, no click may take a centre either: the column stays at its initial 0
// although the clicks land at x = 40.
TEST_F(ZoomClick, ButtonUpChangesNothing) {
    host.zoom.setChecked(false);
    const QString caption = host.image->windowTitle();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        Press(*host.image, button, QPoint(40, 30));
        EXPECT_EQ(host.image->ZoomStep(), 1);
        EXPECT_EQ(host.image->windowTitle(), caption);
        EXPECT_EQ(host.image->CenterColumn(), 0);
    }
}

TEST_F(ZoomClick, EveryPressOfADoubleClickCounts) {
    // Through the window, so that Qt itself turns the second press into a double click.
    QWidget& box = host.image->PaintBox();
    // The window handle is null until the native window exists, hence the check before it is used.
    // Events sent to it carry window coordinates, so the point is mapped from the paint box.
    QWindow* window = box.window()->windowHandle();
    ASSERT_NE(window, nullptr);
    // Both presses must count, taking the step from 1 through 2 to 3. A handler that dropped the
    // double-click event would stop at 2.
    QTest::mouseDClick(window, Qt::LeftButton, {}, box.mapTo(box.window(), QPoint(5, 5)));
    EXPECT_EQ(host.image->ZoomStep(), 3);
}

TEST_F(ZoomClick, CentreIsTakenWithTheRatioBeforeTheChange) {
    StepTo(*host.image, -3);
    // With both offsets at 0, the client position of the next click is also its position in the
    // enlarged or reduced view.
    host.image->View().horizontalScrollBar()->setValue(0);
    host.image->View().verticalScrollBar()->setValue(0);
    // At 1:3 the float ratio lies just above 1/3: view x = 3 is column 8 for the click.
    Press(*host.image, Qt::MiddleButton, QPoint(3, 6));
    EXPECT_EQ(host.image->CenterColumn(), 8);
    EXPECT_EQ(host.image->CenterLine(), 17);
    // Left presses lead from -3 through -2 and -1 to 2. They take centres of their own, which the
    // click below replaces.
    StepTo(*host.image, 2);
    host.image->View().horizontalScrollBar()->setValue(0);
    // Dividing by the old ratio gives 7 / 2 = 3 and 9 / 2 = 4. The new ratio of 3 would give 2 and
    // 3, so the expected values tell the two apart.
    Press(*host.image, Qt::LeftButton, QPoint(7, 9));  // 2:1 -> 3:1, centre from 2:1
    EXPECT_EQ(host.image->CenterColumn(), 3);
    EXPECT_EQ(host.image->CenterLine(), 4);
}

// What the window shows on the screen now (not a fresh paint of it).
QImage OnScreen(QWidget& frame, QWidget& box, QRect part) {
    // Reads the pixels already on the screen. Rendering the widget instead would run an ordinary
    // paint, which draws the picture without the hatch and so destroys what is being examined.
    const QImage screen = frame.screen()->grabWindow(frame.winId()).toImage();
    // The part is given in paint box coordinates but the grab starts at the frame's corner, so it
    // is shifted by the box's place in the frame. Copying by these coordinates matches pixels at a
    // device pixel ratio of 1.
    const QPoint origin = box.mapTo(&frame, QPoint(0, 0));
    return screen.copy(part.translated(origin));
}

// The pattern's grey as an opaque colour, so it can be compared directly with what QImage::pixel
// returns.
QRgb PatternAt(int column, int line) {
    const int g = PatternPixel(column, line);
    return qRgb(g, g, g);
}

TEST_F(ZoomClick, CentredDrawingOfASmallImageLeavesTheHatch) {
    const vesk::IMAGE small = PatternImage(60, 40, host.state);
    host.image->SetImage(small);
    // Lets the pending paint of the new image finish before the click. Otherwise it could come
    // after the centred drawing and replace it.
    QApplication::processEvents();
    Press(*host.image, Qt::LeftButton, QPoint(30, 20));  // 1:1 -> 2:1; the view still fits
    QApplication::processEvents();

    const vesk::ui::DrawingRecord& drawn = host.image->LastDrawing();
    ASSERT_TRUE(drawn.centred) << "no other drawing follows";
    EXPECT_EQ(
        drawn.image,
        vesk::CentredImageRect(30, 20, host.image->width(), host.image->height(), 60, 40, 2).image);
    EXPECT_EQ(drawn.image, (vesk::Rect{0, 0, 59, 39})) << "the last column and line left out";

    EXPECT_EQ(drawn.destination, (vesk::Rect{0, 0, 118, 78}));
    ASSERT_EQ(host.image->View().OffsetX(), 0) << "the view fits: nothing to scroll";
    ASSERT_EQ(host.image->View().OffsetY(), 0);

    // The hatch is laid first and the picture over it: inside the drawn rectangle the picture at
    // 2:1 is whole, and the black lines lie only where the image does not reach, over the white
    // shown there before.
    const QRect visible = host.image->PaintBox().rect();
    // The box must reach well past the 118 x 78 picture, or there would be too little hatch to
    // count.
    ASSERT_GT(visible.width(), 200);
    ASSERT_GT(visible.height(), 150);
    const QImage shown = OnScreen(host.frame, host.image->PaintBox(), visible);
    ASSERT_FALSE(shown.isNull());
    // QRect takes a width and a height here, so this covers the same pixels as the destination
    // checked above.
    const QRect drawnPart(0, 0, 118, 78);
    int black = 0;
    int white = 0;
    int outside = 0;
    for (int y = 0; y < visible.height(); ++y) {
        for (int x = 0; x < visible.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            if (drawnPart.contains(x, y)) {
                // At 2:1 each image pixel covers a 2 x 2 block, so integer halving finds its
                // source: x = 117 shows column 58.
                ASSERT_EQ(p, PatternAt(x / 2, y / 2)) << "picture covered at " << x << "," << y;
                continue;
            }
            ++outside;
            // A pixel of another colour raises neither count, so the sum checked after the loop
            // then falls short of the outside total.
            if (p == qRgb(0, 0, 0)) ++black;
            else if (p == qRgb(255, 255, 255)) ++white;
        }
    }
    EXPECT_GT(black, outside / 8) << "the hatch lines beside and below the picture";
    EXPECT_GT(white, outside / 2) << "the white between them";
    EXPECT_EQ(black + white, outside);
    // An ordinary repaint draws the picture without the hatch.
    const QImage repainted = Grab(host.image->PaintBox());
    EXPECT_FALSE(host.image->LastDrawing().centred);
    EXPECT_EQ(repainted.pixel(1, 1), PatternAt(0, 0));
    EXPECT_EQ(repainted.pixel(119, 79), PatternAt(59, 39));
}

TEST_F(ZoomClick, CentredDrawingScrollsToTheCentreThenTheViewIsDrawnAgain) {
    Press(*host.image, Qt::LeftButton, QPoint(120, 80));  // 1:1 -> 2:1 around column 120, line 80
    // Read from the separate record of centred drawings, because the ordinary repaint awaited
    // below replaces the last drawing.
    const vesk::ui::DrawingRecord& centred = host.image->LastCentredDrawing();
    ASSERT_TRUE(centred.centred);
    const vesk::CentredDrawing expected =
        vesk::CentredImageRect(120, 80, host.image->width(), host.image->height(), 200, 150, 2);
    EXPECT_EQ(centred.image, expected.image);
    QScrollBar* h = host.image->View().horizontalScrollBar();
    QScrollBar* v = host.image->View().verticalScrollBar();
    // The computed offset can lie outside the scroll range when the centre is near an edge, so the
    // expectation is limited to what the bar can hold.
    EXPECT_EQ(h->value(), std::clamp(expected.scrollX, 0, h->maximum()));
    EXPECT_EQ(v->value(), std::clamp(expected.scrollY, 0, v->maximum()));

    // The view grew with the ratio, so it is drawn again whole: no hatch is left.
    ASSERT_TRUE(WaitFor([&] { return !host.image->LastDrawing().centred; }));
    QApplication::processEvents();
    const QImage shown = OnScreen(host.frame, host.image->PaintBox(), QRect(0, 0, 80, 60));
    // Adding the scroll offset turns a client position into a view position, and halving that
    // gives the image column or line. A stride of 3 visits both odd and even positions, so both
    // halves of the doubled pixels are sampled.
    for (int y = 0; y < 60; y += 3)
        for (int x = 0; x < 80; x += 3)
            ASSERT_EQ(shown.pixel(x, y), PatternAt((x + h->value()) / 2, (y + v->value()) / 2))
                << x << "," << y;
}

TEST_F(ZoomClick, WithoutABitmapStepsAndCaptionsButDrawsNothing) {
    // A second host, because the fixture's own already holds an image and a caption. Here the step
    // and title must still change while the drawing count stays at 0.
    WindowHost empty;
    empty.zoom.setChecked(true);
    Press(*empty.image, Qt::LeftButton, QPoint(10, 10));
    EXPECT_EQ(empty.image->ZoomStep(), 2);
    EXPECT_EQ(empty.image->windowTitle(), QStringLiteral(" (2:1) ")) << "an empty base";
    EXPECT_EQ(empty.image->LastDrawing().count, 0);
}

TEST_F(ZoomClick, ResultWindowUsesTheResultCaptionReadAtTheClick) {
    const vesk::IMAGE image = PatternImage(200, 150, host.state);
    host.result->SetImage(image);
    host.state.ResultCaption = " VESK STRETCHING ";
    Press(*host.result, Qt::LeftButton);
    // Two spaces stand before the bracket: one ends the base caption and the other begins the
    // ratio text.
    EXPECT_EQ(host.result->windowTitle(), QStringLiteral(" VESK STRETCHING  (2:1) "));
    // Changed between two clicks to show that the base is read at each click and not kept from an
    // earlier one.
    host.state.ResultCaption = "changed";
    Press(*host.result, Qt::RightButton);
    EXPECT_EQ(host.result->windowTitle(), QStringLiteral("changed (1:1)"));
    EXPECT_EQ(host.image->ZoomStep(), 1) << "each window has its own step";
}

// ---------------------------------------------------------------------------------------------
// The readout

class Readout : public ::testing::Test {
protected:
    void SetUp() override {
        host.image->resize(700, 560);
        vesk::IMAGE image(640, 512, host.state);
        image.FillGrey(90);
        image.SetPixel(5, 10, 37);
        image.SetPixel(3, 0, 11);
        image.SetPixel(9, 0, 12);
        image.SetPixel(8, 0, 13);
        host.image->SetImage(image);
        host.image->View().horizontalScrollBar()->setValue(0);
        host.image->View().verticalScrollBar()->setValue(0);
        // A marker that the readout does not produce, so tests can tell a panel that was written,
        // even with empty text, from one left alone.
        for (QLabel* panel : host.panels) panel->setText(QStringLiteral("before"));
    }
    std::array<QString, 3> Panels() const {
        return {host.panels[0]->text(), host.panels[1]->text(), host.panels[2]->text()};
    }
    void Move(ImageWindowBase& window, QPoint client) {
        QTest::mouseMove(&window.PaintBox(), client);
    }
    WindowHost host;
};

TEST_F(Readout, ShowsLineColumnToneAndSize) {
    Move(*host.image, QPoint(5, 10));
    ASSERT_TRUE(WaitFor([&] { return host.panels[0]->text() != QStringLiteral("before"); }));
    const auto panels = Panels();
    // Line and column are padded to six characters and the tone to five, so the number of spaces
    // is part of the expectation.
    EXPECT_EQ(panels[0], QStringLiteral("Line:    10  Column:     5 "));
    EXPECT_EQ(panels[1], QStringLiteral("Gray Tone :   37 "));
    EXPECT_EQ(panels[2], QStringLiteral("Image Size: 512 lines x 640 columns  "));
}

struct MappingCase {
    const char* name;
    int step;
    int x;
    const char* tone;  // the tone of the column that view x maps to, on line 0
};
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class ReadoutMapping : public Readout, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(ReadoutMapping, ColumnUnderThePointer) {
    host.zoom.setChecked(true);
    StepTo(*host.image, GetParam().step);
    // The button is needed down only to reach the step; the readout is then checked with it up.
    host.zoom.setChecked(false);
    host.image->View().horizontalScrollBar()->setValue(0);
    host.image->View().verticalScrollBar()->setValue(0);
    // Set again after the zoom presses, so that the wait below cannot be satisfied by text written
    // during them.
    for (QLabel* panel : host.panels) panel->setText(QStringLiteral("before"));
    if (GetParam().x >= 0) {
        Move(*host.image, QPoint(GetParam().x, 0));
        ASSERT_TRUE(WaitFor([&] { return host.panels[1]->text() != QStringLiteral("before"); }));
    } else {
        // Reachable only while a button is held and the pointer leaves the window.
        host.image->PaintBoxMouseMove(GetParam().x, 0);
    }
    EXPECT_EQ(host.panels[1]->text(), QString::fromLatin1(GetParam().tone));
}

// At 2:1, 7 / 2 gives column 3, tone 11; at 1:3, 3 x 3 gives column 9, tone 12. At 2:1, -1 / 2 is
// cut toward zero to column 0, tone 90, so the panel is filled and not emptied as it is for a
// column left of the image.
INSTANTIATE_TEST_SUITE_P(
    Ratios, ReadoutMapping,
    ::testing::Values(MappingCase{"TwoToOneSevenIsColumnThree", 2, 7, "Gray Tone :   11 "},
                      MappingCase{"OneToThreeThreeIsColumnNine", -3, 3, "Gray Tone :   12 "},
                      MappingCase{"TwoToOneMinusOneIsColumnZero", 2, -1, "Gray Tone :   90 "}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(Readout, FollowsTheScrollOffsets) {
    // Makes the window narrower than the 640 columns, so the horizontal bar has a range to scroll
    // in.
    host.image->resize(300, 200);
    QScrollBar* h = host.image->View().horizontalScrollBar();
    h->setValue(100);
    Move(*host.image, QPoint(7, 3));
    ASSERT_TRUE(WaitFor([&] { return host.panels[0]->text() != QStringLiteral("before"); }));
    // The column is the offset plus 7, using the value the bar really took; at 100 it is 107. The
    // fixed three spaces suit a three-digit column.
    EXPECT_EQ(host.panels[0]->text(),
              QStringLiteral("Line:     3  Column:   %1 ").arg(h->value() + 7));
}

TEST_F(Readout, OutsideTheImageEmptiesThePanels) {
    struct Case {
        const char* name;
        int x, y;
    };
    // Valid columns run from 0 to 639 and lines from 0 to 511, so 640 and 512 are the first
    // positions outside.
    const Case cases[] = {
        {"RightOfTheLastColumn", 640, 4}, {"BelowTheLastLine", 4, 512}, {"LeftOfTheImage", -5, 4}};
    for (const Case& c : cases) {
        for (QLabel* panel : host.panels) panel->setText(QStringLiteral("before"));
        host.image->ShowPixelInfo(c.x, c.y);
        for (QLabel* panel : host.panels) EXPECT_EQ(panel->text(), QString()) << c.name;
    }
}

TEST_F(Readout, WindowWithoutABitmapEmptiesThePanels) {
    Move(*host.result, QPoint(5, 5));
    ASSERT_TRUE(WaitFor([&] { return host.panels[0]->text().isEmpty(); }));
    for (QLabel* panel : host.panels) EXPECT_EQ(panel->text(), QString());
}

TEST_F(Readout, BeyondAnOldBitmapInsideTheNewSizeReadsMinusOne) {
    const vesk::IMAGE small = PatternImage(20, 10, host.state);
    host.result->SetImage(small);
    // The range check follows these counts and not the bitmap's own size. Column 30 is below 640,
    // so the panels are filled, but the bitmap has just 20 columns and the tone reads -1.
    host.state.LineCount = 512;  // a larger image was opened since
    host.state.ColumnCount = 640;
    host.result->ShowPixelInfo(30, 5);
    EXPECT_EQ(host.panels[0]->text(), QStringLiteral("Line:     5  Column:    30 "));
    EXPECT_EQ(host.panels[1]->text(), QStringLiteral("Gray Tone :   -1 "));
    EXPECT_EQ(host.panels[2]->text(), QStringLiteral("Image Size: 512 lines x 640 columns  "));
}

TEST_F(Readout, PanelsStayWhenThePointerLeaves) {
    Move(*host.image, QPoint(5, 10));
    ASSERT_TRUE(
        WaitFor([&] { return host.panels[1]->text() == QStringLiteral("Gray Tone :   37 "); }));
    // The leave event is sent by hand, and the pointer then moves onto the status bar. Neither may
    // empty the panels or change the tone last shown.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&host.image->PaintBox(), &leave);
    QTest::mouseMove(host.frame.statusBar(), QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_EQ(host.panels[1]->text(), QStringLiteral("Gray Tone :   37 "));
}

}  // namespace
}  // namespace vesk::test
