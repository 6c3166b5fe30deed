// The slot and baud selectors: their entries, their defaults, and the slot
// number and baud code that their selected positions stand for.
#pragma once

#include <cstdint>

class QComboBox;

namespace module {

inline constexpr int kBaudCount = 8;
inline constexpr int kDefaultSlotPosition = 0; // " Slot 1"
inline constexpr int kDefaultBaudPosition = 7; // " 1000K bps  "

// Fills the slot selector (" Slot 1" to " Slot 7", one entry for each of the
// driver's Z4736_SLOTS slots) and the baud selector
// (10K to 1000K bit/s) and selects their defaults.
void fillSlotSelector(QComboBox *slot);
void fillBaudSelector(QComboBox *baud);

uint8_t selectedSlot(const QComboBox *slot);     // 1..7
uint8_t selectedBaudCode(const QComboBox *baud); // 1..8

} // namespace module
