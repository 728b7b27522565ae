// What is drawn under the pointer is what the readout describes: at every zoom step, a view of
// the image window is drawn, the pointer is moved over each of its client points with real mouse
// events, and the drawn grey at each point is compared with the pixel the status bar names there.
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <ostream>
#include <string>

#include "FrameFixture.h"
#include "core/common/ViewGeometry.h"

namespace vesk::test {
namespace {

using vesk::ui::ImageWindowBase;

constexpr std::int32_t kColumns = 2600;
constexpr std::int32_t kLines = 2000;

void Press(ImageWindowBase& window, Qt::MouseButton button) {
    QTest::mouseClick(&window.PaintBox(), button, {}, QPoint(2, 2));
}

// Reaches a zoom step from 1:1 by presses, as a user would (-1 from 1:2 by a left press).
void StepTo(ImageWindowBase& window, std::int32_t step) {
    const std::int32_t last = step == -1 ? -2 : step;
    for (int presses = 0; window.ZoomStep() != last && presses < 25; ++presses) {
        Press(window, last > window.ZoomStep() ? Qt::LeftButton : Qt::RightButton);
    }
    if (step == -1) Press(window, Qt::LeftButton);
}

// A pointer movement to client point `at`, delivered as the platform delivers it.
void MoveTo(QWidget& paintBox, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), paintBox.mapToGlobal(QPointF(at)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&paintBox, &move);
}

struct Named {
    bool inside = false;
    int line = 0;
    int column = 0;
    int tone = 0;
};

// The readout's panels, read back: "Line: %5d  Column: %5d " and "Gray Tone : %4d ".
Named ReadPanels(const WindowHost& host) {
    Named named;
    const QString position = host.panels[0]->text();
    if (position.isEmpty()) return named;
    const QStringList words = position.simplified().split(QLatin1Char(' '));
    const QStringList tone = host.panels[1]->text().simplified().split(QLatin1Char(' '));
    if (words.size() != 4 || tone.size() != 4) {
        ADD_FAILURE() << "unexpected panels: " << position.toStdString() << " | "
                      << host.panels[1]->text().toStdString();
        return named;
    }
    named.inside = true;
    named.line = words[1].toInt();
    named.column = words[3].toInt();
    named.tone = tone[3].toInt();
    return named;
}

std::string StepName(const testing::TestParamInfo<std::int32_t>& info) {
    const std::int32_t z = info.param;
    if (z == -1) return "OneToOneFromOneToTwo";
    if (z < 0) return "OneTo" + std::to_string(-z);
    return std::to_string(z) + "ToOne";
}

class DrawnPixelIsTheReadoutsPixel : public testing::TestWithParam<std::int32_t> {
protected:
    void SetUp() override {
        host.image->resize(170, 140);
        const vesk::IMAGE image = PatternImage(kColumns, kLines, host.state);
        host.image->SetImage(image);
        host.zoom.setChecked(true);
        StepTo(*host.image, GetParam());
        host.zoom.setChecked(false);
        ASSERT_EQ(host.image->ZoomStep(), GetParam());
    }
    WindowHost host;
};

TEST_P(DrawnPixelIsTheReadoutsPixel, AtEveryClientPoint) {
    ImageWindowBase& window = *host.image;
    // In the middle of the view, and once more where it ends, so that white shows too.
    for (const bool far : {false, true}) {
        QScrollBar* h = window.View().horizontalScrollBar();
        QScrollBar* v = window.View().verticalScrollBar();
        h->setValue(far ? h->maximum() : h->maximum() / 2);
        v->setValue(far ? v->maximum() : v->maximum() / 2);
        QApplication::processEvents();
        const QImage drawn = Grab(window.PaintBox());
        ASSERT_FALSE(window.LastDrawing().centred);
        int named = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                MoveTo(window.PaintBox(), QPoint(x, y));
                const Named pixel = ReadPanels(host);
                const QRgb shown = drawn.pixel(x, y);
                ASSERT_EQ(qRed(shown), qGreen(shown));
                ASSERT_EQ(qRed(shown), qBlue(shown));
                if (!pixel.inside) {
                    ASSERT_EQ(qRed(shown), 255)
                        << "white where the readout names no pixel, at (" << x << ", " << y << ")";
                    continue;
                }
                ++named;
                ASSERT_EQ(pixel.tone, PatternPixel(pixel.column, pixel.line));
                ASSERT_EQ(qRed(shown), pixel.tone)
                    << "client (" << x << ", " << y << ") scrolled to (" << h->value() << ", "
                    << v->value() << "): the readout names line " << pixel.line << ", column "
                    << pixel.column;
            }
        }
        EXPECT_GT(named, drawn.width() * drawn.height() / 4) << "most of the view shows the image";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, DrawnPixelIsTheReadoutsPixel,
                         testing::Values(-20, -19, -18, -17, -16, -15, -14, -13, -12, -11, -10, -9,
                                         -8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                         10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20),
                         StepName);

}  // namespace
}  // namespace vesk::test
