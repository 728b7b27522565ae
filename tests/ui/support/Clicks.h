// Clicks as a user makes them, where a plain click on the widget's centre would miss.
#pragma once

class QRadioButton;

namespace vesk::test {

// A user's click on a radio button, on its indicator (where a click always lands, whatever the
// style draws beside it).
void ClickRadio(QRadioButton* button);

}  // namespace vesk::test
