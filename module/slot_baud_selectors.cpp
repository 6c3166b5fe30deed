/*
 * Fills the two combo boxes and turns the position selected in them into the number it stands for,
 * which is position + 1 for both. Both readings go through clampedPosition first.
 */
#include "slot_baud_selectors.h"

#include "selector_reader.h"
#include "z4736.h"

#include <QComboBox>

namespace module {
namespace {

// position -> baud code position + 1
constexpr const char *kBaudEntries[kBaudCount] = {
    "   10K bps  ", //  1
    "   20K bps  ", //  2
    "   50K bps  ", //  3
    "  125K bps  ", //  4
    "  250K bps  ", //  5
    "  500K bps  ", //  6
    "  800K bps  ", //  7
    " 1000K bps  ", //  8
};

// Limits a position beyond the last entry to the last one: with 7 slots, position 9 becomes 6 and
// so slot 7.
int clampedPosition(const QComboBox *selector, int count)
{
    const int position = selectedPosition(selector);
    return position < count ? position : count - 1;
}

} // namespace

void fillSlotSelector(QComboBox *slot)
{
    for (int i = 0; i < Z4736_SLOTS; ++i)
        slot->insertItem(i, QStringLiteral(" Slot %1").arg(i + 1));
    // Needs the entries in place, as an empty combo box has no position to select.
    slot->setCurrentIndex(kDefaultSlotPosition);
}

void fillBaudSelector(QComboBox *baud)
{
    for (int i = 0; i < kBaudCount; ++i)
        baud->insertItem(i, QString::fromLatin1(kBaudEntries[i]));
    baud->setCurrentIndex(kDefaultBaudPosition);
}

uint8_t selectedSlot(const QComboBox *slot)
{
    return static_cast<uint8_t>(clampedPosition(slot, Z4736_SLOTS) + 1);
}

uint8_t selectedBaudCode(const QComboBox *baud)
{
    return static_cast<uint8_t>(clampedPosition(baud, kBaudCount) + 1);
}

} // namespace module
