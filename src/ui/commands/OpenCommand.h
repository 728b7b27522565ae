#pragma once
// The open command: a raw file with its descriptor (or a size asked for and a descriptor written),
// an 8-bit bitmap, or (the third filter entry) a file of the other formats read as what its
// content is, at 16 bits when it holds more than 8, loaded into ImageState and shown in the image
// window.

#include <QString>

#include "core/images/ImageState.h"

namespace vesk::ui {

class PictureFileDialog;
class TImageSizeForm;
class TImageForm;

struct OpenImageContext {
    vesk::ImageState& state;
    PictureFileDialog& dialog;  // "OPEN IMAGE": raw, bitmap, then other images
    TImageSizeForm& sizeForm;
    TImageForm& imageForm;
};

// Shows the open dialog until a file is loaded or the dialog is cancelled. Nothing is lost: on any
// refusal or cancel the image, counts, paths and captions are exactly as they were before.
void OpenImage(OpenImageContext& context);

// The folder the open dialog starts in: "C:\images" on Windows; elsewhere "images" in the user's
// home when it exists, otherwise the home folder.
[[nodiscard]] QString InitialImageFolder();

}  // namespace vesk::ui
