/*
 * Hands the shared window base state.OriginalCaption, from which it builds the title after each
 * zoom step.
 */
#include "ui/views/ImageWindow.h"

namespace vesk::ui {

TImageForm::TImageForm(vesk::ImageState& state, QWidget* parent)
    : ImageWindowBase(state, state.OriginalCaption, parent) {
    setObjectName(QStringLiteral("ImageForm"));
}

}  // namespace vesk::ui
