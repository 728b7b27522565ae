// The grey-tone count command: the selection dialog, one count over the chosen raster, and the
// message that reports it.

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <ostream>

#include <gtest/gtest.h>

#include "Clicks.h"
#include "ModalHelper.h"
#include "StatisticsUiSupport.h"
#include "ui/commands/StatisticsCommands.h"
#include "ui/dialogs/SelectImage.h"

namespace vesk::test {
namespace {

using vesk::ui::TSelectImageForm;

// The parameterised cases below end the selection dialog in each of these ways and expect a count
// every time, the close box included.
enum class Closing { OkButton, EnterKey, CloseBox };

// The form must already be on screen, so this is called from inside a modal step, after any radio
// button has been clicked.
void Close(TSelectImageForm& form, Closing closing) {
    switch (closing) {
    case Closing::OkButton:
        QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        break;
    case Closing::EnterKey:
        // The key goes to the form itself and not to the button, so this path depends on the
        // dialog's own handling of Enter.
        QTest::keyClick(&form, Qt::Key_Return);
        break;
    case Closing::CloseBox:
        PressCloseBox(&form);
        break;
    }
}

enum class Image { None, OneValue, ThreeValues, EveryValue, Treated };

// Image::None leaves the state as it was constructed, which stands for use before any open.
// Calling this again on the same state puts the new image in place of the old one.
void Prepare(ImageState& state, Image image) {
    switch (image) {
    case Image::None:
        break;
    case Image::OneValue:
        PutOpenedImage(state, 9, 4, [](std::int32_t, std::int32_t) { return std::uint8_t{77}; });
        break;
    case Image::ThreeValues:
        // The column remainder gives 0, 100 and 200, hence three tones; a repeated column adds
        // none.
        PutOpenedImage(state, 5, 3, [](std::int32_t column, std::int32_t) {
            return static_cast<std::uint8_t>(column % 3 * 100);
        });
        break;
    case Image::EveryValue:
        PutOpenedImage(state, 16, 16, [](std::int32_t column, std::int32_t line) {
            return static_cast<std::uint8_t>(line * 16 + column);
        });
        break;
    case Image::Treated:
        // The original is a flat 3 (one tone) while the result takes 0, 50, 100, 150 and 200 (five
        // tones), so the number reported tells which raster was counted.
        PutOpenedImage(state, 7, 7, [](std::int32_t, std::int32_t) { return std::uint8_t{3}; });
        PutResult(state, [](std::int32_t column, std::int32_t line) {
            return static_cast<std::uint8_t>((column + line) % 5 * 50);
        });
        break;
    }
}

struct CountCase {
    const char* name;
    Image image;
    // The number matches the suffix of the radio button to click: 3 selects the original, 4 the
    // stretched image. With 0 the dialog keeps its own initial choice, which the cases expect to
    // be the original.
    int radioClicked;  // 0 none, 3 or 4
    Closing closing;
    // Compared as a whole, with the space at both ends and the plural that stays even for one
    // tone.
    const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the bytes of the struct.
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class GreyToneCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(GreyToneCount, ReportsTheDistinctTonesOfTheChosenImage) {
    const CountCase& c = GetParam();
    ImageState state;
    Prepare(state, c.image);
    TSelectImageForm selection;
    SeenMessage seen;
    // The steps have to be in place before the command is called, since it does not return until
    // both modals have been answered. They run in order and write through references to the locals
    // declared above.
    ModalSequence script({
        [&](QWidget* modal) {
            // The command must show the form it was handed, not one of its own; otherwise a choice
            // could not last from one use to the next.
            EXPECT_EQ(modal, &selection);
            if (c.radioClicked == 3) ClickRadio(selection.RadioButton3);
            if (c.radioClicked == 4) ClickRadio(selection.RadioButton4);
            Close(selection, c.closing);
        },
        RecordMessage(seen),
    });
    vesk::ui::CountGreyTones(state, selection);
    // Two modals, the selection and then the message, are expected even when the selection was
    // ended by its close box.
    EXPECT_EQ(script.answered(), 2);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, QString::fromLatin1(c.message));
}

// An all-zero raster counts as one tone, but having no raster counts as 0: compare
// ResultRightAfterAnOpenIsAllZeros with BeforeAnyOpenStretched. The names become part of the test
// names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, GreyToneCount,
    ::testing::Values(CountCase{"FirstUseOkAloneCountsTheOriginal", Image::ThreeValues, 0,
                                Closing::OkButton, " 3 gray tones in the Original Image "},
                      CountCase{"EnterCountsToo", Image::ThreeValues, 0, Closing::EnterKey,
                                " 3 gray tones in the Original Image "},
                      CountCase{"CloseBoxStillCountsTheCurrentChoice", Image::ThreeValues, 0,
                                Closing::CloseBox, " 3 gray tones in the Original Image "},
                      CountCase{"CloseBoxAfterChoosingTheResult", Image::Treated, 4,
                                Closing::CloseBox, " 5 gray tones in the Stretched Image "},
                      CountCase{"OneValueIsOneTone", Image::OneValue, 3, Closing::OkButton,
                                " 1 gray tones in the Original Image "},
                      CountCase{"ResultRightAfterAnOpenIsAllZeros", Image::ThreeValues, 4,
                                Closing::OkButton, " 1 gray tones in the Stretched Image "},
                      CountCase{"TreatedResultIsCountedNotTheOriginal", Image::Treated, 4,
                                Closing::OkButton, " 5 gray tones in the Stretched Image "},
                      CountCase{"OriginalOfATreatedImage", Image::Treated, 3, Closing::OkButton,
                                " 1 gray tones in the Original Image "},
                      CountCase{"EveryValueGives256", Image::EveryValue, 0, Closing::OkButton,
                                " 256 gray tones in the Original Image "},
                      CountCase{"BeforeAnyOpenOriginal", Image::None, 0, Closing::OkButton,
                                " 0 gray tones in the Original Image "},
                      CountCase{"BeforeAnyOpenStretched", Image::None, 4, Closing::OkButton,
                                " 0 gray tones in the Stretched Image "}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(GreyToneCountMessage, HasNoOwnerNoIconOneOkAndAnEmptyTitle) {
    ImageState state;
    Prepare(state, Image::OneValue);
    TSelectImageForm selection;
    SeenMessage seen;
    ModalSequence script({AcceptDialog, RecordMessage(seen)});
    vesk::ui::CountGreyTones(state, selection);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.title.isEmpty()) << seen.title.toStdString();
    EXPECT_TRUE(seen.noIcon);
    EXPECT_TRUE(seen.okOnly);
    EXPECT_TRUE(seen.parentless);
}

// The choice is remembered by the form, so both uses must share one form object. The second step
// clicks no radio button and still expects the result's five tones.
TEST(GreyToneCount, ResultChosenOnceIsCountedAgainWithOkAlone) {
    ImageState state;
    Prepare(state, Image::Treated);
    TSelectImageForm selection;
    SeenMessage first;
    SeenMessage second;
    // Starts as false so that a second dialog which never appears fails the check.
    bool markedAtSecondUse = false;
    ModalSequence script({
        [&](QWidget*) {
            ClickRadio(selection.RadioButton4);
            QTest::mouseClick(selection.BitBtn1, Qt::LeftButton);
        },
        RecordMessage(first),
        [&](QWidget*) {
            // Read before OK is pressed, while the dialog shows what it kept from the first use.
            markedAtSecondUse = selection.RadioButton4->isChecked();
            QTest::mouseClick(selection.BitBtn1, Qt::LeftButton);
        },
        RecordMessage(second),
    });
    vesk::ui::CountGreyTones(state, selection);
    vesk::ui::CountGreyTones(state, selection);
    EXPECT_EQ(script.answered(), 4);
    EXPECT_EQ(first.text, QStringLiteral(" 5 gray tones in the Stretched Image "));
    EXPECT_TRUE(markedAtSecondUse);
    EXPECT_EQ(second.text, QStringLiteral(" 5 gray tones in the Stretched Image "));
}

TEST(GreyToneCount, CountedAfreshAtEachUse) {
    ImageState state;
    Prepare(state, Image::OneValue);
    TSelectImageForm selection;
    SeenMessage first;
    SeenMessage second;
    ModalSequence script({AcceptDialog, RecordMessage(first), AcceptDialog, RecordMessage(second)});
    vesk::ui::CountGreyTones(state, selection);
    // The state object is the same but its pixels are new; a count remembered from the first call
    // would report 1 again instead of 256.
    Prepare(state, Image::EveryValue);
    vesk::ui::CountGreyTones(state, selection);
    EXPECT_EQ(first.text, QStringLiteral(" 1 gray tones in the Original Image "));
    EXPECT_EQ(second.text, QStringLiteral(" 256 gray tones in the Original Image "));
}

// The recorded size can run ahead of the rasters (the image-size dialog writes it while it is
// shown): the count keeps within the raster, and a missing raster counts nothing.
TEST(GreyToneCount, RecordedSizeLargerThanTheRasterStaysInside) {
    ImageState state;
    Prepare(state, Image::ThreeValues);
    // The raster itself stays at 15 pixels, so a loop bounded by these counts would run over 16
    // million positions, far outside it.
    state.LineCount = 4000;
    state.ColumnCount = 4000;
    // With no raster the answer is 0 tones, not the 1 that a raster of zeros gives.
    state.StretchedImage.reset();
    TSelectImageForm selection;
    SeenMessage original;
    SeenMessage stretched;
    ModalSequence script({
        AcceptDialog,
        RecordMessage(original),
        [&](QWidget*) {
            ClickRadio(selection.RadioButton4);
            QTest::mouseClick(selection.BitBtn1, Qt::LeftButton);
        },
        RecordMessage(stretched),
    });
    vesk::ui::CountGreyTones(state, selection);
    vesk::ui::CountGreyTones(state, selection);
    EXPECT_EQ(original.text, QStringLiteral(" 3 gray tones in the Original Image "));
    EXPECT_EQ(stretched.text, QStringLiteral(" 0 gray tones in the Stretched Image "));
}

}  // namespace
}  // namespace vesk::test
