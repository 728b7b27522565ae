// A 16-bit image in the program, from its file to its statistics: opened through the images
// entry, shown through the display map from its smallest to its largest tone, read out as the
// file stores it, treated into the 8-bit result the core gives, counted by its 16-bit values, and
// drawn as a histogram of 256 bars of 256 tones whose file holds the 65536 counts.
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Clicks.h"
#include "FrameFixture.h"
#include "ModalHelper.h"
#include "PictureDialogAnswer.h"
#include "TreatmentUiSupport.h"
#include "core/common/ViewGeometry.h"
#include "core/treatment/Treatment.h"
#include "core/treatment/TreatmentParameters.h"
#include "ui/commands/StatisticsCommands.h"
#include "ui/commands/TreatmentCommand.h"
#include "ui/dialogs/SelectImage.h"
#include "ui/dialogs/Vesk.h"
#include "ui/platform/Cursors.h"
#include "ui/platform/PictureFileDialog.h"
#include "ui/views/HistoGris.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

constexpr int kImages = vesk::ui::kImagesFilterEntry;

using ToneRule = std::function<std::uint16_t(std::int32_t column, std::int32_t line)>;

// Tones a few thousand counts wide on a background of 30000, as an instrument gives them: all of
// them within 12 steps of 256, so the top 8 bits alone would show a nearly flat image.
std::uint16_t Instrument(std::int32_t column, std::int32_t line) {
    return static_cast<std::uint16_t>(30000 + (column * 131 + line * 977) % 3001);
}

DeepRaster MakeDeep(std::int32_t columns, std::int32_t lines, const ToneRule& tone) {
    std::optional<DeepRaster> raster = DeepRaster::allocate(columns, lines);
    EXPECT_TRUE(raster);
    for (std::int32_t line = 0; line < lines; ++line)
        for (std::int32_t column = 0; column < columns; ++column)
            raster->at(column, line) = tone(column, line);
    return std::move(*raster);
}

// A binary PGM of maximum 65535, its samples two bytes each, most significant first.
void WriteDeepPgm(const fs::path& path, const DeepRaster& image) {
    std::string bytes = "P5\n" + std::to_string(image.columns()) + " " +
                        std::to_string(image.lines()) + "\n65535\n";
    for (const std::uint16_t tone : image.cells()) {
        bytes.push_back(static_cast<char>(tone >> 8));
        bytes.push_back(static_cast<char>(tone & 0xFF));
    }
    WriteWhole(path, bytes);
}

// The display rule on its own: smallest tone black, largest white, linear between, truncated;
// mid-grey for an image of one tone.
std::uint8_t Shown(std::uint16_t tone, std::uint16_t lowest, std::uint16_t highest) {
    if (lowest == highest) return 128;
    return static_cast<std::uint8_t>((tone - lowest) * 255 / (highest - lowest));
}

std::vector<std::uint16_t> Tones(const DeepRaster& raster) {
    return {raster.cells().begin(), raster.cells().end()};
}

void Press(vesk::ui::ImageWindowBase& window, Qt::MouseButton button) {
    QTest::mouseClick(&window.PaintBox(), button, {}, QPoint(2, 2));
}

// A pointer movement to client point `at`, delivered as the platform delivers it.
void MoveTo(QWidget& paintBox, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), paintBox.mapToGlobal(QPointF(at)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&paintBox, &move);
}

class DeepImage : public ::testing::Test {
protected:
    void SetUp() override { vesk::ui::SetAppCursor(vesk::ui::AppCursor::Arrow); }
    void TearDown() override {
        histogram.hide();
        vesk::ui::SetAppCursor(vesk::ui::AppCursor::Arrow);
    }

    // The image written as a 16-bit PGM and opened through the images entry.
    void Open(const DeepRaster& image, const std::string& name = "frame.pgm") {
        const fs::path path = folder.Folder("deep") / name;
        WriteDeepPgm(path, image);
        host.OpenFile(path, kImages);
    }

    // The grey the image window paints at each point of its view, against the display rule at the
    // pixel the view names there.
    void ExpectShown(const DeepRaster& image, std::int32_t step) {
        const auto [lowest, highest] =
            std::minmax_element(image.cells().begin(), image.cells().end());
        const QImage drawn =
            Grab(host.image->PaintBox()).convertToFormat(QImage::Format_Grayscale8);
        const Extents extents = ViewExtents(image.columns(), image.lines(), step);
        ASSERT_GE(drawn.width(), extents.width);
        ASSERT_GE(drawn.height(), extents.height);
        for (std::int32_t y = 0; y < extents.height; ++y) {
            for (std::int32_t x = 0; x < extents.width; ++x) {
                const auto column = static_cast<std::int32_t>(ViewToImage(x, step));
                const auto line = static_cast<std::int32_t>(ViewToImage(y, step));
                ASSERT_EQ(drawn.constScanLine(y)[x],
                          Shown(image.at(column, line), *lowest, *highest))
                    << "view point (" << x << ", " << y << ") at step " << step;
            }
        }
    }

    // Runs the treatment command with the parameters dialog answered by `set`, then OK.
    void Treat(const std::function<void(ui::TVeskForm&)>& set) {
        const auto close = [&](QWidget* modal, const std::function<void(ui::TVeskForm&)>& act) {
            auto* form = qobject_cast<ui::TVeskForm*>(modal);
            ASSERT_NE(form, nullptr) << modal->metaObject()->className();
            if (act) act(*form);
            QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        };
        ShowingScript script({[&](QWidget* modal) { close(modal, set); },
                              [&](QWidget* modal) { close(modal, nullptr); }});
        ui::RunTreatmentCommand(host.state, vesk, *host.result);
        EXPECT_EQ(script.showings(), 2);
    }

    // The grey-tone count's message for the image chosen in the selection dialog.
    QString CountMessage() {
        std::vector<SeenModal> seen;
        {
            ModalSequence answers({AcceptDialog, NoteMessage(seen)});
            ui::CountGreyTones(host.state, selection);
        }
        return seen.size() == 1 ? seen[0].text : QString();
    }

    TempFolder folder;
    WindowHost host;
    ui::TVeskForm vesk;
    ui::TSelectImageForm selection;
    ui::THistoGrisForm histogram{host.state, selection};
};

// The open keeps the tones as stored, holds them once (the window shows the very rows, no 8-bit
// copy), makes the zero result, and shows the display map's greys at 1:1, enlarged and reduced.
TEST_F(DeepImage, OpensAndShowsThroughTheDisplayMapAtEveryKindOfStep) {
    const DeepRaster image = MakeDeep(40, 30, Instrument);
    Open(image);
    const ImageState& s = host.state;
    ASSERT_TRUE(s.DeepOriginalImage);
    EXPECT_FALSE(s.OriginalImage);
    EXPECT_EQ(Tones(*s.DeepOriginalImage), Tones(image));
    EXPECT_EQ(s.LineCount, 30);
    EXPECT_EQ(s.ColumnCount, 40);
    ASSERT_TRUE(s.StretchedImage);
    EXPECT_EQ(Pixels(*s.StretchedImage), std::vector<std::uint8_t>(40 * 30, 0));
    EXPECT_EQ(host.image->windowTitle(),
              Q(" 1.- " + (folder.path() / "deep" / "frame.pgm").string()));

    EXPECT_EQ(host.image->ImageBitmap(), nullptr) << "no 8-bit bitmap of a 16-bit image";
    const ui::DeepPicture* shown = host.image->DeepImage();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Plane().pixels, s.DeepOriginalImage->data()) << "the very rows are shown";

    ExpectShown(image, 1);
    host.zoom.setChecked(true);
    for (int press = 0; press < 2; ++press) Press(*host.image, Qt::LeftButton);
    ASSERT_EQ(host.image->ZoomStep(), 3);
    ExpectShown(image, 3);
    for (int press = 0; press < 4; ++press) Press(*host.image, Qt::RightButton);
    ASSERT_EQ(host.image->ZoomStep(), -3);
    ExpectShown(image, -3);
    EXPECT_GT(host.image->ReducedCopyBytes(), 0U) << "the reduced step drew from its copy";
    EXPECT_EQ(vesk::ui::CurrentAppCursor(), vesk::ui::AppCursor::Arrow);
}

// The readout names the tone the file holds, in the 8-bit readout's own texts, not the grey the
// map shows it as.
TEST_F(DeepImage, TheReadoutGivesTheStoredTone) {
    const DeepRaster image = MakeDeep(40, 30, Instrument);
    Open(image);
    ASSERT_TRUE(host.state.DeepOriginalImage);
    for (const QPoint at : {QPoint(0, 0), QPoint(17, 11), QPoint(39, 29)}) {
        MoveTo(host.image->PaintBox(), at);
        EXPECT_EQ(host.panels[0]->text(),
                  QString::asprintf("Line: %5d  Column: %5d ", at.y(), at.x()));
        EXPECT_EQ(host.panels[1]->text(),
                  QString::asprintf("Gray Tone : %4d ", image.at(at.x(), at.y())));
        EXPECT_EQ(host.panels[2]->text(), QStringLiteral("Image Size: 30 lines x 40 columns  "));
    }
    MoveTo(host.image->PaintBox(), QPoint(40, 5));
    EXPECT_EQ(host.panels[0]->text(), QString()) << "right of the last column";
}

// An image of one tone has no range to stretch: it shows mid-grey, and reads out its tone.
TEST_F(DeepImage, AnImageOfOneToneShowsMidGrey) {
    const DeepRaster image =
        MakeDeep(12, 9, [](std::int32_t, std::int32_t) { return std::uint16_t{40000}; });
    Open(image);
    ASSERT_TRUE(host.state.DeepOriginalImage);
    ExpectShown(image, 1);
    MoveTo(host.image->PaintBox(), QPoint(3, 4));
    EXPECT_EQ(host.panels[1]->text(), QStringLiteral("Gray Tone : 40000 "));
}

struct TreatCase {
    const char* name;
    std::function<void(ui::TVeskForm&)> set;
    GivenTreatment given;
};
void PrintTo(const TreatCase& c, std::ostream* out) { *out << c.name; }

class DeepTreatment : public DeepImage, public ::testing::WithParamInterface<TreatCase> {};

// The result window gets the core's 8-bit result of the 16-bit image, on its own rows.
TEST_P(DeepTreatment, GivesTheCoresResult) {
    const TreatCase& c = GetParam();
    const DeepRaster image = MakeDeep(40, 30, Instrument);
    Open(image);
    ASSERT_TRUE(host.state.DeepOriginalImage);
    Treat(c.set);

    const TreatedImage expected = TreatImage(image, SettingsOfDialog(c.given));
    ASSERT_TRUE(expected.image);
    ASSERT_TRUE(host.state.StretchedImage);
    EXPECT_EQ(Pixels(*host.state.StretchedImage), Pixels(*expected.image));
    EXPECT_EQ(BitmapPixels(host.result->ImageBitmap()), Pixels(*expected.image));
    EXPECT_EQ(host.result->windowTitle(), QStringLiteral(" VESK STRETCHING "));
    EXPECT_TRUE(host.state.DeepOriginalImage) << "the original stays as it was";
    EXPECT_EQ(Tones(*host.state.DeepOriginalImage), Tones(image));
}

void Type(QLineEdit* edit, const char* text) {
    edit->clear();
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DeepTreatment,
    ::testing::Values(
        TreatCase{"FourNeighboursLinear",
                  [](ui::TVeskForm& f) {
                      ClickRadio(f.RadioButton1);
                      ClickRadio(f.RadioButton3);
                  },
                  {4, SaturationMode::None, false, std::nullopt, std::nullopt, std::nullopt}},
        TreatCase{"EightNeighboursSymmetricTenPercent",
                  [](ui::TVeskForm& f) {
                      ClickRadio(f.RadioButton2);
                      ClickRadio(f.RadioButton4);
                      Type(f.GlobPercEdit, "10");
                  },
                  {8, SaturationMode::Symmetric, false, 10.0, std::nullopt, std::nullopt}},
        TreatCase{"EightNeighboursAsymmetric",
                  [](ui::TVeskForm& f) {
                      ClickRadio(f.RadioButton2);
                      ClickRadio(f.RadioButton5);
                      Type(f.LeftPercEdit, "3");
                      Type(f.RigthPercEdit, "20");
                  },
                  {8, SaturationMode::Asymmetric, false, std::nullopt, 3.0, 20.0}}),
    [](const ::testing::TestParamInfo<TreatCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// Distinct 16-bit values, which 8 bits would merge into a dozen; the result counts its 8 bits.
TEST_F(DeepImage, TheGreyToneCountCountsSixteenBitValues) {
    const DeepRaster image = MakeDeep(40, 30, Instrument);
    Open(image);
    ASSERT_TRUE(host.state.DeepOriginalImage);
    const std::set<std::uint16_t> distinct(image.cells().begin(), image.cells().end());
    ASSERT_GT(distinct.size(), 256U);
    EXPECT_EQ(CountMessage(), QString::asprintf(" %d gray tones in the Original Image ",
                                                static_cast<int>(distinct.size())));

    Treat(nullptr);
    selection.show();
    ClickRadio(selection.RadioButton4);
    selection.hide();
    const std::set<std::uint8_t> results(host.state.StretchedImage->cells().begin(),
                                         host.state.StretchedImage->cells().end());
    EXPECT_EQ(CountMessage(), QString::asprintf(" %d gray tones in the Stretched Image ",
                                                static_cast<int>(results.size())));
}

// 256 bars, bar g the pixels of tones 256 g to 256 g + 255, drawn by the 8-bit rules; the file
// holds one line of each of the 65536 tones. The result, chosen after, is the 8-bit histogram.
TEST_F(DeepImage, TheHistogramDrawsBarsOf256TonesAndSavesEveryTone) {
    const DeepRaster image = MakeDeep(40, 30, Instrument);
    Open(image);
    ASSERT_TRUE(host.state.DeepOriginalImage);
    std::vector<std::int64_t> tones(65536, 0);
    for (const std::uint16_t tone : image.cells()) ++tones[tone];
    std::array<std::int64_t, 256> bars{};
    for (std::size_t tone = 0; tone < tones.size(); ++tone) bars[tone / 256] += tones[tone];
    const std::int64_t tallest = *std::max_element(bars.begin(), bars.end());

    histogram.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&histogram));
    const QImage drawn = Grab(*histogram.PaintBox).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(std::vector<std::int64_t>(histogram.ToneCounts.begin(), histogram.ToneCounts.end()),
              std::vector<std::int64_t>(bars.begin(), bars.end()));
    const int baseline = histogram.PaintBox->height() - 5;
    for (int grey = 0; grey < 256; ++grey) {
        // The highest black pixel of the column, above the axis.
        int top = baseline;
        while (top > 0 && qGray(drawn.pixel(grey, top - 1)) == 0) --top;
        const auto want =
            bars[static_cast<std::size_t>(grey)] == 0
                ? baseline
                : static_cast<int>(
                      (1.0 - static_cast<double>(bars[static_cast<std::size_t>(grey)]) /
                                 static_cast<double>(tallest)) *
                      baseline) +
                      1;
        ASSERT_EQ(top, std::min(want, baseline)) << "bar " << grey;
    }

    host.state.ImageDirectory = folder.Folder("counts").string();
    {
        ModalAnswer answer(ChooseFile(Q(folder.path() / "counts" / "deep"), 1));
        QTest::mouseClick(histogram.BitBtnSave, Qt::LeftButton);
        EXPECT_TRUE(answer.found());
    }
    std::string file;
    for (const std::int64_t count : tones) file += std::to_string(count) + "\r\n";
    EXPECT_EQ(ReadWhole(folder.path() / "counts" / "deep.xls"), file);
    histogram.hide();

    Treat(nullptr);
    selection.show();
    ClickRadio(selection.RadioButton4);
    selection.hide();
    histogram.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&histogram));
    (void)Grab(*histogram.PaintBox);
    EXPECT_TRUE(histogram.DeepToneCounts.empty());
    std::array<std::int64_t, 256> results{};
    for (const std::uint8_t grey : host.state.StretchedImage->cells()) ++results[grey];
    EXPECT_EQ(std::vector<std::int64_t>(histogram.ToneCounts.begin(), histogram.ToneCounts.end()),
              std::vector<std::int64_t>(results.begin(), results.end()));
    {
        ModalAnswer answer(ChooseFile(Q(folder.path() / "counts" / "result"), 1));
        QTest::mouseClick(histogram.BitBtnSave, Qt::LeftButton);
        EXPECT_TRUE(answer.found());
    }
    std::string resultFile;
    for (const std::int64_t count : results) resultFile += std::to_string(count) + "\r\n";
    EXPECT_EQ(ReadWhole(folder.path() / "counts" / "result.xls"), resultFile);
}

const fs::path kFixtures = VESK_FIXTURES_DIR;

struct FixtureCase {
    const char* label;
    const char* fixture;  // under tests/fixtures
    const char* samples;  // what the program that wrote it reads from it, beside it
    const char* name;     // the name it is opened under
};
void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.label; }

// The samples the program that wrote a fixture reads back from it: two bytes each, the most
// significant first, the top line first.
DeepRaster Samples(const fs::path& file, std::int32_t columns, std::int32_t lines) {
    const std::string bytes = ReadWhole(file);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(columns) * lines * 2);
    return MakeDeep(columns, lines, [&](std::int32_t column, std::int32_t line) {
        const std::size_t at = 2 * (static_cast<std::size_t>(line) * columns + column);
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) << 8 |
                                          static_cast<std::uint8_t>(bytes[at + 1]));
    });
}

// A 16-bit file another program wrote, opened through the images entry.
class DeepFile : public DeepImage {
protected:
    // Opens a copy of `fixture` named `name` and checks that it holds `expected`: its tones kept as
    // stored (a maximum below 65535 is not scaled), shown through the display map and read out as
    // stored, treated into the core's result of those tones, and counted by their 16-bit values.
    void ExpectOpenedAs(const fs::path& fixture, const char* name, const DeepRaster& expected) {
        const fs::path path = folder.Folder("other") / name;
        fs::copy_file(fixture, path);
        host.OpenFile(path, kImages);
        ASSERT_TRUE(host.state.DeepOriginalImage);
        EXPECT_EQ(Tones(*host.state.DeepOriginalImage), Tones(expected));
        EXPECT_EQ(host.state.LineCount, expected.lines());
        EXPECT_EQ(host.state.ColumnCount, expected.columns());
        ExpectShown(expected, 1);
        MoveTo(host.image->PaintBox(), QPoint(30, 20));
        EXPECT_EQ(host.panels[1]->text(),
                  QString::asprintf("Gray Tone : %4d ", expected.at(30, 20)));

        Treat([](ui::TVeskForm& f) {
            ClickRadio(f.RadioButton2);
            ClickRadio(f.RadioButton4);
            Type(f.GlobPercEdit, "5");
        });
        const TreatedImage treated =
            TreatImage(expected, SettingsOfDialog({8, SaturationMode::Symmetric, false, 5.0,
                                                   std::nullopt, std::nullopt}));
        ASSERT_TRUE(treated.image);
        ASSERT_TRUE(host.state.StretchedImage);
        EXPECT_EQ(Pixels(*host.state.StretchedImage), Pixels(*treated.image));
        const std::set<std::uint16_t> distinct(expected.cells().begin(), expected.cells().end());
        EXPECT_EQ(CountMessage(), QString::asprintf(" %d gray tones in the Original Image ",
                                                    static_cast<int>(distinct.size())));
    }
};

class DeepFixture : public DeepFile, public ::testing::WithParamInterface<FixtureCase> {};

// Files other programs wrote open with the tones those programs read.
TEST_P(DeepFixture, OpensWithItsSamplesShownReadOutTreatedAndCounted) {
    const FixtureCase& c = GetParam();
    ExpectOpenedAs(kFixtures / c.fixture, c.name, Samples(kFixtures / c.samples, 37, 23));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DeepFixture,
    ::testing::Values(
        FixtureCase{"PgmBinary", "pgm16/im-p5-16bit-37x23.pgm", "pgm16/im-p5-16bit-37x23.samples",
                    "ramp.pgm"},
        FixtureCase{"PgmPlain", "pgm16/im-p2-16bit-37x23.pgm", "pgm16/im-p2-16bit-37x23.samples",
                    "ramp.pgm"},
        FixtureCase{"PgmMax1000", "pgm16/netpbm-p5-max1000-37x23.pgm",
                    "pgm16/netpbm-p5-max1000-37x23.samples", "ramp.pgm"},
        FixtureCase{"PgmPlainMax256", "pgm16/netpbm-p2-max256-37x23.pgm",
                    "pgm16/netpbm-p2-max256-37x23.samples", "ramp.pgm"},
        FixtureCase{"PgmMax65535", "pgm16/netpbm-p5-max65535-37x23.pgm",
                    "pgm16/netpbm-p5-max65535-37x23.samples", "ramp.pgm"},
        FixtureCase{"TiffLzw", "tiff16/im-16bit-lzw.tif", "tiff16/im-16bit-lzw.tif.grey16",
                    "scan.tif"},
        FixtureCase{"TiffBigEndianDeflateTiles",
                    "tiff16/tf-16bit-big-endian-deflate-predictor-tiles-16.tif",
                    "tiff16/tf-16bit-big-endian-deflate-predictor-tiles-16.tif.grey16", "scan.tif"},
        FixtureCase{"TiffMinIsWhite", "tiff16/tf-16bit-min-is-white.tif",
                    "tiff16/tf-16bit-min-is-white.tif.grey16", "scan.tiff"},
        FixtureCase{"TiffSigned", "tiff16/tf-16bit-signed.tif", "tiff16/tf-16bit-signed.tif.grey16",
                    "scan.tif"},
        FixtureCase{"Tiff12Bit", "tiff16/im-12bit.tif", "tiff16/im-12bit.tif.grey16", "scan.tif"},
        FixtureCase{"PngGrey", "png16/pil-grey16.png", "png16/pil-grey16.png.grey16", "scan.png"},
        FixtureCase{"PngInterlaced", "png16/im-grey16-interlaced.png",
                    "png16/im-grey16-interlaced.png.grey16", "scan.png"},
        FixtureCase{"PngColourOfGreys", "png16/im-rgb16-grey.png", "png16/im-rgb16-grey.png.grey16",
                    "scan.png"},
        FixtureCase{"PngOpaqueAlpha", "png16/im-rgba16-grey-opaque.png",
                    "png16/im-rgba16-grey-opaque.png.grey16", "scan.png"},
        // The content decides, not the name.
        FixtureCase{"PgmNamedTif", "pgm16/im-p5-16bit-37x23.pgm", "pgm16/im-p5-16bit-37x23.samples",
                    "ramp.tif"},
        FixtureCase{"TiffNamedPgm", "tiff16/im-16bit-lzw.tif", "tiff16/im-16bit-lzw.tif.grey16",
                    "scan.pgm"}),
    [](const ::testing::TestParamInfo<FixtureCase>& caseInfo) {
        return std::string(caseInfo.param.label);
    });

struct FitsCase {
    const char* label;
    const char* fixture;  // under tests/fixtures/fits, written by astropy
    std::int32_t offset;  // added to astropy's values: 32768 for signed samples, read by order
};
void PrintTo(const FitsCase& c, std::ostream* out) { *out << c.label; }

// The values astropy read from a fixture (its ".astropy" file beside it: 32-bit little-endian
// values in the file's order of rows), the file's last row as the picture's top line.
DeepRaster AstropySamples(const FitsCase& c, std::int32_t columns, std::int32_t lines) {
    const std::string bytes = ReadWhole(kFixtures / "fits" / (std::string(c.fixture) + ".astropy"));
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(columns) * lines * 4);
    return MakeDeep(columns, lines, [&](std::int32_t column, std::int32_t line) {
        const std::size_t at = 4 * (static_cast<std::size_t>(lines - 1 - line) * columns + column);
        std::uint32_t value = 0;
        for (int b = 3; b >= 0; --b) {
            value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(b)]);
        }
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(value) + c.offset);
    });
}

class DeepFits : public DeepFile, public ::testing::WithParamInterface<FitsCase> {};

// FITS files astropy wrote open with astropy's values, the file's first row as the bottom line.
TEST_P(DeepFits, OpensWithItsSamplesShownReadOutTreatedAndCounted) {
    const FitsCase& c = GetParam();
    ExpectOpenedAs(kFixtures / "fits" / c.fixture, "sky.fits", AstropySamples(c, 37, 23));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DeepFits,
    ::testing::Values(FitsCase{"Unsigned", "uint16.fits", 0},
                      FitsCase{"SignedByOrder", "int16.fits", 32768},
                      FitsCase{"InTheFirstExtension", "extension-uint16.fits", 0},
                      FitsCase{"RiceCompressed", "rice-compressed-uint16.fits", 0},
                      FitsCase{"ThirdAxisOfOne", "uint16-third-axis-1.fits", 0}),
    [](const ::testing::TestParamInfo<FitsCase>& caseInfo) {
        return std::string(caseInfo.param.label);
    });

// The memory check counts the two bytes a pixel of a 16-bit image: the same size needs a fifth more
// than at 8 bits. Refused before anything is allocated, with the dialog shown again.
TEST_F(DeepImage, TheMemoryCheckCountsTwoBytesAPixel) {
    struct Case {
        const char* maximum;
        const char* said;
    };
    for (const Case c : {Case{"255", "needs about 40 GB of memory"},
                         Case{"65535", "needs about 50 GB of memory"}}) {
        const fs::path path = folder.Folder(std::string("huge") + c.maximum) / "huge.pgm";
        const std::string header = std::string("P5\n100000 100000\n") + c.maximum + "\n";
        WriteWhole(path, header);
        const std::uint64_t samples = std::string_view(c.maximum) == "255" ? 1 : 2;
        fs::resize_file(path, header.size() + samples * 100000ULL * 100000ULL);
        std::vector<SeenModal> messages;
        host.Open({ChooseFile(Q(path), kImages), NoteMessage(messages), RejectDialog});
        ASSERT_EQ(messages.size(), 1U) << c.maximum;
        EXPECT_TRUE(
            messages[0].text.contains(QStringLiteral("An image of 100000 lines x 100000 columns ") +
                                      QString::fromLatin1(c.said)))
            << messages[0].text.toStdString();
        EXPECT_FALSE(host.state.DeepOriginalImage);
        EXPECT_FALSE(host.state.OriginalImage);
    }
}

// From a 16-bit image to an 8-bit one and back: each open replaces the other entirely, and the
// window shows and reads out the image it holds.
TEST_F(DeepImage, AnEightBitImageReplacesASixteenBitOneAndBack) {
    const DeepRaster deep = MakeDeep(40, 30, Instrument);
    Open(deep);
    ASSERT_TRUE(host.state.DeepOriginalImage);

    const fs::path raw = folder.Folder("raw") / "plain.raw";
    WriteRawImage(raw, 9, 12, "9\r\n12\r\n");
    host.OpenFile(raw, vesk::ui::kRawFilterEntry);
    ASSERT_TRUE(host.state.OriginalImage);
    EXPECT_FALSE(host.state.DeepOriginalImage);
    EXPECT_EQ(host.image->DeepImage(), nullptr);
    ASSERT_NE(host.image->ImageBitmap(), nullptr);
    MoveTo(host.image->PaintBox(), QPoint(5, 3));
    EXPECT_EQ(host.panels[1]->text(), QString::asprintf("Gray Tone : %4d ", PatternPixel(5, 3)));

    Open(deep, "again.pgm");
    ASSERT_TRUE(host.state.DeepOriginalImage);
    EXPECT_FALSE(host.state.OriginalImage);
    EXPECT_EQ(host.image->ImageBitmap(), nullptr);
    ExpectShown(deep, 1);
}

// A file refused after a 16-bit image leaves that image, its window and its counts as they were.
TEST_F(DeepImage, ARefusalKeepsTheSixteenBitImage) {
    const DeepRaster deep = MakeDeep(40, 30, Instrument);
    Open(deep);
    ASSERT_TRUE(host.state.DeepOriginalImage);
    const std::uint16_t* rows = host.state.DeepOriginalImage->data();

    const fs::path bad = folder.Folder("bad") / "cut.pgm";
    WriteWhole(bad, "P5\n40 30\n65535\n\x01\x02");
    std::vector<SeenModal> messages;
    host.Open({ChooseFile(Q(bad), kImages), NoteMessage(messages), RejectDialog});
    ASSERT_EQ(messages.size(), 1U);
    ASSERT_TRUE(host.state.DeepOriginalImage);
    EXPECT_EQ(host.state.DeepOriginalImage->data(), rows);
    ASSERT_NE(host.image->DeepImage(), nullptr);
    EXPECT_EQ(host.image->DeepImage()->Plane().pixels, rows);
    EXPECT_EQ(host.state.LineCount, 30);
    EXPECT_EQ(host.state.ColumnCount, 40);
    ExpectShown(deep, 1);
}

}  // namespace
}  // namespace vesk::test
