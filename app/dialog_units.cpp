/*
 * Turns font metrics into base units, by which dialog rectangles are then scaled in integer
 * arithmetic.
 */
#include "dialog_units.h"

#include <QFont>
#include <QFontMetrics>

namespace app {
namespace {

int mulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    // Adding half the denominator rounds to nearest for products from zero up; division truncates
    // toward zero.
    return static_cast<int>((product + denominator / 2) / denominator);
}

} // namespace

BaseUnits baseUnitsOf(const QFont &font)
{
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halves round up: 390 pixels give 15, then 8 for an average of 7.5.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

QRect dlu2px(const QRect &dlu, BaseUnits units)
{
    const int left = mulDiv(dlu.x(), units.x, 4);
    const int top = mulDiv(dlu.y(), units.y, 8);
    const int right = mulDiv(dlu.x() + dlu.width(), units.x, 4);
    const int bottom = mulDiv(dlu.y() + dlu.height(), units.y, 8);
    // Size comes from the rounded edges, so controls that share an edge still meet.
    return QRect(left, top, right - left, bottom - top);
}

} // namespace app
