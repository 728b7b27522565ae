// The five dialogs of the About menu: captions, sizes and controls, the three explanations line
// by line, an edit that lasts, and the author and rights labels.

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <cstdlib>
#include <functional>
#include <memory>

#include <ostream>

#include <gtest/gtest.h>

#include "ModalHelper.h"
#include "StatisticsUiSupport.h"
#include "ui/about/Author.h"
#include "ui/about/Copyrigth.h"
#include "ui/about/EnglishInfo.h"
#include "ui/about/FrenchInfo.h"
#include "ui/about/SpanishInfo.h"

namespace vesk::test {
namespace {

using vesk::ui::AboutDialog;

using MakeDialog = std::function<std::unique_ptr<AboutDialog>(QWidget*)>;

// Hides the dialog's class behind one callable type, so a single table can hold all of them. The
// tables are evaluated when GoogleTest registers the tests, so they carry a way to make the dialog
// rather than a widget, which needs a QApplication; each call makes a fresh dialog.
template <typename Form>
MakeDialog Maker() {
    return [](QWidget* parent) { return std::make_unique<Form>(parent); };
}

struct DialogCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    MakeDialog make;
    // Compared exactly, the leading blank included.
    const char* caption;
    // Measured with the window frame, unlike the two places below, which are in the dialog's
    // client area.
    QSize outer;
    const char* content;  // the text box or the group box
    QRect contentPlace;
    QRect okPlace;
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

// Holds no state; it binds the tests to DialogCase and gives this suite a name apart from
// AboutDialogUse, which runs over the same table.
class AboutDialogLayout : public ::testing::TestWithParam<DialogCase> {};

TEST_P(AboutDialogLayout, CaptionSizeAndControls) {
    const DialogCase& c = GetParam();
    const std::unique_ptr<AboutDialog> dialog = c.make(nullptr);
    dialog->show();
    // The frame's size is known only once the window system has shown the window, so frameGeometry
    // is compared after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(c.caption));
    EXPECT_EQ(dialog->frameGeometry().size(), c.outer);
    // Equal minimum and maximum sizes would fix the dialog; a difference in width or height is
    // enough to pass.
    EXPECT_NE(dialog->minimumSize(), dialog->maximumSize());  // sizeable
    EXPECT_EQ(dialog->font().pixelSize(), 11);
    // Looks the widget up by its object name at any depth, and gives null when no widget bears it.
    auto* content = dialog->findChild<QWidget*>(QString::fromLatin1(c.content));
    ASSERT_NE(content, nullptr);
    // As a direct child its geometry is in the dialog's own coordinates; inside another container
    // the same numbers would mean another place.
    EXPECT_EQ(content->parentWidget(), dialog.get());
    EXPECT_EQ(content->geometry(), c.contentPlace);
    ASSERT_NE(dialog->BitBtn1, nullptr);
    EXPECT_EQ(dialog->BitBtn1->geometry(), c.okPlace);
    EXPECT_EQ(dialog->BitBtn1->text(), QStringLiteral("OK"));
    // The default button is what lets Enter accept the dialog, which AboutDialogUse tries out.
    EXPECT_TRUE(dialog->BitBtn1->isDefault());
    dialog->hide();
}

// Sizes are {width, height} and places {x, y, width, height}. In the English row the memo covers y
// 8 to 208 (8 + 201 - 1) and the button starts at 224, which leaves 15 free pixel rows between
// them.
std::vector<DialogCase> AllDialogs() {
    return {
        {"English",
         Maker<vesk::ui::TEnglishInfoForm>(),
         " Info",
         {255, 294},
         "Memo1",
         {8, 8, 225, 201},
         {160, 224, 75, 25}},
        {"French",
         Maker<vesk::ui::TFrenchInfoForm>(),
         " Info",
         {239, 346},
         "Memo1",
         {8, 8, 209, 249},
         {144, 272, 75, 25}},
        {"Spanish",
         Maker<vesk::ui::TSpanishInfoForm>(),
         " Info",
         {291, 330},
         "Memo1",
         {8, 8, 249, 241},
         {192, 256, 75, 25}},
        {"Author",
         Maker<vesk::ui::TAuthorForm>(),
         " Author",
         {310, 209},
         "GroupBox",
         {8, 8, 273, 121},
         {208, 136, 75, 25}},
        {"Copyrigth",
         Maker<vesk::ui::TCopyrigthForm>(),
         " Copyrigth",
         {292, 188},
         "GroupBox1",
         {8, 8, 265, 105},
         {200, 120, 75, 25}},
    };
}

// The name function replaces GoogleTest's running numbers, so the first case reads
// Dialogs/AboutDialogLayout.CaptionSizeAndControls/English.
INSTANTIATE_TEST_SUITE_P(Dialogs, AboutDialogLayout, ::testing::ValuesIn(AllDialogs()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Each closes by its OK button, by Enter and by the close box, and is centred on its owner.
class AboutDialogUse : public ::testing::TestWithParam<DialogCase> {};

// One dialog is run three times, so this also shows that it can be opened again after each way of
// closing. exec blocks until the dialog closes, so each answer is set up before it, and the inner
// scopes end one answer before the next is made.
TEST_P(AboutDialogUse, ClosesByOkEnterAndTheCloseBox) {
    const DialogCase& c = GetParam();
    const std::unique_ptr<AboutDialog> dialog = c.make(nullptr);
    {
        ModalAnswer answer([&](QWidget*) { QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton); });
        EXPECT_EQ(dialog->exec(), QDialog::Accepted);
        EXPECT_TRUE(answer.found());
    }
    {
        // The key goes to the dialog itself, not to the button, so acceptance depends on the
        // default button.
        ModalAnswer answer([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
        EXPECT_EQ(dialog->exec(), QDialog::Accepted);
        EXPECT_TRUE(answer.found());
    }
    {
        ModalAnswer answer([](QWidget* modal) { PressCloseBox(modal); });
        // QDialog treats closing the window as a rejection, which tells this way out from the
        // other two.
        EXPECT_EQ(dialog->exec(), QDialog::Rejected);
        EXPECT_TRUE(answer.found());
    }
}

TEST_P(AboutDialogUse, CentredOnTheMainWindowAtEachShowing) {
    const DialogCase& c = GetParam();
    // Declared before the dialog so that it is destroyed after it: a parent deletes its children,
    // and the unique_ptr would then delete the same dialog a second time.
    QWidget owner;
    owner.setGeometry(50, 40, 400, 300);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const std::unique_ptr<AboutDialog> dialog = c.make(&owner);
    for (int showing = 0; showing < 2; ++showing) {
        QPoint centre;
        ModalAnswer answer([&](QWidget* modal) {
            // Taken while the dialog is open, then compared after exec has returned.
            centre = modal->frameGeometry().center();
            AcceptDialog(modal);
        });
        dialog->exec();
        ASSERT_TRUE(answer.found());
        // Within the rounding of odd sizes on either side.
        const QPoint off = centre - owner.frameGeometry().center();
        // A 255-pixel frame over a 400-pixel owner leaves 145 pixels to share, 72 on one side and
        // 73 on the other, so exact equality cannot be asked for.
        EXPECT_LE(std::abs(off.x()), 2) << "showing " << showing;
        EXPECT_LE(std::abs(off.y()), 2) << "showing " << showing;
        // Moves the owner between showings: a dialog centred only the first time would be off by
        // 40 and 30 pixels in the second round, far beyond the tolerance of 2.
        owner.move(owner.pos() + QPoint(40, 30));
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, AboutDialogUse, ::testing::ValuesIn(AllDialogs()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- The three explanations ---------------------------------------------------------------------

struct TextCase {
    const char* name;
    MakeDialog make;
    // One entry for each line, without its line end; blanks at the end of an entry count. Accented
    // letters are compared as UTF-8.
    std::vector<const char*> lines;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class InformationText : public ::testing::TestWithParam<TextCase> {};

// Gives null when the dialog has no plain text box of that name, so callers assert on the result
// before using it.
QPlainTextEdit* MemoOf(AboutDialog& dialog) {
    return dialog.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
}

TEST_P(InformationText, LineByLineWithTheBlanksAtTheirEnds) {
    const TextCase& c = GetParam();
    const std::unique_ptr<AboutDialog> dialog = c.make(nullptr);
    QPlainTextEdit* memo = MemoOf(*dialog);
    ASSERT_NE(memo, nullptr);
    // split keeps empty parts, so an extra line end at the end of the text gives one more entry
    // and fails the count below.
    const QStringList shown = memo->toPlainText().split(QLatin1Char('\n'));
    // Must stop the test on a mismatch, because the loop indexes the shown lines by the expected
    // count.
    ASSERT_EQ(shown.size(), static_cast<qsizetype>(c.lines.size()));
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(shown.at(static_cast<qsizetype>(i)).toStdString(), std::string(c.lines[i]))
            << "line " << i + 1;
    }
}

TEST_P(InformationText, WrapsWithoutScrollBarsAndMayBeEdited) {
    const TextCase& c = GetParam();
    const std::unique_ptr<AboutDialog> dialog = c.make(nullptr);
    QPlainTextEdit* memo = MemoOf(*dialog);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(memo->isReadOnly());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // A widget in a window that is not shown is never visible, so these two checks mean something
    // only after the wait above.
    EXPECT_FALSE(memo->verticalScrollBar()->isVisible());
    EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
    dialog->hide();
}

// Each entry wraps only where the text has its line end, as the texts were laid out: a wider
// platform font must not break them into more rows than the box can show.
TEST_P(InformationText, EveryLineOnOneRow) {
    const TextCase& c = GetParam();
    const std::unique_ptr<AboutDialog> dialog = c.make(nullptr);
    QPlainTextEdit* memo = MemoOf(*dialog);
    ASSERT_NE(memo, nullptr);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QTextDocument* document = memo->document();
    ASSERT_EQ(document->blockCount(), static_cast<int>(c.lines.size()));
    // A block is one line of the text, and its layout counts the rows that line was wrapped into:
    // a line broken once counts 2. The layout depends on the box's width and font, hence the
    // showing first.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        ASSERT_NE(block.layout(), nullptr);
        EXPECT_EQ(block.layout()->lineCount(), 1) << "line " << block.blockNumber() + 1;
    }
    // The design's 11-pixel font, made smaller only where the platform's font would not fit.
    EXPECT_LE(memo->font().pixelSize(), 11);
    // Sizes 9, 10 and 11 pass. A font set in points reports a pixel size of -1 and fails here.
    EXPECT_GE(memo->font().pixelSize(), 9);
    dialog->hide();
}

// The box has no scroll bars, so every row must be inside it: the first row's top, the last row's
// letters down to the font's descent, and nothing left to scroll to.
TEST_P(InformationText, WholeTextIsSeenInTheBox) {
    const TextCase& c = GetParam();
    const std::unique_ptr<AboutDialog> dialog = c.make(nullptr);
    QPlainTextEdit* memo = MemoOf(*dialog);
    ASSERT_NE(memo, nullptr);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // cursorRect answers in viewport coordinates too, so the rows can be compared with this
    // rectangle directly.
    const QRect shown = memo->viewport()->rect();
    const QFontMetrics metrics(memo->font());
    // A new cursor stands at position 0, so only the other one has to be moved.
    QTextCursor start(memo->document());
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    const QRect firstRow = memo->cursorRect(start);
    const QRect lastRow = memo->cursorRect(end);
    EXPECT_GE(firstRow.top(), shown.top());
    // The top of the capitals lies below the row's top by ascent minus cap height: with a top of
    // 2, an ascent of 10 and a cap height of 8 it is at 4.
    EXPECT_GE(firstRow.top() + metrics.ascent() - metrics.capHeight(), shown.top());
    // QRect::bottom is the last row inside, while top plus ascent plus descent is the first one
    // past the letters, hence the 1. In a viewport 197 high, bottom is 196 and letters filling row
    // 196 give 197, which still fits.
    EXPECT_LE(lastRow.top() + metrics.ascent() + metrics.descent(), shown.bottom() + 1)
        << "the last row's letters end below the box";
    EXPECT_LE(lastRow.bottom(), shown.bottom());
    // The bar keeps its range even though it is not displayed, so a maximum of 0 means there is no
    // other position to scroll to.
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0) << "part of the text lies out of sight";
    // The box itself is inside the dialog, above its OK button.
    EXPECT_TRUE(dialog->rect().contains(memo->geometry()));
    // Smaller y is higher up, so the memo's last row must come before the button's first.
    EXPECT_LT(memo->geometry().bottom(), dialog->BitBtn1->geometry().top());
    // Ctrl+End shows nothing that was not shown already.
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
    // Positions are relative to the viewport, so a scroll would have moved the first row away from
    // where it was measured.
    EXPECT_EQ(memo->cursorRect(start), firstRow);
    dialog->hide();
}

// An edit made in one showing is there at the next: the dialog lives until the program ends.
TEST_P(InformationText, EditLastsToTheNextShowing) {
    const TextCase& c = GetParam();
    const std::unique_ptr<AboutDialog> dialog = c.make(nullptr);
    QPlainTextEdit* memo = MemoOf(*dialog);
    ASSERT_NE(memo, nullptr);
    // Filled while the dialog is open for the second time and checked after exec, since an ASSERT
    // inside the lambda would leave only the lambda, not the test.
    QString atSecondShowing;
    {
        // Runs inside the exec below; its click on OK is what lets that exec return.
        ModalAnswer edit([&](QWidget*) {
            memo->setFocus();
            // Puts the typed text in front of the first line, where the final check looks for it.
            memo->moveCursor(QTextCursor::Start);
            QTest::keyClicks(memo, QStringLiteral("Edited: "));
            QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
        });
        dialog->exec();
        ASSERT_TRUE(edit.found());
    }
    // The same dialog object is shown again; a new one would start from its original text.
    ModalAnswer look([&](QWidget* modal) {
        atSecondShowing = memo->toPlainText();
        AcceptDialog(modal);
    });
    dialog->exec();
    ASSERT_TRUE(look.found());
    // For English the text must begin with "Edited: This treatment provides a dynamic", so both
    // the edit and the old first line have to be there.
    EXPECT_TRUE(
        atSecondShowing.startsWith(QStringLiteral("Edited: ") + QString::fromUtf8(c.lines[0])))
        << atSecondShowing.left(60).toStdString();
}

// The entries are compared character by character, so a change of spelling, accent or end blank in
// a dialog needs the same change here. Short entries such as "and " and "255" are lines of their
// own. A comma left out would join two neighbouring literals into one line and upset the count: 16
// lines in English, 18 in French, 17 in Spanish.
std::vector<TextCase> AllTexts() {
    return {
        {"English",
         Maker<vesk::ui::TEnglishInfoForm>(),
         {"This treatment provides a dynamic stretching ",
          "of an image taking into account the value of",
          "each pixel and its neighbours (4 in cardinal ", "position, otherwise 8 in total).",
          "The value of each pixel of the image is then ",
          "the sum of the original pixel and its neighbours.",
          "This image is normalised afterwords between ",
          "0 to 255, calculation based on the minimum ", "and ",
          "the maximum founded in the former image.",
          "Moreover, it is possible to saturate the image ", "in the field of the minimum values ",
          "and in that of the maximum values", "applying a factor which may be equal or ",
          "different ", "in each of these two fields."}},
        {"French",
         Maker<vesk::ui::TFrenchInfoForm>(),
         {"Ce programme concerne un traitement", "assurant un etirement de la dynamique ",
          "de l'image en fonction de la valeur de", "chaque pixel et de ses voisins (4 en",
          "position cardinale, sinon 8 au total).", "La valeur de chacun des pixels de l'image",
          "correspond alors a la somme du pixel", "original et de ses voisins.",
          "Cette image est ensuite normalisee entre ", "0 et 255 en fonction du minimum et du ",
          "maximum rencontres dans l'image.", "Par ailleurs, il est possible de saturer",
          "l'image dans le champ des valeurs ", "minimales",
          "et dans celui des valeurs maximales en", "appliquant un facteur qui peut etre egal",
          "ou different dans chacun de ces deux ", "champs."}},
        {"Spanish",
         Maker<vesk::ui::TSpanishInfoForm>(),
         {"Este tratamiento proporciona un estiramiento",
          "dinámico de la escala de los tonos de gris de ",
          "una imagen tomando en cuenta el valor de", "cada píxel de la imagen y de sus vecinos ",
          "(4 vecinos cardinales u 8 en total).", "El valor de cada píxel de la imagen ",
          "corresponde entonces a la suma del píxel ", "original y de sus vecinos.",
          "Esta imagen se normaliza despues entre 0 y ", "255",
          "tomando en cuenta el mínimo y el maximo de", "las previas sumas.",
          "Además, es posible saturar la imagen en el ",
          "campo de los valores mínimos y de los valores ",
          "máximos en funcion de la aplicación de un factor",
          "que puede ser igual o diferente en cada uno de ", "estos dos campos."}},
    };
}

INSTANTIATE_TEST_SUITE_P(Texts, InformationText, ::testing::ValuesIn(AllTexts()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- The author and rights labels ---------------------------------------------------------------

struct LabelCase {
    const char* name;
    MakeDialog make;
    // Object names repeat between dialogs: "Label1" is in both the author and the rights dialog,
    // so a label is identified only together with its maker.
    const char* label;
    // Relative to the group box that holds the label, not to the dialog.
    QPoint at;
    int fontPixels;
    bool bold;
    // What the label's role asks of its text.
    std::function<bool(const QString&)> fitsItsRole;
};

void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

// A text of blanks alone counts as empty.
bool NonEmpty(const QString& text) { return !text.trimmed().isEmpty(); }
// "Some Laboratory [SL]" passes; "[SL] Some Laboratory" does not, as the bracket must close the
// text.
bool Abbreviated(const QString& text) {
    return text.contains(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'));
}
// Only a comma followed by a blank separates: "a, b, c, d" has four parts, while "a,b, c" has two.
bool FourPartsByCommas(const QString& text) { return text.split(QStringLiteral(", ")).size() == 4; }
bool ExampleAddress(const QString& text) { return text.endsWith(QStringLiteral("@example.org")); }
// An empty text splits into one empty part, so it fails as well.
bool TwoPartsByCommas(const QString& text) { return text.split(QStringLiteral(", ")).size() == 2; }

class CreditLabels : public ::testing::TestWithParam<LabelCase> {};

// The dialog is not shown here, so the label's place, font and width must already be right once it
// is constructed.
TEST_P(CreditLabels, AtItsPlaceInItsFont) {
    const LabelCase& c = GetParam();
    const std::unique_ptr<AboutDialog> dialog = c.make(nullptr);
    auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(c.label));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(label->parentWidget(), nullptr);
    // Matches QGroupBox and classes derived from it, by the name in Qt's meta-object.
    EXPECT_TRUE(label->parentWidget()->inherits("QGroupBox"));
    EXPECT_EQ(label->pos(), c.at);
    EXPECT_EQ(label->font().pixelSize(), c.fontPixels);
    EXPECT_EQ(label->font().bold(), c.bold);
    // Checks the form of the text rather than its wording, and prints the text when the form is
    // wrong.
    EXPECT_TRUE(c.fitsItsRole(label->text())) << label->text().toStdString();
    // The whole text fits in the label and the label in its group box.
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_LE(label->geometry().right(), label->parentWidget()->width());
}

// Five cases for the author dialog and three for the rights dialog. The fields after the label's
// name are its place, font size in pixels, boldness and the check of its text; only the rights
// abbreviation is large and bold.
INSTANTIATE_TEST_SUITE_P(
    Labels, CreditLabels,
    ::testing::Values(
        LabelCase{
            "AuthorName", Maker<vesk::ui::TAuthorForm>(), "Label1", {16, 16}, 11, false, NonEmpty},
        LabelCase{"AuthorLaboratory",
                  Maker<vesk::ui::TAuthorForm>(),
                  "Label2",
                  {16, 32},
                  11,
                  false,
                  Abbreviated},
        LabelCase{"AuthorInstitution",
                  Maker<vesk::ui::TAuthorForm>(),
                  "Label3",
                  {16, 48},
                  11,
                  false,
                  FourPartsByCommas},
        LabelCase{"AuthorContact",
                  Maker<vesk::ui::TAuthorForm>(),
                  "Label4",
                  {16, 80},
                  11,
                  false,
                  ExampleAddress},
        LabelCase{"AuthorSecondContact",
                  Maker<vesk::ui::TAuthorForm>(),
                  "Label5",
                  {16, 96},
                  11,
                  false,
                  ExampleAddress},
        LabelCase{"RightsAbbreviation",
                  Maker<vesk::ui::TCopyrigthForm>(),
                  "Label1",
                  {24, 16},
                  24,
                  true,
                  NonEmpty},
        LabelCase{"RightsName",
                  Maker<vesk::ui::TCopyrigthForm>(),
                  "Label2",
                  {24, 56},
                  11,
                  false,
                  NonEmpty},
        LabelCase{"RightsPlace",
                  Maker<vesk::ui::TCopyrigthForm>(),
                  "Label3",
                  {24, 80},
                  11,
                  false,
                  TwoPartsByCommas}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(CreditDialogs, GroupBoxesHaveNoCaption) {
    vesk::ui::TAuthorForm author;
    vesk::ui::TCopyrigthForm rights;
    EXPECT_TRUE(author.GroupBox->title().isEmpty());
    EXPECT_TRUE(rights.GroupBox1->title().isEmpty());
    // These counts equal the numbers of author and rights cases in CreditLabels, so a label added
    // to either box fails here until the count, and with it the table, is looked at again.
    EXPECT_EQ(author.GroupBox->findChildren<QLabel*>().size(), 5);
    EXPECT_EQ(rights.GroupBox1->findChildren<QLabel*>().size(), 3);
}

// CreditLabels asks only for the same ending of both addresses, so one address shown twice would
// pass there; this test catches it.
TEST(CreditDialogs, TwoContactAddressesDiffer) {
    vesk::ui::TAuthorForm author;
    EXPECT_NE(author.Label4->text(), author.Label5->text());
}

}  // namespace
}  // namespace vesk::test
