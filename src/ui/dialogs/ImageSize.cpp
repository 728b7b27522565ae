/*
 * Shows a small modal form with two text fields and an OK button, and turns what is typed into the
 * image's line and column counts. Each edit goes from a field's textChanged signal to its handler,
 * which converts the text and stores the number in the ImageState given at construction; that
 * state must therefore outlive the dialog. OK only closes the form: no count is checked or copied
 * at that moment.
 */
#include "ui/dialogs/ImageSize.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/common/LeadingNumber.h"

namespace vesk::ui {

TImageSizeForm::TImageSizeForm(vesk::ImageState& state, QWidget* parent)
    : QDialog(parent), state_(state) {
    setObjectName(QStringLiteral("ImageSizeForm"));
    setWindowTitle(QStringLiteral(" Image Size"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("NOTA: Absence of a  descriptive File"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);  // the two blanks are kept as typed

    GroupBox1 = new QGroupBox(QStringLiteral("SIZE"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label2 = new QLabel(QStringLiteral("lines"), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    NumLineEdit = new QLineEdit(GroupBox1);
    NumLineEdit->setObjectName(QStringLiteral("NumLineEdit"));
    Label3 = new QLabel(QStringLiteral("columns"), GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    NumColEdit = new QLineEdit(GroupBox1);
    NumColEdit->setObjectName(QStringLiteral("NumColEdit"));

    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(NumLineEdit, 0, 1);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(NumColEdit, 1, 1);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // With the default button set, Enter in either field presses OK.
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);

    // textChanged also fires for a text set by the program. Until one of the texts changes, the
    // counts in the state stay as they were, and the empty fields do not show them.
    connect(NumLineEdit, &QLineEdit::textChanged, this, &TImageSizeForm::NumLineEditChange);
    connect(NumColEdit, &QLineEdit::textChanged, this, &TImageSizeForm::NumColEditChange);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// Typing 512 stores the conversion of "5", then "51", then "512", so the count passes through
// intermediate values.
void TImageSizeForm::NumLineEditChange(const QString& text) {
    state_.LineCount = vesk::LeadingInteger(text.toStdString());
}

void TImageSizeForm::NumColEditChange(const QString& text) {
    state_.ColumnCount = vesk::LeadingInteger(text.toStdString());
}

}  // namespace vesk::ui
