// The two commands that write files, run in the whole program: the result saved from the tool
// button (a raw file with its descriptor, or a bitmap) and the histogram saved from its window,
// each meeting a disk that fills up during the write or a folder that takes no new file. The
// message names the file and says why; the files that were there are as they were, no partial file
// or temporary is left, and the image and both windows are untouched.

#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "ui/platform/Cursors.h"
#include "ui/views/HistoGris.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

enum class Output { Result, Histogram };
enum class Fault { FullDisk, FolderTakesNoFile };

struct OutputFaultCase {
    const char* name;
    Output output;
    int entry;
    Fault fault;
    std::vector<const char*> existing = {};  // files in the output folder before the save
    bool existingReadOnly = false;
    const char* named = "";   // the file the message names, in the output folder
    const char* reason = "";  // the part of the message that says why
};
void PrintTo(const OutputFaultCase& c, std::ostream* os) { *os << c.name; }

// Every output of the 40 x 30 image is longer than this: the result's raw file 1200 bytes, its
// bitmap 2358, the histogram at least 768.
constexpr rlim_t kRoomOnDisk = 100;

const OutputFaultCase kOutputFaults[] = {
    {.name = "ResultRawOnAFullDisk",
     .output = Output::Result,
     .entry = 1,
     .fault = Fault::FullDisk,
     .existing = {"r.raw", "r.txt"},
     .named = "r.raw",
     .reason = "File too large"},
    {.name = "ResultBitmapOnAFullDisk",
     .output = Output::Result,
     .entry = 2,
     .fault = Fault::FullDisk,
     .existing = {"r.bmp"},
     .named = "r.bmp",
     .reason = "File too large"},
    {.name = "HistogramOnAFullDisk",
     .output = Output::Histogram,
     .entry = 1,
     .fault = Fault::FullDisk,
     .existing = {"r.xls"},
     .named = "r.xls",
     .reason = "File too large"},
    {.name = "ResultRawIntoAReadOnlyFolder",
     .output = Output::Result,
     .entry = 1,
     .fault = Fault::FolderTakesNoFile,
     .named = "r.raw",
     .reason = "Permission denied"},
    {.name = "ResultBitmapIntoAReadOnlyFolder",
     .output = Output::Result,
     .entry = 2,
     .fault = Fault::FolderTakesNoFile,
     .named = "r.bmp",
     .reason = "Permission denied"},
    {.name = "HistogramIntoAReadOnlyFolder",
     .output = Output::Histogram,
     .entry = 2,
     .fault = Fault::FolderTakesNoFile,
     .named = "r.xls",
     .reason = "Permission denied"},
    {.name = "ResultRawOverReadOnlyFilesInAReadOnlyFolder",
     .output = Output::Result,
     .entry = 1,
     .fault = Fault::FolderTakesNoFile,
     .existing = {"r.raw", "r.txt"},
     .existingReadOnly = true,
     .named = "r.raw",
     .reason = "Permission denied"},
    // A folder that takes no new file but holds writable files: the pair cannot be replaced
    // together, so neither file is touched.
    {.name = "ResultRawOverAWritableRawFileInAReadOnlyFolder",
     .output = Output::Result,
     .entry = 1,
     .fault = Fault::FolderTakesNoFile,
     .existing = {"r.raw"},
     .named = "r.txt",
     .reason = "Permission denied"},
    {.name = "ResultRawOverAWritableDescriptorInAReadOnlyFolder",
     .output = Output::Result,
     .entry = 1,
     .fault = Fault::FolderTakesNoFile,
     .existing = {"r.txt"},
     .named = "r.raw",
     .reason = "Permission denied"},
    {.name = "ResultRawOverBothWritableFilesInAReadOnlyFolder",
     .output = Output::Result,
     .entry = 1,
     .fault = Fault::FolderTakesNoFile,
     .existing = {"r.raw", "r.txt"},
     .named = "r.txt",
     .reason = "together: their folder takes no new file (Permission denied)"},
    {.name = "HistogramOverAReadOnlyFileInAReadOnlyFolder",
     .output = Output::Histogram,
     .entry = 1,
     .fault = Fault::FolderTakesNoFile,
     .existing = {"r.xls"},
     .existingReadOnly = true,
     .named = "r.xls",
     .reason = "Permission denied"},
};

class OutputFault : public ProgramTest, public ::testing::WithParamInterface<OutputFaultCase> {
protected:
    // Saves under `chosen` with the command of `output`; the answers given, and the messages.
    int Save(Output output, const fs::path& chosen, int entry, std::vector<SeenModal>& messages) {
        if (output == Output::Result) {
            return Press(Main().SaveBinarSpeedButton,
                         {ChooseFile(Q(chosen), entry), NoteMessage(messages)});
        }
        // The histogram command: the selection, then the histogram window, in which Save is pressed
        // (its dialog and message answered from there) before the window is closed with OK.
        return Press(
            Main().HistoSpeedButton,
            {AcceptDialog, [&messages, chosen, entry](QWidget* modal) {
                 auto* histogram = qobject_cast<vesk::ui::THistoGrisForm*>(modal);
                 if (histogram == nullptr) {
                     ADD_FAILURE() << "expected the histogram window";
                     return RejectDialog(modal);
                 }
                 {
                     ModalSequence save({ChooseFile(Q(chosen), entry), NoteMessage(messages)});
                     QTest::mouseClick(histogram->BitBtnSave, Qt::LeftButton);
                     EXPECT_EQ(save.answered(), 2);
                 }
                 QTest::mouseClick(histogram->BitBtnOK, Qt::LeftButton);
             }});
    }
};

TEST_P(OutputFault, MessageNamesTheFileAndNothingIsLost) {
    const OutputFaultCase& c = GetParam();
    OpenAndTreat();
    const fs::path out = folder.Folder("out");
    for (const char* name : c.existing) {
        WriteWhole(out / name, std::string("old ") + name);
        if (c.existingReadOnly)
            fs::permissions(out / name, fs::perms::owner_read | fs::perms::group_read);
    }
    if (c.fault == Fault::FolderTakesNoFile) {
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    }
    const ImagePicture before = TakeImagePicture(*windows);
    const auto files = FolderContents(folder.path());

    std::vector<SeenModal> messages;
    int answered = 0;
    if (c.fault == Fault::FullDisk) {
        const FileSizeLimit disk(kRoomOnDisk);
        ASSERT_TRUE(disk.ok());
        answered = Save(c.output, out / "r", c.entry, messages);
    } else {
        const PermissionsBind binding;
        if (!binding.ok()) GTEST_SKIP() << "file permissions cannot be made to bind here";
        answered = Save(c.output, out / "r", c.entry, messages);
    }

    EXPECT_EQ(answered, 2) << "the command's windows";
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(messages[0].text.contains(Q(out / c.named))) << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(c.reason)))
        << messages[0].text.toStdString();

    EXPECT_EQ(FolderContents(folder.path()), files)
        << "a file was written, replaced or left behind";
    ExpectSameImage(before, TakeImagePicture(*windows));
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), vesk::ui::AppCursor::Arrow);
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFault, ::testing::ValuesIn(kOutputFaults),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Once the disk has room again, the same save goes through and replaces the old files whole.
using AfterAFault = ProgramTest;

TEST_F(AfterAFault, TheSameSaveSucceedsOnceTheDiskHasRoom) {
    OpenAndTreat();
    const fs::path out = folder.Folder("out");
    WriteWhole(out / "r.raw", "old r.raw");
    WriteWhole(out / "r.txt", "old r.txt");
    std::vector<SeenModal> messages;
    {
        const FileSizeLimit disk(kRoomOnDisk);
        ASSERT_TRUE(disk.ok());
        ASSERT_EQ(Press(Main().SaveBinarSpeedButton,
                        {ChooseFile(Q(out / "r"), 1), NoteMessage(messages)}),
                  2);
    }
    ASSERT_EQ(messages.size(), 1U);
    ASSERT_EQ(Press(Main().SaveBinarSpeedButton, {ChooseFile(Q(out / "r"), 1)}), 1);
    const std::string pixels = TakeImagePicture(*windows).stretched.bytes;
    EXPECT_EQ(ReadWhole(out / "r.raw"), pixels);
    EXPECT_EQ(ReadWhole(out / "r.txt"), "40\r\n30\r\n1\r\n0\r\n255\r\n");
    EXPECT_EQ(FolderContents(out).size(), 2U) << "no temporary left from the failed save";
}

}  // namespace
}  // namespace vesk::test
