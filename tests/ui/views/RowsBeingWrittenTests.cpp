// A window's bitmap is the rows of the image it was handed, and the treatment writes its result
// into the rows the result window shows. While those rows are marked as being written, the window
// draws nothing from them and reads no pixel of them, however it is asked to paint (a forced paint
// or the event loop) and at every zoom step (1:3 and smaller draw from a reduced copy of the rows);
// once the mark goes, it is drawn again from the rows as they were written.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "FrameFixture.h"
#include "core/common/Texts.h"
#include "ui/views/RowsBeingWritten.h"

namespace vesk::test {
namespace {

using vesk::ui::ImageWindowBase;
using vesk::ui::RowsBeingWritten;

constexpr std::int32_t kColumns = 90;
constexpr std::int32_t kLines = 60;
constexpr std::uint8_t kWritten = 200;

QRgb Grey(int value) { return qRgb(value, value, value); }

void Press(ImageWindowBase& window, Qt::MouseButton button) {
    QTest::mousePress(&window.PaintBox(), button, {}, QPoint(2, 2));
    QTest::mouseRelease(&window.PaintBox(), button, {}, QPoint(2, 2));
}

// The part of the paint box that the image covers at `step`, from its top-left corner.
QRect ImagePart(int step) {
    return step < 0 ? QRect(0, 0, kColumns / -step, kLines / -step) : QRect(0, 0, kColumns, kLines);
}

// How many pixels of `part` of `shown` are not `colour`.
int Unlike(const QImage& shown, QRect part, QRgb colour) {
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) count += shown.pixel(x, y) != colour;
    return count;
}

struct StepCase {
    const char* name;
    int step;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class RowsMarked : public ::testing::TestWithParam<StepCase> {
protected:
    void SetUp() override {
        // The result window over the rows of `rows`, as the treatment command hands it a result.
        std::optional<GreyRaster> made = AllocGreyRaster(kColumns, kLines);
        ASSERT_TRUE(made);
        for (std::int32_t l = 0; l < kLines; ++l)
            for (std::int32_t c = 0; c < kColumns; ++c) made->at(c, l) = PatternPixel(c, l);
        vesk::IMAGE display(std::move(*made), host.state);
        host.result->SetImage(display);
        rows = display.TakeRows();
        host.result->resize(300, 200);
        host.zoom.setChecked(true);
        while (host.result->ZoomStep() > GetParam().step) Press(*host.result, Qt::RightButton);
        ASSERT_EQ(host.result->ZoomStep(), GetParam().step);
        QApplication::processEvents();
    }
    // What the window's paint box shows on the screen now.
    QImage OnScreen() {
        const QImage screen = host.frame.screen()->grabWindow(host.frame.winId()).toImage();
        const QRect box(host.result->PaintBox().mapTo(&host.frame, QPoint(0, 0)),
                        host.result->PaintBox().size());
        return screen.copy(box);
    }
    [[nodiscard]] QRgb Background() const {
        return host.result->palette().color(QPalette::Window).rgb();
    }
    void Write(std::uint8_t value) {
        for (std::uint8_t& cell : rows.cells()) cell = value;
    }

    WindowHost host;
    GreyRaster rows;
};

TEST_P(RowsMarked, NothingIsDrawnOrReadFromThemUntilTheMarkGoes) {
    const QRect part = ImagePart(GetParam().step);
    // Rows of another raster being written change nothing: the window draws its picture.
    std::optional<GreyRaster> other = AllocGreyRaster(kColumns, kLines);
    ASSERT_TRUE(other);
    const RowsBeingWritten unrelated(*other);
    const QImage before = Grab(host.result->PaintBox());
    EXPECT_NE(Unlike(before, part, Background()), 0) << "the picture is drawn";
    host.result->ShowPixelInfo(1, 1);
    EXPECT_FALSE(host.panels[1]->text().isEmpty()) << "the readout names the pixel";

    {
        const RowsBeingWritten writing(rows);
        Write(kWritten);
        const int drawings = host.result->LastDrawing().count;

        // A paint forced while the rows are written shows the background only.
        const QImage forced = Grab(host.result->PaintBox());
        EXPECT_EQ(Unlike(forced, forced.rect(), Background()), 0) << "drawn from the rows";
        // So does the event loop run meanwhile.
        host.result->PaintBox().update();
        QApplication::processEvents();
        const QImage looped = OnScreen();
        EXPECT_EQ(Unlike(looped, looped.rect(), Background()), 0) << "drawn from the rows";
        EXPECT_EQ(host.result->LastDrawing().count, drawings) << "no drawing from the bitmap";
        // The readout reads no pixel of them.
        host.result->ShowPixelInfo(1, 1);
        for (QLabel* panel : host.panels) EXPECT_TRUE(panel->text().isEmpty());
    }

    // The mark gone, the window is drawn again from the rows as written (at 1:3, not from a copy
    // of the rows as they were).
    ASSERT_TRUE(WaitFor([&] { return Unlike(OnScreen(), part, Grey(kWritten)) == 0; }))
        << Unlike(OnScreen(), part, Grey(kWritten)) << " pixels not as written";
    host.result->ShowPixelInfo(1, 1);
    EXPECT_EQ(host.panels[1]->text().toStdString(), vesk::texts::GreyTonePanel(kWritten));
}

INSTANTIATE_TEST_SUITE_P(Steps, RowsMarked,
                         ::testing::Values(StepCase{"OneToOne", 1}, StepCase{"OneToThree", -3}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace vesk::test
