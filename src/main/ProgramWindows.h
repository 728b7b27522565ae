#pragma once
// Every window of the program, each created once, in the order the program has always made them:
// the frame first (closing it ends the program), then the result window, the image window and
// the dialogs. Nothing is created or destroyed later; everything goes when this goes.

#include "about/Author.h"
#include "about/Copyrigth.h"
#include "about/EnglishInfo.h"
#include "about/FrenchInfo.h"
#include "about/SpanishInfo.h"
#include "imaging/ImageSize.h"
#include "main/MainWindow.h"
#include "statistics/HistoGris.h"
#include "statistics/SelectImage.h"
#include "treatment/Vesk.h"
#include "views/ImageWindow.h"
#include "views/ResultImage.h"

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
