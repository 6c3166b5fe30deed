// What trace_target_helper sends, for trace_targets_test to count against:
// kMessages 8-byte messages at 0.5 ms, alternately on slots 1 and 2, each
// counted to kFramesPerMessage. Their 4000 lines (about 180 KiB) are more
// than a FIFO and the trace's writer hold together.
#pragma once

#include <cstdint>

namespace z4736test {

constexpr uint8_t kMessages = 4;
constexpr uint32_t kFramesPerMessage = 1000;
constexpr long long kFramesSent = kMessages * kFramesPerMessage;

constexpr uint8_t slotOfMessage(uint8_t message) { return static_cast<uint8_t>(1 + message % 2); }

} // namespace z4736test
