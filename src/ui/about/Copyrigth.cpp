/*
 * Fills the shared frame with a group box of three labels, the first set in a larger font than the
 * others.
 */
#include "ui/about/Copyrigth.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>

#include "ui/about/AboutTexts.h"

namespace vesk::ui {

TCopyrigthForm::TCopyrigthForm(QWidget* parent)
    : AboutDialog(parent, QStringLiteral("CopyrigthForm"), QStringLiteral(" Copyrigth"), {292, 188},
                  {200, 120, 75, 25}) {
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 265, 105);
    Label1 = AddLabel(GroupBox1, "Label1", about::kRightsHolderAbbreviation, {24, 16});
    // A copy of the label's own font, so the family stays and Label2 and Label3 are not affected.
    QFont large = Label1->font();
    large.setPixelSize(24);
    large.setBold(true);
    Label1->setFont(large);
    // AddLabel sized the label for the smaller font; without a second fit the enlarged text would
    // be cut off.
    Label1->adjustSize();
    Label2 = AddLabel(GroupBox1, "Label2", about::kRightsHolderName, {24, 56});
    Label3 = AddLabel(GroupBox1, "Label3", about::kRightsHolderPlace, {24, 80});
}

}  // namespace vesk::ui
