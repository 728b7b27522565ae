#include "ui/dialogs/SelectImage.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

namespace vesk::ui {

TSelectImageForm::TSelectImageForm(QWidget* parent) : QDialog(parent) {
    SetUpDesignedDialog(*this, QStringLiteral("SelectImageForm"), QStringLiteral(" Selection"),
                        outer_);
    // A designed place on the screen: an explicit position also keeps Qt from centring the
    // dialog on its parent at each showing.
    move(kScreenLeft, kScreenTop);

    GroupBox1 = new QGroupBox(QStringLiteral("Selected Image "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 233, 81);

    // Neither button is marked at first, although the choice is already the opened image. Qt's
    // auto-exclusivity would clear a sibling behind the handlers' backs: they do it themselves.
    auto makeRadio = [this](const char* name, const QString& caption, QRect place,
                            void (TSelectImageForm::*handler)()) {
        auto* button = new QRadioButton(caption, GroupBox1);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(place);
        button->setAutoExclusive(false);
        connect(button, &QAbstractButton::clicked, this, handler);
        CondenseToFit(*button);
        return button;
    };
    RadioButton3 = makeRadio("RadioButton3", QStringLiteral(" Original Image"), {16, 24, 113, 17},
                             &TSelectImageForm::RadioButton3Click);
    RadioButton4 = makeRadio("RadioButton4", QStringLiteral(" Stretched  Image"), {16, 48, 113, 17},
                             &TSelectImageForm::RadioButton4Click);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(176, 96, 67, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// A click on a marked button would unmark it (auto-exclusivity is off): marking it again here
// keeps a click a choice, never a clearing.
void TSelectImageForm::RadioButton3Click() {
    RadioButton3->setChecked(true);
    RadioButton4->setChecked(false);
    SelectedImage = 0;
}

void TSelectImageForm::RadioButton4Click() {
    RadioButton3->setChecked(false);
    RadioButton4->setChecked(true);
    SelectedImage = 1;
}

void TSelectImageForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    outer_.Apply(*this);
}

}  // namespace vesk::ui
