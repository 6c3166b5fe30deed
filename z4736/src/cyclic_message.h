// For the library's own use: what one registered message sends, shared by
// the simulated and the SocketCAN slots. The entry points have checked every
// field before a slot sees it.
#pragma once

#include "z4736.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace z4736 {

struct MessageSpec {
    uint8_t idMode = 0; // 0: 11-bit, 1: 29-bit identifier
    uint32_t id = 0;    // fits its mode's width
    uint8_t rtr = 0;    // 1: remote request of `length`
    uint8_t length = 0; // 0..8
    std::array<uint8_t, 8> data{};
    uint32_t period = Z4736_MIN_PERIOD; // units of 0.1 ms
    uint32_t count = 0;                 // 0: until disabled
};

// A module's messages as bits, bit i for message i (handle i + 1).
using MessageMask = uint16_t;
static_assert(Z4736_MAX_MESSAGES <= std::numeric_limits<MessageMask>::digits,
              "a message mask holds one bit per message");

constexpr MessageMask messageBit(size_t index) { return static_cast<MessageMask>(1u << index); }

// Bit rate in bit/s of a baud code 1..8; 0 for any other code.
constexpr uint32_t baud2bitrate(uint8_t code)
{
    constexpr uint32_t kRates[] = {10000, 20000, 50000, 125000, 250000, 500000, 800000, 1000000};
    return code >= 1 && code <= 8 ? kRates[code - 1] : 0;
}

} // namespace z4736
