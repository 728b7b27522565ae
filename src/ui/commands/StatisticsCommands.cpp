#include "ui/commands/StatisticsCommands.h"

#include "core/common/Texts.h"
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
    const ToneCountTable counts =
        CountTones(ChosenRaster(state, chosen), state.LineCount, state.ColumnCount);
    const std::string text =
        texts::GreyToneCountMessage(DistinctTones(counts), chosen == SelectedImage::Original);
    ShowMessage(QString(), FromUtf8(text));
}

}  // namespace vesk::ui
