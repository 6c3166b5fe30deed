// For the library's own use: a frame on its way from a slot's bus to the
// trace and the observation hook. The kind of slot that knows the frame (a
// simulated bus that computed it, an interface that gave it back) makes it
// once, as it hands it on; the host passes its line to the trace and, when
// it counted, its sighting to the observer, and reads nothing else of it.
#pragma once

#include <array>
#include <cstdint>

namespace z4736 {

// A frame as the trace writes it: one line.
struct TraceRecord {
    int64_t realtimeNs = 0; // CLOCK_REALTIME: the line's stamp
    uint32_t id = 0;
    uint8_t slot = 0;
    uint8_t idMode = 0; // 0: 11-bit, 1: 29-bit identifier, kErrorFrame
    uint8_t rtr = 0;
    uint8_t length = 0;
    std::array<uint8_t, 8> data{};
};

// idMode of a controller's error frame: id holds its error classes (the
// CAN_ERR_* bits below CAN_ERR_FLAG), length is 8.
constexpr uint8_t kErrorFrame = 2;

namespace observe {

// A frame that counted. On a SocketCAN slot startNs is when it was handed to
// the interface, endNs the kernel's stamp of its echo, and bits 0.
struct SentFrame {
    uint8_t slot;
    uint8_t handle;
    uint32_t id;
    int64_t gridSlot; // k: the frame was due at enable + k * period
    int64_t dueNs;    // when it began to wait for the bus
    int64_t startNs;  // its start of frame on the bus
    int64_t endNs;    // the end of its end of frame: the trace's time stamp
    uint32_t bits;    // its length, intermission included
};

} // namespace observe

struct HandedFrame {
    TraceRecord line;
    bool counted = false; // only a frame that counted reaches the observer
    observe::SentFrame sent{};
};

} // namespace z4736
