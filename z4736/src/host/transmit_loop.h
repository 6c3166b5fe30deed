// The host's one transmit thread, for both kinds of slot. A simulated bus is
// computed, not timed, so the thread does not wake for its frames: every
// kRoundNs while anything sends it runs the buses up to now and publishes
// them for the remaining-count query. A SocketCAN slot's frames must be
// handed to the interface when they are due, so the thread also wakes at
// the earliest due grid slot of those slots, and whenever a socket has
// something to read (an echo, or the interface going down or away); it
// waits for both in one ppoll, on the absolute deadline. When it cannot keep
// up, no slot is served before another by its number: the slot whose frame
// has been due the longest goes first. At every wake it hands the frames
// that have ended (simulated) or come back (SocketCAN) to the trace and the
// observer, in the order of their stamps across all modules. A call that
// changes a module wakes it unless a simulated round is due anyway; with
// nothing sending it sleeps until woken.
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
