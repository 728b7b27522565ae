/*
 * Defines the save command with an empty body: calling it does nothing.
 */
#include "main/SaveCommand.h"

namespace vesk::ui {

void SaveResult(vesk::ImageState&, PictureFileDialog&) {}

}  // namespace vesk::ui
