/*
 * Fills the shared frame with one group box whose five labels take their texts from AboutTexts.h.
 */
#include "ui/about/Author.h"

#include <QGroupBox>
#include <QLabel>

#include "ui/about/AboutTexts.h"

namespace vesk::ui {

TAuthorForm::TAuthorForm(QWidget* parent)
    : AboutDialog(parent, QStringLiteral("AuthorForm"), QStringLiteral(" Author"), {310, 209},
                  {208, 136, 75, 25}) {
    GroupBox = new QGroupBox(this);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    GroupBox->setGeometry(8, 8, 273, 121);
    // Places count from the corner of GroupBox, not of the dialog: {16, 16} in a box at (8, 8) is
    // (24, 24) in the dialog.
    Label1 = AddLabel(GroupBox, "Label1", about::kAuthorName, {16, 16});
    Label2 = AddLabel(GroupBox, "Label2", about::kLaboratory, {16, 32});
    Label3 = AddLabel(GroupBox, "Label3", about::kInstitution, {16, 48});
    Label4 = AddLabel(GroupBox, "Label4", about::kContactAddress, {16, 80});
    Label5 = AddLabel(GroupBox, "Label5", about::kSecondContactAddress, {16, 96});
}

}  // namespace vesk::ui
