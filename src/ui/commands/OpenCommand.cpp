#include "ui/commands/OpenCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/common/PathNames.h"
#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/FileFormat.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/ImageLoading.h"
#include "core/formats/RawImage.h"
#include "core/images/Image.h"
#include "ui/dialogs/ImageSize.h"
#include "ui/platform/Cursors.h"
#include "ui/platform/FileNames.h"
#include "ui/platform/MessageBox.h"
#include "ui/platform/PictureFileDialog.h"
#include "ui/views/ImageWindow.h"

namespace vesk::ui {
namespace {

void Caution(std::string_view text) { ShowCaution(FromUtf8(text)); }

// What the command may change before it knows that the open succeeds, kept to be put back.
struct Snapshot {
    vesk::ImageStateTexts texts;
    std::string captionText;
};

Snapshot Take(const OpenImageContext& context) {
    return {vesk::SnapshotTexts(context.state), context.imageForm.CaptionText};
}

void Restore(OpenImageContext& context, const Snapshot& snapshot) {
    vesk::RestoreTexts(context.state, snapshot.texts);
    context.imageForm.CaptionText = snapshot.captionText;
}

// The outcome of loading the chosen file.
enum class Step { Loaded, TryAgain, Stop };

struct Loaded {
    Step step = Step::Stop;
    std::optional<vesk::GreyRaster> image;
    // In place of `image`, the image of a file of 9 to 16 bits a sample (the images entry only).
    std::optional<vesk::DeepRaster> deepImage;
};

Loaded Refuse(Step step, std::string_view message) {
    Caution(message);
    return {step, std::nullopt, std::nullopt};
}

Loaded LoadRaw(OpenImageContext& context) {
    vesk::ImageState& state = context.state;
    state.ImageDirectory = vesk::FolderPart(state.ImagePath);
    state.DescriptorFileName = vesk::DescriptorNameForOpen(state.CurrentFileName);

    bool sizeWasAsked = false;
    const vesk::DescriptorResult descriptor =
        vesk::ReadDescriptor(PathFromUtf8(state.DescriptorFileName));
    switch (descriptor.status) {
    case vesk::DescriptorStatus::Read:
        state.LineCount = descriptor.lines;
        state.ColumnCount = descriptor.columns;
        break;
    case vesk::DescriptorStatus::Missing:
        // The dialog writes the counts itself while it is shown.
        context.sizeForm.exec();
        sizeWasAsked = true;
        break;
    case vesk::DescriptorStatus::Malformed:
    case vesk::DescriptorStatus::OutOfRange:
    case vesk::DescriptorStatus::Unreadable:
        return Refuse(Step::Stop, descriptor.reason);
    }

    const std::int32_t lines = state.LineCount;
    const std::int32_t columns = state.ColumnCount;
    vesk::LoadedImage raw = vesk::LoadRawImage(PathFromUtf8(state.ImagePath), lines, columns,
                                               vesk::kProgramBytesPerPixel);
    if (!raw) return Refuse(Step::Stop, raw.reason);

    // Written only once the size proved good, so that a refused size leaves no descriptor behind.
    if (sizeWasAsked) {
        const vesk::WriteOutcome written =
            vesk::WriteOpenDescriptor(PathFromUtf8(state.DescriptorFileName), lines, columns);
        if (!written) {
            Caution(
                "The image is opened with the size typed, but its descriptor could not be "
                "written.\n" +
                written.reason);
        }
    }
    return {Step::Loaded, std::move(raw.image), std::nullopt};
}

Loaded LoadBitmap(OpenImageContext& context) {
    vesk::LoadedImage bitmap =
        vesk::LoadBitmapImage(PathFromUtf8(context.state.ImagePath), vesk::kProgramBytesPerPixel);
    if (bitmap.rgbRefusal) return Refuse(Step::TryAgain, vesk::texts::kRgbBitmapRefusal);
    if (!bitmap) return Refuse(Step::TryAgain, bitmap.reason);
    return {Step::Loaded, std::move(bitmap.image), std::nullopt};
}

// Filter entry 3: the file is read as what its content is, as vesk-batch reads it, at 16 bits when
// it holds more than 8 a sample (the reader then checks the memory for the two bytes a pixel of
// such an image); a raw file (a name that claims no format, on bytes that are none) goes the raw
// entry's way, at 8 bits, as the size dialog gives no depth.
Loaded LoadByContent(OpenImageContext& context) {
    vesk::ImageState& state = context.state;
    state.ImageDirectory = vesk::FolderPart(state.ImagePath);
    const std::filesystem::path path = PathFromUtf8(state.ImagePath);
    const vesk::RecognisedFormat format = vesk::RecogniseFile(path);
    if (format.format == vesk::FileFormat::Raw) return LoadRaw(context);
    vesk::ImageReadRequest request;
    request.bytesPerPixel = vesk::kProgramBytesPerPixel;
    request.acceptsDeep = true;
    vesk::LoadedImage image = vesk::LoadRecognisedImage(path, format, request);
    if (image.rgbRefusal) return Refuse(Step::TryAgain, vesk::texts::kRgbBitmapRefusal);
    if (!image) return Refuse(Step::TryAgain, image.reason);
    return {Step::Loaded, std::move(image.image), std::move(image.deepImage)};
}

// The refusal of an image that was read but whose result raster or window bitmap could not be
// had.
std::string NoMemoryToShow(const std::string& path, std::int32_t lines, std::int32_t columns) {
    return "cannot open " + path + ": there is not enough memory for an image of " +
           texts::SizeText(lines, columns);
}

// Makes the result raster and hands the image over. The display raster is lent the image's rows,
// and the window's bitmap shows those very rows: the image is held once, by OriginalImage and the
// window together. Everything that can fail comes before the first change to the rasters of
// ImageState and to the image window's caption; false when the memory cannot be had, and then the
// window is as it was.
[[nodiscard]] bool Show(OpenImageContext& context, vesk::GreyRaster original) {
    vesk::ImageState& state = context.state;
    std::optional<vesk::GreyRaster> stretched =
        vesk::AllocGreyRaster(original.columns(), original.lines());
    if (!stretched) return false;

    vesk::IMAGE image(std::move(original), state);  // records the counts
    try {
        context.imageForm.SetImage(image);
    } catch (const std::bad_alloc&) {
        return false;
    }
    context.imageForm.setWindowTitle(FromUtf8(context.imageForm.CaptionText));

    state.OriginalImage = image.TakeRows();  // the replaced rasters are released here
    state.DeepOriginalImage.reset();
    state.StretchedImage = std::move(stretched);
    context.imageForm.BringToFront();
    return true;
}

// The same for a 16-bit image: the window shows the very rows of DeepOriginalImage through its
// display map, so the image is held once, at two bytes a pixel, beside the result's one.
[[nodiscard]] bool ShowDeep(OpenImageContext& context, vesk::DeepRaster original) {
    vesk::ImageState& state = context.state;
    std::optional<vesk::GreyRaster> stretched =
        vesk::AllocGreyRaster(original.columns(), original.lines());
    if (!stretched) return false;

    // Recorded first, as an IMAGE records them: the window's extents follow the counts.
    state.LineCount = original.lines();
    state.ColumnCount = original.columns();
    try {
        context.imageForm.SetDeepImage(original);
    } catch (const std::bad_alloc&) {
        return false;
    }
    context.imageForm.setWindowTitle(FromUtf8(context.imageForm.CaptionText));

    state.OriginalImage.reset();  // the replaced rasters are released here
    state.DeepOriginalImage = std::move(original);
    state.StretchedImage = std::move(stretched);
    context.imageForm.BringToFront();
    return true;
}

[[nodiscard]] bool Show(OpenImageContext& context, Loaded& loaded) {
    if (loaded.deepImage) return ShowDeep(context, std::move(*loaded.deepImage));
    return Show(context, std::move(*loaded.image));
}

}  // namespace

QString InitialImageFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\images");
#else
    const QString home = QDir::homePath();
    const QString images = QDir(home).filePath(QStringLiteral("images"));
    return QFileInfo(images).isDir() ? images : home;
#endif
}

void OpenImage(OpenImageContext& context) {
    vesk::ImageState& state = context.state;
    const Snapshot before = Take(context);
    bool fileChosen = false;

    try {
        for (;;) {
            if (!context.dialog.Execute()) {
                if (fileChosen) {
                    Restore(context, before);
                    SetAppCursor(AppCursor::Arrow);
                }
                return;
            }
            fileChosen = true;
            state.CurrentFileName = Utf8(context.dialog.FileName());
            const int entry = context.dialog.FilterIndex();
            state.ImagePath = state.CurrentFileName;
            state.OriginalCaption = vesk::texts::OriginalCaption(state.CurrentFileName);
            context.imageForm.CaptionText = state.OriginalCaption;
            SetAppCursor(AppCursor::Hourglass);

            Loaded loaded = entry == kBitmapFilterEntry   ? LoadBitmap(context)
                            : entry == kImagesFilterEntry ? LoadByContent(context)
                                                          : LoadRaw(context);
            if (loaded.step == Step::Loaded) {
                const std::int32_t lines =
                    loaded.deepImage ? loaded.deepImage->lines() : loaded.image->lines();
                const std::int32_t columns =
                    loaded.deepImage ? loaded.deepImage->columns() : loaded.image->columns();
                if (!Show(context, loaded)) {
                    // Put back first: the windows repaint while the message is up.
                    const std::string refusal = NoMemoryToShow(state.ImagePath, lines, columns);
                    Restore(context, before);
                    Caution(refusal);
                }
                SetAppCursor(AppCursor::Arrow);
                return;
            }
            Restore(context, before);
            if (loaded.step == Step::Stop) {
                SetAppCursor(AppCursor::Arrow);
                return;
            }
        }
    } catch (...) {
        // The exception display shows what went wrong; the previous image stays as it was.
        Restore(context, before);
        if (fileChosen) SetAppCursor(AppCursor::Arrow);
        throw;
    }
}

}  // namespace vesk::ui
