// What the host's callers and its transmit thread share.
#pragma once

#include "observe.h"
#include "slot_module.h"
#include "unique_fd.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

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

    // Tells the transmit thread that it must stop, run a round at once, that
    // a SocketCAN slot opened, closed or has a frame due, or, while no
    // simulated round is due (`roundScheduled` false), that a simulated
    // module changed. Any thread, with or without the mutex.
    void wakeThread() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd.get(), &one, sizeof one);
    }

    // Guards everything here but the modules' published snapshots and wakeFd.
    std::mutex mutex;
    // An eventfd: readable when woken. The transmit thread waits on it and
    // on the SocketCAN slots' sockets.
    UniqueFd wakeFd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::array<SlotModule, kSlots> modules;
    bool stopping = false;
    // Set with `stopping`: the thread's last round waits for the trace's
    // writer until then (CLOCK_MONOTONIC), as close() of the trace does.
    int64_t stopDeadlineNs = 0;
    // False while the transmit thread sleeps without a simulated round on
    // its timeout: it may sleep until a SocketCAN slot's deadline, seconds
    // away, or until woken.
    bool roundScheduled = true;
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
