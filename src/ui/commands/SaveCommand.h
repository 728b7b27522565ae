#pragma once
// The save command, run by the "Save Binarized Image" tool button: writes StretchedImage as a raw
// file with its five-line descriptor (filter entry 1), as an 8-bit bitmap (entry 2), or as an
// 8-bit grey PGM, PNG or TIFF file (entries 3, 4 and 5). The extension is appended to the whole
// chosen name, and files of those names are replaced without a question, but never left
// half-written: a failed write shows a message naming the file and leaves any file it was to
// replace unchanged.

#include "core/images/ImageState.h"

namespace vesk::ui {

class PictureFileDialog;

// `dialog` is the frame's "SAVE RESULT" dialog (SaveFilterText). Changes CurrentFileName and
// SavePath only.
void SaveResult(vesk::ImageState& state, PictureFileDialog& dialog);

}  // namespace vesk::ui
