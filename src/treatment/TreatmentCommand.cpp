#include "treatment/TreatmentCommand.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "common/Texts.h"
#include "imaging/Image.h"
#include "imaging/MemoryBudget.h"
#include "imaging/Raster.h"
#include "platform/Cursors.h"
#include "platform/FileNames.h"
#include "platform/MessageBox.h"
#include "treatment/NeighbourhoodSums.h"
#include "treatment/Stretching.h"
#include "treatment/Vesk.h"
#include "views/ResultImage.h"

namespace vesk::ui {

namespace {

void ShowNoMemory(std::int32_t lines, std::int32_t columns) {
    const std::uint64_t needed = WorkingSetBytes(lines, columns, kProgramBytesPerPixel);
    ShowCaution(FromUtf8("Not enough memory to treat an image of " + std::to_string(lines) +
                         " lines x " + std::to_string(columns) + " columns (about " +
                         ByteAmountText(needed) +
                         " in all). The result and its window are as they were."));
}

// The two stages from the copy into a new result; no result when the memory cannot be had. The
// sums live only during this call.
std::optional<GreyRaster> StretchedCopy(const GreyRaster& work, const TVeskForm& vesk) {
    std::optional<SumRaster> sums = AllocSumRaster(work.columns(), work.lines());
    if (!sums) return std::nullopt;
    std::optional<GreyRaster> stretched = AllocGreyRaster(work.columns(), work.lines());
    if (!stretched) return std::nullopt;
    ComputeSums(work, vesk.Vicinity, *sums);
    const StretchParameters parameters{vesk.SaturationMode, vesk.GlobPerc, vesk.LeftPerc,
                                       vesk.RightPerc};
    StretchSums(*sums, parameters, *stretched);
    return stretched;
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

    // Everything is made in locals and put in place only once the whole run has succeeded, so a
    // refused allocation leaves the previous WorkImage, result and result window as they were.
    // The peak is the open image's three rasters and the window's bitmap, plus the new copy, the
    // sums (4 bytes a pixel) and the new result: 10 bytes a pixel, within the 11 the open command
    // checked for.
    std::optional<GreyRaster> work = CopyRaster(original);
    if (!work) return ShowNoMemory(lines, columns);
    std::optional<GreyRaster> stretched = StretchedCopy(*work, vesk);
    if (!stretched) return ShowNoMemory(lines, columns);

    // The display raster records its size as the image state's counts, and the window may read
    // the caption base while it takes the image: both are put back if the run cannot finish.
    const std::int32_t previousLines = state.LineCount;
    const std::int32_t previousColumns = state.ColumnCount;
    std::string previousCaption = state.ResultCaption;
    const QString previousTitle = resultWindow.windowTitle();
    state.ResultCaption = std::string(texts::kResultCaption);
    try {
        IMAGE display(columns, lines, state);
        display.CopyPixelsFrom(*stretched);
        resultWindow.setWindowTitle(FromUtf8(state.ResultCaption));
        resultWindow.SetImage(display);
    } catch (const std::bad_alloc&) {
        state.LineCount = previousLines;
        state.ColumnCount = previousColumns;
        state.ResultCaption = std::move(previousCaption);
        resultWindow.setWindowTitle(previousTitle);
        return ShowNoMemory(lines, columns);
    }

    state.WorkImage = std::move(work);
    state.StretchedImage = std::move(stretched);
    resultWindow.BringToFront();
    SetAppCursor(AppCursor::Arrow);
}

}  // namespace vesk::ui
