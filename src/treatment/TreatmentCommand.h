#pragma once
// The treatment command: asks for the parameters, stretches the opened image and shows the result.

#include "imaging/ImageState.h"

namespace vesk::ui {

class TVeskForm;
class TResultImageForm;

void RunTreatmentCommand(vesk::ImageState& state, TVeskForm& vesk, TResultImageForm& resultWindow);

}  // namespace vesk::ui
