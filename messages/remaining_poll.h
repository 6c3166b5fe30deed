// The poll of remaining counts, run on every tick of the dialog's timer: each
// row that is sending with a count is asked how many transmissions it still
// has to make, and shows the answer; at 0 it shows "Disable". Never shows a
// message box; at most one driver call per row and tick.
#pragma once

#include <cstdint>

namespace messages {

class MessageTable;

void pollRemainingCounts(MessageTable &table, uint8_t slot);

} // namespace messages
