// What every bus scenario must show, from the trace and from the frames the
// observation hook reported: the file sorted by time, no two frames of a
// slot on the bus at once, the trace's gaps the gaps on the bus, and no bus
// idle while a frame waits.
#pragma once

#include "trace_lines.h"

#include "host/observe.h"

#include <cstdint>
#include <vector>

namespace z4736test {

using Sent = z4736::observe::SentFrame;

std::vector<TraceLine> linesOf(const TraceContents &trace, int slot);
std::vector<Sent> framesOf(const std::vector<Sent> &frames, int slot);

// Each is a set of gtest expectations; baud is the slot's baud code.
void expectSortedByTime(const TraceContents &trace);
void expectNoOverlap(const std::vector<TraceLine> &lines, uint8_t baud);
void expectTraceIsTheBusClock(const std::vector<TraceLine> &lines, const std::vector<Sent> &frames);
void expectNeverIdleWhileAFrameWaits(const std::vector<Sent> &frames, uint8_t baud);

// Busy time of the slot's frames inside [fromUs, toUs] over its length.
double carriedLoad(const std::vector<TraceLine> &lines, uint8_t baud, double fromUs, double toUs);

} // namespace z4736test
