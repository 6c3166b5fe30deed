// The tests' own count of a CAN 2.0 frame's bits, written from the framing
// rules apart from the library's code: the frame is built as a list of bits,
// its CRC is the remainder of a long division by the generator, and a stuff
// bit goes in wherever the last five bits on the wire are equal.
#pragma once

#include "driver_calls.h"
#include "trace_lines.h"

#include <cstdint>

namespace z4736test {

// Every bit of the frame from start of frame to the end of the intermission.
int referenceFrameBits(const Msg &msg);
int referenceFrameBits(const TraceLine &line);

// Bit time in ns of a baud code 1..8.
int64_t bitNsOfBaud(uint8_t baudCode);

// Where a trace line's frame began and how long it held the bus, in
// microseconds: the line is stamped at the end of its end-of-frame field,
// 3 bit times before the bus is free again.
struct LineOnBus {
    double startUs;
    double busyUs; // intermission included
};
LineOnBus lineOnBus(const TraceLine &line, uint8_t baudCode);

} // namespace z4736test
