// The length of a CAN 2.0 frame on the bus, in bits, as the framing rules
// give it: start of frame, the arbitration field (11-bit: id, RTR, IDE;
// 29-bit: base id, SRR, IDE, extended id, RTR), the control field (reserved
// bits and the 4-bit length), the data bytes (none in a remote frame), the
// 15-bit CRC, and the stuff bits inserted from the start of frame to the
// end of the CRC (after five equal bits one of the other value, which counts
// in the next run); then the fixed tail of CRC delimiter, ACK slot and
// delimiter, 7-bit end of frame and 3-bit intermission.
#pragma once

#include "cyclic_message.h"

#include <cstdint>

namespace z4736 {

// The tail after the CRC: delimiter, ACK slot, ACK delimiter, end of frame.
constexpr uint32_t kTailBits = 1 + 1 + 1 + 7;
// The bus stays idle this long after every frame before the next may start.
constexpr uint32_t kIntermissionBits = 3;

// The bits the frame of m occupies the bus for, intermission included:
// 53 for an 11-bit data frame of length 0 and id 0, 134 for 12345678#1122334455667788.
uint32_t frameBits(const MessageSpec &m);

} // namespace z4736
