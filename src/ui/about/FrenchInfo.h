#pragma once
// TFrenchInfoForm: the explanation of the treatment in French.

#include "ui/about/InformationForm.h"

namespace vesk::ui {

class TFrenchInfoForm : public InformationForm {
    Q_OBJECT
public:
    explicit TFrenchInfoForm(QWidget* parent = nullptr);
};

}  // namespace vesk::ui
