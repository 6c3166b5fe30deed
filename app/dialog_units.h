// Dialog units to pixels, from the dialog font's base units: the average
// width of the 52 Latin letters and the font's height. Horizontal units are
// a quarter, vertical units an eighth of a base unit.
#pragma once

#include <QRect>

class QFont;

namespace app {

struct BaseUnits {
    int x = 0;
    int y = 0;
};

BaseUnits baseUnitsOf(const QFont &font);

// Converts a rectangle's edges, each rounded to the nearest pixel.
QRect dlu2px(const QRect &dlu, BaseUnits units);

} // namespace app
