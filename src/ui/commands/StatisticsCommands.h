#pragma once
// The two statistics commands of the main window: the histogram (the selection dialog, then the
// histogram window) and the grey-tone count (the selection dialog, then a message).

#include "core/images/ImageState.h"

namespace vesk::ui {

class TSelectImageForm;
class THistoGrisForm;

// Shows the selection dialog, then, however it was closed, the histogram window. Nothing follows.
void ShowHistogram(TSelectImageForm& selection, THistoGrisForm& histogram);

// Shows the selection dialog, counts the distinct grey tones of the chosen raster in one pass (the
// distinct 16-bit values of a 16-bit original), and reports the number in a message box with an
// empty title.
void CountGreyTones(const vesk::ImageState& state, TSelectImageForm& selection);

}  // namespace vesk::ui
