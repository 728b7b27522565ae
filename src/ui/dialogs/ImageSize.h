#pragma once
// The image-size dialog, shown by the open command when a raw file has no descriptor. Every change
// of a field writes its count into ImageState at once; the caller reads the counts afterwards,
// however the dialog was closed. The fields keep their texts from one showing to the next.

#include <QDialog>

#include "core/images/ImageState.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vesk::ui {

class TImageSizeForm final : public QDialog {
    Q_OBJECT
public:
    explicit TImageSizeForm(vesk::ImageState& state, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* NumLineEdit = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* NumColEdit = nullptr;
    QPushButton* BitBtn1 = nullptr;

private:
    void NumLineEditChange(const QString& text);
    void NumColEditChange(const QString& text);
    vesk::ImageState& state_;
};

}  // namespace vesk::ui
