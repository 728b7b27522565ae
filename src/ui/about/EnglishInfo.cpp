#include "ui/about/EnglishInfo.h"

#include <array>

namespace vesk::ui {

namespace {

// One entry per line of the text box; the blanks at the line ends belong to the text.
constexpr std::array<std::string_view, 16> kLines = {
    "This treatment provides a dynamic stretching ",
    "of an image taking into account the value of",
    "each pixel and its neighbours (4 in cardinal ",
    "position, otherwise 8 in total).",
    "The value of each pixel of the image is then ",
    "the sum of the original pixel and its neighbours.",
    "This image is normalised afterwords between ",
    "0 to 255, calculation based on the minimum ",
    "and ",
    "the maximum founded in the former image.",
    "Moreover, it is possible to saturate the image ",
    "in the field of the minimum values ",
    "and in that of the maximum values",
    "applying a factor which may be equal or ",
    "different ",
    "in each of these two fields.",
};

}  // namespace

TEnglishInfoForm::TEnglishInfoForm(QWidget* parent)
    : InformationForm(parent, QStringLiteral("EnglishInfoForm"), {255, 294}, {8, 8, 225, 201},
                      {160, 224, 75, 25}, kLines) {}

}  // namespace vesk::ui
