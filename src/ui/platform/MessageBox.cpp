#include "ui/platform/MessageBox.h"

#include <QMessageBox>

#include "core/common/Texts.h"

namespace vesk::ui {

void ShowMessage(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.exec();
}

void ShowCaution(const QString& text) {
    ShowMessage(QString::fromUtf8(texts::kCautionTitle.data(),
                                  static_cast<qsizetype>(texts::kCautionTitle.size())),
                text);
}

}  // namespace vesk::ui
