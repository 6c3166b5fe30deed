// What the simulated host's callers and its transmit thread share.
#pragma once

#include "observe.h"
#include "sim_module.h"

#include <array>
#include <condition_variable>
#include <mutex>

namespace z4736 {

class TraceWriter;

struct HostState {
    // Guards everything here. The transmit thread holds it while it sends,
    // so a caller that has taken it knows no frame is half sent.
    std::mutex mutex;
    // Tells the transmit thread that a message was enabled or that it must
    // stop; it also wakes by itself at the next deadline.
    std::condition_variable wake;
    std::array<SimModule, kSlots> modules;
    bool stopping = false;
    uint64_t wakeups = 0;         // rounds of the transmit loop since the library loaded
    TraceWriter *trace = nullptr; // set while the transmit thread runs, if tracing
    observe::Observer observer = nullptr;
    void *observerContext = nullptr;
};

} // namespace z4736
