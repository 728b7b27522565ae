// The histogram window's Save button: the save dialog, the name with ".xls" appended, the file of
// 256 counts, cancelling, failures and the cursor afterwards.

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <ostream>

#include <gtest/gtest.h>

#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "StatisticsUiSupport.h"
#include "ui/dialogs/SelectImage.h"
#include "ui/platform/Cursors.h"
#include "ui/views/HistoGris.h"

namespace vesk::test {
namespace {

using vesk::ui::AppCursor;
using vesk::ui::THistoGrisForm;
using vesk::ui::TSelectImageForm;

// Numbers of the filter entries handed to ChooseFile, in the order DialogAsDesigned finds them in
// the list: .xls first, .ts second.
constexpr int kXlsEntry = 1;
constexpr int kTsEntry = 2;

// 256 lines, CR LF each, `count` on line `tone` and 0 on every other.
std::string OneToneFile(int tone, int count) {
    std::string text;
    // The count of tone k stands on line k + 1, since k starts at 0: OneToneFile(7, 100) gives
    // seven lines of "0", then "100", then 248 more of "0". The conditional yields a std::string
    // in both branches, which is what lets "\r\n" be appended with +.
    for (int k = 0; k < 256; ++k) text += (k == tone ? std::to_string(count) : "0") + "\r\n";
    return text;
}

// Fixture with a shown histogram window over a 10 x 10 image of sevens, whose dialog starts in a
// scratch folder. state and selection are declared before histogram because its initializer takes
// them; they are also destroyed after it.
class HistogramSave : public ::testing::Test {
protected:
    void SetUp() override {
        PutOpenedImage(state, 10, 10, [](std::int32_t, std::int32_t) { return std::uint8_t{7}; });
        // The save dialog starts in this folder, so files land in the scratch folder and the tests
        // can check everything that was written there.
        state.ImageDirectory = folder.path().string();
        histogram.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&histogram));
        // The counts on screen are those the file gets.
        (void)Rendered(*histogram.PaintBox);
    }
    void TearDown() override {
        histogram.hide();
        // The cursor is shared by the whole application. Some tests set the magnifier, and without
        // this reset it would carry over into the next test.
        vesk::ui::SetAppCursor(AppCursor::Arrow);
    }

    // Presses Save and answers the save dialog with `action`.
    bool Save(const std::function<void(QWidget*)>& action) {
        // The answer has to be in place before the click, because the click does not return until
        // the save dialog has been closed. The result says that a dialog was met, not that a file
        // was written, so callers check the folder themselves.
        ModalAnswer answer(action);
        QTest::mouseClick(histogram.BitBtnSave, Qt::LeftButton);
        return answer.found();
    }

    ScratchFolder folder;
    ImageState state;
    TSelectImageForm selection;
    THistoGrisForm histogram{state, selection};
};

TEST_F(HistogramSave, TenByTenOfSevensGives256LinesWith100OnLine8) {
    ASSERT_TRUE(Save(ChooseFile(folder.name("counts"), kXlsEntry)));
    const auto written = folder.path() / "counts.xls";
    ASSERT_TRUE(std::filesystem::exists(written));
    EXPECT_EQ(ReadWhole(written), OneToneFile(7, 100));
    // The name is remembered as it was typed, without the ".xls" that the file on disk carries.
    EXPECT_EQ(state.HistogramFileName, folder.name("counts").toStdString());
    // Only the one file: no temporaries or names without the suffix left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The suffix goes on whatever the filter entry and whatever extension the name has.
struct NameCase {
    const char* name;
    const char* typed;
    int entry;
    // When set, a file of the typed name is made beforehand, and the test checks that the save
    // leaves its contents alone.
    bool typedFileExists;
    const char* written;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class HistogramSaveNames : public HistogramSave, public ::testing::WithParamInterface<NameCase> {};

TEST_P(HistogramSaveNames, SuffixAppendedEveryTime) {
    const NameCase& c = GetParam();
    // The temporary stream is closed at the end of this statement, so the old contents are on disk
    // before the dialog opens.
    if (c.typedFileExists) std::ofstream(folder.path() / c.typed) << "old\r\n";
    ASSERT_TRUE(Save(ChooseFile(folder.name(c.typed), c.entry)));
    EXPECT_EQ(ReadWhole(folder.path() / c.written), OneToneFile(7, 100));
    if (c.typedFileExists) {
        EXPECT_EQ(ReadWhole(folder.path() / c.typed), "old\r\n");
    }
    EXPECT_EQ(state.HistogramFileName, folder.name(c.typed).toStdString());
}

// The first case shows the rule best: choosing the existing "h.xls" writes "h.xls.xls" and leaves
// "h.xls" as it was. The two "h" cases give the same file under either filter entry, so the entry
// has no say in the suffix.
INSTANTIATE_TEST_SUITE_P(
    Names, HistogramSaveNames,
    ::testing::Values(NameCase{"ExistingXlsChosen", "h.xls", kXlsEntry, true, "h.xls.xls"},
                      NameCase{"PlainNameUnderTs", "h", kTsEntry, false, "h.xls"},
                      NameCase{"PlainNameUnderXls", "h", kXlsEntry, false, "h.xls"},
                      NameCase{"TsNameUnderTs", "h.ts", kTsEntry, false, "h.ts.xls"},
                      NameCase{"NonAsciiName", "histogramme-\u00e9t\u00e9", kXlsEntry, false,
                               "histogramme-\u00e9t\u00e9.xls"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(HistogramSave, SavingTwiceOverwritesWithoutAsking) {
    ASSERT_TRUE(Save(ChooseFile(folder.name("h"), kXlsEntry)));
    histogram.hide();
    // The second image differs from the first in both tone and count (3 pixels of 200 against 100
    // of 7), so a file left over from the first save cannot match the final comparison.
    PutOpenedImage(state, 3, 1, [](std::int32_t, std::int32_t) { return std::uint8_t{200}; });
    histogram.show();
    (void)Rendered(*histogram.PaintBox);
    // A question about overwriting would be a second modal window: the answer would not press it,
    // and the file would keep its first counts.
    ASSERT_TRUE(Save(ChooseFile(folder.name("h"), kXlsEntry)));
    EXPECT_EQ(ReadWhole(folder.path() / "h.xls"), OneToneFile(200, 3));
}

TEST_F(HistogramSave, CancelWritesNothingAndChangesNothing) {
    // This value and the magnifier below are set so that any change made on the cancel path shows
    // up; the defaults might hide it.
    state.HistogramFileName = "/earlier/choice";
    vesk::ui::SetAppCursor(AppCursor::Magnifier);
    ASSERT_TRUE(Save([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            // A name is typed before the dialog is rejected, so a save that ignored the cancel
            // would leave a file or a changed HistogramFileName behind.
            name->setText(QStringLiteral("not-this-one"));
        }
        dialog->reject();
    }));
    EXPECT_EQ(state.HistogramFileName, "/earlier/choice");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), AppCursor::Magnifier);
}

TEST_F(HistogramSave, CursorIsTheArrowAfterASaveEvenWithZoomOn) {
    // Starts from a cursor other than the arrow, so the check proves that the save itself set it.
    // A cancelled save leaves the magnifier in place.
    vesk::ui::SetAppCursor(AppCursor::Magnifier);
    ASSERT_TRUE(Save(ChooseFile(folder.name("h"), kXlsEntry)));
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), AppCursor::Arrow);
}

TEST_F(HistogramSave, FileThatCannotBeCreatedIsToldAndNothingIsWritten) {
    // "h.xls" is a folder: the file of that name cannot be made.
    std::filesystem::create_directory(folder.path() / "h.xls");
    SeenMessage seen;
    // Two modal windows follow one click here, the save dialog and then the message, so the script
    // answers both in order; the fixture's Save handles a single one.
    ModalSequence script({ChooseFile(folder.name("h"), kXlsEntry), RecordMessage(seen)});
    QTest::mouseClick(histogram.BitBtnSave, Qt::LeftButton);
    EXPECT_EQ(script.answered(), 2);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(seen.text.contains(QStringLiteral("h.xls"))) << seen.text.toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "h.xls"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "h.xls"));
    // Only the folder: no stray file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(HistogramSave, DialogAsDesigned) {
    QString title;
    QStringList filters;
    QStringList shownEntries;
    // The flags and the "unset" strings start as the opposite of what is expected below, so a
    // value the lambda never read fails its check.
    bool hidesPatterns = false;
    bool asksBeforeOverwriting = true;
    bool native = true;
    QString suffix = QStringLiteral("unset");
    QString startFolder;
    QString offeredName = QStringLiteral("unset");
    ASSERT_TRUE(Save([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        // "fileTypeCombo" and "fileNameEdit" are object names inside Qt's own file dialog; a
        // native dialog would not have these children.
        if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < combo->count(); ++i) shownEntries << combo->itemText(i);
        }
        hidesPatterns = dialog->testOption(QFileDialog::HideNameFilterDetails);
        asksBeforeOverwriting = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        suffix = dialog->defaultSuffix();
        startFolder = dialog->directory().absolutePath();
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            offeredName = name->text();
        }
        dialog->reject();
    }));
    EXPECT_EQ(title, QStringLiteral("Save Histogram"));
    EXPECT_EQ(filters, QStringList({QStringLiteral("File .xls (*.xls)"),
                                    QStringLiteral("File .ts (*.ts)")}));
    // The same two filters as above, but as the list shows them: hiding the filter details drops
    // the "(*.xls)" and "(*.ts)" patterns.
    EXPECT_EQ(shownEntries, QStringList({QStringLiteral("File .xls"), QStringLiteral("File .ts")}));
    EXPECT_TRUE(hidesPatterns);
    EXPECT_FALSE(asksBeforeOverwriting);
    EXPECT_FALSE(native);
    // With no default suffix the dialog adds nothing to the typed name, so the ".xls" comes from
    // the window's own code.
    EXPECT_TRUE(suffix.isEmpty());
    // Compared as QDir values, so a difference such as a trailing separator does not matter.
    EXPECT_EQ(QDir(startFolder), QDir(folder.name("")));
    EXPECT_TRUE(offeredName.isEmpty()) << offeredName.toStdString();
}

TEST_F(HistogramSave, StartsInTheImageFolderAtEachUseAndOffersTheLastName) {
    ASSERT_TRUE(Save(ChooseFile(folder.name("first"), kXlsEntry)));
    ScratchFolder other;
    // Changed between two saves of the same window: the start folder has to be read again at each
    // press, not kept from the first.
    state.ImageDirectory = other.path().string();
    QString startFolder;
    QString offeredName;
    ASSERT_TRUE(Save([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        startFolder = dialog->directory().absolutePath();
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            offeredName = name->text();
        }
        dialog->reject();
    }));
    EXPECT_EQ(QDir(startFolder), QDir(other.name("")));
    // The bare file name is offered, although HistogramFileName holds the full path in the first
    // folder.
    EXPECT_EQ(offeredName, QStringLiteral("first"));
}

TEST_F(HistogramSave, WindowStaysOpenAfterASave) {
    ASSERT_TRUE(Save(ChooseFile(folder.name("h"), kXlsEntry)));
    // Unlike OK, Save must not close the window.
    EXPECT_TRUE(histogram.isVisible());
}

}  // namespace
}  // namespace vesk::test
