// The parameters dialog, driven as a user drives it: its layout, the handlers of its radio buttons
// and edits, the reset, and the ways it closes.

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Clicks.h"
#include "ModalHelper.h"
#include "TreatmentUiSupport.h"
#include "ui/dialogs/Vesk.h"

namespace vesk::test {
namespace {

using vesk::ui::TVeskForm;

// ---- Layout -------------------------------------------------------------------------------------

struct ControlCase {
    // The test looks the control up by this object name and also uses it as the test's suffix, so
    // it may hold only letters, digits and underscores.
    const char* name;
    // Checked with inherits(), so a subclass of the named class passes as well.
    const char* kind;
    // The direct parent, whose top-left corner is also the origin of `place`.
    const char* parent;
    const char* caption;
    QRect place;  // width and height -1 where the control sizes itself (labels)
    // The control's own hidden flag, not whether it can be seen: RadioButton3 has true although
    // its GroupBox2 has false.
    bool visibleWhenCreated;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the bytes of the case.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

// QWidget has no common accessor for a caption, so each class is tried in turn. A widget of
// another class gives a marker that equals no caption in the table, so it fails the comparison
// instead of passing for an empty one.
QString CaptionOf(const QWidget* widget) {
    if (auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    return QStringLiteral("<no caption>");
}

class VeskFormLayout : public ::testing::TestWithParam<ControlCase> {};

TEST_P(VeskFormLayout, ControlAsLaidOut) {
    const ControlCase& c = GetParam();
    // The form is not shown in this test, so what is read is the state its constructor left.
    TVeskForm form;
    // findChild searches the whole tree below the form, so the direct parent needs the separate
    // check further down.
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(c.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->inherits(c.kind)) << widget->metaObject()->className();
    ASSERT_NE(widget->parentWidget(), nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(c.parent));
    EXPECT_EQ(CaptionOf(widget), QString::fromUtf8(c.caption));
    EXPECT_EQ(widget->pos(), c.place.topLeft());
    // Label1 with -1 x -1 is checked for its position only, an edit of 65 x 21 for both position
    // and size.
    if (c.place.width() >= 0) {
        EXPECT_EQ(widget->size(), c.place.size());
    }
    // isVisible() would be false for every control here, because the form itself is not shown.
    EXPECT_EQ(!widget->isHidden(), c.visibleWhenCreated);
}

// SymPanel and AsymPanel have the same place, one on top of the other, and only AsymPanel starts
// visible. Captions are compared letter for letter, blanks included, so a row must change together
// with the form's text.
const ControlCase kControls[] = {
    {"GroupBox1", "QGroupBox", "VeskForm", "Environment", {8, 8, 233, 81}, true},
    {"RadioButton1", "QRadioButton", "GroupBox1", "4 vicinity", {24, 24, 113, 17}, true},
    {"RadioButton2", "QRadioButton", "GroupBox1", "8 vicinity", {24, 48, 113, 17}, true},
    {"GroupBox2", "QGroupBox", "VeskForm", "Saturation", {8, 96, 233, 105}, false},
    {"RadioButton3",
     "QRadioButton",
     "GroupBox2",
     "without any saturation",
     {24, 24, 137, 17},
     true},
    {"RadioButton4", "QRadioButton", "GroupBox2", "Symetric Treatment", {24, 48, 113, 17}, true},
    {"RadioButton5", "QRadioButton", "GroupBox2", "Assymetric treatment", {24, 72, 137, 17}, true},
    {"SymPanel", "QGroupBox", "VeskForm", " Symetric Treatment ", {8, 208, 233, 105}, false},
    {"Label1", "QLabel", "SymPanel", "Global Saturation Value", {16, 40, -1, -1}, true},
    {"GlobPercEdit", "QLineEdit", "SymPanel", "", {144, 36, 65, 21}, true},
    {"AsymPanel", "QGroupBox", "VeskForm", " Asymetric Treatment ", {8, 208, 233, 105}, true},
    {"Label2", "QLabel", "AsymPanel", "Left Saturation", {24, 32, -1, -1}, true},
    {"LeftPercEdit", "QLineEdit", "AsymPanel", "", {144, 28, 65, 21}, true},
    {"Label3", "QLabel", "AsymPanel", "Rigth Saturation", {24, 64, -1, -1}, true},
    {"RigthPercEdit", "QLineEdit", "AsymPanel", "", {144, 58, 65, 21}, true},
    {"BitBtn1", "QPushButton", "VeskForm", "OK", {180, 320, 59, 25}, true},
    {"BitBtn2", "QPushButton", "VeskForm", "Cancel", {8, 320, 75, 25}, true},
};

INSTANTIATE_TEST_SUITE_P(Controls, VeskFormLayout, ::testing::ValuesIn(kControls),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(VeskForm, CaptionsFitTheirPlaces) {
    TVeskForm form;
    // The size hint follows the font in use, while the widths are fixed in the layout; a wider
    // font shows here as a caption that no longer fits.
    for (QRadioButton* button : form.findChildren<QRadioButton*>()) {
        EXPECT_LE(button->sizeHint().width(), button->width())
            << button->objectName().toStdString();
    }
    // Each label is paired with an edit of the same panel, so their coordinates share an origin
    // and can be compared directly.
    const std::pair<QLabel*, QLineEdit*> rows[] = {{form.Label1, form.GlobPercEdit},
                                                   {form.Label2, form.LeftPercEdit},
                                                   {form.Label3, form.RigthPercEdit}};
    for (const auto& [label, edit] : rows) {
        // right() is the last pixel inside the label, left + width - 1. Label1 at 16 beside an
        // edit at 144 may be 128 wide at most: 16 + 128 - 1 = 143.
        EXPECT_LT(label->geometry().right(), edit->x()) << label->objectName().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    }
    for (QGroupBox* box : form.findChildren<QGroupBox*>()) {
        // 16 pixels of the box are kept back: a box 233 wide leaves 217 for its title.
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()), box->width() - 16)
            << box->objectName().toStdString();
    }
}

TEST(VeskForm, StartsWithEveryFieldZeroAndOkAsTheDefaultButton) {
    TVeskForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral(" VESK"));
    EXPECT_EQ(form.Vicinity, 0);
    // RadioButton3 also writes 0, so the mode alone does not tell an untouched choice from
    // "without any saturation".
    EXPECT_EQ(form.SaturationMode, 0);
    EXPECT_EQ(form.GlobPerc, 0.0);
    EXPECT_EQ(form.LeftPerc, 0.0);
    EXPECT_EQ(form.RightPerc, 0.0);
    EXPECT_FALSE(form.Cancelled);
    EXPECT_TRUE(form.BitBtn1->isDefault());
    EXPECT_FALSE(form.BitBtn2->isDefault());
    for (QRadioButton* button : form.findChildren<QRadioButton*>()) {
        EXPECT_FALSE(button->isChecked()) << button->objectName().toStdString();
    }
}

TEST(VeskForm, OuterSizeIsFixedAndTheDialogIsCentredOnItsOwner) {
    QWidget owner;
    owner.setGeometry(100, 60, 800, 600);
    owner.show();
    TVeskForm form(&owner);
    form.show();
    // Lets the pending window events be handled before the geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(form.frameGeometry().size(), QSize(261, 390));
    const QPoint offset = form.frameGeometry().center() - owner.frameGeometry().center();
    // manhattanLength() adds the distances across and down, so 1 + 1 passes and 2 + 1 fails. Some
    // play is needed because the centre of an even width or height is rounded to a whole pixel.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();

    // Moved away, it comes back to the centre at the next showing.
    form.hide();
    owner.move(300, 200);
    form.show();
    QApplication::processEvents();
    const QPoint again = form.frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_LE(again.manhattanLength(), 2) << again.x() << "," << again.y();
}

// ---- Radio buttons ------------------------------------------------------------------------------

struct ClickCase {
    const char* name;
    std::vector<int> clicks;  // radio button numbers, 1..5, in order
    // Counted from 0 while `clicks` counts from 1: marked[0] belongs to RadioButton1.
    std::array<bool, 5> marked;
    int vicinity;
    // 0 after RadioButton3 or before any saturation click, 1 after RadioButton4, 2 after
    // RadioButton5.
    int saturationMode;
    bool symPanel;
    bool asymPanel;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class VeskFormClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(VeskFormClicks, EachClickWritesItsFieldAndClearsItsSiblings) {
    const ClickCase& c = GetParam();
    TVeskForm form;
    // Without this the visibility checks below would fail, since a child is visible only when its
    // window is.
    form.show();
    const std::array<QRadioButton*, 5> buttons{form.RadioButton1, form.RadioButton2,
                                               form.RadioButton3, form.RadioButton4,
                                               form.RadioButton5};
    // {1, 4} clicks buttons[0] and then buttons[3]; a number outside 1..5 would index outside the
    // array.
    for (int number : c.clicks) ClickRadio(buttons[static_cast<std::size_t>(number - 1)]);

    // All five are compared, so a click that disturbs the other group shows too.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->isChecked(), c.marked[i]) << "RadioButton" << i + 1;
    }
    EXPECT_EQ(form.Vicinity, c.vicinity);
    EXPECT_EQ(form.SaturationMode, c.saturationMode);
    // Holds for every row because each sequence starts with RadioButton1 or RadioButton2; a row
    // without a vicinity click would fail here.
    EXPECT_TRUE(form.GroupBox2->isVisible());
    EXPECT_EQ(form.SymPanel->isVisible(), c.symPanel);
    EXPECT_EQ(form.AsymPanel->isVisible(), c.asymPanel);
}

// Traced for {1, 4, 2}: the first click marks RadioButton1 and writes 4, the second marks
// RadioButton4, writes mode 1 and swaps the panels, the third moves the vicinity mark and writes
// 8. Mode 1 and the symmetric panel stay.
const ClickCase kClicks[] = {
    // The asymmetric panel is visible when the dialog is made; only a saturation click or the
    // reset hides it.
    {"Four", {1}, {true, false, false, false, false}, 4, 0, false, true},
    {"Eight", {2}, {false, true, false, false, false}, 8, 0, false, true},
    {"EightAfterFour", {1, 2}, {false, true, false, false, false}, 8, 0, false, true},
    {"FourAfterEight", {2, 1}, {true, false, false, false, false}, 4, 0, false, true},
    {"FourTwiceStaysMarked", {1, 1}, {true, false, false, false, false}, 4, 0, false, true},
    {"Symmetric", {1, 4}, {true, false, false, true, false}, 4, 1, true, false},
    {"AsymmetricAfterSymmetric", {1, 4, 5}, {true, false, false, false, true}, 4, 2, false, true},
    {"NoneAfterAsymmetric", {2, 5, 3}, {false, true, true, false, false}, 8, 0, false, false},
    {"SymmetricAfterNone", {2, 3, 4}, {false, true, false, true, false}, 8, 1, true, false},
    {"AsymmetricTwiceStaysMarked", {1, 5, 5}, {true, false, false, false, true}, 4, 2, false, true},
    {"VicinityChangeKeepsTheSaturation",
     {1, 4, 2},
     {false, true, false, true, false},
     8,
     1,
     true,
     false},
};

INSTANTIATE_TEST_SUITE_P(Sequences, VeskFormClicks, ::testing::ValuesIn(kClicks),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(VeskForm, SaturationGroupAppearsWithTheFirstVicinityClickOnly) {
    TVeskForm form;
    form.show();
    // The form is already shown, so a false here comes from the group itself.
    EXPECT_FALSE(form.GroupBox2->isVisible());
    ClickRadio(form.RadioButton2);
    EXPECT_TRUE(form.GroupBox2->isVisible());
    form.ResetVeskForm();
    EXPECT_TRUE(form.GroupBox2->isVisible()) << "the reset never hides the Saturation group";
}

// ---- The reset ----------------------------------------------------------------------------------

TEST(VeskForm, ResetClearsTheSaturationChoiceAndKeepsEverythingElse) {
    TVeskForm form;
    form.show();
    ClickRadio(form.RadioButton2);
    // The asymmetric mode comes first so that its two edits can be filled; RadioButton4 then
    // brings up the panel of the global edit and leaves 1 as the last mode.
    ClickRadio(form.RadioButton5);
    QTest::keyClicks(form.LeftPercEdit, QStringLiteral("3"));
    QTest::keyClicks(form.RigthPercEdit, QStringLiteral("7.5"));
    ClickRadio(form.RadioButton4);
    QTest::keyClicks(form.GlobPercEdit, QStringLiteral("12"));
    // Set by hand to give the reset something to clear, as nothing above cancels the form.
    form.Cancelled = true;

    form.ResetVeskForm();

    EXPECT_FALSE(form.Cancelled);
    EXPECT_FALSE(form.SymPanel->isVisible());
    EXPECT_FALSE(form.AsymPanel->isVisible());
    EXPECT_FALSE(form.RadioButton3->isChecked());
    EXPECT_FALSE(form.RadioButton4->isChecked());
    EXPECT_FALSE(form.RadioButton5->isChecked());
    // Left alone: the vicinity and its buttons, the mode, the percentages and the typed texts.
    EXPECT_FALSE(form.RadioButton1->isChecked());
    EXPECT_TRUE(form.RadioButton2->isChecked());
    EXPECT_TRUE(form.GroupBox2->isVisible());
    EXPECT_EQ(form.Vicinity, 8);
    // After a reset the mode cannot be read from the buttons: it still holds 1 from RadioButton4,
    // though none of the three is checked.
    EXPECT_EQ(form.SaturationMode, 1);
    EXPECT_EQ(form.GlobPerc, 12.0);
    EXPECT_EQ(form.LeftPerc, 3.0);
    EXPECT_EQ(form.RightPerc, 7.5);
    EXPECT_EQ(form.GlobPercEdit->text(), QStringLiteral("12"));
    EXPECT_EQ(form.LeftPercEdit->text(), QStringLiteral("3"));
    EXPECT_EQ(form.RigthPercEdit->text(), QStringLiteral("7.5"));
}

// ---- Percentages --------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    const char* typed;
    double value;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class VeskFormPercentText : public ::testing::TestWithParam<TextCase> {};

TEST_P(VeskFormPercentText, TypedTextGivesItsLeadingNumber) {
    const TextCase& c = GetParam();
    TVeskForm form;
    form.show();
    ClickRadio(form.RadioButton1);
    // GlobPercEdit lies in SymPanel, which starts hidden and is shown by this button; the click
    // before it shows the group this button is in.
    ClickRadio(form.RadioButton4);
    QTest::keyClicks(form.GlobPercEdit, QString::fromUtf8(c.typed));
    // Proves that the edit took every character, so the value below comes from reading the text
    // and not from input being refused.
    EXPECT_EQ(form.GlobPercEdit->text(), QString::fromUtf8(c.typed));
    EXPECT_DOUBLE_EQ(form.GlobPerc, c.value);
}

// Reading stops at the first character that cannot continue the number: "2,5" stops at the comma
// and gives 2, "0x1A" stops at the x and gives 0. Text that does not begin with a number gives 0.
// Neither sign nor size is limited, as -1.5 and 250 show.
const TextCase kTexts[] = {
    {"Whole", "5", 5.0},
    {"Decimal", "12.5", 12.5},
    {"PercentSignIgnored", "7%", 7.0},
    {"CommaEndsTheNumber", "2,5", 2.0},
    {"Letters", "abc", 0.0},
    {"LeadingBlanks", "  3", 3.0},
    {"Negative", "-1.5", -1.5},
    {"Exponent", "1e2", 100.0},
    {"AboveHundredKept", "250", 250.0},
    {"HexIsNotANumber", "0x1A", 0.0},
};

INSTANTIATE_TEST_SUITE_P(Texts, VeskFormPercentText, ::testing::ValuesIn(kTexts),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(VeskForm, PercentageFollowsEveryKeystroke) {
    TVeskForm form;
    form.show();
    ClickRadio(form.RadioButton1);
    ClickRadio(form.RadioButton4);
    // The text after each key is 1, 12, 12., 12.5, 12., 12, 1 and empty. Four keys give 12.0
    // because "12." and "12" read as the same number.
    const std::vector<std::pair<Qt::Key, double>> keys = {
        {Qt::Key_1, 1.0},         {Qt::Key_2, 12.0},         {Qt::Key_Period, 12.0},
        {Qt::Key_5, 12.5},        {Qt::Key_Backspace, 12.0}, {Qt::Key_Backspace, 12.0},
        {Qt::Key_Backspace, 1.0}, {Qt::Key_Backspace, 0.0},
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Checking after each key means that a handler run only at the end of editing would fail
        // on the first one.
        QTest::keyClick(form.GlobPercEdit, keys[i].first);
        EXPECT_DOUBLE_EQ(form.GlobPerc, keys[i].second) << "after key " << i + 1;
    }
}

TEST(VeskForm, FiveTypedThenDeletedGivesZero) {
    TVeskForm form;
    form.show();
    ClickRadio(form.RadioButton1);
    ClickRadio(form.RadioButton4);
    QTest::keyClicks(form.GlobPercEdit, QStringLiteral("5"));
    // Establishes that the field did change, so the zero below comes from the deletion and not
    // from the starting value.
    ASSERT_EQ(form.GlobPerc, 5.0);
    QTest::keyClick(form.GlobPercEdit, Qt::Key_Backspace);
    EXPECT_EQ(form.GlobPercEdit->text(), QString());
    EXPECT_EQ(form.GlobPerc, 0.0);
}

struct EditCase {
    const char* name;
    int panelButton;  // 4 shows the symmetric panel, 5 the asymmetric one
    // A pointer to member lets the table name an edit before any form exists; the test applies it
    // to its own form.
    QLineEdit* TVeskForm::*edit;
    std::array<double, 3> percentages;  // GlobPerc, LeftPerc, RightPerc afterwards
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class VeskFormEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(VeskFormEdits, TypingChangesOnlyItsOwnPercentage) {
    const EditCase& c = GetParam();
    TVeskForm form;
    form.show();
    // Three different values, none of them 0, so that an edit writing to or clearing another
    // percentage shows.
    form.GlobPerc = 1.0;
    form.LeftPerc = 2.0;
    form.RightPerc = 3.0;
    ClickRadio(form.RadioButton1);
    // Only 4 is tested for; any other number selects the asymmetric panel.
    ClickRadio(c.panelButton == 4 ? form.RadioButton4 : form.RadioButton5);
    // The presets went into the fields and not into the edits, so the edit starts empty and its
    // text becomes 42.
    QTest::keyClicks(form.*c.edit, QStringLiteral("42"));
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::array{form.GlobPerc, form.LeftPerc, form.RightPerc}), c.percentages);

    // Switching modes changes no percentage.
    ClickRadio(form.RadioButton3);
    // The click before this hid the panel with the typed text; one of the next two shows it again.
    ClickRadio(form.RadioButton5);
    ClickRadio(form.RadioButton4);
    EXPECT_EQ((std::array{form.GlobPerc, form.LeftPerc, form.RightPerc}), c.percentages);
}

// Each triple is the preset {1, 2, 3} with the entry of the edit typed into replaced by 42.
const EditCase kEdits[] = {
    {"GlobPercEdit", 4, &TVeskForm::GlobPercEdit, {42.0, 2.0, 3.0}},
    {"LeftPercEdit", 5, &TVeskForm::LeftPercEdit, {1.0, 42.0, 3.0}},
    {"RigthPercEdit", 5, &TVeskForm::RigthPercEdit, {1.0, 2.0, 42.0}},
};

INSTANTIATE_TEST_SUITE_P(Edits, VeskFormEdits, ::testing::ValuesIn(kEdits),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- Closing ------------------------------------------------------------------------------------

struct CloseCase {
    const char* name;
    // Called while exec() is running, so it has to end the dialog itself.
    std::function<void(TVeskForm&)> close;
    int result;
    // Kept apart from `result` because the close box gives Rejected without setting Cancelled.
    bool cancelled;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class VeskFormClosing : public ::testing::TestWithParam<CloseCase> {};

TEST_P(VeskFormClosing, OnlyCancelAndEscapeSetCancelled) {
    const CloseCase& c = GetParam();
    TVeskForm form;
    // Must be set up before exec(), which does not return until the dialog closes.
    ModalAnswer answer([&](QWidget* modal) {
        // A failed ASSERT_EQ leaves this lambda only, not the test, and the form is then not
        // closed here.
        ASSERT_EQ(modal, &form);
        c.close(form);
    });
    const int result = form.exec();
    // If no modal window was met, the checks below would say nothing about c.close.
    ASSERT_TRUE(answer.found());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(form.Cancelled, c.cancelled);
    EXPECT_FALSE(form.isVisible());
}

// Cancel, Escape and the close box all give Rejected, so a caller needs Cancelled to tell the
// first two from the last.
const CloseCase kClosings[] = {
    {"OkButton", [](TVeskForm& f) { QTest::mouseClick(f.BitBtn1, Qt::LeftButton); },
     QDialog::Accepted, false},
    {"EnterKey", [](TVeskForm& f) { QTest::keyClick(&f, Qt::Key_Return); }, QDialog::Accepted,
     false},
    {"EnterInAnEdit",
     [](TVeskForm& f) {
         // No click is needed before typing, because AsymPanel is visible from the start.
         QTest::keyClicks(f.LeftPercEdit, QStringLiteral("4"));
         QTest::keyClick(f.LeftPercEdit, Qt::Key_Return);
     },
     QDialog::Accepted, false},
    {"CancelButton", [](TVeskForm& f) { QTest::mouseClick(f.BitBtn2, Qt::LeftButton); },
     QDialog::Rejected, true},
    {"EscapeKey", [](TVeskForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, QDialog::Rejected,
     true},
    {"EscapeInAnEdit", [](TVeskForm& f) { QTest::keyClick(f.LeftPercEdit, Qt::Key_Escape); },
     QDialog::Rejected, true},
    {"CloseBox", [](TVeskForm& f) { f.close(); }, QDialog::Rejected, false},
};

INSTANTIATE_TEST_SUITE_P(Ways, VeskFormClosing, ::testing::ValuesIn(kClosings),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace vesk::test
