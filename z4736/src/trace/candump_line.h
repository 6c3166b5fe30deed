// The trace's line format, the candump log subset that log2asc and
// python-can both read:
//   (1703250000.123456) slot1 7FF#1234567890ABCDEF
//   (1703250000.123456) slot1 0000007B#R3
// 3 hex digits for an 11-bit and 8 for a 29-bit identifier; "#R" and the
// length digit (none for length 0) for a remote request; "ID#" for an empty
// data frame. A controller's error frame is written as candump -L writes
// it: its error classes with CAN_ERR_FLAG in 8 digits, and its 8 bytes:
//   (1703250000.123456) slot1 20000004#0004000000000000
#pragma once

#include "handed_frame.h"

#include <cstddef>

namespace z4736 {

// Longest line, newline included: 20-digit seconds, a 29-bit identifier and
// 8 data bytes.
constexpr size_t kMaxCandumpLine = 72;

// Writes the line with its newline to out (at least kMaxCandumpLine bytes);
// returns its length.
size_t record2candump(const TraceRecord &record, char *out);

} // namespace z4736
