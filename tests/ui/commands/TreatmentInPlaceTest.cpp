// A treatment writes its result into StretchedImage in place when that has the image's size, as
// every open leaves it, and into a new raster otherwise; the result window then shows the result's
// own rows. Either way it gives the stages' result, keeps no copy of the image, and changes
// nothing held elsewhere: until the run, the window goes on showing the previous result.

#include <QAction>
#include <QImage>
#include <QTest>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModalHelper.h"
#include "TreatmentUiSupport.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"
#include "ui/commands/TreatmentCommand.h"
#include "ui/dialogs/Vesk.h"
#include "ui/views/ResultImage.h"

namespace vesk::test {
namespace {

enum class InTheWay {
    Nothing,
    BitmapHeldElsewhere,
    WindowClosed,
    CopyLeftOver,
    ResultOfAnotherSize
};

struct InPlaceCase {
    const char* name;
    InTheWay inTheWay;
    int vicinity;
    StretchParameters parameters;
};
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

// One run with the dialog's fields as given, both showings answered with OK.
void RunWith(TreatmentHost& host, int vicinity, const StretchParameters& p) {
    auto ok = [](QWidget* modal) { AcceptDialog(modal); };
    ShowingScript script({ok});
    host.vesk.Vicinity = vicinity;
    host.vesk.SaturationMode = static_cast<int>(p.saturationMode);
    host.vesk.GlobPerc = p.globPerc;
    host.vesk.LeftPerc = p.leftPerc;
    host.vesk.RightPerc = p.rightPerc;
    ui::RunTreatment(host.state, host.vesk, *host.result);
    ASSERT_EQ(script.showings(), 1);
}

class TreatmentInPlace : public ::testing::TestWithParam<InPlaceCase>, protected TreatmentHost {
protected:
    void Run(int vicinity, const StretchParameters& p) { RunWith(*this, vicinity, p); }
};

class TreatmentInPlaceAgain : public ::testing::Test, protected TreatmentHost {
protected:
    void Run(int vicinity, const StretchParameters& p) { RunWith(*this, vicinity, p); }
    QAction zoom;
};

constexpr std::int32_t kColumns = 45;  // not a multiple of four: rows the toolkit would pad
constexpr std::int32_t kLines = 31;

TEST_P(TreatmentInPlace, GivesTheStagesResultForTheImageNowOpen) {
    const InPlaceCase& c = GetParam();
    PutOpenedImage(state, NoiseRaster(kColumns, kLines, 21));
    Run(8, {SaturationMode::Symmetric, 5.0, 0.0, 0.0});
    ASSERT_NE(result->ImageBitmap(), nullptr);

    std::optional<QImage> held;
    switch (c.inTheWay) {
    case InTheWay::Nothing:
        break;
    case InTheWay::BitmapHeldElsewhere:
        held = *result->ImageBitmap();
        break;
    case InTheWay::WindowClosed:
        result->close();
        QApplication::processEvents();
        break;
    case InTheWay::CopyLeftOver:
    case InTheWay::ResultOfAnotherSize:
        break;  // set once the next image is open
    }
    const std::vector<std::uint8_t> previous = Pixels(*state.StretchedImage);

    // Another image of the same size is opened: a new zero result; the window keeps showing the
    // previous one.
    PutOpenedImage(state, NoiseRaster(kColumns, kLines, 22));
    switch (c.inTheWay) {
    case InTheWay::CopyLeftOver:
        state.WorkImage = NoiseRaster(kColumns - 1, kLines, 3);
        break;
    case InTheWay::ResultOfAnotherSize:
        state.StretchedImage = NoiseRaster(kColumns, kLines + 1, 4);
        break;
    case InTheWay::Nothing:
    case InTheWay::BitmapHeldElsewhere:
    case InTheWay::WindowClosed:
        break;
    }
    if (c.inTheWay != InTheWay::WindowClosed) {
        ASSERT_NE(result->ImageBitmap(), nullptr);
        EXPECT_TRUE(BitmapPixels(*result->ImageBitmap()) == previous);
    }
    const std::uint8_t* result0 = state.StretchedImage->data();
    const std::vector<std::uint8_t> opened = Pixels(*state.OriginalImage);

    Run(c.vicinity, c.parameters);

    const std::vector<std::uint8_t> expected =
        StagesResult(*state.OriginalImage, c.vicinity, c.parameters);
    ASSERT_TRUE(state.StretchedImage.has_value());
    EXPECT_EQ(state.StretchedImage->columns(), kColumns);
    EXPECT_EQ(state.StretchedImage->lines(), kLines);
    EXPECT_TRUE(Pixels(*state.StretchedImage) == expected);
    EXPECT_FALSE(state.WorkImage.has_value()) << "no copy of the image is kept";
    EXPECT_TRUE(Pixels(*state.OriginalImage) == opened);
    ASSERT_NE(result->ImageBitmap(), nullptr);
    EXPECT_TRUE(BitmapPixels(*result->ImageBitmap()) == expected);
    EXPECT_EQ(result->ImageBitmap()->constBits(), state.StretchedImage->data())
        << "the window shows the result's own rows";
    EXPECT_EQ(state.LineCount, kLines);
    EXPECT_EQ(state.ColumnCount, kColumns);
    EXPECT_EQ(state.ResultCaption, " VESK STRETCHING ");
    if (c.inTheWay != InTheWay::ResultOfAnotherSize) {
        EXPECT_EQ(state.StretchedImage->data(), result0) << "the result is written in place";
    }
    if (held) {
        EXPECT_TRUE(BitmapPixels(*held) == previous) << "a copy of the old bitmap kept its pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreatmentInPlace,
    ::testing::Values(
        InPlaceCase{"InPlaceLinear", InTheWay::Nothing, 4, {SaturationMode::None, 0.0, 0.0, 0.0}},
        InPlaceCase{
            "InPlaceSymmetric", InTheWay::Nothing, 8, {SaturationMode::Symmetric, 12.5, 0.0, 0.0}},
        InPlaceCase{"InPlaceAsymmetric",
                    InTheWay::Nothing,
                    4,
                    {SaturationMode::Asymmetric, 0.0, 3.0, 20.0}},
        InPlaceCase{"BitmapHeldElsewhere",
                    InTheWay::BitmapHeldElsewhere,
                    8,
                    {SaturationMode::None, 0.0, 0.0, 0.0}},
        InPlaceCase{
            "WindowClosed", InTheWay::WindowClosed, 4, {SaturationMode::Symmetric, 5.0, 0.0, 0.0}},
        InPlaceCase{
            "CopyLeftOver", InTheWay::CopyLeftOver, 8, {SaturationMode::Asymmetric, 0.0, 1.0, 1.0}},
        InPlaceCase{"ResultOfAnotherSize",
                    InTheWay::ResultOfAnotherSize,
                    4,
                    {SaturationMode::Symmetric, 2.0, 0.0, 0.0}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A run right after another writes the rows the result window shows; the window then shows the new
// result at every step, its reduced copies made anew.
TEST_F(TreatmentInPlaceAgain, RewritesTheRowsTheWindowShows) {
    PutOpenedImage(state, NoiseRaster(kColumns, kLines, 23));
    Run(4, {SaturationMode::None, 0.0, 0.0, 0.0});
    const std::uint8_t* rows = state.StretchedImage->data();
    ASSERT_EQ(result->ImageBitmap()->constBits(), rows);
    result->ConnectFrame(&zoom, {nullptr, nullptr, nullptr});
    zoom.setCheckable(true);
    zoom.setChecked(true);
    // Right presses with the zoom button down reduce: 1:2, then 1:3.
    for (int press = 0; press < 2; ++press) result->PaintBoxMouseDown(Qt::RightButton, 1, 1);
    zoom.setChecked(false);
    ASSERT_EQ(result->ZoomStep(), -3);
    result->PaintBox().repaint();
    ASSERT_GT(result->ReducedCopyBytes(), 0U) << "the step 1:3 draws from a reduced copy";

    const StretchParameters saturated{SaturationMode::Symmetric, 20.0, 0.0, 0.0};
    Run(8, saturated);
    const std::vector<std::uint8_t> expected = StagesResult(*state.OriginalImage, 8, saturated);
    EXPECT_EQ(state.StretchedImage->data(), rows) << "written in place";
    EXPECT_EQ(result->ImageBitmap()->constBits(), rows);
    EXPECT_TRUE(BitmapPixels(*result->ImageBitmap()) == expected);
    EXPECT_EQ(result->ReducedCopyBytes(), 0U) << "the copies of the old result are gone";
    EXPECT_EQ(result->ZoomStep(), 1);
}

}  // namespace
}  // namespace vesk::test
