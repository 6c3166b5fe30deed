// The host's one transmit thread. The buses are computed, not timed, so it
// does not wake for frames: every kRoundNs while anything sends it runs the
// buses up to now, publishes them for the remaining-count query and hands
// the frames that have ended to the trace and the observer, in the order of
// their ends across all modules. With nothing sending it sleeps until woken.
#pragma once

#include "host_state.h"

#include <cstdint>

namespace z4736 {

constexpr int64_t kRoundNs = 10'000'000;
constexpr const char *kTransmitThreadName = "z4736-transmit";

// Thread body for PosixThread (arg: the HostState). Runs until
// HostState::stopping is set under the mutex and `wake` is notified; its
// last round hands on every frame that has started, also one still on the bus.
void transmitThreadMain(void *hostState);

// The policy the running transmit thread got (SCHED_FIFO or SCHED_OTHER).
int transmitPolicy();

} // namespace z4736
