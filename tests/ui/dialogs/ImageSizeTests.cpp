// The image-size dialog: its texts, and the counts its fields write at every keystroke.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "FrameFixture.h"
#include "ModalHelper.h"

namespace vesk::test {
namespace {

using vesk::ui::TImageSizeForm;

// The form is built on a fresh ImageState and never shown. The texts are compared exactly, so the
// leading blank in the title and the double blank before "descriptive" are part of what is
// checked.
TEST(ImageSizeDialog, Texts) {
    vesk::ImageState state;
    TImageSizeForm form(state);
    EXPECT_EQ(form.windowTitle(), QStringLiteral(" Image Size"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("NOTA: Absence of a  descriptive File"));
    EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("SIZE"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("lines"));
    EXPECT_EQ(form.Label3->text(), QStringLiteral("columns"));
    EXPECT_EQ(form.BitBtn1->text(), QStringLiteral("OK"));
    EXPECT_TRUE(form.BitBtn1->isDefault());
    EXPECT_TRUE(form.NumLineEdit->text().isEmpty());
    EXPECT_TRUE(form.NumColEdit->text().isEmpty());
    EXPECT_EQ(form.NumLineEdit->parentWidget(), form.GroupBox1);
    EXPECT_EQ(form.NumColEdit->parentWidget(), form.GroupBox1);
}

// Each key typed writes the count of its field at once, by the field's leading integer.
TEST(ImageSizeDialog, EveryKeystrokeWritesTheCount) {
    // The key loop indexes counts by key position, so a case needs one entry for each character of
    // keys; a shorter list would be read past its end.
    struct Case {
        const char* name;
        bool lineField;
        QString keys;
        std::vector<std::int32_t> counts;  // after each key
        std::int32_t afterBackspace;
    };
    // In " -3" the blank and the lone sign each give 0 and the digit gives -3; deleting it leaves
    // " -", so 0 again. "12x" stays at 12 because reading stops at the letter.
    const Case cases[] = {
        {"DigitsOneByOne", true, "128", {1, 12, 128}, 12},
        {"TrailingText", false, "12x", {1, 12, 12}, 12},
        {"LeadingBlankAndSign", true, " -3", {0, 0, -3}, 0},
        {"NoDigits", false, "abc", {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        vesk::ImageState state;
        // The starting counts are values that no case expects, so a field that wrote nothing would
        // show: "abc" has to turn 88 into 0.
        state.LineCount = 77;
        state.ColumnCount = 88;
        TImageSizeForm form(state);
        form.show();
        QLineEdit* field = c.lineField ? form.NumLineEdit : form.NumColEdit;
        // A reference, so that each check sees what the form has just written; the other count is
        // copied before typing, to be compared afterwards.
        std::int32_t& count = c.lineField ? state.LineCount : state.ColumnCount;
        const std::int32_t other = c.lineField ? state.ColumnCount : state.LineCount;
        for (qsizetype i = 0; i < c.keys.size(); ++i) {
            QTest::keyClicks(field, c.keys.mid(i, 1));
            EXPECT_EQ(count, c.counts[static_cast<std::size_t>(i)]) << c.name << " after key " << i;
        }
        EXPECT_EQ(c.lineField ? state.ColumnCount : state.LineCount, other)
            << c.name << ": the other count";
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(count, c.afterBackspace) << c.name << " after a deletion";
    }
}

TEST(ImageSizeDialog, FieldsKeepTheirTextsAndAnyCloseWillDo) {
    vesk::ImageState state;
    TImageSizeForm form(state);
    {
        // The answer is set up before exec(), which does not return until the dialog is closed.
        // The typing therefore happens while the dialog is up.
        ModalAnswer answer([&form](QWidget*) {
            QTest::keyClicks(form.NumLineEdit, QStringLiteral("40"));
            QTest::keyClicks(form.NumColEdit, QStringLiteral("30"));
            form.close();  // the close box, not the button
        });
        form.exec();
    }
    EXPECT_EQ(state.LineCount, 40);
    EXPECT_EQ(state.ColumnCount, 30);
    // The line field still holds "40", so a form that wrote its fields again on showing or on OK
    // would put 40 back over this 5.
    state.LineCount = 5;  // another image opened since
    QString shown;
    {
        ModalAnswer answer([&](QWidget*) {
            shown = form.NumLineEdit->text() + "," + form.NumColEdit->text();
            QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        });
        form.exec();
    }
    EXPECT_EQ(shown, QStringLiteral("40,30")) << "nothing clears the fields";
    EXPECT_EQ(state.LineCount, 5) << "an untouched field writes nothing";
}

}  // namespace
}  // namespace vesk::test
