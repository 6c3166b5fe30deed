// The host's one transmit thread, for every kind of slot, which it asks
// through the seam alone (slot_kind.h). It wakes every kRoundNs while a bus
// needs rounds (a simulated bus is computed, not timed: the thread runs it
// up to now and publishes it for the remaining-count query), at the
// earliest exact time a bus asks for (a SocketCAN slot's frame due), and
// whenever a bus's descriptor has something to read (an echo, or the
// interface going down or away); it waits for all of them in one ppoll, on
// the absolute deadline. When it cannot keep up, no slot is served before
// another by its number: the slot whose frame has been due the longest goes
// first. At every wake it hands the frames that are due (computed ones
// that have ended, echoes that came back) to the trace and the observer,
// in the order of their stamps across all modules. A call that changes a
// module wakes it when the module needs it before it planned to wake; with
// nothing to do it sleeps until woken.
#pragma once

#include "host_state.h"

#include <cstdint>

namespace z4736 {

constexpr int64_t kRoundNs = 10'000'000;
constexpr const char *kTransmitThreadName = "z4736-transmit";

// Thread body for PosixThread (arg: the HostState). Runs until
// HostState::stopping is set under the mutex and the thread is woken; its
// last round hands on every frame that has started, also one still on the
// bus, and every echo read.
void transmitThreadMain(void *hostState);

// The policy the running transmit thread got (SCHED_FIFO or SCHED_OTHER).
int transmitPolicy();

} // namespace z4736
