#pragma once
// TSelectImageForm, the small modal dialog that names the raster the next statistic is computed
// over: the opened image or the treatment result. The choice lives here and survives from one use
// to the next; the callers go on to compute however the dialog was closed.

#include <QDialog>
#include <cstdint>

#include "core/images/ChosenImage.h"  // what SelectedImage names
#include "core/images/ImageState.h"
#include "ui/platform/DesignedGeometry.h"

class QGroupBox;
class QPushButton;
class QRadioButton;
class QShowEvent;

namespace vesk::ui {

class TSelectImageForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectImageForm(QWidget* parent = nullptr);

    // The outer size the dialog is given, frame included, and where it is shown on the screen.
    static constexpr int kOuterWidth = 264;
    static constexpr int kOuterHeight = 165;
    static constexpr int kScreenLeft = 479;
    static constexpr int kScreenTop = 186;

    // 0 names the opened image; any other value the treatment result. Only the two handlers
    // change it.
    std::int32_t SelectedImage = 0;

    // Controls, children of the dialog (Qt owns them).
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Run by a click only, never when the other handler clears a button.
    void RadioButton3Click();
    void RadioButton4Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    OuterGeometry outer_{{kOuterWidth, kOuterHeight}};
};

}  // namespace vesk::ui
