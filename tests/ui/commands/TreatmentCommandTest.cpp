// The treatment command with the real parameters dialog and result window: the two showings, what
// each way of closing them does, the results it shows, and what it leaves when it cannot run.

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Clicks.h"
#include "ModalHelper.h"
#include "TreatmentUiSupport.h"
#include "WarmThreadPool.h"
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"
#include "support/Limits.h"
#include "ui/commands/TreatmentCommand.h"
#include "ui/dialogs/Vesk.h"
#include "ui/platform/Cursors.h"
#include "ui/views/ResultImage.h"

namespace vesk::test {
namespace {

using vesk::ui::AppCursor;
using vesk::ui::TVeskForm;

// The ways a showing can end. At the first showing Ok and CloseBox let the command go on, while
// Cancel and Escape stop it.
enum class Close { Ok, Cancel, Escape, CloseBox };

using Step = std::function<void(QWidget*)>;

// One showing of the parameters dialog: `set` acts as the user in it, then it is closed.
Step Vesk(std::function<void(TVeskForm&)> set, Close close = Close::Ok) {
    // The returned step owns its copy of the action, because it runs later, when the dialog is up
    // and the call that built it has long returned.
    return [set = std::move(set), close](QWidget* modal) {
        auto* form = qobject_cast<TVeskForm*>(modal);
        // If another window came up, the step records a failure and rejects that window. Returning
        // without closing it would leave the command waiting.
        if (form == nullptr) {
            ADD_FAILURE() << "expected the parameters dialog, got "
                          << modal->metaObject()->className();
            RejectDialog(modal);
            return;
        }
        // Ok() passes no action, and calling an empty std::function would throw.
        if (set) set(*form);
        switch (close) {
        case Close::Ok:
            QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
            break;
        case Close::Cancel:
            QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
            break;
        case Close::Escape:
            QTest::keyClick(form, Qt::Key_Escape);
            break;
        case Close::CloseBox:
            // Closes the form without going through either button, as the title bar's close box
            // does.
            form->close();
            break;
        }
    };
}

Step Ok() { return Vesk(nullptr, Close::Ok); }

// Marks the given radio buttons (1..5) in order.
std::function<void(TVeskForm&)> Click(std::vector<int> numbers) {
    return [numbers = std::move(numbers)](TVeskForm& form) {
        QRadioButton* const buttons[] = {form.RadioButton1, form.RadioButton2, form.RadioButton3,
                                         form.RadioButton4, form.RadioButton5};
        // The numbers count from 1 and the array from 0, so 3 clicks RadioButton3 at index 2. The
        // range is not checked: only 1 to 5 may be passed.
        for (int number : numbers) ClickRadio(buttons[number - 1]);
    };
}

// A single white pixel in the top left corner of a 3 x 3 image, so the result shows at once which
// neighbours the chosen vicinity reaches.
const std::vector<std::uint8_t> kBrightCorner = {255, 0, 0, 0, 0, 0, 0, 0, 0};

// Drives RunTreatmentCommand on the state, parameters form, result window and area that come from
// TreatmentHost. A test opens an image, Run answers the modal windows in order, and the raster,
// the window's bitmap and title and the form are then compared. The form stays the same through a
// test, which is how a later command can be seen to reuse earlier choices.
class TreatmentCommand : public ::testing::Test, protected TreatmentHost {
protected:
    void SetUp() override {
        // A known title lets the tests tell a window that was left alone from one that a run
        // retitled.
        result->setWindowTitle(QStringLiteral("Image (1:1)"));
        ui::SetAppCursor(AppCursor::Arrow);
    }
    void TearDown() override { ui::SetAppCursor(AppCursor::Arrow); }

    // Runs the command with the given answers; the number of modal showings it made.
    int Run(std::vector<Step> steps) {
        ShowingScript script(std::move(steps));
        ui::RunTreatmentCommand(state, vesk, *result);
        // Tests compare this with the number of answers they expect to be used, so a missing or an
        // additional showing fails them.
        return script.showings();
    }

    void OpenBrightCorner() { PutOpenedImage(state, MakeRaster(3, 3, kBrightCorner)); }
};

// ---- Results ------------------------------------------------------------------------------------

struct KnownCase {
    const char* name;
    std::vector<int> clicks;
    std::vector<std::uint8_t> expected;
};
void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

class TreatmentKnownResult : public TreatmentCommand,
                             public ::testing::WithParamInterface<KnownCase> {};

TEST_P(TreatmentKnownResult, BrightCornerWithoutSaturation) {
    const KnownCase& c = GetParam();
    OpenBrightCorner();
    // One command shows the parameters dialog twice: the first answer makes the choices, the
    // second confirms them.
    ASSERT_EQ(Run({Vesk(Click(c.clicks)), Ok()}), 2);

    ASSERT_TRUE(state.StretchedImage.has_value());
    EXPECT_EQ(Pixels(*state.StretchedImage), c.expected);
    const QImage* bitmap = result->ImageBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->size(), QSize(3, 3));
    EXPECT_EQ(BitmapPixels(bitmap), c.expected);
    EXPECT_EQ(result->windowTitle(), QStringLiteral(" VESK STRETCHING "));
    EXPECT_EQ(state.ResultCaption, " VESK STRETCHING ");
    // The bitmap points into the raster's own memory instead of holding a copy. Whoever replaces
    // or frees StretchedImage must therefore give the window a new bitmap in the same step, or it
    // would draw from freed memory.
    EXPECT_EQ(bitmap->constBits(), state.StretchedImage->data())
        << "the window shows the result's rows";
    EXPECT_FALSE(state.WorkImage.has_value()) << "no copy of the image is kept";
    EXPECT_EQ(Pixels(*state.OriginalImage), kBrightCorner);
    EXPECT_EQ(state.LineCount, 3);
    EXPECT_EQ(state.ColumnCount, 3);
    EXPECT_EQ(area.activeSubWindow(), result);
}

// Buttons 1 and 2 choose the vicinity of 4 or 8, button 3 no saturation. With 4 the corner reaches
// its right and lower neighbours, indexes 1 and 3, at 84 each; with 8 it also reaches the centre,
// index 4, and all three get 42.
const KnownCase kKnown[] = {
    {"FourVicinity", {1, 3}, {255, 84, 0, 84, 0, 0, 0, 0, 0}},
    {"EightVicinity", {2, 3}, {255, 42, 0, 42, 42, 0, 0, 0, 0}},
    // OK at the first use without any click: vicinity 0 sums as 4, no saturation.
    {"NothingChosenIsFourWithoutSaturation", {}, {255, 84, 0, 84, 0, 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Vicinities, TreatmentKnownResult, ::testing::ValuesIn(kKnown),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(TreatmentCommand, SecondShowingDecidesAndItsCancelDoesNotStopTheRun) {
    OpenBrightCorner();
    // The first showing picks 4 and the second picks 8 before it is cancelled. The expected values
    // are those of 8, with 42 at the centre, so the choice is read after the second showing and
    // its cancel does not count.
    ASSERT_EQ(Run({Vesk(Click({1, 3})), Vesk(Click({2}), Close::Cancel)}), 2);
    ASSERT_TRUE(state.StretchedImage.has_value());
    EXPECT_EQ(Pixels(*state.StretchedImage),
              (std::vector<std::uint8_t>{255, 42, 0, 42, 42, 0, 0, 0, 0}));
    EXPECT_EQ(vesk.Vicinity, 8);
    EXPECT_FALSE(vesk.Cancelled) << "the command resets the dialog at its end";
}

// ---- The first showing --------------------------------------------------------------------------

struct FirstCloseCase {
    const char* name;
    Close close;
    bool runs;
};
void PrintTo(const FirstCloseCase& c, std::ostream* os) { *os << c.name; }

class TreatmentFirstClose : public TreatmentCommand,
                            public ::testing::WithParamInterface<FirstCloseCase> {};

TEST_P(TreatmentFirstClose, OnlyCancelStopsTheCommand) {
    const FirstCloseCase& c = GetParam();
    OpenBrightCorner();
    // The magnifier separates the two outcomes: a run ends with the arrow, and a cancelled command
    // leaves the cursor untouched.
    ui::SetAppCursor(AppCursor::Magnifier);
    // The second answer stays unused when the first showing is cancelled, and the count is then 1.
    const int showings = Run({Vesk(Click({2, 3}), c.close), Ok()});

    // Holds after a cancel as well as after a run, so a cancelled command does not make the next
    // one start out as cancelled.
    EXPECT_FALSE(vesk.Cancelled);
    EXPECT_FALSE(vesk.isVisible());
    if (c.runs) {
        EXPECT_EQ(showings, 2);
        EXPECT_EQ(Pixels(*state.StretchedImage),
                  (std::vector<std::uint8_t>{255, 42, 0, 42, 42, 0, 0, 0, 0}));
        EXPECT_EQ(result->windowTitle(), QStringLiteral(" VESK STRETCHING "));
        EXPECT_NE(result->ImageBitmap(), nullptr);
        EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Arrow) << "a run ends with the arrow";
    } else {
        EXPECT_EQ(showings, 1);
        // These are the zeros that the open put there, nine for a 3 x 3 image, so the stopped
        // command has not touched the result.
        EXPECT_EQ(Pixels(*state.StretchedImage), std::vector<std::uint8_t>(9, 0));
        EXPECT_FALSE(state.WorkImage.has_value());
        EXPECT_EQ(state.ResultCaption, "");
        EXPECT_EQ(result->windowTitle(), QStringLiteral("Image (1:1)"));
        EXPECT_EQ(result->ImageBitmap(), nullptr);
        EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Magnifier) << "nothing ran";
    }
}

const FirstCloseCase kFirstCloses[] = {
    {"OkButton", Close::Ok, true},
    {"CloseBox", Close::CloseBox, true},
    {"CancelButton", Close::Cancel, false},
    {"EscapeKey", Close::Escape, false},
};

INSTANTIATE_TEST_SUITE_P(Ways, TreatmentFirstClose, ::testing::ValuesIn(kFirstCloses),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- From one command to the next ---------------------------------------------------------------

struct RepeatCase {
    const char* name;
    // Makes in the dialog the same choices that vicinity and parameters state as values. The three
    // must agree, because StagesResult computes the expected result from the values.
    std::function<void(TVeskForm&)> choose;
    int vicinity;
    StretchParameters parameters;
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class TreatmentRepeat : public TreatmentCommand,
                        public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(TreatmentRepeat, OkAloneRepeatsTheLastModeAndPercentages) {
    const RepeatCase& c = GetParam();
    PutOpenedImage(state, NoiseRaster(17, 11, 7));
    ASSERT_EQ(Run({Vesk(c.choose), Ok()}), 2);
    const std::vector<std::uint8_t> first = Pixels(*state.StretchedImage);
    // The expected pixels come from StagesResult with explicit parameters, so the command is held
    // to a result that does not pass through the dialog.
    ASSERT_EQ(first, StagesResult(*state.OriginalImage, c.vicinity, c.parameters));
    ASSERT_NE(first, StagesResult(*state.OriginalImage, c.vicinity, {}))
        << "the image must tell the saturation from none";

    // The next command offers the last vicinity and no saturation option, and OK runs the same.
    bool looked = false;
    ASSERT_EQ(Run({Vesk([&](TVeskForm& form) {
                       looked = true;
                       EXPECT_EQ(form.RadioButton1->isChecked(), c.vicinity == 4);
                       EXPECT_EQ(form.RadioButton2->isChecked(), c.vicinity == 8);
                       // No saturation button is marked, yet the equal result below shows that OK
                       // still applies the last mode and percentages. They are kept apart from the
                       // state of the buttons.
                       EXPECT_FALSE(form.RadioButton3->isChecked());
                       EXPECT_FALSE(form.RadioButton4->isChecked());
                       EXPECT_FALSE(form.RadioButton5->isChecked());
                       EXPECT_TRUE(form.GroupBox2->isVisible());
                       EXPECT_FALSE(form.SymPanel->isVisible());
                       EXPECT_FALSE(form.AsymPanel->isVisible());
                   }),
                   Ok()}),
              2);
    EXPECT_TRUE(looked);
    EXPECT_EQ(Pixels(*state.StretchedImage), first);
    EXPECT_EQ(BitmapPixels(result->ImageBitmap()), first);
}

// A symmetric mode uses the first percentage and leaves the other two at 0; an asymmetric one
// leaves the first at 0 and uses left and right, here 5 and 30. Each action marks the mode before
// typing, since the edit field belongs to that mode.
const RepeatCase kRepeats[] = {
    {"SymmetricTwentyPercent",
     [](TVeskForm& f) {
         Click({1, 4})(f);
         QTest::keyClicks(f.GlobPercEdit, QStringLiteral("20"));
     },
     4,
     {SaturationMode::Symmetric, 20.0, 0.0, 0.0}},
    {"AsymmetricFiveAndThirty",
     [](TVeskForm& f) {
         Click({2, 5})(f);
         QTest::keyClicks(f.LeftPercEdit, QStringLiteral("5"));
         QTest::keyClicks(f.RigthPercEdit, QStringLiteral("30"));
     },
     8,
     {SaturationMode::Asymmetric, 0.0, 5.0, 30.0}},
};

INSTANTIATE_TEST_SUITE_P(Modes, TreatmentRepeat, ::testing::ValuesIn(kRepeats),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A result made while its window is minimised (closed) is shown: the window is restored.
TEST_F(TreatmentCommand, MinimisedResultWindowIsRestoredAndComesToTheFront) {
    OpenBrightCorner();
    result->close();  // a close minimises it
    // Lets pending window events be handled, so the minimised state is settled before it is
    // checked and the command starts.
    QApplication::processEvents();
    ASSERT_TRUE(result->isMinimized());
    ASSERT_EQ(Run({Vesk(Click({1, 3})), Ok()}), 2);
    EXPECT_FALSE(result->isMinimized());
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(area.activeSubWindow(), result);
}

TEST_F(TreatmentCommand, TwoRunsWithTheSameParametersGiveTheSameResult) {
    PutOpenedImage(state, NoiseRaster(23, 19, 11));
    auto choose = [](TVeskForm& f) {
        Click({2, 5})(f);
        QTest::keyClicks(f.LeftPercEdit, QStringLiteral("10"));
        // A fraction, so the percentage has to be kept as typed and not cut to a whole number.
        QTest::keyClicks(f.RigthPercEdit, QStringLiteral("2.5"));
    };
    ASSERT_EQ(Run({Vesk(choose), Ok()}), 2);
    const std::vector<std::uint8_t> first = Pixels(*state.StretchedImage);
    // A copy of the pixels, taken before the second run: the bitmap shares the raster's memory and
    // could not serve as a record of the first result.
    const std::vector<std::uint8_t> firstBitmap = BitmapPixels(result->ImageBitmap());

    // Marks only the asymmetric mode and types nothing. An equal result needs the vicinity of 8
    // and the percentages 10 and 2.5 to have survived from the first command.
    ASSERT_EQ(Run({Vesk(Click({5})), Ok()}), 2);
    EXPECT_EQ(Pixels(*state.StretchedImage), first);
    EXPECT_EQ(BitmapPixels(result->ImageBitmap()), firstBitmap);
    EXPECT_EQ(firstBitmap, first);
    EXPECT_EQ(result->ImageBitmap()->constBits(), state.StretchedImage->data());
}

TEST_F(TreatmentCommand, NextRunTakesANewlyOpenedImageAndItsSize) {
    OpenBrightCorner();
    ASSERT_EQ(Run({Vesk(Click({1, 3})), Ok()}), 2);
    // Replaces the 3 x 3 image by one of 5 columns and 4 lines, so a size or bitmap left over from
    // the first run would show.
    PutOpenedImage(state, NoiseRaster(5, 4, 3));
    const std::vector<std::uint8_t> opened = Pixels(*state.OriginalImage);

    // Nothing is chosen this time; the vicinity of 4 without saturation comes from the command
    // before, which is why StagesResult is called with those values.
    ASSERT_EQ(Run({Ok(), Ok()}), 2);
    ASSERT_TRUE(state.StretchedImage.has_value());
    EXPECT_EQ(state.StretchedImage->columns(), 5);
    EXPECT_EQ(state.StretchedImage->lines(), 4);
    EXPECT_EQ(Pixels(*state.StretchedImage), StagesResult(*state.OriginalImage, 4, {}));
    EXPECT_EQ(Pixels(*state.OriginalImage), opened)
        << "the treatment reads the image, never writes it";
    ASSERT_NE(result->ImageBitmap(), nullptr);
    EXPECT_EQ(result->ImageBitmap()->size(), QSize(5, 4));
    EXPECT_EQ(BitmapPixels(result->ImageBitmap()), Pixels(*state.StretchedImage));
}

// ---- When it cannot run -------------------------------------------------------------------------

TEST_F(TreatmentCommand, WithoutAnImageBothShowingsRunThenAMessageAndNothingChanges) {
    ui::SetAppCursor(AppCursor::Magnifier);
    SeenMessage message;
    const int showings = Run(
        {Vesk(Click({2, 3})), Ok(), [&](QWidget* modal) { ReadAndCloseMessage(modal, message); }});
    // Two showings of the parameters dialog and then the message: a missing image is reported only
    // after both showings have been answered.
    EXPECT_EQ(showings, 3);
    ASSERT_TRUE(message.shown);
    EXPECT_EQ(message.title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(message.text.contains(QStringLiteral("no image to treat")))
        << message.text.toStdString();
    EXPECT_FALSE(state.OriginalImage.has_value());
    EXPECT_FALSE(state.StretchedImage.has_value());
    EXPECT_FALSE(state.WorkImage.has_value());
    EXPECT_EQ(state.LineCount, 0);
    EXPECT_EQ(state.ColumnCount, 0);
    EXPECT_EQ(state.ResultCaption, "");
    EXPECT_EQ(result->windowTitle(), QStringLiteral("Image (1:1)"));
    EXPECT_EQ(result->ImageBitmap(), nullptr);
    // Unlike a failed save, which ends with the arrow, a treatment that finds no image leaves the
    // cursor as it was.
    EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Magnifier);
    EXPECT_EQ(vesk.Vicinity, 8) << "the dialog's choice is kept for the next command";
}

TEST_F(TreatmentCommand, RefusedMemoryLeavesTheResultAndTheWindowAsTheyWere) {
#ifdef VESK_TEST_UNDER_ASAN
    GTEST_SKIP() << "address-space limits cannot be combined with AddressSanitizer";
#else
    constexpr std::int32_t kSide = 3000;  // 9 MB a raster
    PutOpenedImage(state, NoiseRaster(kSide, kSide, 5));
    ASSERT_EQ(Run({Vesk(Click({2, 3})), Ok()}), 2);
    const std::vector<std::uint8_t> shown = Pixels(*state.StretchedImage);
    const std::vector<std::uint8_t> bitmap = BitmapPixels(result->ImageBitmap());
    // The first run has already set the usual caption and title, so a second run that set them
    // again would go unnoticed without these other texts.
    state.ResultCaption = "kept caption";
    result->setWindowTitle(QStringLiteral("kept title"));

    // Another image, one column narrower: a run that went through would change everything, and it
    // needs a new result (the treatment itself needs no more than a line of sums and the counts
    // for each thread).
    state.OriginalImage = NoiseRaster(kSide - 1, kSide, 6);
    SeenMessage message;
    int showings = 0;
    {
        // Comes before the limit, because threads started under it would need address space for
        // their stacks and could fail in place of the allocation under test.
        WarmThreadPool threads;
        // Room for a message box, not for the new result (9 MB).
        AddressSpaceLimit limit(6u * 1024 * 1024);
        // If the limit did not take hold, the run would simply succeed, and the checks below would
        // say nothing about refused memory.
        ASSERT_TRUE(limit.ok());
        showings = Run({Ok(), Ok(), [&](QWidget* modal) { ReadAndCloseMessage(modal, message); }});
    }
    // Checked after the block, when the limit is gone: the comparisons below copy whole rasters of
    // 9 MB, which would not fit under it.
    EXPECT_EQ(showings, 3);
    ASSERT_TRUE(message.shown);
    EXPECT_EQ(message.title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(message.text.contains(QStringLiteral("memory"))) << message.text.toStdString();
    EXPECT_TRUE(Pixels(*state.StretchedImage) == shown);
    EXPECT_FALSE(state.WorkImage.has_value());
    EXPECT_TRUE(BitmapPixels(result->ImageBitmap()) == bitmap);
    EXPECT_EQ(state.ResultCaption, "kept caption");
    EXPECT_EQ(result->windowTitle(), QStringLiteral("kept title"));
    // Both counts still describe the result on show. Had the run stored the new size before its
    // allocation failed, the columns would read 2999.
    EXPECT_EQ(state.LineCount, kSide);
    EXPECT_EQ(state.ColumnCount, kSide);
#endif
}

}  // namespace
}  // namespace vesk::test
