/*
 * Clicks a radio button at the centre of the indicator rectangle its style reports, so the button
 * must already have its final style and size.
 */
#include "Clicks.h"

#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk::test {

void ClickRadio(QRadioButton* button) {
    ASSERT_NE(button, nullptr);
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator =
        button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

}  // namespace vesk::test
