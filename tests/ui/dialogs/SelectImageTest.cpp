// The selection dialog as a user meets it: its layout, the two radio buttons and their handlers,
// and a choice that survives from one showing to the next.

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <ostream>

#include <gtest/gtest.h>

#include "Clicks.h"
#include "ModalHelper.h"
#include "StatisticsUiSupport.h"
#include "ui/dialogs/SelectImage.h"

namespace vesk::test {
namespace {

using vesk::ui::TSelectImageForm;

// One row per control: name and parent are Qt object names, kind is a Qt class name, and place is
// relative to the parent widget, so the radio buttons are measured from inside GroupBox1.
struct ControlCase {
    const char* name;
    const char* kind;
    const char* parent;
    const char* caption;
    QRect place;
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

// A group box is no QAbstractButton and keeps its caption as a title, hence the two casts. The
// fallback is a text no case expects, so another kind of widget fails the comparison instead of
// passing as blank.
QString CaptionOf(const QWidget* widget) {
    if (auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    return QStringLiteral("<no caption>");
}

class SelectImageLayout : public ::testing::TestWithParam<ControlCase> {};

TEST_P(SelectImageLayout, ControlAsLaidOut) {
    const ControlCase& c = GetParam();
    TSelectImageForm form;
    // findChild searches all levels, so it finds the radio buttons inside the group box too; the
    // parent is therefore checked on its own below.
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(widget, nullptr);
    // inherits() also accepts a class derived from the named one.
    EXPECT_TRUE(widget->inherits(c.kind)) << widget->metaObject()->className();
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(c.parent));
    EXPECT_EQ(CaptionOf(widget), QString::fromUtf8(c.caption));
    EXPECT_EQ(widget->geometry(), c.place);
}

// The case name becomes part of the test's name, so it must be unique here and made of characters
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(
    Controls, SelectImageLayout,
    ::testing::Values(
        ControlCase{
            "GroupBox1", "QGroupBox", "SelectImageForm", "Selected Image ", {8, 8, 233, 81}},
        ControlCase{
            "RadioButton3", "QRadioButton", "GroupBox1", " Original Image", {16, 24, 113, 17}},
        ControlCase{
            "RadioButton4", "QRadioButton", "GroupBox1", " Stretched  Image", {16, 48, 113, 17}},
        ControlCase{"BitBtn1", "QPushButton", "SelectImageForm", "OK", {176, 96, 67, 25}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SelectImageForm, ShownAtItsDesignedPlaceAndSize) {
    TSelectImageForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral(" Selection"));
    // These are measures of the outer frame, title bar included, which are settled only once the
    // window is on screen; hence the wait before them.
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(479, 186));
    EXPECT_EQ(form.frameGeometry().size(), QSize(264, 165));
    // Sizeable: nothing pins the size.
    EXPECT_NE(form.minimumSize(), form.maximumSize());
    EXPECT_TRUE(form.BitBtn1->isDefault());
    form.hide();
    // Shown again, it comes back where it was designed, not centred on anything.
    form.show();
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(479, 186));
    form.hide();
}

// The designed sizes are small: the captions must still be seen whole.
TEST(SelectImageForm, CaptionsFitTheirButtons) {
    TSelectImageForm form;
    for (QRadioButton* button : {form.RadioButton3, form.RadioButton4}) {
        // The width must fit exactly, while the height may fall short by two pixels: a 17-pixel
        // radio button passes with a hint of 19 and fails with 20.
        EXPECT_LE(button->sizeHint().width(), button->width()) << button->text().toStdString();
        EXPECT_LE(button->sizeHint().height(), button->height() + 2)
            << button->text().toStdString();
    }
    EXPECT_LE(form.BitBtn1->sizeHint().height(), form.BitBtn1->height() + 2);
}

// SelectedImage is 0 for the original and 1 for the stretched image, so the starting choice is
// valid although neither button shows it.
TEST(SelectImageForm, NothingMarkedAtFirstAlthoughTheOriginalIsChosen) {
    TSelectImageForm form;
    EXPECT_EQ(form.SelectedImage, 0);
    EXPECT_FALSE(form.RadioButton3->isChecked());
    EXPECT_FALSE(form.RadioButton4->isChecked());
    // Qt's exclusivity would clear a sibling without its handler: the handlers do it.
    EXPECT_FALSE(form.RadioButton3->autoExclusive());
    EXPECT_FALSE(form.RadioButton4->autoExclusive());
}

// A run of clicks and what the dialog shows and holds afterwards.
struct ClickCase {
    const char* name;
    std::vector<int> clicks;  // 3 or 4: the radio button clicked
    bool originalMarked;
    bool stretchedMarked;
    std::int32_t selected;
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class SelectImageClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(SelectImageClicks, MarksAndChoiceFollowTheLastClick) {
    const ClickCase& c = GetParam();
    TSelectImageForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Any number other than 3 clicks RadioButton4. Marks and choice are read only after the last
    // click.
    for (const int button : c.clicks) {
        ClickRadio(button == 3 ? form.RadioButton3 : form.RadioButton4);
    }
    EXPECT_EQ(form.RadioButton3->isChecked(), c.originalMarked);
    EXPECT_EQ(form.RadioButton4->isChecked(), c.stretchedMarked);
    EXPECT_EQ(form.SelectedImage, c.selected);
    form.hide();
}

// With autoExclusive off, Qt unmarks a checked radio button on a second click and leaves its
// sibling alone. The repeated clicks show that the mark is put back, and the mixed runs that the
// other button is cleared.
INSTANTIATE_TEST_SUITE_P(
    Clicks, SelectImageClicks,
    ::testing::Values(ClickCase{"Stretched", {4}, false, true, 1},
                      ClickCase{"Original", {3}, true, false, 0},
                      ClickCase{"StretchedThenOriginal", {4, 3}, true, false, 0},
                      ClickCase{"OriginalThenStretched", {3, 4}, false, true, 1},
                      // A second click on a marked button leaves it marked and chosen.
                      ClickCase{"StretchedTwice", {4, 4}, false, true, 1},
                      ClickCase{"OriginalTwice", {3, 3}, true, false, 0}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Both flags start at the opposite of what is expected, so the test fails if the second answer
// never reads the buttons.
TEST(SelectImageForm, ChoiceAndMarksSurviveClosingAndShowingAgain) {
    TSelectImageForm form;
    bool stretchedMarkedAtSecondShowing = false;
    bool originalMarkedAtSecondShowing = true;
    {
        ModalAnswer first([&form](QWidget* modal) {
            EXPECT_EQ(modal, &form);
            ClickRadio(form.RadioButton4);
            QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        });
        // Pressing OK inside the answer is what lets exec() return, with Accepted.
        EXPECT_EQ(form.exec(), QDialog::Accepted);
        ASSERT_TRUE(first.found());
    }
    ModalAnswer second([&](QWidget*) {
        stretchedMarkedAtSecondShowing = form.RadioButton4->isChecked();
        originalMarkedAtSecondShowing = form.RadioButton3->isChecked();
        // This time the dialog is left by its close box, not by OK, and the choice must still be 1
        // afterwards: closing takes nothing back.
        PressCloseBox(&form);
    });
    form.exec();
    ASSERT_TRUE(second.found());
    EXPECT_TRUE(stretchedMarkedAtSecondShowing);
    EXPECT_FALSE(originalMarkedAtSecondShowing);
    EXPECT_EQ(form.SelectedImage, 1);
}

TEST(SelectImageForm, EnterPressesOk) {
    TSelectImageForm form;
    // The key goes to the dialog, not to the button. QDialog passes Return on to its default
    // button, so this relies on BitBtn1 being the default.
    ModalAnswer answer([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_TRUE(answer.found());
}

}  // namespace
}  // namespace vesk::test
