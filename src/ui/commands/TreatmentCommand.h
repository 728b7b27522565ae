#pragma once
// The treatment command: asks for the parameters in the parameters dialog, stretches the opened
// image and shows the result in the result window. The Tools menu item and the tool button both
// run it.

#include "core/images/ImageState.h"

namespace vesk::ui {

class TVeskForm;
class TResultImageForm;

// Resets the dialog and shows it; unless it was cancelled, RunTreatment; resets it again.
void RunTreatmentCommand(vesk::ImageState& state, TVeskForm& vesk, TResultImageForm& resultWindow);

// Shows the dialog a second time (whichever way it closes, the run goes on with its fields), then
// treats OriginalImage (or DeepOriginalImage, a 16-bit image) into StretchedImage, 8-bit either
// way, and shows the result; the result window's bitmap shows
// StretchedImage's own rows. No copy of the image is kept: WorkImage is left empty. With no image
// open, a message says so and nothing changes; when the memory cannot be had, a message says so
// and the result and the result window stay as they were.
void RunTreatment(vesk::ImageState& state, TVeskForm& vesk, TResultImageForm& resultWindow);

}  // namespace vesk::ui
