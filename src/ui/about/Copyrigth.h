#pragma once
// TCopyrigthForm: who holds the rights of the program.

#include "ui/about/AboutDialog.h"

class QGroupBox;
class QLabel;

namespace vesk::ui {

class TCopyrigthForm : public AboutDialog {
    Q_OBJECT
public:
    explicit TCopyrigthForm(QWidget* parent = nullptr);

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;  // the abbreviation of the rights holder, large and bold
    QLabel* Label2 = nullptr;  // its full name
    QLabel* Label3 = nullptr;  // the city and the country
};

}  // namespace vesk::ui
