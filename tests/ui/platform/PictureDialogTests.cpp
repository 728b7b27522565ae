// The picture dialogs: their filters and settings, the chosen entry and name, and the preview.
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>

#include "FrameFixture.h"
#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "core/formats/FormatTable.h"
#include "core/formats/bmp/Bmp.h"
#include "ui/platform/PicturePreview.h"

namespace vesk::test {
namespace {

using vesk::ui::PictureFileDialog;

// The text alternates names and patterns, split by bars, so this one holds two entries. The tests
// that pick an entry count from 1: entry 1 is the raw image and entry 2 the bitmap.
const QString kOpenFilter = QStringLiteral("Raw Image [*.raw]|*.raw|Bitmap [*.bmp]|*.bmp");

TEST(FilterText, BecomesQtNameFilters) {
    struct Case {
        QString text;
        QStringList filters;
        QStringList names;
    };
    // Each case pairs a text with the Qt filters and the bare names expected from it. A semicolon
    // between patterns becomes a space inside the parentheses, so "*.raw;*.bmp" ends up as "(*.raw
    // *.bmp)", while square brackets in a name are left alone. An empty text must give two empty
    // lists rather than one blank filter.
    const Case cases[] = {
        {kOpenFilter,
         {"Raw Image [*.raw] (*.raw)", "Bitmap [*.bmp] (*.bmp)"},
         {"Raw Image [*.raw]", "Bitmap [*.bmp]"}},
        {"Pictures|*.raw;*.bmp", {"Pictures (*.raw *.bmp)"}, {"Pictures"}},
        {"A|*.a|B", {"A (*.a)"}, {"A"}},  // a name without its patterns is dropped
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        const vesk::ui::NameFilters filters = vesk::ui::TranslateFilterText(c.text);
        EXPECT_EQ(filters.qtFilters, c.filters) << c.text.toStdString();
        EXPECT_EQ(filters.names, c.names) << c.text.toStdString();
    }
}

// The frame's filters, built from the format table after their two fixed entries, read as the
// program has always given them.
TEST(FilterText, TheFramesFiltersListTheTablesFormatsAfterTheFixedEntries) {
    EXPECT_EQ(vesk::ui::OpenFilterText(),
              QStringLiteral("Raw Image [*.raw]|*.raw|Bitmap [*.bmp]|*.bmp|Images [*.pgm *.png "
                             "*.tif *.tiff *.fits *.fit *.fts]|*.pgm;*.png;*.tif;*.tiff;*.fits;"
                             "*.fit;*.fts"));
    EXPECT_EQ(vesk::ui::SaveFilterText(),
              QStringLiteral("Raster Images [*.raw]|*.raw|Bitmaps [*.bmp]|*.bmp|PGM Images "
                             "[*.pgm]|*.pgm|PNG Images [*.png]|*.png|TIFF Images [*.tif]|*.tif"));
    // The save text above lists PGM, PNG and TIFF after its two fixed entries, so offsets 0 to 2
    // from the first other entry have a format and offset 3 is past the end. The lookup answers
    // null there, and also for the fixed bitmap entry, so a caller has to test the pointer before
    // using it.
    EXPECT_EQ(vesk::ui::SavedFormatOfEntry(vesk::ui::kFirstOtherSaveEntry)->format,
              FileFormat::Pgm);
    EXPECT_EQ(vesk::ui::SavedFormatOfEntry(vesk::ui::kFirstOtherSaveEntry + 2)->format,
              FileFormat::Tiff);
    EXPECT_EQ(vesk::ui::SavedFormatOfEntry(vesk::ui::kFirstOtherSaveEntry + 3), nullptr);
    EXPECT_EQ(vesk::ui::SavedFormatOfEntry(vesk::ui::kBitmapFilterEntry), nullptr);
}

TEST(PictureDialog, OpenSettings) {
    QWidget parent;
    PictureFileDialog open(&parent, QStringLiteral("OPEN IMAGE"), kOpenFilter,
                           PictureFileDialog::Mode::Open);
    const QFileDialog& d = open.Dialog();
    EXPECT_EQ(d.parent(), &parent);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("OPEN IMAGE"));
    // The preview is placed in the dialog's own widget layout, which exists only when Qt draws the
    // dialog itself. With a native dialog there would be no grid to put it in.
    EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(d.testOption(QFileDialog::HideNameFilterDetails));
    EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(d.isSizeGripEnabled()) << "resizable";
    EXPECT_EQ(d.nameFilters().size(), 2);
    EXPECT_EQ(open.FilterNames(), (QStringList{"Raw Image [*.raw]", "Bitmap [*.bmp]"}));
    // The preview sits in the dialog's own layout, beside the file list.
    auto* grid = qobject_cast<QGridLayout*>(d.layout());
    // This stops the test before the next line uses the pointer. indexOf gives -1 for a widget
    // that is not in the grid, hence the comparison with 0.
    ASSERT_NE(grid, nullptr);
    EXPECT_GE(grid->indexOf(&open.PreviewPane()), 0);
}

TEST(PictureDialog, SaveSettings) {
    PictureFileDialog save(nullptr, QStringLiteral("SAVE RESULT"),
                           QStringLiteral("Raster Images [*.raw]|*.raw|Bitmaps [*.bmp]|*.bmp"),
                           PictureFileDialog::Mode::Save);
    const QFileDialog& d = save.Dialog();
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    // Qt's overwrite question is turned off here; SaveTakesANameAsTypedAndAsksNothing checks the
    // effect with a file that already exists.
    EXPECT_TRUE(d.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_TRUE(d.defaultSuffix().isEmpty()) << "no extension added by the dialog";
    EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
}

TEST(PictureDialog, GivesTheChosenNameAndEntry) {
    TempFolder folder;
    WriteGreyBitmap(folder / "a.bmp", 4, 4);
    QWidget parent;
    PictureFileDialog open(&parent, QStringLiteral("OPEN IMAGE"), kOpenFilter,
                           PictureFileDialog::Mode::Open);
    // Before the dialog has run, the index is 0, which stands apart from the entries because they
    // start at 1.
    EXPECT_EQ(open.FilterIndex(), 0);
    {
        // Each answer is made before the Execute it serves, and its block ends before the next one
        // is made, so the two answers never overlap.
        ModalAnswer answer(ChooseFile(Q(folder / "a.bmp"), 2));
        ASSERT_TRUE(open.Execute());
    }
    EXPECT_EQ(open.FileName(), Q(folder / "a.bmp"));
    EXPECT_EQ(open.FilterIndex(), 2);
    {
        ModalAnswer answer(RejectDialog);
        EXPECT_FALSE(open.Execute()) << "cancelled";
    }
    // Cancelling must leave the result of the earlier accepted run in place, so the return value
    // of Execute, not an empty name, tells the caller that nothing was chosen.
    EXPECT_EQ(open.FileName(), Q(folder / "a.bmp")) << "the last name is kept";
}

TEST(PictureDialog, SaveTakesANameAsTypedAndAsksNothing) {
    TempFolder folder;
    WriteWhole(folder / "there", "x");
    PictureFileDialog save(nullptr, QStringLiteral("SAVE RESULT"),
                           QStringLiteral("Raster Images [*.raw]|*.raw|Bitmaps [*.bmp]|*.bmp"),
                           PictureFileDialog::Mode::Save);
    save.SetInitialFolder(Q(folder.path()));
    // "fresh" does not exist and "there" was written above, so the second round is the one that
    // could raise an overwrite question. Neither has an extension, which also shows that none is
    // added for the *.raw entry.
    for (const char* name : {"fresh", "there"}) {
        // Anything that comes up besides the dialog would be an overwrite question.
        const auto choose = ChooseFile(Q(folder / name), 1);
        // The file dialog gets the chosen name, and any other modal window is simply accepted. An
        // unexpected question therefore shows up as a second window in the count below instead of
        // leaving the test waiting.
        ModalRecorder seen([&choose](QWidget* modal) {
            if (qobject_cast<QFileDialog*>(modal) != nullptr) choose(modal);
            else AcceptDialog(modal);
        });
        ASSERT_TRUE(save.Execute()) << name;
        EXPECT_EQ(save.FileName(), Q(folder / name));
        EXPECT_EQ(save.FilterIndex(), 1);
        ASSERT_EQ(seen.seen().size(), 1u) << name;
        EXPECT_EQ(seen.seen()[0].className, "QFileDialog");
    }
}

TEST(PictureDialog, StartsInTheFolderSet) {
    TempFolder folder;
    PictureFileDialog save(nullptr, QStringLiteral("SAVE RESULT"), kOpenFilter,
                           PictureFileDialog::Mode::Save);
    save.SetInitialFolder(Q(folder.path()));
    EXPECT_EQ(save.Dialog().directory().absolutePath(), Q(folder.path()));
    // An empty folder is not ignored: it replaces the folder set just before with the current
    // directory.
    save.SetInitialFolder(QString());
    EXPECT_EQ(save.Dialog().directory().absolutePath(), QDir::currentPath())
        << "the platform's default";
}

// The thumbnails, pixel by pixel, from every kind of file the dialogs show.
QRgb Grey(int value) { return qRgb(value, value, value); }

void WriteTopDownGreyBitmap(const std::filesystem::path& path, std::int32_t columns,
                            std::int32_t lines) {
    // The file is first written in the usual bottom-up order and then patched in place. The height
    // field, four little-endian bytes at offset 22, gets the negated line count, which is how a
    // bitmap says its top line comes first. For 6 lines that is -6, or the bytes FA FF FF FF.
    WriteGreyBitmap(path, columns, lines);
    std::string bytes = ReadWhole(path);
    const auto height = static_cast<std::uint32_t>(-lines);
    for (int i = 0; i < 4; ++i)
        bytes[22 + static_cast<std::size_t>(i)] = static_cast<char>((height >> (8 * i)) & 0xFF);
    // The same rows, top line first.
    const std::size_t rowLength = static_cast<std::size_t>((columns + 3) / 4 * 4);
    std::string rows;
    // Rows start at 1078, after 14 + 40 header bytes and 256 palette entries of 4 bytes. The last
    // stored row is the top line, so walking backwards puts it first. With 10 columns a row is
    // padded to 12 bytes, and for 6 lines the first one copied starts at 1078 + 5 * 12 = 1138.
    for (std::int32_t l = lines - 1; l >= 0; --l)
        rows += bytes.substr(1078 + static_cast<std::size_t>(l) * rowLength, rowLength);
    bytes.replace(1078, rows.size(), rows);
    WriteWhole(path, bytes);
}

TEST(Thumbnail, SmallPicturesAreShownWhole) {
    TempFolder folder;
    WriteGreyBitmap(folder / "up.bmp", 10, 6);
    WriteTopDownGreyBitmap(folder / "down.bmp", 10, 6);
    // The raw file's size text gives lines before columns, so 6 and 10 describe the same 10 by 6
    // picture as the two bitmaps. All three must come out pixel for pixel alike, and none is
    // enlarged towards the limit of 160.
    WriteRawImage(folder / "raw.raw", 6, 10, "6\r\n10\r\n");
    for (const char* name : {"up.bmp", "down.bmp", "raw.raw"}) {
        const vesk::ui::Thumbnail t = vesk::ui::ReadThumbnail(Q(folder / name), 160);
        ASSERT_FALSE(t.picture.isNull()) << name;
        EXPECT_EQ(t.width, 10);
        EXPECT_EQ(t.height, 6);
        ASSERT_EQ(t.picture.size(), QSize(10, 6)) << name;
        for (int l = 0; l < 6; ++l)
            for (int c = 0; c < 10; ++c)
                ASSERT_EQ(t.picture.pixel(c, l), Grey(PatternPixel(c, l)))
                    << name << " " << c << "," << l;
    }
}

// An 8-bit bitmap, bottom line first, whose pixels start `gap` bytes after its palette and whose
// palette maps value i to grey 255 - i: a file of another program, not the layout VESK writes.
void WriteInvertedPaletteBitmap(const std::filesystem::path& path, std::int32_t columns,
                                std::int32_t lines, std::uint32_t gap) {
    const auto rowLength = static_cast<std::uint32_t>((columns + 3) / 4 * 4);
    const std::uint32_t offset = 1078 + gap;
    // Header fields not written below stay zero, which in a bitmap means uncompressed rows and,
    // for the colour count, the full 256 entries.
    std::string bytes(offset + rowLength * static_cast<std::uint32_t>(lines), '\0');
    // Writes the lowest `size` bytes of the value, least significant first, as bitmap headers need
    // whatever the machine's own byte order.
    const auto put = [&bytes](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, static_cast<std::uint32_t>(bytes.size()), 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(columns), 4);
    put(22, static_cast<std::uint32_t>(lines), 4);
    put(26, 1, 2);
    put(28, 8, 2);
    // An entry is blue, green, red and an unused zero byte. Value 10 becomes grey 245, stored as
    // F5 F5 F5 00.
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t grey = 255 - i;
        put(54 + 4 * i, grey | (grey << 8) | (grey << 16), 4);
    }
    for (std::int32_t l = 0; l < lines; ++l) {
        const std::size_t row = offset + static_cast<std::size_t>(lines - 1 - l) * rowLength;
        for (std::int32_t c = 0; c < columns; ++c)
            bytes[row + static_cast<std::size_t>(c)] = static_cast<char>(PatternPixel(c, l));
    }
    WriteWhole(path, bytes);
}

TEST(Thumbnail, BitmapIsShownAsTheReaderReadsItWhereverItsPixelsStart) {
    TempFolder folder;
    // Gap 0 puts the pixels straight after the palette. The others fail a reader that assumes
    // offset 1078 instead of taking it from the header, and 333 also makes the offset, 1411, an
    // odd number.
    for (const std::uint32_t gap : {0U, 16U, 333U}) {
        const std::filesystem::path path = folder / ("gap" + std::to_string(gap) + ".bmp");
        WriteInvertedPaletteBitmap(path, 10, 6, gap);
        const vesk::BmpReadResult read = vesk::ReadBmpFile(path);
        ASSERT_TRUE(read) << read.reason;
        const vesk::ui::Thumbnail t = vesk::ui::ReadThumbnail(Q(path), 160);
        ASSERT_EQ(t.picture.size(), QSize(10, 6)) << "gap " << gap;
        for (int l = 0; l < 6; ++l) {
            for (int c = 0; c < 10; ++c) {
                // The reader must give the palette's grey, not the stored index. The thumbnail is
                // then held to the reader's value, so the two cannot drift apart.
                ASSERT_EQ(read.image->rows.at(c, l), 255 - PatternPixel(c, l));
                ASSERT_EQ(t.picture.pixel(c, l), Grey(read.image->rows.at(c, l)))
                    << "gap " << gap << " at " << c << "," << l;
            }
        }
    }
}

TEST(Thumbnail, ColourBitmapInColourAndShortRawFileInBlack) {
    TempFolder folder;
    WriteColourBitmap(folder / "c.bmp", 8, 3);
    const vesk::ui::Thumbnail colour = vesk::ui::ReadThumbnail(Q(folder / "c.bmp"), 160);
    ASSERT_FALSE(colour.picture.isNull());
    // Three different channel values make a swapped red and blue visible, and the pixel is the
    // last one of the bottom line.
    EXPECT_EQ(colour.picture.pixel(7, 2), qRgb(12, 34, 56));

    WriteWhole(folder / "short.raw", RawPattern(2, 10));  // 2 of the 4 lines
    WriteWhole(folder / "short.txt", "4 10");
    const vesk::ui::Thumbnail shortRaw = vesk::ui::ReadThumbnail(Q(folder / "short.raw"), 160);
    ASSERT_EQ(shortRaw.picture.size(), QSize(10, 4));
    EXPECT_EQ(shortRaw.picture.pixel(9, 1), Grey(PatternPixel(9, 1)));
    EXPECT_EQ(shortRaw.picture.pixel(9, 3), Grey(0));
}

TEST(Thumbnail, NothingForWhatCannotBePreviewed) {
    TempFolder folder;
    WriteRawImage(folder / "alone.raw", 4, 4, "");
    WriteWhole(folder / "bad.bmp", "BM not really");
    WriteWhole(folder / "note.txt", "4 4");
    // A damaged bitmap, a file of another kind and a missing file all end the same way, as a null
    // picture, so a caller needs only that one test.
    for (const char* name : {"alone.raw", "bad.bmp", "note.txt", "missing.bmp"})
        EXPECT_TRUE(vesk::ui::ReadThumbnail(Q(folder / name), 160).picture.isNull()) << name;
}

TEST(Thumbnail, LargeImageIsScaledDownKeepingItsShape) {
    TempFolder folder;
    WriteGreyBitmap(folder / "wide.bmp", 800, 200);
    const vesk::ui::Thumbnail t = vesk::ui::ReadThumbnail(Q(folder / "wide.bmp"), 160);
    // The longer side is brought to 160, a factor of 800 / 160 = 5, and the shorter follows as 200
    // / 5 = 40. Thumbnail pixel (x, y) must equal source pixel (5x, 5y), so (159, 39) comes from
    // (795, 195).
    ASSERT_EQ(t.picture.size(), QSize(160, 40));
    EXPECT_EQ(t.picture.pixel(1, 1), Grey(PatternPixel(5, 5)));
    EXPECT_EQ(t.picture.pixel(159, 39), Grey(PatternPixel(795, 195)));
}

TEST(Thumbnail, HugeFileIsNotReadWhole) {
    TempFolder folder;
    // 20000 x 20000 pixels: the headers promise 400 MB of rows, which the (sparse) file holds.
    const auto path = folder / "huge.bmp";
    WriteGreyBitmap(path, 4, 4);
    // Only the headers and palette of the small bitmap are kept. Width at 18 and height at 22 are
    // then overwritten with 20000, and as that divides by 4 the rows need no padding.
    std::string head = ReadWhole(path).substr(0, 1078);
    for (std::size_t at : {18u, 22u})
        for (int i = 0; i < 4; ++i)
            head[at + static_cast<std::size_t>(i)] = static_cast<char>((20000u >> (8 * i)) & 0xFF);
    WriteWhole(path, head);
    // The file needs its full promised length, or it would count as cut short. Growing it this way
    // adds zero bytes without the test having to write them.
    std::filesystem::resize_file(path, 1078 + std::uint64_t{20000} * 20000);

    vesk::ui::PicturePreview preview;
    QElapsedTimer clock;
    clock.start();
    preview.ShowFile(Q(path));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(preview.pixmap().isNull());
    EXPECT_GT(preview.LastBytesRead(), 0);
    // The bound is 102400 bytes. Reading even 160 complete rows of 20000 bytes would take 3200000,
    // so the preview has to pick out pixels within a row as well as skip rows.
    EXPECT_LE(preview.LastBytesRead(), 4 * 160 * 160) << "a thumbnail's worth of pixels";
}

TEST(PictureDialog, PreviewFollowsTheFileUnderTheCursor) {
    TempFolder folder;
    WriteGreyBitmap(folder / "p.bmp", 30, 20);
    PictureFileDialog open(nullptr, QStringLiteral("OPEN IMAGE"), kOpenFilter,
                           PictureFileDialog::Mode::Open);
    // Sending the dialog's own signal stands in for moving the selection, so the preview is tested
    // without running the dialog.
    emit open.Dialog().currentChanged(Q(folder / "p.bmp"));
    ASSERT_FALSE(open.PreviewPane().pixmap().isNull());
    EXPECT_EQ(open.PreviewPane().pixmap().size(), QSize(30, 20));
    // The folder comes after a picture that was shown, which proves the old preview is cleared and
    // not merely left unset.
    emit open.Dialog().currentChanged(Q(folder.path()));
    EXPECT_TRUE(open.PreviewPane().pixmap().isNull()) << "a folder has no preview";
}

}  // namespace
}  // namespace vesk::test
