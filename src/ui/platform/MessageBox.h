#pragma once
// The program's message boxes: no owner window, no icon, one OK button, the title as given (an
// empty title stays empty where the platform allows it).

#include <QString>

namespace vesk::ui {

void ShowMessage(const QString& title, const QString& text);

// The form of every message the program adds of its own: titled "CAUTION".
void ShowCaution(const QString& text);

}  // namespace vesk::ui
