// The program's message boxes: the reasons they show read as sentences, and their button shows its
// text only, whatever the style.
#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>

#include "FrameFixture.h"
#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "ui/frame/ProgramWindows.h"
#include "ui/platform/MessageBox.h"

namespace vesk::test {
namespace {

// Opens the program's message boxes and dialogs and checks what they show. Shown catches the
// caution box while it is modal and hands its text back, so the parameterised cases compare plain
// strings. One more case drives the open command with a file it refuses and reads the box that
// follows. The last two tests install a style that asks for button pictures, then look for buttons
// that took one. Modal answers and the style are set up before the box or window they concern,
// because the call that shows a modal is answered from inside it.
struct SentenceCase {
    const char* name;
    const char* given;
    const char* shown;
};
// GoogleTest finds this by argument-dependent lookup, so a failing case is printed by its name and
// not as the raw bytes of three pointers.
void PrintTo(const SentenceCase& c, std::ostream* out) { *out << c.name; }

class CautionText : public ::testing::TestWithParam<SentenceCase> {};

// What a caution shows for a reason given as the core gives it.
QString Shown(const QString& given) {
    QString text;
    QString title;
    ModalAnswer answer([&](QWidget* modal) {
        // Another kind of modal leaves title empty and fails the check below; it is accepted all
        // the same, so the call under test can return.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            title = box->windowTitle();
        }
        AcceptDialog(modal);
    });
    vesk::ui::ShowCaution(given);
    EXPECT_TRUE(answer.found());
    EXPECT_EQ(title, QStringLiteral("CAUTION"));
    return text;
}

TEST_P(CautionText, EachSentenceStartsWithACapital) {
    const SentenceCase& c = GetParam();
    EXPECT_EQ(Shown(QString::fromUtf8(c.given)).toStdString(), std::string(c.shown));
}

// The capital goes to the first letter of each line, but a line that opens with a path keeps it
// unchanged, with or without a leading slash. The lambda at the end turns name into the test's
// suffix, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Reasons, CautionText,
    ::testing::Values(
        SentenceCase{"Reason", "cannot read /a/b.bmp: not a bitmap file",
                     "Cannot read /a/b.bmp: not a bitmap file"},
        SentenceCase{"ReasonOnTheSecondLine",
                     "The image is opened with the size typed, but its descriptor could not be "
                     "written.\ncannot create /a/b.txt: Permission denied",
                     "The image is opened with the size typed, but its descriptor could not be "
                     "written.\nCannot create /a/b.txt: Permission denied"},
        SentenceCase{"FixedTextAsItIs", "This program does not take into account RBV Bitmap",
                     "This program does not take into account RBV Bitmap"},
        SentenceCase{"PathFirst", "/a/b.raw: An image of 9 lines x 9 columns needs about 1 GB",
                     "/a/b.raw: An image of 9 lines x 9 columns needs about 1 GB"},
        SentenceCase{"RelativePathFirst", "images/b.raw: An image of 9 lines",
                     "images/b.raw: An image of 9 lines"},
        SentenceCase{"NonAsciiWord", "échec de lecture", "Échec de lecture"},
        SentenceCase{"Empty", "", ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A refusal made by a command reaches the box as a sentence; the core's own text keeps the
// lower-case form that vesk-batch prints.
TEST(CautionText, RefusalOfACommandStartsWithACapital) {
    TempFolder folder;
    const auto bmp = folder / "plain.bmp";
    WriteWhole(bmp, "this is not a bitmap at all, only some text");
    WindowHost host;
    std::vector<SeenModal> seen;
    // Answers in the order the modals are expected: the file dialog takes the file with entry 2,
    // the refusal is noted, and the dialog after it is rejected to end the command.
    host.Open({ChooseFile(Q(bmp), 2), NoteMessage(seen), RejectDialog});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].text.startsWith(QStringLiteral("Cannot read ") + Q(bmp)))
        << seen[0].text.toStdString();
}

// A style that gives the standard buttons of dialogs their pictures, as some desktops' do.
class PicturedButtonsStyle final : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style, a fixed base that keeps the desktop's own
    // style out of the result.
    PicturedButtonsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        // A non-zero answer makes QDialogButtonBox put icons on its standard buttons; all other
        // hints go to Fusion.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// Puts that style on the application for a test's time.
class PicturedButtons {
public:
    // The name is kept and not the pointer, since setStyle deletes the style it replaces.
    PicturedButtons() : before_(QApplication::style()->name()) {
        QApplication::setStyle(new PicturedButtonsStyle);  // the application owns it
    }
    ~PicturedButtons() { QApplication::setStyle(before_); }
    PicturedButtons(const PicturedButtons&) = delete;
    PicturedButtons& operator=(const PicturedButtons&) = delete;

private:
    QString before_;
};

TEST(TextOnlyButtons, MessageBoxesUnderAStyleWithPictures) {
    const PicturedButtons style;
    for (const bool caution : {true, false}) {
        QStringList texts;
        // Starts true so that a box never seen fails the check; once a box is found it is cleared,
        // and a single button with an icon sets it again.
        bool pictured = true;
        int buttons = 0;
        ModalAnswer answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box != nullptr) {
                buttons = static_cast<int>(box->buttons().size());
                pictured = false;
                for (QAbstractButton* button : box->buttons()) {
                    texts << button->text();
                    pictured = pictured || !button->icon().isNull();
                }
                EXPECT_TRUE(box->iconPixmap().isNull());
            }
            AcceptDialog(modal);
        });
        if (caution) vesk::ui::ShowCaution(QStringLiteral("cannot read x"));
        else vesk::ui::ShowMessage(QStringLiteral("VESK"), QStringLiteral("Out of memory."));
        ASSERT_TRUE(answer.found());
        EXPECT_EQ(buttons, 1);
        EXPECT_EQ(texts, QStringList{QStringLiteral("OK")});
        EXPECT_FALSE(pictured) << (caution ? "caution" : "message");
    }
}

// The program's own dialogs, every one the frame holds, the open and save dialogs included, keep
// their buttons to their text.
TEST(TextOnlyButtons, DesignedDialogsUnderAStyleWithPictures) {
    // Declared before the windows, so their buttons are created under this style and are gone
    // before the old one returns.
    const PicturedButtons style;
    vesk::ui::ProgramWindows windows;
    int dialogs = 0;
    int fileDialogs = 0;
    for (QDialog* dialog : windows.MainForm.findChildren<QDialog*>()) {
        ++dialogs;
        if (qobject_cast<QFileDialog*>(dialog) != nullptr) ++fileDialogs;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->text().isEmpty()) << dialog->objectName().toStdString();
            EXPECT_TRUE(button->icon().isNull())
                << dialog->objectName().toStdString() << " " << button->text().toStdString();
        }
    }
    // These counts keep the loop from passing on an empty search; the first is a lower bound, so
    // further dialogs don't break it.
    EXPECT_GE(dialogs, 11);
    EXPECT_EQ(fileDialogs, 2);
}

}  // namespace
}  // namespace vesk::test
