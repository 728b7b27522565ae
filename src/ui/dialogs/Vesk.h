#pragma once
// TVeskForm, the modal dialog in which the user chooses the treatment's parameters: the
// neighbourhood, the saturation mode and the saturation percentages. It computes nothing: each
// control writes one state field at once, and the treatment command reads the fields afterwards.
// Created once and kept for the program's life, so the fields and the typed texts survive from one
// treatment to the next.

#include <QDialog>

#include "ui/platform/DesignedGeometry.h"

class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;

namespace vesk::ui {

class TVeskForm : public QDialog {
    Q_OBJECT
public:
    explicit TVeskForm(QWidget* parent = nullptr);

    // The outer size the dialog is given, frame included.
    static constexpr int kOuterWidth = 261;
    static constexpr int kOuterHeight = 390;

    // Controls, children of the dialog (Qt owns them).
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QGroupBox* SymPanel = nullptr;
    QGroupBox* AsymPanel = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* GlobPercEdit = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* RigthPercEdit = nullptr;
    QLineEdit* LeftPercEdit = nullptr;

    // State fields, read by the treatment command.
    int Vicinity = 0;        // 4 or 8 once chosen; 0 before, which the sums take as 4
    int SaturationMode = 0;  // 0 none, 1 symmetric, 2 asymmetric
    double GlobPerc = 0.0;   // percent saturated at each end, symmetric mode
    double LeftPerc = 0.0;   // percent saturated at the dark end, asymmetric mode
    double RightPerc = 0.0;  // percent saturated at the bright end, asymmetric mode
    bool Cancelled = false;  // set by the Cancel button (or Esc) only

    // Before and after each use by the treatment command: Cancelled false, both percentage
    // panels hidden, the three saturation options cleared. Everything else is kept, so OK alone
    // repeats the last mode and percentages.
    void ResetVeskForm();

    // The handlers. Clearing a radio button never runs its handler: only a click by the user does.
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void RadioButton5Click();
    void GlobPercEditChange();
    void LeftPercEditChange();
    void RigthPercEditChange();
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CentreOnOwner();
    OuterGeometry outer_{{kOuterWidth, kOuterHeight}};
};

}  // namespace vesk::ui
