#pragma once
// TEnglishInfoForm: the explanation of the treatment in English.

#include "ui/about/InformationForm.h"

namespace vesk::ui {

class TEnglishInfoForm : public InformationForm {
    Q_OBJECT
public:
    explicit TEnglishInfoForm(QWidget* parent = nullptr);
};

}  // namespace vesk::ui
