#pragma once
// Every window of the program, each created once, in the order the program has always made them:
// the frame first (closing it ends the program), then the result window, the image window and
// the dialogs. Nothing is created or destroyed later; everything goes when this goes.

#include "ui/about/Author.h"
#include "ui/about/Copyrigth.h"
#include "ui/about/EnglishInfo.h"
#include "ui/about/FrenchInfo.h"
#include "ui/about/SpanishInfo.h"
#include "ui/dialogs/ImageSize.h"
#include "ui/dialogs/SelectImage.h"
#include "ui/dialogs/Vesk.h"
#include "ui/frame/MainWindow.h"
#include "ui/views/HistoGris.h"
#include "ui/views/ImageWindow.h"
#include "ui/views/ResultImage.h"

namespace vesk::ui {

struct ProgramWindows {
    ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    // Declared in the order of creation; members are destroyed in reverse, the frame last.
    TMainForm MainForm;
    TResultImageForm ResultImageForm;
    TImageForm ImageForm;
    THistoGrisForm HistoGrisForm;
    TImageSizeForm ImageSizeForm;
    TAuthorForm AuthorForm;
    TEnglishInfoForm EnglishInfoForm;
    TFrenchInfoForm FrenchInfoForm;
    TCopyrigthForm CopyrigthForm;
    TSpanishInfoForm SpanishInfoForm;
    TVeskForm VeskForm;
    TSelectImageForm SelectImageForm;
};

}  // namespace vesk::ui
