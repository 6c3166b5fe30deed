// Shorthands over the library's public functions for the VM test.
#pragma once

#include "z4736.h"

#include <array>
#include <cstdint>

namespace vmtest {

// The slots of the VM test (the settings main() gives the library).
constexpr uint8_t kVcan0 = 1;     // Z4736_SLOT1=vcan0, watched by candump
constexpr uint8_t kSimulated = 2; // no setting: a simulated module
constexpr uint8_t kVcan1 = 3;     // Z4736_SLOT3=vcan1, created down
constexpr uint8_t kLoopback = 4;  // Z4736_SLOT4=lo
constexpr uint8_t kMissing = 5;   // Z4736_SLOT5=nosuch0
constexpr uint8_t kLongName = 6;  // Z4736_SLOT6=a name too long for any interface

struct Msg {
    uint8_t idMode = 0;
    uint32_t id = 0;
    uint8_t rtr = 0;
    uint8_t length = 0;
    std::array<uint8_t, 8> data{};
    uint32_t period = 100; // 0.1 ms
    uint32_t count = 0;
};

// Init, HardwareReset and ConfigWithoutStruct; the first code that is not 0.
inline int32_t openSlot(uint8_t slot, uint8_t baud = 6)
{
    if (const int32_t rc = Z4736_Init(slot); rc != Z4736_OK)
        return rc;
    if (const int32_t rc = Z4736_HardwareReset(slot); rc != Z4736_OK)
        return rc;
    return Z4736_ConfigWithoutStruct(slot, 0, 0xFFFFFFFFu, baud, 0, 0);
}

inline int32_t addMsg(uint8_t slot, const Msg &m, uint8_t *handle)
{
    return Z4736_AddCyclicTxMsg(slot, m.idMode, m.id, m.rtr, m.length, m.data.data(), m.period, m.count,
                                handle);
}

// The rest count, or UINT32_MAX when the call fails.
inline uint32_t restOf(uint8_t slot, uint8_t handle)
{
    uint32_t rest = 0;
    return Z4736_CheckCyclicTxRestMsg(slot, handle, &rest) == Z4736_OK ? rest : UINT32_MAX;
}

} // namespace vmtest
