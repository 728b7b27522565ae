// The open command driven through its real dialogs: the file dialog answered by typing a name and
// choosing a filter entry, the image-size dialog by typing into its fields.
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <ostream>

#include "FrameFixture.h"
#include "ImagePicture.h"
#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "support/Limits.h"
#include "support/Permissions.h"
#include "ui/platform/Cursors.h"

namespace vesk::test {
namespace {

using vesk::ui::AppCursor;

// Filter entry numbers as ChooseFile and OpenFile take them; FilterIndex() reports the chosen
// entry with the same numbering.
constexpr int kRaw = 1;
constexpr int kBitmap = 2;

// Everything the command may change, to compare a state before and after a refused open.
struct Picture {
    std::string currentFileName;
    ImagePicture image;
};

// Copies what is needed for a later comparison, so the value stays valid while the command goes on
// changing the host.
Picture Take(WindowHost& host) {
    return {host.state.CurrentFileName, TakeImagePicture(host.state, *host.image, *host.result)};
}

void ExpectSame(const Picture& before, const Picture& after) {
    EXPECT_EQ(after.currentFileName, before.currentFileName);
    ExpectSameImage(before.image, after.image);
}

// The size is asserted first so that the loops cannot leave the raster. A failed ASSERT returns
// from this helper only; the calling test carries on. Note that at() and PatternPixel take the
// column before the line.
void ExpectPattern(const vesk::GreyRaster& raster, std::int32_t lines, std::int32_t columns) {
    ASSERT_EQ(raster.lines(), lines);
    ASSERT_EQ(raster.columns(), columns);
    for (std::int32_t l = 0; l < lines; ++l)
        for (std::int32_t c = 0; c < columns; ++c)
            ASSERT_EQ(raster.at(c, l), PatternPixel(c, l)) << "column " << c << ", line " << l;
}

// True for a raster without cells as well, so callers check the size separately.
bool AllZero(const vesk::GreyRaster& raster) {
    for (std::uint8_t cell : raster.cells())
        if (cell != 0) return false;
    return true;
}

// Types into the size dialog's two fields, key by key, and presses its OK button.
std::function<void(QWidget*)> TypeSize(const QString& lines, const QString& columns) {
    // The strings are captured by value because the step runs later, when the arguments of
    // TypeSize may be gone.
    return [lines, columns](QWidget* modal) {
        auto* dialog = qobject_cast<vesk::ui::TImageSizeForm*>(modal);
        if (dialog == nullptr) {
            ADD_FAILURE() << "expected the image-size dialog, got "
                          << modal->metaObject()->className();
            // The unexpected dialog still has to be closed, or the command would stay blocked in
            // it and the failure would never be reported.
            RejectDialog(modal);
            return;
        }
        // The form keeps its text between showings, so the old contents are selected and deleted
        // first; otherwise the new digits would be added to them.
        dialog->NumLineEdit->selectAll();
        QTest::keyClick(dialog->NumLineEdit, Qt::Key_Backspace);
        QTest::keyClicks(dialog->NumLineEdit, lines);
        dialog->NumColEdit->selectAll();
        QTest::keyClick(dialog->NumColEdit, Qt::Key_Backspace);
        QTest::keyClicks(dialog->NumColEdit, columns);
        QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    };
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and
// windows. The folder is declared before the host and is therefore destroyed after it.
class OpenCommand : public ::testing::Test {
protected:
    TempFolder folder;
    WindowHost host;

    // A first image, opened through the raw filter from its own folder.
    Picture OpenFirstImage() {
        // A subfolder of its own makes the image directory differ from that of the files opened
        // later, so a change of directory, or its absence, can be seen.
        const auto raw = folder.Folder("first") / "first.raw";
        WriteRawImage(raw, 12, 9, "12\r\n9\r\n");
        host.OpenFile(raw, kRaw);
        // ASSERT needs a function returning void, so a failure here is recorded and the picture is
        // still returned.
        EXPECT_TRUE(host.state.OriginalImage.has_value());
        return Take(host);
    }
};

TEST_F(OpenCommand, RawImageWithDescriptorIsReadAtItsSize) {
    const auto raw = folder.Folder("pictures") / "scene.raw";
    // The first two numbers are the lines and then the columns; the three after them do not stop
    // the file from being read as 40 by 30.
    WriteRawImage(raw, 40, 30, "40\r\n30\r\n1\r\n0\r\n255\r\n");
    host.OpenFile(raw, kRaw);

    const auto& s = host.state;
    ASSERT_TRUE(s.OriginalImage);
    ExpectPattern(*s.OriginalImage, 40, 30);
    ASSERT_TRUE(s.StretchedImage);
    EXPECT_EQ(s.StretchedImage->lines(), 40);
    EXPECT_EQ(s.StretchedImage->columns(), 30);
    // An open also replaces the result raster with one of the same size, filled with zeros.
    EXPECT_TRUE(AllZero(*s.StretchedImage));
    EXPECT_EQ(s.LineCount, 40);
    EXPECT_EQ(s.ColumnCount, 30);
    EXPECT_EQ(s.ImageDirectory, (folder.path() / "pictures").string());
    EXPECT_EQ(s.DescriptorFileName, (folder.path() / "pictures" / "scene.txt").string());
    EXPECT_EQ(s.CurrentFileName, raw.string());
    EXPECT_EQ(s.ImagePath, raw.string());

    const QImage* bitmap = host.image->ImageBitmap();
    ASSERT_NE(bitmap, nullptr);
    // QSize takes the width first, so 40 lines by 30 columns becomes 30 by 40.
    EXPECT_EQ(bitmap->size(), QSize(30, 40));
    // The last column of the last line; swapped axes or a wrong line stride would show up here.
    EXPECT_EQ(qGray(bitmap->pixel(29, 39)), PatternPixel(29, 39));
    EXPECT_EQ(host.area->activeSubWindow(), host.image.get())
        << "the image window comes to the front";
}

// An open made while the image window is minimised (closed) shows the new image: the window is
// restored and comes to the front, for either kind of file.
TEST_F(OpenCommand, MinimisedImageWindowIsRestoredAndComesToTheFront) {
    const auto raw = folder.Folder("pictures") / "scene.raw";
    WriteRawImage(raw, 6, 5, "6\r\n5\r\n");
    const auto bmp = folder.Folder("bitmaps") / "scene.bmp";
    WriteGreyBitmap(bmp, 40, 40);
    const std::pair<std::filesystem::path, int> files[] = {{raw, kRaw}, {bmp, kBitmap}};
    // The second pass starts with the first pass's image still open, so the bitmap is also tried
    // on a window that already holds a picture.
    for (const auto& [file, entry] : files) {
        SCOPED_TRACE(file.filename().string());
        host.image->close();  // a close minimises it
        QApplication::processEvents();
        // The result window is brought forward first, so the image window can only end up in front
        // through the open itself.
        host.area->setActiveSubWindow(host.result.get());
        ASSERT_TRUE(host.image->isMinimized());
        host.OpenFile(file, entry);
        ASSERT_TRUE(host.state.OriginalImage.has_value());
        EXPECT_FALSE(host.image->isMinimized());
        EXPECT_TRUE(host.image->isVisible());
        EXPECT_EQ(host.area->activeSubWindow(), host.image.get());
        // StackingOrder lists the windows from bottom to top, so the last one is the topmost.
        EXPECT_EQ(host.area->subWindowList(QMdiArea::StackingOrder).last(), host.image.get())
            << "above the result window";
    }
}

TEST_F(OpenCommand, CaptionIsThePrefixAndThePath) {
    // The space and the accented letter check that the path passes unchanged between std::string
    // and QString. The descriptor below separates its numbers with a space instead of a line
    // break, which is accepted too.
    const auto raw = folder.Folder("caption folder") / "été.raw";
    WriteRawImage(raw, 4, 5, "4 5");
    host.OpenFile(raw, kRaw);
    const std::string expected = " 1.- " + raw.string();
    EXPECT_EQ(host.state.OriginalCaption, expected);
    EXPECT_EQ(host.image->CaptionText, expected);
    EXPECT_EQ(host.image->windowTitle(), QString::fromStdString(expected));
    EXPECT_EQ(host.result->windowTitle(), QStringLiteral("Image (1:1)"))
        << "the result window is not touched";
}

TEST_F(OpenCommand, MissingDescriptorAsksTheSizeAndWritesIt) {
    const auto raw = folder / "nodesc.raw";
    // An empty descriptor text means that no descriptor file is written, and that is what makes
    // the command ask for the size.
    WriteRawImage(raw, 64, 32, "");
    host.Open({ChooseFile(Q(raw), kRaw), TypeSize(QStringLiteral("64"), QStringLiteral("32"))});

    // The typed size is saved with the lines first and CR LF after each number, the same layout a
    // later open reads back.
    EXPECT_EQ(ReadWhole(folder / "nodesc.txt"), "64\r\n32\r\n");
    ASSERT_TRUE(host.state.OriginalImage);
    ExpectPattern(*host.state.OriginalImage, 64, 32);
    EXPECT_EQ(host.state.LineCount, 64);
    EXPECT_EQ(host.state.ColumnCount, 32);
    // The fields keep what was typed for the next showing.
    EXPECT_EQ(host.sizeForm->NumLineEdit->text(), QStringLiteral("64"));
    EXPECT_EQ(host.sizeForm->NumColEdit->text(), QStringLiteral("32"));
}

TEST_F(OpenCommand, SizeDialogClosedUntouchedUsesTheCurrentCounts) {
    OpenFirstImage();  // 12 lines x 9 columns
    const auto raw = folder / "second.raw";
    WriteRawImage(raw, 12, 9, "");
    // Nothing is typed, so the 12 and 9 written to the new descriptor come from the counts the
    // first image left in the state.
    host.Open({ChooseFile(Q(raw), kRaw), [](QWidget* modal) { AcceptDialog(modal); }});
    EXPECT_EQ(ReadWhole(folder / "second.txt"), "12\r\n9\r\n");
    ASSERT_TRUE(host.state.OriginalImage);
    EXPECT_EQ(host.state.OriginalImage->lines(), 12);
    EXPECT_EQ(host.state.OriginalImage->columns(), 9);
}

TEST_F(OpenCommand, EightBitBitmapSetsTheCountsAndKeepsTheImageFolder) {
    const Picture first = OpenFirstImage();
    const auto bmp = folder.Folder("elsewhere") / "wide.bmp";
    WriteGreyBitmap(bmp, 300, 200);
    // 14 and 40 bytes of headers, 1024 of palette and 300 x 200 = 60000 of pixels make 61078; rows
    // of 300 need no padding.
    ASSERT_EQ(std::filesystem::file_size(bmp), 61078u);
    host.OpenFile(bmp, kBitmap);

    const auto& s = host.state;
    // The bitmap's height of 200 becomes the line count and its width of 300 the column count.
    EXPECT_EQ(s.LineCount, 200);
    EXPECT_EQ(s.ColumnCount, 300);
    ASSERT_TRUE(s.OriginalImage);
    ExpectPattern(*s.OriginalImage, 200, 300);
    EXPECT_EQ(s.ImageDirectory, first.image.imageDirectory) << "a bitmap open leaves the folder";
    EXPECT_EQ(s.DescriptorFileName, first.image.descriptorFileName);
    EXPECT_EQ(s.ImagePath, bmp.string());
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere" / "wide.txt"));
}

TEST_F(OpenCommand, SmallEightBitBitmapIsAccepted) {
    const auto bmp = folder / "small.bmp";
    WriteGreyBitmap(bmp, 20, 20);
    // The same 1078 bytes before the pixels, plus 20 x 20 = 400.
    ASSERT_EQ(std::filesystem::file_size(bmp), 1478u);
    host.OpenFile(bmp, kBitmap);
    ASSERT_TRUE(host.state.OriginalImage);
    ExpectPattern(*host.state.OriginalImage, 20, 20);
}

TEST_F(OpenCommand, ColourBitmapIsRefusedAndTheDialogComesBack) {
    const Picture before = OpenFirstImage();
    const auto bmp = folder / "colour.bmp";
    WriteColourBitmap(bmp, 16, 8);
    std::vector<SeenModal> messages;
    // A refused bitmap brings the file dialog back, so a third step is needed to cancel it;
    // without that step the command would keep waiting.
    host.Open({ChooseFile(Q(bmp), kBitmap), NoteMessage(messages), RejectDialog});

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    EXPECT_EQ(messages[0].text,
              QStringLiteral("This program does not take into account RBV Bitmap"));
    ExpectSame(before, Take(host));
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), AppCursor::Arrow);
}

TEST_F(OpenCommand, BitmapTheReaderRefusesGivesItsReasonAndTheDialogAgain) {
    const Picture before = OpenFirstImage();
    const auto bmp = folder / "cut.bmp";
    WriteGreyBitmap(bmp, 30, 30);
    // One missing byte is enough for a refusal, even though the headers and nearly all the pixels
    // are intact.
    std::filesystem::resize_file(bmp, std::filesystem::file_size(bmp) - 1);
    const auto good = folder / "good.bmp";
    WriteGreyBitmap(good, 10, 6);
    std::vector<SeenModal> messages;
    // Refused, then another file chosen in the dialog shown again.
    host.Open({ChooseFile(Q(bmp), kBitmap), NoteMessage(messages), ChooseFile(Q(good), kBitmap)});

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(messages[0].text.contains(Q(bmp))) << messages[0].text.toStdString();
    ASSERT_TRUE(host.state.OriginalImage);
    // The file was written 10 wide and 6 high, which reads as 6 lines of 10 columns.
    ExpectPattern(*host.state.OriginalImage, 6, 10);
    EXPECT_EQ(host.state.ImagePath, good.string());
    // Still the first image's folder, since neither the refused bitmap nor the accepted one moves
    // it.
    EXPECT_EQ(host.state.ImageDirectory, before.image.imageDirectory);
}

TEST_F(OpenCommand, BmpNameUnderTheRawEntryIsReadAsRaw) {
    const auto file = folder / "looks.bmp";
    WriteRawImage(file, 6, 10, "6\n10\n");  // raw bytes, and looks.txt beside them
    // The filter entry decides how the file is read, not its extension: the same name under the
    // bitmap entry would go to the bitmap reader.
    host.OpenFile(file, kRaw);
    ASSERT_TRUE(host.state.OriginalImage);
    ExpectPattern(*host.state.OriginalImage, 6, 10);
    EXPECT_EQ(host.state.DescriptorFileName, (folder / "looks.txt").string());
    EXPECT_EQ(host.state.ImageDirectory, folder.path().string());
}

TEST_F(OpenCommand, SecondOpenReplacesBothRastersAndKeepsTheTreatmentCopy) {
    OpenFirstImage();
    host.state.WorkImage = vesk::AllocGreyRaster(9, 12);
    ASSERT_TRUE(host.state.WorkImage);
    // The address of the pixels is kept so that the check below shows the buffer itself survived,
    // not merely that some copy exists.
    const std::uint8_t* work = host.state.WorkImage->data();
    const auto raw = folder / "bigger.raw";
    WriteRawImage(raw, 50, 70, "50 70");
    host.OpenFile(raw, kRaw);

    const auto& s = host.state;
    ExpectPattern(*s.OriginalImage, 50, 70);
    ASSERT_TRUE(s.StretchedImage);
    EXPECT_EQ(s.StretchedImage->lines(), 50);
    EXPECT_EQ(s.StretchedImage->columns(), 70);
    EXPECT_TRUE(AllZero(*s.StretchedImage));
    ASSERT_TRUE(s.WorkImage);
    EXPECT_EQ(s.WorkImage->data(), work) << "only a treatment replaces its copy";
    EXPECT_EQ(host.image->ImageBitmap()->size(), QSize(70, 50));
}

// Descriptors that cannot give a size: the open does not happen, and a message names the file.
struct BadDescriptor {
    const char* name;
    // Written to the descriptor as it stands, and compared with the file again afterwards.
    const char* text;
};
void PrintTo(const BadDescriptor& c, std::ostream* os) { *os << c.name; }

// OpenCommand is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second testing::Test base.
class RefusedDescriptor : public OpenCommand,
                          public ::testing::WithParamInterface<BadDescriptor> {};

TEST_P(RefusedDescriptor, LeavesThePreviousImageAsItWas) {
    const Picture before = OpenFirstImage();
    const auto raw = folder / "bad.raw";
    WriteRawImage(raw, 10, 10, GetParam().text);
    std::vector<SeenModal> messages;
    // Only two steps: unlike a refused bitmap, a refused descriptor ends the command without
    // showing the file dialog again.
    host.Open({ChooseFile(Q(raw), kRaw), NoteMessage(messages)});

    ASSERT_EQ(messages.size(), 1u) << "one message, and no size dialog";
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    EXPECT_FALSE(messages[0].text.isEmpty());
    // The dot lets either bad.raw or bad.txt satisfy this, so the message may name the image or
    // its descriptor.
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("bad.")))
        << messages[0].text.toStdString();
    ExpectSame(before, Take(host));
    EXPECT_EQ(ReadWhole(folder / "bad.txt"), GetParam().text) << "the descriptor is not rewritten";
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), AppCursor::Arrow);
}

// 4294967296 is 2 to the power 32 and would turn into 0 if cut to 32 bits. 2000000000 does fit a
// signed 32-bit integer, so that case passes a range check on each number and fails only on the
// product, 4 x 10^18 bytes.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, RefusedDescriptor,
    ::testing::Values(BadDescriptor{"NoNumbers", "lines and columns\r\n"},
                      BadDescriptor{"OneNumber", "12\r\n"},
                      BadDescriptor{"ZeroLines", "0\r\n10\r\n"},
                      BadDescriptor{"NegativeColumns", "10\r\n-4\r\n"},
                      BadDescriptor{"BeyondThirtyTwoBits", "4294967296\r\n10\r\n"},
                      BadDescriptor{"TooLargeForMemory", "2000000000\r\n2000000000\r\n"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Sizes typed in the dialog that are refused: no descriptor is written and nothing changes.
struct BadTypedSize {
    const char* name;
    const char* lines;
    const char* columns;
};
void PrintTo(const BadTypedSize& c, std::ostream* os) { *os << c.name; }

class RefusedTypedSize : public OpenCommand, public ::testing::WithParamInterface<BadTypedSize> {};

TEST_P(RefusedTypedSize, WritesNoDescriptor) {
    const Picture before = OpenFirstImage();
    const auto raw = folder / "typed.raw";
    WriteRawImage(raw, 10, 10, "");
    std::vector<SeenModal> messages;
    // The size dialog is answered once and a single message follows; it does not come back for
    // another try.
    host.Open(
        {ChooseFile(Q(raw), kRaw),
         TypeSize(QString::fromLatin1(GetParam().lines), QString::fromLatin1(GetParam().columns)),
         NoteMessage(messages)});

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    // The size has to be judged before the descriptor is written, or a bad one would be left
    // beside the image and be read at the next open.
    EXPECT_FALSE(std::filesystem::exists(folder / "typed.txt"));
    ExpectSame(before, Take(host));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedTypedSize,
                         ::testing::Values(BadTypedSize{"ZeroLines", "0", "10"},
                                           BadTypedSize{"NoDigits", "ten", "10"},
                                           BadTypedSize{"NegativeColumns", "10", " -3"},
                                           BadTypedSize{"TooLarge", "2000000000", "2000000000"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Files may not grow beyond a few bytes while the command runs: the descriptor's write fails as on
// a full disk, whoever runs the test.
TEST_F(OpenCommand, UnwritableDescriptorStillOpensAndSaysSo) {
    const auto raw = folder / "shut.raw";
    // Written before the limit applies, since its 40 bytes of pixels would not fit under it
    // either.
    WriteRawImage(raw, 8, 5, "");
    std::vector<SeenModal> messages;
    {
        // The descriptor would be "8", CR LF, "5", CR LF: 6 bytes against a limit of 3. The inner
        // block lifts the limit before the checks run.
        const FileSizeLimit limit(3);
        host.Open({ChooseFile(Q(raw), kRaw), TypeSize(QStringLiteral("8"), QStringLiteral("5")),
                   NoteMessage(messages)});
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("shut.txt")))
        << messages[0].text.toStdString();
    // Failing to save the descriptor is reported but not fatal: the typed size is still used and
    // the image opens.
    ASSERT_TRUE(host.state.OriginalImage);
    ExpectPattern(*host.state.OriginalImage, 8, 5);
    EXPECT_EQ(host.state.LineCount, 8);
    EXPECT_EQ(host.image->windowTitle(), QString::fromStdString(" 1.- " + raw.string()));
    // The file may be absent or cut short, and both pass; only a complete descriptor would mean
    // that the limit had no effect.
    EXPECT_NE(ReadWholeOrEmpty(folder / "shut.txt"), "8\r\n5\r\n") << "no descriptor can be there";
}

// Root reads past the permissions: as root the command runs with the capabilities that let it
// taken away (in this thread; a forked window test would lose its event loop's threads).
TEST_F(OpenCommand, UnreadableRawFileIsRefused) {
    const PermissionsBind binding;
    if (!binding.ok()) GTEST_SKIP() << "file permissions cannot be made to bind here";
    const Picture before = OpenFirstImage();
    const auto raw = folder / "secret.raw";
    WriteRawImage(raw, 4, 4, "4 4");
    std::filesystem::permissions(raw, std::filesystem::perms::none);
    std::vector<SeenModal> messages;
    host.Open({ChooseFile(Q(raw), kRaw), NoteMessage(messages)});
    std::filesystem::permissions(raw, std::filesystem::perms::owner_all);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("secret.raw")))
        << messages[0].text.toStdString();
    ExpectSame(before, Take(host));
}

// The application-wide cursor through the command.
TEST_F(OpenCommand, EndsWithTheArrowEvenWhenTheMagnifierWasSet) {
    // Starting from another cursor makes the final arrow the command's own doing.
    vesk::ui::SetAppCursor(AppCursor::Magnifier);
    host.zoom.setChecked(true);
    const auto raw = folder / "c.raw";
    WriteRawImage(raw, 3, 3, "3 3");
    host.OpenFile(raw, kRaw);
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), AppCursor::Arrow);
    // Qt returns null when no override cursor is set, so this guards the shape check on the next
    // line.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    EXPECT_TRUE(host.zoom.isChecked()) << "the zoom button is left down";
    // The mode is the button's alone: under the arrow, a left press still zooms in.
    QTest::mouseClick(&host.image->PaintBox(), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(host.image->ZoomStep(), 2);
    EXPECT_EQ(host.image->windowTitle(), " 1.- " + Q(raw) + " (2:1) ");
}

TEST_F(OpenCommand, ShowsTheHourglassWhileTheSizeDialogIsUp) {
    vesk::ui::SetAppCursor(AppCursor::Arrow);
    const auto raw = folder / "h.raw";
    WriteRawImage(raw, 3, 3, "");
    // Begins as the arrow, so the check for the hourglass fails if the step never runs or finds no
    // override cursor.
    Qt::CursorShape during = Qt::ArrowCursor;
    host.Open({ChooseFile(Q(raw), kRaw), [&during](QWidget* modal) {
                   if (const QCursor* cursor = QGuiApplication::overrideCursor())
                       during = cursor->shape();
                   // TypeSize only builds a step, so it is called at once on the modal to fill in
                   // the fields and close it.
                   TypeSize(QStringLiteral("3"), QStringLiteral("3"))(modal);
               }});
    EXPECT_EQ(during, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
}

TEST_F(OpenCommand, CancelledAtOnceChangesNothingNotEvenTheCursor) {
    const Picture before = OpenFirstImage();
    // Set after the first open, because a completed open ends with the arrow and would overwrite
    // it.
    vesk::ui::SetAppCursor(AppCursor::Magnifier);
    host.Open({RejectDialog});
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), AppCursor::Magnifier);
    // BitmapCursor is the shape Qt reports for a cursor made from a picture, as the magnifier is
    // here.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    ExpectSame(before, Take(host));
    // The cursor belongs to the application and not to the fixture, so it is put back for the
    // tests that follow.
    vesk::ui::SetAppCursor(AppCursor::Arrow);
}

TEST_F(OpenCommand, RefusalMessageIsShownUnderTheHourglass) {
    vesk::ui::SetAppCursor(AppCursor::Arrow);
    const auto bmp = folder / "rgb.bmp";
    WriteColourBitmap(bmp, 4, 4);
    Qt::CursorShape duringMessage = Qt::ArrowCursor;
    Qt::CursorShape duringDialogAgain = Qt::ArrowCursor;
    // The cursor is sampled inside the steps because the hourglass lasts only as long as the
    // command; by the time Open returns it is the arrow again.
    host.Open({ChooseFile(Q(bmp), kBitmap),
               [&](QWidget* modal) {
                   duringMessage = QGuiApplication::overrideCursor()->shape();
                   AcceptDialog(modal);
               },
               [&](QWidget* modal) {
                   // The hourglass stays on when the file dialog returns after a refusal, not only
                   // under the message.
                   duringDialogAgain = QGuiApplication::overrideCursor()->shape();
                   RejectDialog(modal);
               }});
    EXPECT_EQ(duringMessage, Qt::WaitCursor);
    EXPECT_EQ(duringDialogAgain, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
}

TEST(OpenFolder, ImagesInTheHomeFolderWhenItIsThere) {
    TempFolder home;
    // The environment is shared by the whole process, so the old value is kept and put back before
    // the expectations.
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    // Asked once before the images folder is created and once after, which also shows that the
    // folder is looked for at each call.
    const QString without = vesk::ui::InitialImageFolder();
    const auto images = home.Folder("images");
    const QString with = vesk::ui::InitialImageFolder();
    qputenv("HOME", saved);
    EXPECT_EQ(without, Q(home.path()));
    EXPECT_EQ(with, Q(images));
}

TEST_F(OpenCommand, DialogKeepsTheLastFilterEntry) {
    const auto bmp = folder / "keep.bmp";
    WriteGreyBitmap(bmp, 5, 5);
    // The first showing selects the bitmap entry; the second showing below makes no choice, so
    // what it displays was remembered.
    host.OpenFile(bmp, kBitmap);
    EXPECT_EQ(host.openDialog->FilterIndex(), kBitmap);
    QString shownFilter;
    host.Open({[&shownFilter](QWidget* modal) {
        // Read while the dialog is open, since rejecting it ends the step.
        shownFilter = qobject_cast<QFileDialog*>(modal)->selectedNameFilter();
        RejectDialog(modal);
    }});
    EXPECT_TRUE(shownFilter.startsWith(QStringLiteral("Bitmap [*.bmp]")))
        << shownFilter.toStdString();
}

}  // namespace
}  // namespace vesk::test
