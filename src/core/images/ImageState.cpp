/*
 * Copies the texts and the recorded size out of an ImageState and back; rasters,
 * HistogramFileName, ResultCaption and SavePath are left as they are.
 */
#include "core/images/ImageState.h"

namespace vesk {

ImageStateTexts SnapshotTexts(const ImageState& state) {
    // The values are matched by position, so their order must follow the members of
    // ImageStateTexts.
    return {state.CurrentFileName, state.DescriptorFileName, state.OriginalCaption,
            state.ImageDirectory,  state.ImagePath,          state.LineCount,
            state.ColumnCount};
}

void RestoreTexts(ImageState& state, const ImageStateTexts& snapshot) {
    state.CurrentFileName = snapshot.CurrentFileName;
    state.DescriptorFileName = snapshot.DescriptorFileName;
    state.OriginalCaption = snapshot.OriginalCaption;
    state.ImageDirectory = snapshot.ImageDirectory;
    state.ImagePath = snapshot.ImagePath;
    state.LineCount = snapshot.LineCount;
    state.ColumnCount = snapshot.ColumnCount;
}

}  // namespace vesk
