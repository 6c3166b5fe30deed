#include "remaining_poll.h"

#include "driver_call.h"
#include "message_table.h"
#include "z4736.h"

namespace messages {

void pollRemainingCounts(MessageTable &table, uint8_t slot)
{
    for (int row = 0; row < table.entryCount(); ++row) {
        const uint8_t handle = table.handleOf(row);
        // Count 0 sends without end and has nothing to count down; a row that
        // shows Disable is not sending.
        if (table.counterOf(row) == 0)
            continue;
        if (table.cell(row, Column::Status).startsWith(u'D'))
            continue;
        uint32_t rest = 0;
        if (module::driverCall(Z4736_CheckCyclicTxRestMsg, slot, handle, &rest) != Z4736_OK)
            continue; // a failed query leaves the row as it was
        table.setStatus(row, rest != 0 ? countStatus(rest) : kStatusDisable);
    }
}

} // namespace messages
