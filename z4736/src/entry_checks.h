// The checks every entry point makes before it hands a call to a simulated
// or a SocketCAN slot: the slot range and the arguments, in the order of
// the parameter list. Each returns Z4736_OK or the code of the first fault.
#pragma once

#include "cyclic_message.h"

#include <cstdint>

namespace z4736 {

int32_t checkSlot(uint8_t slot);

int32_t checkConfig(uint32_t filterCode, uint32_t filterMask, uint8_t baudCode, uint32_t reserved1,
                    uint32_t reserved2);

// On success fills frame (copying data_length bytes of data).
int32_t checkAdd(uint8_t idMode, uint32_t id, uint8_t rtr, uint8_t dataLength, const uint8_t *data,
                 uint32_t period, uint32_t count, const uint8_t *handle, MessageSpec &frame);

} // namespace z4736
