// What the simulated host's callers and its transmit thread share.
#pragma once

#include "observe.h"
#include "slot_module.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace z4736 {

class TraceWriter;

struct HostState {
    HostState()
    {
        for (uint8_t s = 0; s < kSlots; ++s) {
            modules[s].slot = static_cast<uint8_t>(s + 1);
            modules[s].publish();
        }
    }

    // Guards everything here but the modules' published snapshots.
    std::mutex mutex;
    // Tells the transmit thread that it must stop, run a round at once, or,
    // while it sleeps with nothing to do (`idle`), that a message was enabled.
    std::condition_variable wake;
    std::array<SlotModule, kSlots> modules;
    bool stopping = false;
    bool idle = false;
    // A caller that needs its module's frames handed on asks for a round
    // and waits on `roundDone` until roundsDone has reached its request.
    uint64_t roundsRequested = 0;
    uint64_t roundsDone = 0;
    std::condition_variable roundDone;
    uint64_t wakeups = 0;         // rounds of the transmit loop since the library loaded
    TraceWriter *trace = nullptr; // set while the transmit thread runs, if tracing
    observe::Observer observer = nullptr;
    void *observerContext = nullptr;
};

} // namespace z4736
