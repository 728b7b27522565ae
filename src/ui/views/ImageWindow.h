#pragma once
// ImageForm: the window of the opened image.

#include <string>

#include "ui/views/ImageWindowBase.h"

namespace vesk::ui {

class TImageForm final : public ImageWindowBase {
    Q_OBJECT
public:
    // A QMdiArea parent takes the window as one of its children.
    explicit TImageForm(vesk::ImageState& state, QWidget* parent = nullptr);

    // The caption base that the open command writes and sets the caption from.
    std::string CaptionText;
};

}  // namespace vesk::ui
