#include "treatment/TreatmentCommand.h"

namespace vesk::ui {

void RunTreatmentCommand(vesk::ImageState&, TVeskForm&, TResultImageForm&) {}

}  // namespace vesk::ui
