/*
 * Gives derived dialogs a caption, an outer size and an OK button; their constructors add the
 * contents, with AddLabel for text, and the size held in outer_ is applied again at each show.
 */
#include "ui/about/AboutDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace vesk::ui {

AboutDialog::AboutDialog(QWidget* parent, const QString& objectName, const QString& caption,
                         QSize outer, QRect okPlace)
    : QDialog(parent), outer_(outer) {
    SetUpDesignedDialog(*this, objectName, caption, outer_);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(okPlace);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &AboutDialog::BitBtn1Click);
}

QLabel* AboutDialog::AddLabel(QWidget* parent, const char* name, std::string_view text,
                              QPoint place) {
    // The length goes along with the pointer because a string_view need not end in a null
    // character.
    auto* label =
        new QLabel(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(place);
    // Fits the font of this moment; a caller that changes the font must call adjustSize again.
    label->adjustSize();
    return label;
}

void AboutDialog::BitBtn1Click() { accept(); }

void AboutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    outer_.Apply(*this);
}

}  // namespace vesk::ui
