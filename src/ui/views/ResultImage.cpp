/*
 * Binds the shared window behaviour to ResultCaption, held by reference for zoom clicks.
 */
#include "ui/views/ResultImage.h"

namespace vesk::ui {

TResultImageForm::TResultImageForm(vesk::ImageState& state, QWidget* parent)
    : ImageWindowBase(state, state.ResultCaption, parent) {
    setObjectName(QStringLiteral("ResultImageForm"));
}

}  // namespace vesk::ui
