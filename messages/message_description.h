// One CAN message as read from the entry form and handed to "Add".
#pragma once

#include "z4736.h"

#include <array>
#include <cstdint>

namespace messages {

inline constexpr uint8_t kIdMode11 = 0;
inline constexpr uint8_t kIdMode29 = 1;

struct MessageDescription {
    uint8_t idMode = kIdMode11;
    uint32_t id = 0; // masked to the mode's width
    uint8_t rtr = 0;
    uint8_t length = 0; // 0..8
    std::array<uint8_t, 8> data{};
    uint32_t period = Z4736_MIN_PERIOD; // units of 0.1 ms, at least Z4736_MIN_PERIOD
    uint32_t count = 0;                 // transmissions; 0 sends until disabled
};

} // namespace messages
