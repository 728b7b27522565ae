/*
 * Holds the French text and the places of its dialog; the base constructor turns the entries into
 * strings, fits the font to them and fills the box.
 */
#include "ui/about/FrenchInfo.h"

#include <array>

namespace vesk::ui {

namespace {

// One entry per line of the text box; the blanks at the line ends belong to the text.
constexpr std::array<std::string_view, 18> kLines = {
    "Ce programme concerne un traitement",       "assurant un etirement de la dynamique ",
    "de l'image en fonction de la valeur de",    "chaque pixel et de ses voisins (4 en",
    "position cardinale, sinon 8 au total).",    "La valeur de chacun des pixels de l'image",
    "correspond alors a la somme du pixel",      "original et de ses voisins.",
    "Cette image est ensuite normalisee entre ", "0 et 255 en fonction du minimum et du ",
    "maximum rencontres dans l'image.",          "Par ailleurs, il est possible de saturer",
    "l'image dans le champ des valeurs ",        "minimales",
    "et dans celui des valeurs maximales en",    "appliquant un facteur qui peut etre egal",
    "ou different dans chacun de ces deux ",     "champs.",
};

}  // namespace

// The 18 entries must fit a box 249 pixels high. With a frame of 1 and a margin of 4, 238 pixels
// remain: rows of 13 need 234 and fit, rows of 14 need 252 and make FitLines narrow the margin.
TFrenchInfoForm::TFrenchInfoForm(QWidget* parent)
    : InformationForm(parent, QStringLiteral("FrenchInfoForm"), {239, 346}, {8, 8, 209, 249},
                      {144, 272, 75, 25}, kLines) {}

}  // namespace vesk::ui
