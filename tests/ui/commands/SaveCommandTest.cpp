// The save command with the real save dialog: the names it writes under each filter entry, what it
// writes for each state of the image, and what a failed write leaves.

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Clicks.h"
#include "FrameFixture.h"
#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "TreatmentUiSupport.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/FileFormat.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/bmp/Bmp.h"
#include "ui/commands/SaveCommand.h"
#include "ui/commands/TreatmentCommand.h"
#include "ui/dialogs/Vesk.h"
#include "ui/platform/Cursors.h"
#include "ui/platform/FileNames.h"
#include "ui/platform/PictureFileDialog.h"
#include "ui/views/ResultImage.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;
using vesk::ui::AppCursor;
using vesk::ui::PictureFileDialog;

// Filter entries count from 1 in the order of the dialog's filter list, which the five-entries
// test below pins: raw, bitmap, PGM, PNG, TIFF. A change of that order in the dialog has to be
// followed here, since each test picks its format by this number alone.
constexpr int kRawEntry = 1;
constexpr int kBitmapEntry = 2;
constexpr int kPgmEntry = 3;
constexpr int kPngEntry = 4;
constexpr int kTiffEntry = 5;

// QString::fromStdString takes the bytes as UTF-8, so the non-ASCII name case needs path.string()
// to give UTF-8 as well.
QString Native(const fs::path& path) { return QString::fromStdString(path.string()); }

// Four columns, three lines, every pixel its own value.
const std::vector<std::uint8_t> kResult = {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 255};

// Each test prepares `state`, lets a script answer the modal windows while ui::SaveResult runs,
// then checks the files in `folder`, the names left in `state` and the cursor. The dialog is a
// member, so several saves in one test go through the same dialog and can show what it carries
// over from one showing to the next.
class SaveCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from a cursor that a finished save does not leave. A later check for Arrow then
        // proves that the save set it, and a check for Magnifier proves that a cancelled one did
        // not touch it.
        ui::SetAppCursor(AppCursor::Magnifier);
        state.ImageDirectory = folder.path().string();
    }
    // The cursor belongs to the application and not to the fixture, so it would otherwise carry
    // over into the next test.
    void TearDown() override { ui::SetAppCursor(AppCursor::Arrow); }

    // A treated 4 x 3 image.
    void PutResult() {
        // The opened image is all nines, a value that kResult does not contain, so saving the
        // wrong raster fails the comparison. The result has to be set after this call, because
        // opening leaves a result of zeros.
        PutOpenedImage(state, MakeRaster(4, 3, std::vector<std::uint8_t>(12, 9)));
        state.StretchedImage = MakeRaster(4, 3, kResult);
    }

    // Saves under `name` (a name relative to the dialog's folder, the image folder, is typed as it
    // is) with filter entry `entry`; the messages shown, in order.
    std::vector<SeenMessage> Save(const fs::path& name, int entry) {
        // Shared, because the callbacks are stored as std::function and may be copied: each copy
        // must add to the one list that is returned.
        auto messages = std::make_shared<std::vector<SeenMessage>>();
        std::vector<std::function<void(QWidget*)>> answers{
            [name, entry](QWidget* modal) { AnswerFileDialog(modal, Native(name), entry); }};
        // Up to three message boxes can be answered after the file dialog. A message the test did
        // not expect is closed and recorded, and then fails the caller's check on the list,
        // instead of holding up the run in a modal loop.
        for (int i = 0; i < 3; ++i) {
            answers.push_back([messages](QWidget* modal) {
                // The empty entry is added first so that back() is this message's own slot, which
                // keeps the list in the order of showing.
                messages->emplace_back();
                ReadAndCloseMessage(modal, messages->back());
            });
        }
        ShowingScript script(answers);
        ui::SaveResult(state, dialog);
        // Only the file dialog has to appear; the message answers may stay unused. Without this
        // check, an empty list could also mean that no dialog was shown at all.
        EXPECT_GE(script.showings(), 1);
        return *messages;
    }

    // Uses EXPECT with an early return, since ASSERT works only in functions returning void. A
    // file that cannot be read gives an empty vector, so the caller's comparison with real pixels
    // fails as well.
    [[nodiscard]] std::vector<std::uint8_t> ReadBack(const fs::path& bitmap) const {
        const BmpReadResult read = ReadBmpFile(bitmap);
        EXPECT_TRUE(read) << read.reason;
        if (!read) return {};
        return Pixels(read.image->rows);
    }

    ImageState state;
    TempFolder folder;
    PictureFileDialog dialog{nullptr, QStringLiteral("SAVE RESULT"), ui::SaveFilterText(),
                             PictureFileDialog::Mode::Save};
};

// The descriptor of kResult: lines come before columns, so the image of 4 columns and 3 lines
// starts with 3, then 4. The last three values are the same for every size saved in these tests,
// and each line, the last included, ends in CR LF.
const std::string kResultDescriptor = "3\r\n4\r\n1\r\n0\r\n255\r\n";

// ---- Names --------------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    int entry;
    // Joined to the test folder before it is typed, so the dialog receives a full path.
    const char* typed;
    const char* written;     // the image file
    const char* descriptor;  // "" under the bitmap entry
    // Names that must not exist after the save: the bare chosen name, and files that a replaced
    // suffix or the other entry would have produced.
    std::vector<const char*> absent;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// output instead of the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SaveNames : public SaveCommand, public ::testing::WithParamInterface<NameCase> {};

// The entry decides the suffix, and a suffix already typed is kept as part of the name: "r.raw"
// under the bitmap entry becomes "r.raw.bmp", neither "r.raw" nor "r.bmp".
TEST_P(SaveNames, ExtensionIsAppendedToTheWholeChosenName) {
    const NameCase& c = GetParam();
    PutResult();
    const fs::path chosen = folder / c.typed;
    EXPECT_TRUE(Save(chosen, c.entry).empty());

    const fs::path image = folder / c.written;
    // The two names differ on purpose: CurrentFileName keeps the name as chosen, while SavePath
    // has the suffix of the image file. For "r" under the raw entry they end in "r" and "r.raw".
    EXPECT_EQ(state.CurrentFileName, chosen.string());
    EXPECT_EQ(state.SavePath, image.string());
    // Raw bytes can be compared directly, and only this entry writes a descriptor. A bitmap has
    // headers and its own row layout, so it is compared after decoding.
    if (c.entry == kRawEntry) {
        EXPECT_EQ(ReadBytes(image), kResult);
        EXPECT_EQ(ReadWhole(folder / c.descriptor), kResultDescriptor);
    } else {
        EXPECT_EQ(ReadBack(image), kResult);
    }
    for (const char* absent : c.absent) EXPECT_FALSE(fs::exists(folder / absent)) << absent;
    EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Arrow);
}

// The non-ASCII name is spelled as UTF-8 bytes, so it does not depend on the encoding of the
// source file. Its last hex escape ends where it should because the next letter, s, is not a hex
// digit.
const NameCase kNames[] = {
    {"RawEntry", kRawEntry, "r", "r.raw", "r.txt", {"r", "r.bmp"}},
    {"BitmapEntry", kBitmapEntry, "r", "r.bmp", "", {"r", "r.raw", "r.txt"}},
    {"RawNameUnderTheBitmapEntry", kBitmapEntry, "r.raw", "r.raw.bmp", "", {"r.raw", "r.txt"}},
    {"BitmapNameUnderTheRawEntry",
     kRawEntry,
     "r.bmp",
     "r.bmp.raw",
     "r.bmp.txt",
     {"r.bmp", "r.txt"}},
    {"NonAsciiName",
     kRawEntry,
     "r\xC3\xA9sultat",
     "r\xC3\xA9sultat.raw",
     "r\xC3\xA9sultat.txt",
     {}},
};

// The case name becomes part of the test name, so it must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Entries, SaveNames, ::testing::ValuesIn(kNames),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Picking "a.raw" in the dialog does not replace it: the suffix is added again, giving "a.raw.raw"
// and "a.raw.txt". The dialog asks nothing about existing files, so this naming is what keeps the
// earlier image.
TEST_F(SaveCommand, ChoosingAnExistingRawFileLeavesItUntouched) {
    PutResult();
    WriteWhole(folder / "a.raw", "the earlier image");
    EXPECT_TRUE(Save(folder / "a.raw", kRawEntry).empty());
    EXPECT_EQ(ReadWhole(folder / "a.raw"), "the earlier image");
    EXPECT_EQ(ReadBytes(folder / "a.raw.raw"), kResult);
    EXPECT_EQ(ReadWhole(folder / "a.raw.txt"), kResultDescriptor);
    EXPECT_EQ(state.SavePath, (folder / "a.raw.raw").string());
}

TEST_F(SaveCommand, ExistingFilesOfTheNewNamesAreReplacedWithoutAQuestion) {
    PutResult();
    // The old file is longer than the new one, 100 bytes against 12, so a write that did not cut
    // the file to its new length would leave a tail and fail the comparison.
    WriteWhole(folder / "r.raw", std::string(100, 'x'));
    WriteWhole(folder / "r.txt", "9\r\n9\r\n");
    EXPECT_TRUE(Save(folder / "r", kRawEntry).empty());
    EXPECT_EQ(ReadBytes(folder / "r.raw"), kResult);
    EXPECT_EQ(ReadWhole(folder / "r.txt"), kResultDescriptor);
}

// ---- What is written ----------------------------------------------------------------------------

struct StateCase {
    const char* name;
    int entry;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class SaveStates : public SaveCommand, public ::testing::WithParamInterface<StateCase> {};

// The opened image is noise, so thirty zeros (6 columns by 5 lines) can only come from the result
// raster and not from the image itself.
TEST_P(SaveStates, RightAfterAnOpenTheResultIsAllZerosOfTheOpenedSize) {
    PutOpenedImage(state, NoiseRaster(6, 5, 1));
    EXPECT_TRUE(Save(folder / "z", GetParam().entry).empty());
    if (GetParam().entry == kRawEntry) {
        EXPECT_EQ(ReadBytes(folder / "z.raw"), std::vector<std::uint8_t>(30, 0));
        EXPECT_EQ(ReadWhole(folder / "z.txt"), "5\r\n6\r\n1\r\n0\r\n255\r\n");
    } else {
        const BmpReadResult read = ReadBmpFile(folder / "z.bmp");
        ASSERT_TRUE(read) << read.reason;
        EXPECT_EQ(read.image->width, 6);
        EXPECT_EQ(read.image->height, 5);
        EXPECT_EQ(Pixels(read.image->rows), std::vector<std::uint8_t>(30, 0));
    }
}

// `state` is used as the fixture built it, with no raster put into it. Raw and bitmap files can
// both describe 0 x 0 pixels, so the save succeeds without a message, unlike the PGM, PNG and TIFF
// entries tested further down.
TEST_P(SaveStates, BeforeAnyOpenAnEmptyImageIsWritten) {
    EXPECT_TRUE(Save(folder / "e", GetParam().entry).empty());
    if (GetParam().entry == kRawEntry) {
        ASSERT_TRUE(fs::exists(folder / "e.raw"));
        EXPECT_EQ(fs::file_size(folder / "e.raw"), 0u);
        EXPECT_EQ(ReadWhole(folder / "e.txt"), "0\r\n0\r\n1\r\n0\r\n255\r\n");
    } else {
        const std::vector<std::uint8_t> bytes = ReadBytes(folder / "e.bmp");
        // Headers and palette without any pixels: 14 bytes of file header, 40 of info header and
        // 256 palette entries of 4 bytes, 14 + 40 + 1024 = 1078. The check is fatal because the
        // lines below index into the first 26 bytes.
        ASSERT_EQ(bytes.size(), 1078u);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        // Width and height, at 18 and 22, both 0.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 18, bytes.begin() + 26),
                  std::vector<std::uint8_t>(8, 0));
    }
    EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Arrow);
}

const StateCase kStates[] = {{"RawEntry", kRawEntry}, {"BitmapEntry", kBitmapEntry}};

INSTANTIATE_TEST_SUITE_P(Entries, SaveStates, ::testing::ValuesIn(kStates),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Runs the real treatment through its dialog instead of placing a result by hand, then saves that
// result under both entries.
TEST_F(SaveCommand, AfterATreatmentTheFilesHoldTheResult) {
    QMdiArea area;
    area.show();
    // Given the area as its parent, the window is deleted with the area at the end of the test,
    // while the fixture's `state` still exists.
    auto* resultWindow = new ui::TResultImageForm(state, &area);
    resultWindow->show();
    ui::TVeskForm vesk;
    PutOpenedImage(state, NoiseRaster(37, 21, 9));
    {
        // One answer for each of the two showings of the run: the first fills in the form and
        // presses its button, the second accepts. An ASSERT in here leaves only the callback and
        // not the test, so the count of showings is checked afterwards.
        ShowingScript script({[](QWidget* modal) {
                                  auto* form = qobject_cast<ui::TVeskForm*>(modal);
                                  ASSERT_NE(form, nullptr);
                                  ClickRadio(form->RadioButton2);
                                  ClickRadio(form->RadioButton4);
                                  QTest::keyClicks(form->GlobPercEdit, QStringLiteral("10"));
                                  form->BitBtn1->click();
                              },
                              AcceptDialog});
        ui::RunTreatmentCommand(state, vesk, *resultWindow);
        ASSERT_EQ(script.showings(), 2);
    }
    const std::vector<std::uint8_t> treated = Pixels(*state.StretchedImage);
    // A result is all zeros right after an open, so without this check a treatment that wrote
    // nothing would still pass the comparisons below.
    ASSERT_NE(treated, std::vector<std::uint8_t>(treated.size(), 0));

    EXPECT_TRUE(Save(folder / "t", kRawEntry).empty());
    // The same chosen name serves both saves, because the suffixes keep "t.raw" and "t.bmp" apart.
    EXPECT_TRUE(Save(folder / "t", kBitmapEntry).empty());
    // One byte for each pixel and no row padding: 21 * 37 = 777. Bitmap rows are padded to a
    // multiple of four, here from 37 to 40 bytes, so reading "t.bmp" back also checks that the
    // padding does not end up among the pixels.
    EXPECT_EQ(fs::file_size(folder / "t.raw"), static_cast<std::uintmax_t>(21 * 37));
    EXPECT_EQ(ReadBytes(folder / "t.raw"), treated);
    EXPECT_EQ(ReadWhole(folder / "t.txt"), "21\r\n37\r\n1\r\n0\r\n255\r\n");
    EXPECT_EQ(ReadBack(folder / "t.bmp"), treated);
}

// ---- The formats of other programs -------------------------------------------------------------

struct FormatCase {
    const char* name;
    int entry;
    // Holds the dot, and is added to the chosen name as plain text.
    const char* suffix;
    FileFormat format;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class SaveFormats : public SaveCommand, public ::testing::WithParamInterface<FormatCase> {
protected:
    // The pixels of a saved file, read back by its content, which must be the entry's format.
    [[nodiscard]] std::vector<std::uint8_t> ReadSaved(const fs::path& path, std::int32_t lines,
                                                      std::int32_t columns) const {
        // The format is recognised from the file itself and compared with the entry's, so a file
        // with the right suffix but another format inside fails here.
        EXPECT_EQ(RecogniseFile(path).format, GetParam().format);
        ImageReadRequest request;
        request.bytesPerPixel = kProgramBytesPerPixel;
        const LoadedImage loaded = LoadImageFile(path, request);
        EXPECT_TRUE(loaded) << loaded.reason;
        // The checks above are not fatal, so this return is what keeps a failed load from being
        // dereferenced.
        if (!loaded) return {};
        EXPECT_EQ(loaded.image->lines(), lines);
        EXPECT_EQ(loaded.image->columns(), columns);
        return Pixels(*loaded.image);
    }
};

// Each entry appends its suffix to the whole chosen name, as the bitmap entry does, and writes
// that format only.
TEST_P(SaveFormats, AppendsItsSuffixAndWritesItsFormat) {
    const FormatCase& c = GetParam();
    PutResult();
    // The second name already has a suffix: under the PGM entry the two saves give "r.pgm" and
    // "r.bmp.pgm". Both go through the same dialog, so the first choice must not affect the
    // second.
    for (const char* typed : {"r", "r.bmp"}) {
        SCOPED_TRACE(typed);
        const fs::path chosen = folder / typed;
        EXPECT_TRUE(Save(chosen, c.entry).empty());
        // Joined as strings: the path operator / would make the suffix a separate component, and
        // replace_extension would turn "r.bmp" into "r.pgm".
        const fs::path image = chosen.string() + c.suffix;
        EXPECT_EQ(state.CurrentFileName, chosen.string());
        EXPECT_EQ(state.SavePath, image.string());
        EXPECT_EQ(ReadSaved(image, 3, 4), kResult);
        EXPECT_FALSE(fs::exists(chosen));
        EXPECT_FALSE(fs::exists(folder / "r.txt"));
        EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Arrow);
    }
}

// An odd width, a treated result of many tones: every pixel comes back.
TEST_P(SaveFormats, ATreatedImageReadsBackWhole) {
    PutOpenedImage(state, NoiseRaster(37, 21, 4));
    // Image and result are noise from different seeds, so saving the opened image in place of the
    // result would be noticed.
    state.StretchedImage = NoiseRaster(37, 21, 11);
    const std::vector<std::uint8_t> result = Pixels(*state.StretchedImage);
    EXPECT_TRUE(Save(folder / "t", GetParam().entry).empty());
    // ReadSaved takes lines before columns, the reverse of NoiseRaster: 21 lines of 37 pixels.
    EXPECT_EQ(ReadSaved(folder / (std::string("t") + GetParam().suffix), 21, 37), result);
}

// Before any open there is no image: these formats cannot hold 0 x 0 pixels, so nothing is
// written and a message says why, naming the file.
TEST_P(SaveFormats, BeforeAnyOpenNothingIsWrittenAndAMessageSaysWhy) {
    const fs::path expected = folder / (std::string("e") + GetParam().suffix);
    const std::vector<SeenMessage> messages = Save(folder / "e", GetParam().entry);
    // Fatal, because the next line reads messages[0].
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(Native(expected))) << messages[0].text.toStdString();
    EXPECT_FALSE(fs::exists(expected));
    // Stricter than the check above: the folder must hold nothing, so a partly written file under
    // another name fails too.
    EXPECT_TRUE(folder.names().empty());
    EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Arrow);
}

INSTANTIATE_TEST_SUITE_P(Entries, SaveFormats,
                         ::testing::Values(FormatCase{"Pgm", kPgmEntry, ".pgm", FileFormat::Pgm},
                                           FormatCase{"Png", kPngEntry, ".png", FileFormat::Png},
                                           FormatCase{"Tiff", kTiffEntry, ".tif",
                                                      FileFormat::Tiff}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// ---- The dialog ---------------------------------------------------------------------------------

TEST_F(SaveCommand, DialogStartsInTheImageFolderAtEveryShowing) {
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    struct Showing {
        std::string imageDirectory;
        QString expected;
    };
    const std::vector<Showing> showings = {
        {(folder / "a").string(), QDir(Native(folder / "a")).absolutePath()},
        {(folder / "b").string(), QDir(Native(folder / "b")).absolutePath()},
        {"", QDir::currentPath()},  // the platform's default folder
    };
    // Recognisable values, so that a cancelled showing that cleared or changed the names is
    // noticed.
    state.CurrentFileName = "before";
    state.SavePath = "before";
    for (const Showing& showing : showings) {
        state.ImageDirectory = showing.imageDirectory;
        // Fresh for every showing: if the callback does not run, the comparison meets an empty
        // string and not the folder of the showing before.
        QString seen;
        {
            ShowingScript script({[&seen](QWidget* modal) {
                auto* fileDialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(fileDialog, nullptr);
                seen = fileDialog->directory().absolutePath();
                fileDialog->reject();
            }});
            ui::SaveResult(state, dialog);
            EXPECT_EQ(script.showings(), 1);
        }
        EXPECT_EQ(seen, showing.expected);
    }
    // Cancelled every time: nothing named, nothing written, the cursor left as it was.
    EXPECT_EQ(state.CurrentFileName, "before");
    EXPECT_EQ(state.SavePath, "before");
    EXPECT_TRUE(fs::is_empty(folder / "a"));
    EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Magnifier);
}

TEST_F(SaveCommand, DialogIsTheSaveResultDialogWithItsFiveEntries) {
    QString title;
    QStringList filters;
    // Starts as true, the opposite of what is expected, so the last check fails if the callback
    // never gets to read the option.
    bool confirms = true;
    {
        ShowingScript script({[&](QWidget* modal) {
            auto* fileDialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(fileDialog, nullptr);
            title = fileDialog->windowTitle();
            filters = fileDialog->nameFilters();
            confirms = !fileDialog->testOption(QFileDialog::DontConfirmOverwrite);
            fileDialog->reject();
        }});
        ui::SaveResult(state, dialog);
    }
    EXPECT_EQ(title, QStringLiteral("SAVE RESULT"));
    EXPECT_EQ(
        dialog.FilterNames(),
        (QStringList{QStringLiteral("Raster Images [*.raw]"), QStringLiteral("Bitmaps [*.bmp]"),
                     QStringLiteral("PGM Images [*.pgm]"), QStringLiteral("PNG Images [*.png]"),
                     QStringLiteral("TIFF Images [*.tif]")}));
    EXPECT_EQ(filters.size(), 5);
    // The dialog's filter string is the entry's name followed by the pattern in parentheses, which
    // is the part Qt matches files against; FilterNames() gives the names without it.
    EXPECT_EQ(filters.at(4), QStringLiteral("TIFF Images [*.tif] (*.tif)"));
    // With this option set, Qt accepts an existing name without asking. The suffix is added after
    // the choice, so the name chosen in the dialog is not the name written.
    EXPECT_FALSE(confirms);
}

// After a save into one folder and an open of a raw image from another, a bare name is saved into
// the folder of the image opened last: the dialog offers the last name, but not its old folder.
class SaveAfterAnotherOpen : public SaveCommand, public ::testing::WithParamInterface<int> {};

// Opens from folder a and saves "out", then opens from folder b and saves "out" again. The second
// save must land in b even though the dialog still offers the name from the first.
TEST_P(SaveAfterAnotherOpen, BareNameGoesIntoTheFolderOfTheImageOpenedLast) {
    const int entry = GetParam();
    const fs::path a = folder / "a";
    const fs::path b = folder / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    WriteRawImage(a / "first.raw", 3, 4, "3\r\n4\r\n");
    WriteRawImage(b / "second.raw", 3, 4, "3\r\n4\r\n");
    // Every file one save makes under this entry, with the image first, because names[0] is read
    // again below to compare the first save.
    const std::vector<std::string> names = entry == kRawEntry
                                               ? std::vector<std::string>{"out.raw", "out.txt"}
                                               : std::vector<std::string>{"out.bmp"};

    // The host has its own state, and the saves below use that one, not the fixture's; only the
    // dialog and the folder come from the fixture.
    WindowHost host;
    host.OpenFile(a / "first.raw", kRawEntry);
    ASSERT_EQ(host.state.ImageDirectory, a.string());
    {
        ShowingScript script({ChooseFile(QStringLiteral("out"), entry)});
        ui::SaveResult(host.state, dialog);
        ASSERT_EQ(script.showings(), 1);
    }
    for (const std::string& name : names) ASSERT_TRUE(fs::exists(a / name)) << name;
    // Read before the second save, to have something to compare with once that save is done.
    const std::string firstSaved = ReadWhole(a / names[0]);

    host.OpenFile(b / "second.raw", kRawEntry);
    ASSERT_EQ(host.state.ImageDirectory, b.string());
    QString shownFolder;
    QString shownName;
    {
        ShowingScript script({[&](QWidget* modal) {
            auto* fileDialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(fileDialog, nullptr);
            // Folder and name are read before AnswerFileDialog types into the dialog, since typing
            // would replace the name being offered.
            shownFolder = fileDialog->directory().absolutePath();
            // "fileNameEdit" is the object name of the name field inside Qt's own widget dialog.
            // If it is not found, shownName stays empty and the comparison below fails.
            if (auto* edit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                shownName = edit->text();
            AnswerFileDialog(modal, QStringLiteral("out"), entry);
        }});
        ui::SaveResult(host.state, dialog);
        ASSERT_EQ(script.showings(), 1);
    }
    EXPECT_EQ(shownFolder, QDir(Native(b)).absolutePath());
    EXPECT_EQ(shownName, QStringLiteral("out")) << "the last name is offered again";
    // Only "out" was typed, yet the stored name is the full path in the new folder.
    EXPECT_EQ(host.state.CurrentFileName, (b / "out").string());
    for (const std::string& name : names) EXPECT_TRUE(fs::exists(b / name)) << name;
    EXPECT_EQ(ReadWhole(a / names[0]), firstSaved) << "the first save is left alone";
}

INSTANTIATE_TEST_SUITE_P(Entries, SaveAfterAnotherOpen, ::testing::Values(kRawEntry, kBitmapEntry),
                         [](const auto& caseInfo) {
                             // The parameter is a plain int with no name of its own, so the test
                             // name is made from the entry.
                             return std::string(caseInfo.param == kRawEntry ? "Raw" : "Bitmap");
                         });

// ---- Failed writes ------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    int entry;
    const char* typed;
    std::vector<const char*> folders;   // made before the save
    std::vector<const char*> existing;  // files made before the save, which must survive
    const char* named;                  // the file the message names
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SaveFailures : public SaveCommand, public ::testing::WithParamInterface<FailureCase> {};

// A failed save must give exactly one message, naming the file that could not be written, and must
// leave the folder as it was before the save.
TEST_P(SaveFailures, MessageNamesTheFileAndExistingFilesAreUnchanged) {
    const FailureCase& c = GetParam();
    PutResult();
    for (const char* name : c.folders) fs::create_directories(folder / name);
    // Each file holds its own name, as in "old r.txt", so both a rewrite and a mix-up between
    // files show in the comparison.
    for (const char* name : c.existing) WriteWhole(folder / name, std::string("old ") + name);

    // Typed relative to the dialog's folder: a folder that does not exist cannot be entered.
    const std::vector<SeenMessage> messages = Save(c.typed, c.entry);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(messages[0].text.contains(Native(folder / c.named)))
        << messages[0].text.toStdString();
    for (const char* name : c.existing) {
        EXPECT_EQ(ReadWhole(folder / name), std::string("old ") + name) << name;
    }
    for (const char* name : c.folders) EXPECT_TRUE(fs::is_directory(folder / name)) << name;
    // No temporary is left behind beside the files.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        (void)entry;
        ++entries;
    }
    // Counts only the top level of the folder. With r.txt as a folder and r.raw as a file the
    // count must stay 1 + 1 = 2; in the missing-folder cases it must be 0, so the save may not
    // create that folder either.
    EXPECT_EQ(entries, c.folders.size() + c.existing.size());
    EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Arrow);
}

// A write is made to fail in two ways: the target folder does not exist, or a folder already has
// the name of the file to be written. In DescriptorNameIsAFolder only the descriptor is blocked,
// yet the old r.raw must survive too: raw image and descriptor are replaced together or not at
// all.
const FailureCase kFailures[] = {
    {"RawIntoAMissingFolder", kRawEntry, "missing/r", {}, {}, "missing/r.raw"},
    {"BitmapIntoAMissingFolder", kBitmapEntry, "missing/r", {}, {}, "missing/r.bmp"},
    {"RawNameIsAFolder", kRawEntry, "r", {"r.raw"}, {"r.txt"}, "r.raw"},
    {"DescriptorNameIsAFolder", kRawEntry, "r", {"r.txt"}, {"r.raw"}, "r.txt"},
    {"BitmapNameIsAFolder", kBitmapEntry, "r", {"r.bmp"}, {}, "r.bmp"},
};

INSTANTIATE_TEST_SUITE_P(Targets, SaveFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace vesk::test
