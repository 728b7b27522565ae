#include "ui/frame/ProgramWindows.h"

#include <QMdiArea>

namespace vesk::ui {

// The histogram window keeps a reference to the selection dialog, which is made after it; it
// reads the choice only when it is shown, long after both exist.
ProgramWindows::ProgramWindows()
    : MainForm(),
      ResultImageForm(MainForm.State, &MainForm.MdiArea()),
      ImageForm(MainForm.State, &MainForm.MdiArea()),
      HistoGrisForm(MainForm.State, SelectImageForm, &MainForm),
      ImageSizeForm(MainForm.State, &MainForm),
      AuthorForm(&MainForm),
      EnglishInfoForm(&MainForm),
      FrenchInfoForm(&MainForm),
      CopyrigthForm(&MainForm),
      SpanishInfoForm(&MainForm),
      VeskForm(&MainForm),
      SelectImageForm(&MainForm) {
    MainForm.Bind({ResultImageForm, ImageForm, HistoGrisForm, ImageSizeForm, AuthorForm,
                   EnglishInfoForm, FrenchInfoForm, CopyrigthForm, SpanishInfoForm, VeskForm,
                   SelectImageForm});
}

}  // namespace vesk::ui
