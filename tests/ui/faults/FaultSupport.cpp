/*
 * Drives the whole program from a test: it clicks tool buttons, answers the modal windows they
 * bring up, and takes pictures of names and folders to compare before and after a command. Press
 * is the centre of it; tests hand it answers, some built here by ChooseFileThen and TypeImageSize,
 * and it plays them in order. SetUp makes the windows that Press and OpenAndTreat work on, so
 * neither can run before it. WriteSparseBitmap stands apart and makes large inputs on disk for the
 * batch tests.
 */
#include "FaultSupport.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <fstream>

#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "ui/dialogs/ImageSize.h"
#include "ui/dialogs/Vesk.h"
#include "ui/platform/Cursors.h"
#include "ui/views/ImageWindow.h"
#include "ui/views/ResultImage.h"

namespace vesk::test {

namespace fs = std::filesystem;

namespace {

// Reports a window that no answer was written for, and closes it, so a fault never leaves a
// test waiting on it.
void Unexpected(QWidget* modal) {
    QString text;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) text = box->text();
    ADD_FAILURE() << "an unexpected window came up: " << modal->metaObject()->className() << " \""
                  << modal->windowTitle().toStdString() << "\" " << text.toStdString();
    // A message is dismissed by accepting it; another dialog is rejected, so the command does not
    // go on with choices no test made.
    if (qobject_cast<QMessageBox*>(modal) != nullptr) {
        AcceptDialog(modal);
    } else {
        RejectDialog(modal);
    }
}

// Larger files are pictured by their size and their first bytes: a refused sparse file of
// gigabytes must not be read whole.
constexpr std::uintmax_t kWholeFileBytes = 1 << 20;

// Two files above 1 MB with equal sizes and equal first 64 KB give the same picture, so a change
// further in goes unnoticed.
std::string FilePicture(const fs::path& path) {
    const std::uintmax_t size = fs::file_size(path);
    if (size <= kWholeFileBytes)
        return ReadWholeOrEmpty(path);  // an unreadable file pictures as empty
    std::ifstream in(path, std::ios::binary);
    std::string head(64 * 1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    return "size " + std::to_string(size) + ", beginning " + head;
}

}  // namespace

ImagePicture TakeImagePicture(vesk::ui::ProgramWindows& windows) {
    return TakeImagePicture(windows.MainForm.State, windows.ImageForm, windows.ResultImageForm);
}

ChosenNames TakeNames(const vesk::ImageState& state) {
    return {state.CurrentFileName, state.SavePath, state.HistogramFileName};
}

void ExpectSameNames(const ChosenNames& before, const ChosenNames& after) {
    EXPECT_EQ(after.currentFileName, before.currentFileName);
    EXPECT_EQ(after.savePath, before.savePath);
    EXPECT_EQ(after.histogramFileName, before.histogramFileName);
}

std::map<std::string, std::string> FolderContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // The text sets a folder apart from an empty file, whose picture is an empty string.
        contents[name] = entry.is_directory() ? std::string("(folder)") : FilePicture(entry.path());
    }
    return contents;
}

// Without this, closing a test's last window could ask the application, which later tests share,
// to quit.
void ProgramTest::SetUpTestSuite() { QApplication::setQuitOnLastWindowClosed(false); }

void ProgramTest::SetUp() {
    windows = std::make_unique<vesk::ui::ProgramWindows>();
    Main().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
}

void ProgramTest::TearDown() {
    windows.reset();
    // The cursor is set apart from the windows, so a busy cursor left by one test would otherwise
    // reach the next.
    vesk::ui::SetAppCursor(vesk::ui::AppCursor::Arrow);
}

int ProgramTest::Press(QAction* action, std::vector<Answer> answers) {
    const std::size_t expected = answers.size();
    // Three spares report surplus windows instead of leaving them open. With two answers given the
    // sequence holds five; a third window meets Unexpected and makes the count 3, above the
    // expected 2. Too few windows is no failure here, so callers check the returned count.
    answers.insert(answers.end(), {Unexpected, Unexpected, Unexpected});
    ModalSequence sequence(std::move(answers));
    QWidget* button = Main().ToolBar1->widgetForAction(action);
    EXPECT_NE(button, nullptr);
    if (button != nullptr) QTest::mouseClick(button, Qt::LeftButton);
    const int answered = sequence.answered();
    EXPECT_LE(answered, static_cast<int>(expected)) << "more windows came up than expected";
    return answered;
}

void ProgramTest::OpenAndTreat() {
    const fs::path raw = folder.Folder("first") / "first.raw";
    WriteRawImage(raw, 40, 30, "40\r\n30\r\n");
    ASSERT_EQ(Press(Main().OpenSpeedButton, {ChooseFile(Q(raw), 1)}), 1);
    ASSERT_EQ(Press(Main().TreatmentSpeedButton,
                    {[](QWidget* modal) {
                         auto* form = qobject_cast<vesk::ui::TVeskForm*>(modal);
                         if (form == nullptr) return Unexpected(modal);
                         form->RadioButton2->click();  // 8 neighbours
                         QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
                     },
                     AcceptDialog}),
              2);
    ASSERT_NE(windows->ImageForm.ImageBitmap(), nullptr);
    ASSERT_NE(windows->ResultImageForm.ImageBitmap(), nullptr);
    ASSERT_TRUE(State().StretchedImage.has_value());
    const auto cells = State().StretchedImage->cells();
    // Any cell other than 0 will do, because the open leaves a zero-filled result that would
    // otherwise pass for a treated one.
    ASSERT_TRUE(std::any_of(cells.begin(), cells.end(), [](std::uint8_t cell) {
        return cell != 0;
    })) << "the treatment gave a result of its own";
    ASSERT_EQ(State().ResultCaption, " VESK STRETCHING ");
}

void WriteSparseBitmap(const fs::path& path, std::uint32_t columns, std::uint32_t lines) {
    // The small bitmap supplies valid headers and a palette; only the size fields are patched
    // below.
    WriteGreyBitmap(path, 4, 1);
    // Rows are padded to a multiple of 4 bytes, so 5 columns take 8. The ULL keeps the sums in 64
    // bits.
    const std::uint64_t rowLength = (columns + 3ULL) / 4 * 4;
    const std::uint64_t pixels = rowLength * lines;
    {
        // Opening with both in and out keeps the existing bytes, and the block closes the file
        // before it is resized.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        const auto put32 = [&file](std::streamoff at, std::uint64_t value) {
            file.seekp(at);
            for (int i = 0; i < 4; ++i) file.put(static_cast<char>((value >> (8 * i)) & 0xFFU));
        };
        put32(2, 1078 + pixels);  // wraps beyond 4 GB; the readers go by the size on disk
        put32(18, columns);
        put32(22, lines);
        put32(34, pixels);
    }
    // Lengthening keeps the four pixels already written and adds zeros; MakeStreamedImage reads
    // those four back. A side of 16000 gives 256001078 bytes.
    fs::resize_file(path, 1078 + pixels);
}

Answer ChooseFileThen(const QString& fileName, int entry, std::function<void()> afterChoice) {
    return [fileName, entry, afterChoice = std::move(afterChoice)](QWidget* modal) {
        // Shared because the handler must disconnect itself, through a connection known only once
        // connect has returned.
        auto connection = std::make_shared<QMetaObject::Connection>();
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr && afterChoice) {
            // Emitted when the dialog has taken the name and closes, before its caller reads it.
            *connection =
                QObject::connect(dialog, &QDialog::accepted, dialog, [connection, afterChoice] {
                    // Disconnecting first keeps afterChoice to a single run.
                    QObject::disconnect(*connection);
                    afterChoice();
                });
        }
        // The handler must be connected by now, since the dialog is accepted during this call.
        AnswerFileDialog(modal, fileName, entry);
        QObject::disconnect(*connection);
    };
}

Answer TypeImageSize(const QString& lines, const QString& columns) {
    return [lines, columns](QWidget* modal) {
        auto* form = qobject_cast<vesk::ui::TImageSizeForm*>(modal);
        if (form == nullptr) return Unexpected(modal);
        for (auto [field, text] :
             {std::pair{form->NumLineEdit, lines}, std::pair{form->NumColEdit, columns}}) {
            field->selectAll();
            // Clearing is a step of its own, so an empty text leaves the field empty instead of
            // keeping its old value.
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, text);
        }
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    };
}

}  // namespace vesk::test
