#include "ui/commands/TreatmentCommand.h"

#include <algorithm>
#include <memory>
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
#include "core/treatment/NeighbourhoodSums.h"
#include "core/treatment/Stretching.h"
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

StretchParameters ParametersOf(const TVeskForm& vesk) {
    return {vesk.SaturationMode, vesk.GlobPerc, vesk.LeftPerc, vesk.RightPerc};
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

    const StretchParameters parameters = ParametersOf(vesk);

    // The sums come first: they are the one block that every run makes anew, and a refusal there
    // leaves everything as it was.
    std::optional<SumRaster> sums = AllocSumRaster(columns, lines);
    if (!sums) return ShowNoMemory(lines, columns);
    // The counts the stretching needs, gathered while the sums are made.
    const auto statistics = std::make_unique<SumStatistics>();

    if (Holds(state.WorkImage, columns, lines) && Holds(state.StretchedImage, columns, lines) &&
        resultWindow.TakesImageInPlace(columns, lines)) {
        // After a run (or an open) of the same size, the copy, the result and the window's bitmap
        // are written over in place, the result as the treatment has always written it: nothing
        // from here on takes memory, so nothing can fail, and no new block of the image's size
        // has to be filled. The peak is the open image's rasters and the two bitmaps, plus the
        // sums: 9 bytes a pixel.
        std::copy(original.cells().begin(), original.cells().end(), state.WorkImage->cells().begin());
        ComputeSums(*state.WorkImage, vesk.Vicinity, *sums, *statistics);
        StretchSums(*sums, *statistics, parameters, *state.StretchedImage);
        sums.reset();
        if (!ShowResult(state, *state.StretchedImage, resultWindow)) return ShowNoMemory(lines, columns);
    } else {
        // Otherwise everything is made in locals and put in place only once the whole run has
        // succeeded, so a refused allocation leaves the previous WorkImage, result and result
        // window as they were. The peak is the open image's three rasters and the window's bitmap,
        // plus the sums (4 bytes a pixel), the new result and the new copy: 10 bytes a pixel,
        // within the 11 the open command checked for.
        std::optional<GreyRaster> stretched = AllocGreyRaster(columns, lines);
        if (!stretched) return ShowNoMemory(lines, columns);
        std::optional<GreyRaster> work = CopyRaster(original);
        if (!work) return ShowNoMemory(lines, columns);
        ComputeSums(*work, vesk.Vicinity, *sums, *statistics);
        StretchSums(*sums, *statistics, parameters, *stretched);
        sums.reset();
        if (!ShowResult(state, *stretched, resultWindow)) return ShowNoMemory(lines, columns);
        state.WorkImage = std::move(work);
        state.StretchedImage = std::move(stretched);
    }
    resultWindow.BringToFront();
    SetAppCursor(AppCursor::Arrow);
}

}  // namespace vesk::ui
