// One sent frame on its way from the transmit thread to the trace file.
#pragma once

#include <array>
#include <cstdint>

namespace z4736 {

struct TraceRecord {
    int64_t realtimeNs = 0; // CLOCK_REALTIME at the send
    uint32_t id = 0;
    uint8_t slot = 0;
    uint8_t idMode = 0;
    uint8_t rtr = 0;
    uint8_t length = 0;
    std::array<uint8_t, 8> data{};
};

} // namespace z4736
