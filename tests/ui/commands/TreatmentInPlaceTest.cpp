// A treatment after one of the same size writes the copy, the result and the result window's
// bitmap over in place; when anything stands in the way it makes them anew. Both ways give the
// stages' result, hold a copy of the image now open, and change nothing held elsewhere.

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

enum class InTheWay { Nothing, BitmapHeldElsewhere, WindowClosed, CopyOfAnotherSize };

struct InPlaceCase {
    const char* name;
    InTheWay inTheWay;
    int vicinity;
    StretchParameters parameters;
};
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class TreatmentInPlace : public ::testing::TestWithParam<InPlaceCase>, protected TreatmentHost {
protected:
    // One run with the dialog's fields as given, both showings answered with OK.
    void Run(int vicinity, const StretchParameters& p) {
        auto ok = [](QWidget* modal) { AcceptDialog(modal); };
        ShowingScript script({ok});
        vesk.Vicinity = vicinity;
        vesk.SaturationMode = static_cast<int>(p.saturationMode);
        vesk.GlobPerc = p.globPerc;
        vesk.LeftPerc = p.leftPerc;
        vesk.RightPerc = p.rightPerc;
        ui::RunTreatment(state, vesk, *result);
        ASSERT_EQ(script.showings(), 1);
    }
};

constexpr std::int32_t kColumns = 45;  // odd, so that the bitmap's rows are padded
constexpr std::int32_t kLines = 31;

TEST_P(TreatmentInPlace, GivesTheStagesResultForTheImageNowOpen) {
    const InPlaceCase& c = GetParam();
    PutOpenedImage(state, NoiseRaster(kColumns, kLines, 21));
    Run(8, {SaturationMode::Symmetric, 5.0, 0.0, 0.0});
    ASSERT_NE(result->ImageBitmap(), nullptr);

    std::optional<QImage> held;
    switch (c.inTheWay) {
        case InTheWay::Nothing: break;
        case InTheWay::BitmapHeldElsewhere: held = *result->ImageBitmap(); break;
        case InTheWay::WindowClosed:
            result->close();
            QApplication::processEvents();
            break;
        case InTheWay::CopyOfAnotherSize: state.WorkImage = NoiseRaster(kColumns - 1, kLines, 3); break;
    }
    const std::vector<std::uint8_t> heldPixels = held ? BitmapPixels(*held) : std::vector<std::uint8_t>{};

    // Another image of the same size is opened: a new zero result, the old copy and bitmap stay.
    PutOpenedImage(state, NoiseRaster(kColumns, kLines, 22));
    const std::uint8_t* result0 = state.StretchedImage->data();
    const std::uint8_t* copy0 = state.WorkImage->data();
    const std::vector<std::uint8_t> opened = Pixels(*state.OriginalImage);

    Run(c.vicinity, c.parameters);

    const std::vector<std::uint8_t> expected = StagesResult(*state.OriginalImage, c.vicinity, c.parameters);
    ASSERT_TRUE(state.StretchedImage.has_value());
    EXPECT_EQ(state.StretchedImage->columns(), kColumns);
    EXPECT_EQ(state.StretchedImage->lines(), kLines);
    EXPECT_TRUE(Pixels(*state.StretchedImage) == expected);
    ASSERT_TRUE(state.WorkImage.has_value());
    EXPECT_TRUE(Pixels(*state.WorkImage) == opened) << "the copy is of the image now open";
    ASSERT_NE(result->ImageBitmap(), nullptr);
    EXPECT_TRUE(BitmapPixels(*result->ImageBitmap()) == expected);
    EXPECT_EQ(state.LineCount, kLines);
    EXPECT_EQ(state.ColumnCount, kColumns);
    EXPECT_EQ(state.ResultCaption, " VESK STRETCHING ");
    if (c.inTheWay == InTheWay::Nothing) {
        EXPECT_EQ(state.StretchedImage->data(), result0) << "the result is written in place";
        EXPECT_EQ(state.WorkImage->data(), copy0) << "the copy is written in place";
    }
    if (held) {
        EXPECT_TRUE(BitmapPixels(*held) == heldPixels) << "a copy of the old bitmap kept its pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreatmentInPlace,
    ::testing::Values(
        InPlaceCase{"InPlaceLinear", InTheWay::Nothing, 4, {SaturationMode::None, 0.0, 0.0, 0.0}},
        InPlaceCase{"InPlaceSymmetric", InTheWay::Nothing, 8, {SaturationMode::Symmetric, 12.5, 0.0, 0.0}},
        InPlaceCase{"InPlaceAsymmetric", InTheWay::Nothing, 4, {SaturationMode::Asymmetric, 0.0, 3.0, 20.0}},
        InPlaceCase{"BitmapHeldElsewhere", InTheWay::BitmapHeldElsewhere, 8, {SaturationMode::None, 0.0, 0.0, 0.0}},
        InPlaceCase{"WindowClosed", InTheWay::WindowClosed, 4, {SaturationMode::Symmetric, 5.0, 0.0, 0.0}},
        InPlaceCase{"CopyOfAnotherSize", InTheWay::CopyOfAnotherSize, 8, {SaturationMode::Asymmetric, 0.0, 1.0, 1.0}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace vesk::test
