#pragma once
// The application-wide cursor, which overrides the cursor of every window. It takes only three
// values: the arrow, the hourglass while the open command loads a file, and the magnifier
// (application cursor 30) while the zoom button is down. Kept at one override level, never stacked.

#include <QCursor>

namespace vesk::ui {

inline constexpr int kMagnifierCursorNumber = 30;

enum class AppCursor { Arrow, Hourglass, Magnifier };

// Registers the magnifier (cursor 30) and sets the arrow; called once at start.
void InitialiseCursors();
void SetAppCursor(AppCursor cursor);
[[nodiscard]] AppCursor CurrentAppCursor();

// The cursor registered under a number (30: the magnifier); the arrow for any other number.
[[nodiscard]] QCursor RegisteredCursor(int number);

}  // namespace vesk::ui
