#pragma once
// The program's message boxes: no owner window, no icon, one OK button showing its text only, the
// title as given (an empty title stays empty where the platform allows it).

#include <QString>

namespace vesk::ui {

void ShowMessage(const QString& title, const QString& text);

// The form of every message the program adds of its own: titled "CAUTION". The reasons it shows
// come from the core in the lower-case form of a command line's messages; here each line that is
// a sentence starts with a capital letter.
void ShowCaution(const QString& text);

// `text` with the first letter of each line that opens with a word made a capital.
[[nodiscard]] QString AsSentences(const QString& text);

}  // namespace vesk::ui
