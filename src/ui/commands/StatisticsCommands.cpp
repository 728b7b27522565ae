#include "ui/commands/StatisticsCommands.h"

#include "core/common/Texts.h"
#include "core/statistics/DeepToneCounts.h"
#include "core/statistics/ToneCounts.h"
#include "ui/dialogs/SelectImage.h"
#include "ui/platform/FileNames.h"
#include "ui/platform/MessageBox.h"
#include "ui/views/HistoGris.h"

namespace vesk::ui {

// Both commands go on however the selection dialog was closed: its result is not looked at.
void ShowHistogram(TSelectImageForm& selection, THistoGrisForm& histogram) {
    selection.exec();
    histogram.exec();
}

void CountGreyTones(const vesk::ImageState& state, TSelectImageForm& selection) {
    selection.exec();
    const SelectedImage chosen = SelectedImageOfField(selection.SelectedImage);
    // A 16-bit image counts its distinct 16-bit values: the tones the file holds.
    const DeepRaster* deep = ChosenDeepRaster(state, chosen);
    const std::int32_t distinct =
        deep != nullptr
            ? DistinctDeepTones(CountDeepTones(deep, state.LineCount, state.ColumnCount))
            : DistinctTones(
                  CountTones(ChosenRaster(state, chosen), state.LineCount, state.ColumnCount));
    const std::string text =
        texts::GreyToneCountMessage(distinct, chosen == SelectedImage::Original);
    ShowMessage(QString(), FromUtf8(text));
}

}  // namespace vesk::ui
