#include "ui/commands/SaveCommand.h"

#include <string>
#include <string_view>

#include "core/files/SafeFile.h"
#include "core/formats/FileFormat.h"
#include "core/formats/FormatTable.h"
#include "core/formats/ImageFiles.h"
#include "core/formats/RawImage.h"
#include "core/formats/bmp/Bmp.h"
#include "ui/platform/Cursors.h"
#include "ui/platform/FileNames.h"
#include "ui/platform/MessageBox.h"
#include "ui/platform/PictureFileDialog.h"

namespace vesk::ui {

void SaveResult(vesk::ImageState& state, PictureFileDialog& dialog) {
    const std::int32_t lines = state.LineCount;
    const std::int32_t columns = state.ColumnCount;

    dialog.SetInitialFolder(FromUtf8(state.ImageDirectory));
    if (!dialog.Execute()) return;

    const std::string chosen = Utf8(dialog.FileName());
    state.CurrentFileName = chosen;
    state.SavePath = chosen;

    // Before any open there is no raster: the writers then give an image of the recorded size
    // (0 x 0) with no pixels.
    const GreyRaster* pixels = state.StretchedImage ? &*state.StretchedImage : nullptr;
    WriteOutcome outcome;
    switch (dialog.FilterIndex()) {
    case kRawFilterEntry: {
        const std::string descriptor = chosen + ".txt";
        state.SavePath = chosen + ".raw";
        outcome = WriteRawWithDescriptor(PathFromUtf8(state.SavePath), PathFromUtf8(descriptor),
                                         pixels, lines, columns);
        break;
    }
    case kBitmapFilterEntry:
        state.SavePath = chosen + ".bmp";
        outcome = WriteBmp(PathFromUtf8(state.SavePath), pixels, columns, lines);
        break;
    default:
        // The entries after the bitmap's, one a format of the table, each appending its
        // extension as the bitmap's does.
        if (const FormatUnit* format = SavedFormatOfEntry(dialog.FilterIndex())) {
            state.SavePath = chosen + std::string(format->extensions.front());
            outcome =
                WriteImageAs(format->format, PathFromUtf8(state.SavePath), pixels, columns, lines);
        }
        break;
    }
    if (!outcome) ShowCaution(FromUtf8(outcome.reason));

    SetAppCursor(AppCursor::Arrow);
}

}  // namespace vesk::ui
