// Slots that the driver setting Z4736_SLOTn maps to a SocketCAN interface.
// The library's entry points check the slot range and every argument first,
// then hand a mapped slot's calls here. Each function returns a Z4736 code
// and is safe to call from any thread.
#pragma once

#include "cyclic_message.h"

#include <cstdint>

namespace z4736::socketcan {

// True when Z4736_SLOTn (n = slot, 1..7) names an interface. The settings
// are read once, on the first call.
bool isMapped(uint8_t slot);

int32_t init(uint8_t slot);
int32_t hardwareReset(uint8_t slot);
int32_t configure(uint8_t slot, uint8_t baudCode);
int32_t add(uint8_t slot, const MessageSpec &msg, uint8_t *handle);
int32_t remove(uint8_t slot, uint8_t handle);
int32_t enable(uint8_t slot, uint8_t handle);
int32_t disable(uint8_t slot, uint8_t handle);
int32_t restore(uint8_t slot);
int32_t rest(uint8_t slot, uint8_t handle, uint32_t *rest);

} // namespace z4736::socketcan
