// The host's one transmit thread.
#pragma once

#include "host_state.h"

namespace z4736 {

// Thread body for PosixThread (arg: the HostState). Serves every sending
// message on its grid until HostState::stopping is set under the mutex and
// `wake` is notified.
void transmitThreadMain(void *hostState);

// The policy the running transmit thread got (SCHED_FIFO or SCHED_OTHER).
int transmitPolicy();

} // namespace z4736
