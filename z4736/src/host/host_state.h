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
        // The settings decide each slot's kind here, once. They are read on
        // the first call, while the host is made, and so outlive it.
        for (uint8_t s = 0; s < kSlots; ++s) {
            modules[s].slot = static_cast<uint8_t>(s + 1);
            modules[s].bus.choose(modules[s].slot);
            modules[s].publish();
        }
    }

    // Tells the transmit thread that it must stop, run a round at once, or
    // that a module changed so that it needs the thread before the thread
    // planned to wake (see ThreadPlan). Any thread, with or without the
    // mutex.
    void wakeThread() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd.get(), &one, sizeof one);
    }

    // Releases the mutex (lock) and then wakes the thread, if the changed
    // module needs it before it planned to wake: woken with the mutex still
    // held, the thread would only wait for it.
    void wakeIfNeeded(const SlotModule &m, std::unique_lock<std::mutex> &lock) const
    {
        const Wake wake = m.bus.nextWake();
        const bool needed = !plan.awake && ((wake.rounds && !plan.rounds) || wake.atNs < plan.atNs ||
                                            m.bus.waitFd() != plan.fds[m.slot - 1u]);
        lock.unlock();
        if (needed)
            wakeThread();
    }

    // Guards everything here but the modules' published snapshots and wakeFd.
    std::mutex mutex;
    // An eventfd: readable when woken. The transmit thread waits on it and
    // on the buses' descriptors.
    UniqueFd wakeFd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::array<SlotModule, kSlots> modules;
    bool stopping = false;
    // Set with `stopping`: the thread's last round waits for the trace's
    // writer until then (CLOCK_MONOTONIC), as close() of the trace does.
    int64_t stopDeadlineNs = 0;
    // What the transmit thread planned for when it went to sleep: a call
    // that changes a module wakes it when the module needs more (a round,
    // an earlier time, another descriptor to wait on). While it is awake it
    // looks at every module before it sleeps again.
    struct ThreadPlan {
        bool awake = true;
        bool rounds = true;            // it wakes for the next round
        int64_t atNs = kNeverNs;       // and at this time
        std::array<int, kSlots> fds{}; // while it waits on each module's descriptor, -1 for none
    } plan;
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
