#pragma once
// TAuthorForm: who wrote the program and how to reach them.

#include "ui/about/AboutDialog.h"

class QGroupBox;
class QLabel;

namespace vesk::ui {

class TAuthorForm : public AboutDialog {
    Q_OBJECT
public:
    explicit TAuthorForm(QWidget* parent = nullptr);

    QGroupBox* GroupBox = nullptr;
    QLabel* Label1 = nullptr;  // the author
    QLabel* Label2 = nullptr;  // the laboratory and its abbreviation
    QLabel* Label3 = nullptr;  // the institute, the institution, the city and the country
    QLabel* Label4 = nullptr;  // a contact address
    QLabel* Label5 = nullptr;  // a second contact address
};

}  // namespace vesk::ui
