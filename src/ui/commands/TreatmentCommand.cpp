#include "ui/commands/TreatmentCommand.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "core/common/Texts.h"
#include "core/imaging/Image.h"
#include "core/imaging/MemoryBudget.h"
#include "core/imaging/Raster.h"
#include "ui/platform/Cursors.h"
#include "ui/platform/FileNames.h"
#include "ui/platform/MessageBox.h"
#include "core/treatment/Treatment.h"
#include "ui/dialogs/Vesk.h"
#include "ui/views/ResultImage.h"

namespace vesk::ui {

namespace {

void ShowNoMemory(std::int32_t lines, std::int32_t columns) {
    const std::uint64_t needed = WorkingSetBytes(lines, columns, kProgramBytesPerPixel);
    ShowCaution(FromUtf8("Not enough memory to treat an image of " +
                         texts::SizeText(lines, columns) + " (about " +
                         ByteAmountText(needed) +
                         " in all). The result and its window are as they were."));
}

TreatmentSettings SettingsOf(const TVeskForm& vesk) {
    return {VicinityOfField(vesk.Vicinity),
            {SaturationModeOfField(vesk.SaturationMode), vesk.GlobPerc, vesk.LeftPerc, vesk.RightPerc}};
}

bool Holds(const std::optional<GreyRaster>& raster, std::int32_t columns, std::int32_t lines) {
    return raster && raster->columns() == columns && raster->lines() == lines;
}

// Hands `result` to the result window through a display raster that is lent its rows: it holds
// the result pixel for pixel, and lending them spares another copy of the image and its memory.
// The rows come back in every case. The display raster records its size as the image state's
// counts, and the window may read the caption base while it takes the image: both are put back
// when the window cannot take it, and the answer is then false.
bool ShowResult(ImageState& state, GreyRaster& result, TResultImageForm& resultWindow) {
    const std::int32_t previousLines = state.LineCount;
    const std::int32_t previousColumns = state.ColumnCount;
    std::string previousCaption = state.ResultCaption;
    const QString previousTitle = resultWindow.windowTitle();
    state.ResultCaption = std::string(texts::kResultCaption);
    IMAGE display(std::move(result), state);
    try {
        resultWindow.setWindowTitle(FromUtf8(state.ResultCaption));
        resultWindow.SetImage(display);
    } catch (const std::bad_alloc&) {
        result = display.TakeRows();
        state.LineCount = previousLines;
        state.ColumnCount = previousColumns;
        state.ResultCaption = std::move(previousCaption);
        resultWindow.setWindowTitle(previousTitle);
        return false;
    }
    result = display.TakeRows();
    return true;
}

struct NewRasters {
    GreyRaster result;
    GreyRaster work;
};

// The result of a run in a new raster, and the new copy of the image; neither when the memory for
// them cannot be had, and then nothing of them is left to crowd the message that says so.
std::optional<NewRasters> TreatIntoNewRasters(const GreyRaster& original,
                                              const TreatmentSettings& settings,
                                              TreatmentThreads threads) {
    TreatedImage treated = TreatImage(original, settings, threads);
    if (!treated.image) return std::nullopt;
    std::optional<GreyRaster> work = CopyRaster(original);
    if (!work) return std::nullopt;
    return NewRasters{std::move(*treated.image), std::move(*work)};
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

    if (!state.OriginalImage || state.OriginalImage->empty()) {
        ShowCaution(QStringLiteral("There is no image to treat: open an image first."));
        return;
    }
    const GreyRaster& original = *state.OriginalImage;
    // The opened image's own size. After every open it is the recorded LineCount x ColumnCount;
    // taking it from the raster keeps every stage within the rasters even if the two disagreed.
    const std::int32_t lines = original.lines();
    const std::int32_t columns = original.columns();

    const TreatmentSettings settings = SettingsOf(vesk);
    // Only the treatment's inner loops use the other processors; the command itself runs on the
    // event thread, one at a time, and its results are the same on any number of threads.
    const TreatmentThreads threads{UsableProcessors(), 0};

    if (Holds(state.WorkImage, columns, lines) && Holds(state.StretchedImage, columns, lines) &&
        resultWindow.TakesImageInPlace(columns, lines)) {
        // After a run (or an open) of the same size, the result, the copy and the window's bitmap
        // are written over in place. The treatment has what it needs (a line of sums and the
        // counts for each thread) before it writes the first pixel, so a refusal leaves everything
        // as it was, and from there on nothing takes memory: no new block of the image's size has
        // to be filled. The peak is the open image's rasters and the two bitmaps.
        if (!TreatInto(original, settings, *state.StretchedImage, threads)) {
            return ShowNoMemory(lines, columns);
        }
        std::copy(original.cells().begin(), original.cells().end(), state.WorkImage->cells().begin());
        if (!ShowResult(state, *state.StretchedImage, resultWindow)) return ShowNoMemory(lines, columns);
    } else {
        // Otherwise everything is made in locals and put in place only once the whole run has
        // succeeded, so a refused allocation leaves the previous WorkImage, result and result
        // window as they were. The peak is the open image's three rasters and the window's bitmap,
        // plus the new result and the new copy.
        std::optional<NewRasters> made = TreatIntoNewRasters(original, settings, threads);
        if (!made) return ShowNoMemory(lines, columns);
        if (!ShowResult(state, made->result, resultWindow)) return ShowNoMemory(lines, columns);
        state.WorkImage = std::move(made->work);
        state.StretchedImage = std::move(made->result);
    }
    resultWindow.BringToFront();
    SetAppCursor(AppCursor::Arrow);
}

}  // namespace vesk::ui
