// The slot and baud selectors' entries, and how any selector is read.
#pragma once

#include <cstdint>

class QComboBox;

namespace module {

inline constexpr int kSlotCount = 7;
inline constexpr int kBaudCount = 8;
inline constexpr int kDefaultSlotPosition = 0; // " Slot 1"
inline constexpr int kDefaultBaudPosition = 7; // " 1000K bps  "

// Fills the slot selector (" Slot 1" to " Slot 7") and the baud selector
// (10K to 1000K bit/s) and selects their defaults.
void fillSlotSelector(QComboBox *slot);
void fillBaudSelector(QComboBox *baud);

// The selected position of a selector. Text typed into a selector's edit part
// can leave it without a selected entry; it then reads as position 0, so that
// a command never hands the driver a slot, baud code or data length outside
// its range.
int selectedPosition(const QComboBox *selector);

uint8_t selectedSlot(const QComboBox *slot);     // 1..7
uint8_t selectedBaudCode(const QComboBox *baud); // 1..8

} // namespace module
