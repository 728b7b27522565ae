#include "ui/views/ImageWindow.h"

namespace vesk::ui {

TImageForm::TImageForm(vesk::ImageState& state, QWidget* parent)
    : ImageWindowBase(state, &vesk::ImageState::OriginalCaption, parent) {
    setObjectName(QStringLiteral("ImageForm"));
}

}  // namespace vesk::ui
