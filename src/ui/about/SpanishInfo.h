#pragma once
// TSpanishInfoForm: the explanation of the treatment in Spanish.

#include "ui/about/InformationForm.h"

namespace vesk::ui {

class TSpanishInfoForm : public InformationForm {
    Q_OBJECT
public:
    explicit TSpanishInfoForm(QWidget* parent = nullptr);
};

}  // namespace vesk::ui
