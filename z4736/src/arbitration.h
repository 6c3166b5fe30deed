// For the library's own use: the order of frames that are due at the same
// time, as they would win CAN arbitration, lowest key first: a simulated bus
// arbitrates by it, and a SocketCAN slot hands its due frames over in it.
// The key is the arbitration field as sent, dominant bits being 0: an 11-bit
// frame is ID[10:0], RTR, IDE=0; a 29-bit frame is ID[28:18], SRR=1, IDE=1,
// ID[17:0], RTR.
#pragma once

#include "cyclic_message.h"

#include <cstdint>

namespace z4736 {

constexpr uint32_t arbitrationKey(const MessageSpec &m)
{
    if (m.idMode == 0)
        return (m.id << 21) | (static_cast<uint32_t>(m.rtr) << 20);
    return ((m.id >> 18) << 21) | (1u << 20) | (1u << 19) | ((m.id & 0x3FFFFu) << 1) | m.rtr;
}

} // namespace z4736
