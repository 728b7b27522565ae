#include "ui/commands/TreatmentCommand.h"

#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <optional>
#include <string>
#include <utility>

#include "core/common/Texts.h"
#include "core/files/MemoryBudget.h"
#include "core/formats/GreyImageFile.h"
#include "core/images/Image.h"
#include "core/images/Raster.h"
#include "core/treatment/Treatment.h"
#include "core/treatment/TreatmentParameters.h"
#include "ui/dialogs/Vesk.h"
#include "ui/platform/Cursors.h"
#include "ui/platform/FileNames.h"
#include "ui/platform/MessageBox.h"
#include "ui/views/ImageWindowBase.h"
#include "ui/views/ResultImage.h"
#include "ui/views/RowsBeingWritten.h"

namespace vesk::ui {

namespace {

void ShowNoMemory(std::int32_t lines, std::int32_t columns, bool deep) {
    const std::uint64_t needed = WorkingSetBytes(
        lines, columns, deep ? DeepBytesPerPixel(kProgramBytesPerPixel) : kProgramBytesPerPixel);
    ShowCaution(FromUtf8("Not enough memory to treat an image of " +
                         texts::SizeText(lines, columns) + " (about " + ByteAmountText(needed) +
                         " in all). The result and its window are as they were."));
}

// The dialog's fields, read once into the treatment's settings: which percentage each mode uses
// is the core's to say.
TreatmentSettings SettingsOf(const TVeskForm& vesk) {
    GivenTreatment kept;
    kept.vicinity = vesk.Vicinity;
    kept.mode = SaturationModeOfField(vesk.SaturationMode);
    kept.percent = vesk.GlobPerc;
    kept.left = vesk.LeftPerc;
    kept.right = vesk.RightPerc;
    return SettingsOfDialog(kept);
}

// The counts of a 16-bit image's treatment can take megabytes (each thread's window of counters
// over the sums it met, and the pages of the totals, up to 589,816 sums). Once freed, the
// allocator keeps such blocks in its per-thread pools after the first run has taught it to, and
// the program at rest would go on holding them beside the image: they are handed back to the
// system.
void ReleaseTreatmentCounts() {
#if defined(__GLIBC__)
    static_cast<void>(::malloc_trim(0));
#endif
}

bool Holds(const std::optional<GreyRaster>& raster, std::int32_t columns, std::int32_t lines) {
    return raster && raster->columns() == columns && raster->lines() == lines;
}

// Hands `result` to the result window through a display raster that is lent its rows, with the
// window's bitmap over those rows made beforehand: nothing here can fail. The display raster
// records its size as the image state's counts.
void ShowResult(ImageState& state, GreyRaster& result, QImage bitmap,
                TResultImageForm& resultWindow) {
    state.ResultCaption = std::string(texts::kResultCaption);
    IMAGE display(std::move(result), state);
    resultWindow.setWindowTitle(FromUtf8(state.ResultCaption));
    resultWindow.SetImage(display, std::move(bitmap));
    result = display.TakeRows();
}

}  // namespace

void RunTreatmentCommand(vesk::ImageState& state, TVeskForm& vesk, TResultImageForm& resultWindow) {
    vesk.ResetVeskForm();
    vesk.exec();
    if (!vesk.Cancelled) RunTreatment(state, vesk, resultWindow);
    vesk.ResetVeskForm();
}

void RunTreatment(vesk::ImageState& state, TVeskForm& vesk, TResultImageForm& resultWindow) {
    vesk.exec();

    // The opened image, 8-bit or 16-bit; its result is 8-bit either way.
    const GreyRaster* original =
        state.OriginalImage && !state.OriginalImage->empty() ? &*state.OriginalImage : nullptr;
    const DeepRaster* deep = state.DeepOriginalImage && !state.DeepOriginalImage->empty()
                                 ? &*state.DeepOriginalImage
                                 : nullptr;
    if (original == nullptr && deep == nullptr) {
        ShowCaution(QStringLiteral("There is no image to treat: open an image first."));
        return;
    }
    // The opened image's own size. After every open it is the recorded LineCount x ColumnCount;
    // taking it from the raster keeps every stage within the rasters even if the two disagreed.
    const std::int32_t lines = deep != nullptr ? deep->lines() : original->lines();
    const std::int32_t columns = deep != nullptr ? deep->columns() : original->columns();
    const bool isDeep = deep != nullptr;

    const TreatmentSettings settings = SettingsOf(vesk);
    // Only the treatment's inner loops use the other processors; the command itself runs on the
    // event thread, one at a time, and its results are the same on any number of threads. A small
    // image gets only the threads its size is worth.
    const TreatmentThreads threads = ThreadsForImage(columns, lines, UsableProcessors());

    // The treatment reads the image itself: no copy of it is made. A copy left from before would
    // only take memory the run may need.
    state.WorkImage.reset();

    // The result goes into StretchedImage in place when it has the image's size, as every open
    // leaves it; otherwise into a new raster that takes its place once the run has succeeded.
    // The result window's bitmap over the result's rows is made before the first of them is
    // written, and the treatment has what it needs (a line of sums and the counts for each
    // thread) before it writes the first pixel: a refusal leaves the result and the result window
    // as they were, and from the first pixel on nothing can fail. The window's old bitmap keeps
    // the previous result's rows alive until the new one is shown, so the peak is the image, the
    // result and, when the window shows an earlier result of another raster, that result.
    std::optional<GreyRaster> made;
    if (!Holds(state.StretchedImage, columns, lines)) {
        made = AllocGreyRaster(columns, lines);
        if (!made) return ShowNoMemory(lines, columns, isDeep);
    }
    GreyRaster& result = made ? *made : *state.StretchedImage;
    QImage bitmap;
    try {
        bitmap = ToBitmap(result);
    } catch (const std::bad_alloc&) {
        return ShowNoMemory(lines, columns, isDeep);
    }
    bool treated = false;
    {
        // The result window may be showing these very rows (an earlier result of this size):
        // while the threads write them, no window paints or reads from them.
        const RowsBeingWritten writing(result);
        treated =
            static_cast<bool>(deep != nullptr ? TreatInto(*deep, settings, result, threads)
                                              : TreatInto(*original, settings, result, threads));
    }
    if (isDeep) ReleaseTreatmentCounts();
    if (!treated) return ShowNoMemory(lines, columns, isDeep);
    ShowResult(state, result, std::move(bitmap), resultWindow);
    if (made) state.StretchedImage = std::move(made);  // the replaced result is released here
    resultWindow.BringToFront();
    SetAppCursor(AppCursor::Arrow);
}

}  // namespace vesk::ui
