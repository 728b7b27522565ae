// The histogram window: its layout, and the drawing checked pixel by pixel on what the drawing
// area paints.

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <set>
#include <sstream>

#include <ostream>

#include <gtest/gtest.h>

#include "Clicks.h"
#include "ModalHelper.h"
#include "StatisticsUiSupport.h"
#include "ui/commands/StatisticsCommands.h"
#include "ui/dialogs/SelectImage.h"
#include "ui/views/HistoGris.h"

namespace vesk::test {
namespace {

using vesk::ui::THistoGrisForm;
using vesk::ui::TSelectImageForm;

constexpr int kBoxWidth = 256;
constexpr int kBoxHeight = 249;
constexpr int kBaseline = 244;

// A bar standing on the baseline at x, its highest black row `top`.
struct Bar {
    int x;
    int top;
};

// The picture the histogram should be: bars, the axis from x = 0 to 254 on the baseline, and the
// thirteen ticks under it on the four rows below; everything else the button face.
std::set<std::pair<int, int>> BlackPixels(const std::vector<Bar>& bars) {
    std::set<std::pair<int, int>> black;
    for (const Bar& bar : bars) {
        for (int y = bar.top; y <= kBaseline; ++y) black.insert({bar.x, y});
    }
    for (int x = 0; x <= 254; ++x) black.insert({x, kBaseline});
    for (int x = 0; x <= 240; x += 20) {
        for (int y = kBaseline + 1; y <= kBaseline + 4; ++y) black.insert({x, y});
    }
    return black;
}

// Every pixel of the drawing area compared with the expected picture; at most a few differences
// are told, so that a fault reads as a short list.
std::string PictureDifferences(const QImage& picture, const std::set<std::pair<int, int>>& black,
                               QColor face) {
    std::ostringstream told;
    int differences = 0;
    if (picture.size() != QSize(kBoxWidth, kBoxHeight)) {
        told << "drawing area of " << picture.width() << " x " << picture.height();
        return told.str();
    }
    for (int y = 0; y < kBoxHeight; ++y) {
        for (int x = 0; x < kBoxWidth; ++x) {
            const QRgb seen = picture.pixel(x, y) & 0xFFFFFFu;
            const bool wantBlack = black.count({x, y}) != 0;
            const QRgb want = wantBlack ? 0u : (face.rgb() & 0xFFFFFFu);
            if (seen != want) {
                if (++differences <= 8) {
                    told << "(" << x << ", " << y << ") is #" << std::hex << seen << std::dec
                         << ", wanted " << (wantBlack ? "black" : "the face") << "; ";
                }
            }
        }
    }
    if (differences > 8) told << differences << " differences in all";
    return told.str();
}

class HistogramWindow : public ::testing::Test {
protected:
    void TearDown() override { histogram.hide(); }

    QImage Drawn() {
        histogram.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&histogram));
        return Rendered(*histogram.PaintBox);
    }
    [[nodiscard]] QColor Face() const { return histogram.palette().color(QPalette::Button); }

    ImageState state;
    TSelectImageForm selection;
    THistoGrisForm histogram{state, selection};
};

struct DrawCase {
    const char* name;
    std::int32_t columns;
    std::int32_t lines;
    PixelRule pixel;
    bool stretched;
    std::vector<Bar> bars;
};

void PrintTo(const DrawCase& c, std::ostream* out) { *out << c.name; }

class HistogramDrawing : public HistogramWindow, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(HistogramDrawing, PixelsAsTheCountsGive) {
    const DrawCase& c = GetParam();
    if (c.columns > 0) PutOpenedImage(state, c.columns, c.lines, c.pixel);
    if (c.stretched) {
        selection.show();
        ClickRadio(selection.RadioButton4);
        selection.hide();
    }
    const QImage picture = Drawn();
    EXPECT_EQ(PictureDifferences(picture, BlackPixels(c.bars), Face()), "");
}

std::uint8_t Constant7(std::int32_t, std::int32_t) { return 7; }

INSTANTIATE_TEST_SUITE_P(
    Cases, HistogramDrawing,
    ::testing::Values(
        // One grey value: its bar reaches from the baseline up to row 1; no bar at x = 255.
        DrawCase{"OneValue", 10, 10, Constant7, false, {{7, 1}}},
        DrawCase{"OneValueAt255",
                 3,
                 2,
                 [](std::int32_t, std::int32_t) { return std::uint8_t{255}; },
                 false,
                 {{255, 1}}},
        DrawCase{"OneValueAt0",
                 3,
                 2,
                 [](std::int32_t, std::int32_t) { return std::uint8_t{0}; },
                 false,
                 {{0, 1}}},
        // Half the maximum ends at row 123 (its end point 122 = 0.5 x 244 is not covered).
        DrawCase{"HalfTheMaximum",
                 3,
                 2,
                 [](std::int32_t column, std::int32_t line) {
                     return static_cast<std::uint8_t>(line * 3 + column < 4 ? 10 : 200);
                 },
                 false,
                 {{10, 1}, {200, 123}}},
        // 1 pixel against 245: its end point is row 243, so only the axis pixel is black.
        DrawCase{"UnderOne244thOfTheMaximum",
                 246,
                 1,
                 [](std::int32_t column, std::int32_t) {
                     return static_cast<std::uint8_t>(column == 245 ? 60 : 50);
                 },
                 false,
                 {{50, 1}}},
        // A quarter: trunc(0.75 x 244) = 183, so rows 184 to 244.
        DrawCase{"QuarterOfTheMaximum",
                 5,
                 1,
                 [](std::int32_t column, std::int32_t) {
                     return static_cast<std::uint8_t>(column == 0 ? 90 : 30);
                 },
                 false,
                 {{30, 1}, {90, 184}}},
        // The result right after an open is all zeros: a single bar at x = 0.
        DrawCase{"ResultRightAfterAnOpen",
                 4,
                 4,
                 [](std::int32_t column, std::int32_t line) {
                     return static_cast<std::uint8_t>(column * 40 + line);
                 },
                 true,
                 {{0, 1}}},
        // Nothing counted (no image yet): the axis and the ticks only.
        DrawCase{"BeforeAnyOpen", 0, 0, Constant7, false, {}},
        DrawCase{"BeforeAnyOpenResult", 0, 0, Constant7, true, {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(HistogramWindow, AxisAndTicksPixelByPixel) {
    const QImage picture = Drawn();
    const QRgb black = qRgb(0, 0, 0);
    auto at = [&picture](int x, int y) { return picture.pixel(x, y) | 0xFF000000u; };
    EXPECT_EQ(at(0, 244), black);
    EXPECT_EQ(at(254, 244), black);
    EXPECT_NE(at(255, 244), black);  // the axis stops one short of its end
    EXPECT_NE(at(100, 243), black);
    for (int tick = 0; tick <= 240; tick += 20) {
        for (int y = 245; y <= 248; ++y) EXPECT_EQ(at(tick, y), black) << tick << ", " << y;
        EXPECT_NE(at(tick + 1, 246), black) << tick;
    }
    EXPECT_NE(at(250, 246), black);  // no fourteenth tick
    EXPECT_NE(at(255, 246), black);
}

TEST_F(HistogramWindow, RecountedAtEveryPaint) {
    PutOpenedImage(state, 10, 10, Constant7);
    Drawn();
    EXPECT_EQ(histogram.ToneCounts[7], 100);
    PutOpenedImage(state, 4, 2, [](std::int32_t, std::int32_t) { return std::uint8_t{33}; });
    const QImage picture = Rendered(*histogram.PaintBox);
    EXPECT_EQ(histogram.ToneCounts[7], 0);
    EXPECT_EQ(histogram.ToneCounts[33], 8);
    EXPECT_EQ(PictureDifferences(picture, BlackPixels({{33, 1}}), Face()), "");
}

TEST_F(HistogramWindow, RecordedSizeLargerThanTheRasterStaysInside) {
    PutOpenedImage(state, 3, 3, Constant7);
    state.LineCount = 100000;
    state.ColumnCount = 100000;
    const QImage picture = Drawn();
    EXPECT_EQ(histogram.ToneCounts[7], 9);
    EXPECT_EQ(PictureDifferences(picture, BlackPixels({{7, 1}}), Face()), "");
}

TEST_F(HistogramWindow, LaidOutAsDesigned) {
    // OK is the window's default button; while Save has the focus, Enter presses Save, as a
    // focused button takes Enter.
    EXPECT_TRUE(histogram.BitBtnOK->isDefault());
    histogram.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&histogram));
    EXPECT_EQ(histogram.windowTitle(), QStringLiteral(" HISTOGRAM"));
    EXPECT_EQ(histogram.frameGeometry(), QRect(725, 236, 301, 380));
    EXPECT_NE(histogram.minimumSize(), histogram.maximumSize());
    EXPECT_EQ(histogram.PaintBox->geometry(), QRect(16, 16, 256, 249));
    EXPECT_EQ(histogram.BitBtnSave->geometry(), QRect(200, 296, 75, 25));
    EXPECT_EQ(histogram.BitBtnSave->text(), QStringLiteral("Save"));
    EXPECT_EQ(histogram.BitBtnOK->geometry(), QRect(16, 296, 75, 25));
    EXPECT_EQ(histogram.BitBtnOK->text(), QStringLiteral("OK"));
    EXPECT_EQ(histogram.font().pixelSize(), 11);
    // Save is first in the tab order: it has the focus when the window opens.
    EXPECT_EQ(histogram.focusWidget(), histogram.BitBtnSave);
    EXPECT_EQ(histogram.BitBtnSave->nextInFocusChain(), histogram.BitBtnOK);
}

TEST_F(HistogramWindow, OkCloses) {
    ModalAnswer answer([this](QWidget*) { QTest::mouseClick(histogram.BitBtnOK, Qt::LeftButton); });
    EXPECT_EQ(histogram.exec(), QDialog::Accepted);
    EXPECT_TRUE(answer.found());
}

struct LabelCase {
    const char* text;
    int left;
    int width;
    int fontPixels;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.text; }

class HistogramAxisLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(HistogramAxisLabels, AtItsPlaceInItsFont) {
    const LabelCase& c = GetParam();
    ImageState state;
    TSelectImageForm selection;
    THistoGrisForm histogram(state, selection);
    QLabel* label = nullptr;
    int withThisText = 0;
    for (QLabel* candidate : histogram.findChildren<QLabel*>()) {
        if (candidate->text() == QString::fromLatin1(c.text)) {
            label = candidate;
            ++withThisText;
        }
    }
    ASSERT_EQ(withThisText, 1);
    EXPECT_EQ(label->geometry(), QRect(c.left, 270, c.width, 13));
    EXPECT_EQ(label->font().pixelSize(), c.fontPixels);
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    // Seen whole, not cut at the label's edges.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
}

INSTANTIATE_TEST_SUITE_P(
    Labels, HistogramAxisLabels,
    ::testing::Values(LabelCase{"0", 14, 6, 12}, LabelCase{"20", 30, 12, 11},
                      LabelCase{"40", 50, 12, 11}, LabelCase{"60", 70, 12, 11},
                      LabelCase{"80", 90, 12, 12}, LabelCase{"100", 108, 18, 11},
                      LabelCase{"120", 128, 18, 11}, LabelCase{"140", 148, 18, 11},
                      LabelCase{"160", 168, 18, 11}, LabelCase{"180", 188, 18, 11},
                      LabelCase{"200", 208, 18, 11}, LabelCase{"220", 228, 18, 11},
                      LabelCase{"240", 248, 18, 11}),
    [](const auto& caseInfo) { return "Label" + std::string(caseInfo.param.text); });

TEST(HistogramAxisLabels, ThirteenInAll) {
    ImageState state;
    TSelectImageForm selection;
    THistoGrisForm histogram(state, selection);
    EXPECT_EQ(histogram.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 13);
}

// The command: the selection dialog, then the histogram window however it was closed.
struct CommandCase {
    const char* name;
    bool chooseResult;
    bool closeBox;
    int barAt;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class HistogramCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(HistogramCommand, SelectionThenTheWindowOverTheChoice) {
    const CommandCase& c = GetParam();
    ImageState state;
    PutOpenedImage(state, 6, 6, [](std::int32_t, std::int32_t) { return std::uint8_t{128}; });
    TSelectImageForm selection;
    THistoGrisForm histogram(state, selection);
    QImage picture;
    ModalSequence script({
        [&](QWidget* modal) {
            EXPECT_EQ(modal, &selection);
            if (c.chooseResult) ClickRadio(selection.RadioButton4);
            if (c.closeBox) {
                PressCloseBox(&selection);
            } else {
                QTest::mouseClick(selection.BitBtn1, Qt::LeftButton);
            }
        },
        [&](QWidget* modal) {
            EXPECT_EQ(modal, &histogram);
            picture = Rendered(*histogram.PaintBox);
            QTest::mouseClick(histogram.BitBtnOK, Qt::LeftButton);
        },
    });
    vesk::ui::ShowHistogram(selection, histogram);
    ASSERT_EQ(script.answered(), 2);
    EXPECT_EQ(PictureDifferences(picture, BlackPixels({{c.barAt, 1}}),
                                 histogram.palette().color(QPalette::Button)),
              "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HistogramCommand,
                         ::testing::Values(CommandCase{"OkAloneOriginal", false, false, 128},
                                           CommandCase{"CloseBoxOriginal", false, true, 128},
                                           CommandCase{"OkResult", true, false, 0},
                                           CommandCase{"CloseBoxResult", true, true, 0}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace vesk::test
