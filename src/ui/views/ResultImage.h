#pragma once
// ResultImageForm: the window of the treatment's result.

#include "ui/views/ImageWindowBase.h"

namespace vesk::ui {

class TResultImageForm final : public ImageWindowBase {
    Q_OBJECT
public:
    // A QMdiArea parent takes the window as one of its children.
    explicit TResultImageForm(vesk::ImageState& state, QWidget* parent = nullptr);
};

}  // namespace vesk::ui
