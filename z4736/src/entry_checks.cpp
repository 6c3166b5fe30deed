/*
 * Turns raw call arguments into a result code and, for a message, into the MessageSpec the slots
 * work from. No module state is consulted, so a bad argument is reported even on a closed slot.
 */
#include "entry_checks.h"

#include "z4736.h"

#include <algorithm>

namespace z4736 {

namespace {

constexpr uint32_t kIdLimit[] = {0x7FFu, 0x1FFFFFFFu}; // by ID mode
constexpr uint32_t kFilterCode = 0;
constexpr uint32_t kFilterMask = 0xFFFFFFFFu;

} // namespace

int32_t checkSlot(uint8_t slot) { return slot >= 1 && slot <= Z4736_SLOTS ? Z4736_OK : Z4736_E_SLOT; }

int32_t checkConfig(uint32_t filterCode, uint32_t filterMask, uint8_t baudCode, uint32_t reserved1,
                    uint32_t reserved2)
{
    if (filterCode != kFilterCode || filterMask != kFilterMask)
        return Z4736_E_CONFIG_ARG;
    if (baud2bitrate(baudCode) == 0)
        return Z4736_E_BAUD;
    if (reserved1 != 0 || reserved2 != 0)
        return Z4736_E_CONFIG_ARG;
    return Z4736_OK;
}

int32_t checkAdd(uint8_t idMode, uint32_t id, uint8_t rtr, uint8_t dataLength, const uint8_t *data,
                 uint32_t period, uint32_t count, const uint8_t *handle, MessageSpec &frame)
{
    if (idMode > 1)
        return Z4736_E_ID_MODE;
    // idMode indexes the table, so its own test must come first; 0x800 fails in mode 0 but fits
    // mode 1.
    if (id > kIdLimit[idMode])
        return Z4736_E_ID;
    if (rtr > 1)
        return Z4736_E_RTR;
    if (dataLength > 8)
        return Z4736_E_DLEN;
    // Required even for a length of 0 or a remote request.
    if (!data)
        return Z4736_E_NULL;
    if (period < Z4736_MIN_PERIOD)
        return Z4736_E_PERIOD;
    if (!handle)
        return Z4736_E_NULL;
    // Zeroes the bytes past dataLength; the length test above keeps the copy inside the 8-byte
    // array.
    frame = MessageSpec{};
    frame.idMode = idMode;
    frame.id = id;
    frame.rtr = rtr;
    frame.length = dataLength;
    std::copy(data, data + dataLength, frame.data.begin());
    frame.period = period;
    frame.count = count;
    return Z4736_OK;
}

} // namespace z4736
