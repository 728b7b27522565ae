// The open dialog's third entry, "Images [*.pgm *.png *.tif *.tiff]": files written by other
// programs, each read as what its content is, through the real dialog; and the first two entries,
// which keep reading raw files and bitmaps whatever the bytes are.
#include <QFileDialog>
#include <QListView>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "FrameFixture.h"
#include "ImagePicture.h"
#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "TreatmentUiSupport.h"
#include "ui/platform/Cursors.h"
#include "ui/platform/PictureFileDialog.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;
using vesk::ui::AppCursor;

const fs::path kFixtures = VESK_FIXTURES_DIR;

constexpr int kRaw = vesk::ui::kRawFilterEntry;
constexpr int kBitmap = vesk::ui::kBitmapFilterEntry;
constexpr int kImages = vesk::ui::kImagesFilterEntry;

std::vector<std::uint8_t> Grey(const fs::path& file) {
    const std::string bytes = ReadWhole(file);
    return {bytes.begin(), bytes.end()};
}

// The names the dialog's file list shows (files a name filter hides are not there, and one it
// would show disabled does not count).
QStringList ListedNames(const QFileDialog& dialog) {
    QStringList names;
    const auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (list == nullptr || list->model() == nullptr) return names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
        const QModelIndex item = list->model()->index(row, 0, root);
        if (item.flags().testFlag(Qt::ItemIsEnabled)) names << item.data().toString();
    }
    return names;
}

class OpenFormats : public ::testing::Test {
protected:
    TempFolder folder;
    WindowHost host;

    // A copy of a fixture under `name` in a folder of its own.
    fs::path Copy(const fs::path& fixture, const std::string& subfolder, const std::string& name) {
        const fs::path path = folder.Folder(subfolder) / name;
        fs::copy_file(kFixtures / fixture, path);
        return path;
    }

    // A first image, opened through the raw entry from its own folder.
    ImagePicture OpenFirstImage() {
        const auto raw = folder.Folder("first") / "first.raw";
        WriteRawImage(raw, 12, 9, "12\r\n9\r\n");
        host.OpenFile(raw, kRaw);
        EXPECT_TRUE(host.state.OriginalImage.has_value());
        return TakeImagePicture(host.state, *host.image, *host.result);
    }
};

struct FixtureCase {
    const char* label;
    const char* fixture;  // under tests/fixtures
    const char* grey;     // Pillow's tones
    const char* name;     // the name it is opened under
};

void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.label; }

class OpenFixture : public OpenFormats, public ::testing::WithParamInterface<FixtureCase> {};

// Each format opens at its size with Pillow's tones, sets the image folder as a raw open does,
// shows in the image window, and leaves the descriptor name alone.
TEST_P(OpenFixture, ReadsItsContent) {
    const FixtureCase& c = GetParam();
    const ImagePicture first = OpenFirstImage();
    const fs::path path = Copy(c.fixture, "other", c.name);
    ui::SetAppCursor(AppCursor::Magnifier);
    host.OpenFile(path, kImages);

    const auto& s = host.state;
    ASSERT_TRUE(s.OriginalImage);
    EXPECT_EQ(s.LineCount, 23);
    EXPECT_EQ(s.ColumnCount, 37);
    EXPECT_EQ(Pixels(*s.OriginalImage), Grey(kFixtures / c.grey));
    ASSERT_TRUE(s.StretchedImage);
    EXPECT_EQ(s.StretchedImage->lines(), 23);
    EXPECT_EQ(s.ImageDirectory, (folder.path() / "other").string());
    EXPECT_EQ(s.DescriptorFileName, first.descriptorFileName);
    EXPECT_EQ(s.ImagePath, path.string());
    EXPECT_EQ(host.image->windowTitle(), QString::fromStdString(" 1.- " + path.string()));
    EXPECT_EQ(BitmapPixels(host.image->ImageBitmap()), Grey(kFixtures / c.grey));
    EXPECT_FALSE(fs::exists(fs::path(path).replace_extension(".txt")))
        << "no descriptor is written";
    EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Arrow);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OpenFixture,
    ::testing::Values(
        FixtureCase{"PgmBinary", "pgm/im-p5-37x23.pgm", "pgm/im-p5-37x23.grey", "scan.pgm"},
        FixtureCase{"PgmPlainMax15", "pgm/im-p2-max15-37x23.pgm", "pgm/im-p2-max15-37x23.grey",
                    "scan.pgm"},
        FixtureCase{"Png8Bit", "png/grey-8bit.png", "png/grey-8bit.png.grey", "scan.png"},
        FixtureCase{"Png2Bit", "png/grey-2bit.png", "png/grey-2bit.png.grey", "scan.png"},
        FixtureCase{"PngPaletteOfGreys", "png/palette-grey.png", "png/palette-grey.png.grey",
                    "scan.png"},
        FixtureCase{"TiffLzw", "tiff/grey-lzw.tif", "tiff/grey-lzw.tif.grey", "scan.tif"},
        FixtureCase{"TiffTilesMinIsWhite", "tiff/grey-min-is-white.tif",
                    "tiff/grey-min-is-white.tif.grey", "scan.tiff"},
        FixtureCase{"TiffFirstPageOfThree", "tiff/multi-page.tif", "tiff/multi-page.tif.grey",
                    "scan.tif"},
        // astropy's tones, the file's last row on top.
        FixtureCase{"Fits8Bit", "fits/uint8.fits", "fits/uint8.fits.grey", "scan.fits"},
        FixtureCase{"FitsCompressedNamedFts", "fits/gzip-compressed-uint8.fits",
                    "fits/gzip-compressed-uint8.fits.grey", "scan.fts"},
        // The content decides, not the name.
        FixtureCase{"PngNamedTif", "png/grey-8bit.png", "png/grey-8bit.png.grey", "scan.tif"},
        FixtureCase{"TiffNamedPgm", "tiff/grey-packbits.tif", "tiff/grey-packbits.tif.grey",
                    "scan.pgm"},
        FixtureCase{"BitmapNamedPng", "bmp/im-default-37x23.bmp", "bmp/im-default-37x23.grey",
                    "scan.png"}),
    [](const ::testing::TestParamInfo<FixtureCase>& caseInfo) {
        return std::string(caseInfo.param.label);
    });

struct RefusalCase {
    const char* label;
    std::string content;
    const char* name;
    const char* said;  // in the message
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }

class OpenRefused : public OpenFormats, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal shows its reason, naming the file, then the dialog again; the image shown before,
// its folder and its counts are as they were.
TEST_P(OpenRefused, GivesTheReasonAndTheDialogAgain) {
    const RefusalCase& c = GetParam();
    const ImagePicture before = OpenFirstImage();
    const fs::path path = folder.Folder("other") / c.name;
    WriteWhole(path, c.content);
    std::vector<SeenModal> messages;
    host.Open({ChooseFile(Q(path), kImages), NoteMessage(messages), RejectDialog});

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("CAUTION"));
    EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(c.said)))
        << messages[0].text.toStdString();
    if (std::string_view(c.label) != "ColourBitmap") {
        EXPECT_TRUE(messages[0].text.contains(Q(path))) << messages[0].text.toStdString();
    }
    ExpectSameImage(before, TakeImagePicture(host.state, *host.image, *host.result));
    EXPECT_EQ(ui::CurrentAppCursor(), AppCursor::Arrow);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenRefused,
    ::testing::Values(
        RefusalCase{"ColourPng", ReadWhole(kFixtures / "png" / "refused-rgb-colour.png"), "c.png",
                    "colour image"},
        // A TIFF file of 16 bits opens as a 16-bit image (DeepImageTest); floating point is
        // refused.
        RefusalCase{"FloatTiff", ReadWhole(kFixtures / "tiff" / "refused-float.tif"), "f.tif",
                    "floating-point"},
        // A PGM file of 16 bits opens as a 16-bit image (DeepImageTest); beyond 16 bits it is
        // refused.
        RefusalCase{"PgmBeyondSixteenBits", std::string("P5\n2 2\n65536\n\0\0\0\0\0\0\0\0", 21),
                    "s.pgm", "at most 65535"},
        RefusalCase{"JpegNamedPng", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), "photo.png",
                    "JPEG"},
        RefusalCase{"NoiseNamedTiff", std::string("\x01\x02\x03\x04\x05", 5), "noise.tiff",
                    "its name says TIFF"},
        RefusalCase{"ColourBitmap", ReadWhole(kFixtures / "bmp" / "im-24bit-bmp3-37x23.bmp"),
                    "c.png", "This program does not take into account RBV Bitmap"}),
    [](const ::testing::TestParamInfo<RefusalCase>& caseInfo) {
        return std::string(caseInfo.param.label);
    });

// A refused file, then a good one chosen in the dialog shown again.
TEST_F(OpenFormats, AnotherFileMayBeChosenAfterARefusal) {
    OpenFirstImage();
    const fs::path bad = folder.Folder("other") / "bad.png";
    WriteWhole(bad, ReadWhole(kFixtures / "png" / "refused-rgba-transparent.png"));
    const fs::path good = Copy("tiff/grey-deflate.tif", "good", "good.tif");
    std::vector<SeenModal> messages;
    host.Open({ChooseFile(Q(bad), kImages), NoteMessage(messages), ChooseFile(Q(good), kImages)});
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_TRUE(host.state.OriginalImage);
    EXPECT_EQ(Pixels(*host.state.OriginalImage),
              Grey(kFixtures / "tiff" / "grey-deflate.tif.grey"));
    EXPECT_EQ(host.state.ImageDirectory, (folder.path() / "good").string());
}

// Under the third entry a file whose name and content claim no format is a raw image, read as the
// raw entry reads it: with its descriptor.
TEST_F(OpenFormats, ARawFileUnderTheImagesEntryIsReadWithItsDescriptor) {
    const auto raw = folder.Folder("raws") / "scene.dat";
    WriteRawImage(raw, 6, 10, "6\n10\n");
    host.OpenFile(raw, kImages);
    ASSERT_TRUE(host.state.OriginalImage);
    EXPECT_EQ(host.state.LineCount, 6);
    EXPECT_EQ(host.state.ColumnCount, 10);
    EXPECT_EQ(host.state.DescriptorFileName, (folder.path() / "raws" / "scene.txt").string());
    EXPECT_EQ(host.state.ImageDirectory, (folder.path() / "raws").string());
}

// The first two entries keep their rules: the raw entry reads any file as raw, the bitmap entry
// reads with the bitmap reader alone.
TEST_F(OpenFormats, TheFirstTwoEntriesDoNotLookAtTheContent) {
    const fs::path png = Copy("png/grey-8bit.png", "other", "grey.png");
    const std::string bytes = ReadWhole(png);
    WriteWhole(folder / "other" / "grey.txt", "1\n" + std::to_string(bytes.size()) + "\n");
    host.OpenFile(png, kRaw);
    ASSERT_TRUE(host.state.OriginalImage);
    EXPECT_EQ(Pixels(*host.state.OriginalImage),
              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

    const ImagePicture before = TakeImagePicture(host.state, *host.image, *host.result);
    std::vector<SeenModal> messages;
    host.Open({ChooseFile(Q(png), kBitmap), NoteMessage(messages), RejectDialog});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(Q(png))) << messages[0].text.toStdString();
    ExpectSameImage(before, TakeImagePicture(host.state, *host.image, *host.result));
}

// The dialog shows the files of the formats the entry reads, and keeps the entry for next time.
TEST_F(OpenFormats, TheImagesEntryListsItsFormatsAndIsKept) {
    const fs::path png = Copy("png/grey-8bit.png", "list", "a.png");
    Copy("tiff/grey-lzw.tif", "list", "b.tif");
    Copy("tiff/grey-lzw.tif", "list", "c.tiff");
    Copy("pgm/im-p5-37x23.pgm", "list", "d.pgm");
    Copy("bmp/im-default-37x23.bmp", "list", "e.bmp");
    Copy("fits/uint8.fits", "list", "g.fits");
    Copy("fits/uint8.fits", "list", "h.fit");
    Copy("fits/uint8.fits", "list", "i.fts");
    WriteRawImage(folder / "list" / "f.raw", 2, 2, "2 2");
    host.OpenFile(png, kImages);
    EXPECT_EQ(host.openDialog->FilterIndex(), kImages);
    QString shownFilter;
    QStringList shown;
    host.Open({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        shownFilter = dialog->selectedNameFilter();
        WaitFor([&] { return ListedNames(*dialog).size() >= 7; });
        // The list fills in batches: give a wrong filter time to show more.
        QTest::qWait(200);
        shown = ListedNames(*dialog);
        RejectDialog(modal);
    }});
    EXPECT_TRUE(shownFilter.startsWith(
        QStringLiteral("Images [*.pgm *.png *.tif *.tiff *.fits *.fit *.fts]")))
        << shownFilter.toStdString();
    shown.sort();
    EXPECT_EQ(shown,
              (QStringList{"a.png", "b.tif", "c.tiff", "d.pgm", "g.fits", "h.fit", "i.fts"}));
}

}  // namespace
}  // namespace vesk::test
