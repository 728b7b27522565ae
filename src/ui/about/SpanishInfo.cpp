#include "ui/about/SpanishInfo.h"

#include <array>

namespace vesk::ui {

namespace {

// One entry per line of the text box, in UTF-8; the blanks at the line ends belong to the text.
constexpr std::array<std::string_view, 17> kLines = {
    "Este tratamiento proporciona un estiramiento",
    "din\u00e1mico de la escala de los tonos de gris de ",
    "una imagen tomando en cuenta el valor de",
    "cada p\u00edxel de la imagen y de sus vecinos ",
    "(4 vecinos cardinales u 8 en total).",
    "El valor de cada p\u00edxel de la imagen ",
    "corresponde entonces a la suma del p\u00edxel ",
    "original y de sus vecinos.",
    "Esta imagen se normaliza despues entre 0 y ",
    "255",
    "tomando en cuenta el m\u00ednimo y el maximo de",
    "las previas sumas.",
    "Adem\u00e1s, es posible saturar la imagen en el ",
    "campo de los valores m\u00ednimos y de los valores ",
    "m\u00e1ximos en funcion de la aplicaci\u00f3n de un factor",
    "que puede ser igual o diferente en cada uno de ",
    "estos dos campos.",
};

}  // namespace

TSpanishInfoForm::TSpanishInfoForm(QWidget* parent)
    : InformationForm(parent, QStringLiteral("SpanishInfoForm"), {291, 330}, {8, 8, 249, 241},
                      {192, 256, 75, 25}, kLines) {}

}  // namespace vesk::ui
