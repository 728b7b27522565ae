#pragma once
// The save command: writes the result as a raw file with its descriptor, or as a bitmap.

#include "imaging/ImageState.h"

namespace vesk::ui {

class PictureFileDialog;

void SaveResult(vesk::ImageState& state, PictureFileDialog& dialog);

}  // namespace vesk::ui
