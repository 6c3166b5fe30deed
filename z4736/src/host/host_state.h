// What the host's callers and its transmit thread share.
#pragma once

#include "observe.h"
#include "slot_module.h"
#include "unique_fd.h"

#include <array>
#include <atomic>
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
    void wakeIfNeeded(const SlotModule &m, HostLock &lock) const
    {
        const Wake wake = m.bus.nextWake();
        const bool needed = !plan.awake && ((wake.rounds && !plan.rounds) || wake.atNs < plan.atNs ||
                                            m.bus.waitFd() != plan.fds[m.slot - 1u]);
        lock.unlock();
        if (needed)
            wakeThread();
    }

    // The mutex as a call takes it. The transmit thread, between two rounds
    // it runs back to back (frames waited beyond what one round hands on),
    // lets the calls that wait for it go first (letCallsIn), so that a call
    // waits one round at most.
    HostLock lockForCall()
    {
        callsArrived.fetch_add(1, std::memory_order_seq_cst);
        HostLock lock(mutex);
        ++callsAdmitted;
        callAdmitted.notify_one();
        return lock;
    }
    // The transmit thread, with the mutex held: returns once every call that
    // had asked for the mutex by now has had it.
    void letCallsIn(HostLock &lock)
    {
        const uint64_t arrived = callsArrived.load(std::memory_order_seq_cst);
        callAdmitted.wait(lock, [&] { return callsAdmitted >= arrived; });
    }

    // Guards everything here but the modules' published snapshots, wakeFd,
    // callsArrived and what roundMutex guards.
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
    // and waits on `roundDone` until roundsDone has reached its request,
    // then reads whether its module's frames still wait, all with
    // roundMutex alone: neither the request nor a wait that ends on its
    // deadline has to take the mutex from rounds that follow one another.
    std::mutex roundMutex; // after `mutex`, where both are taken
    uint64_t roundsRequested = 0;
    uint64_t roundsDone = 0;
    std::array<bool, kSlots> waitingAfterRound{}; // each module's frames, as the last round left them
    std::condition_variable roundDone;
    std::atomic<uint64_t> callsArrived{0}; // calls that asked for the mutex (lockForCall)
    uint64_t callsAdmitted = 0;            // and of those, the ones that have had it
    std::condition_variable callAdmitted;
    uint64_t wakeups = 0;         // rounds of the transmit loop since the library loaded
    TraceWriter *trace = nullptr; // set while the transmit thread runs, if tracing
    observe::Observer observer = nullptr;
    void *observerContext = nullptr;
};

} // namespace z4736
