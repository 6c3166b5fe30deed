/*
 * Maps Qt's index of -1, no current entry, to position 0.
 */
#include "selector_reader.h"

#include <QComboBox>

namespace module {

int selectedPosition(const QComboBox *selector)
{
    const int position = selector->currentIndex();
    return position < 0 ? 0 : position;
}

} // namespace module
