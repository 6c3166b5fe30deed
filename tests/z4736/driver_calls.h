// Shorthands over the library's public functions, shared by the library's
// tests and the VM test (which has no GoogleTest in its guest).
#pragma once

#include "z4736.h"

#include <array>
#include <cstdint>

namespace z4736test {

// Init, HardwareReset and ConfigWithoutStruct as the program calls them;
// the first non-zero code.
inline int32_t openSlot(uint8_t slot, uint8_t baudCode = 6)
{
    if (const int32_t rc = Z4736_Init(slot); rc != Z4736_OK)
        return rc;
    if (const int32_t rc = Z4736_HardwareReset(slot); rc != Z4736_OK)
        return rc;
    return Z4736_ConfigWithoutStruct(slot, 0, 0xFFFFFFFFu, baudCode, 0, 0);
}

inline void restoreAllSlots()
{
    for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
        Z4736_RestoreZ4736(slot);
}

struct Msg {
    uint8_t idMode = 0;
    uint32_t id = 0x100;
    uint8_t rtr = 0;
    uint8_t length = 8;
    std::array<uint8_t, 8> data{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint32_t period = 10; // 0.1 ms
    uint32_t count = 0;
};

inline int32_t addMessage(uint8_t slot, const Msg &msg, uint8_t &handle)
{
    return Z4736_AddCyclicTxMsg(slot, msg.idMode, msg.id, msg.rtr, msg.length, msg.data.data(), msg.period,
                                msg.count, &handle);
}

// The remaining count, or UINT32_MAX when the query fails.
inline uint32_t restOf(uint8_t slot, uint8_t handle)
{
    uint32_t rest = 0;
    return Z4736_CheckCyclicTxRestMsg(slot, handle, &rest) == Z4736_OK ? rest : UINT32_MAX;
}

} // namespace z4736test
