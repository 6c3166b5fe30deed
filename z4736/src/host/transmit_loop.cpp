#include "transmit_loop.h"

#include "clocks.h"
#include "trace/trace_writer.h"

#include <array>
#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace z4736 {

namespace {

std::atomic<int> g_policy{SCHED_OTHER};

void handOnFrame(HostState &host, const SlotModule &module, const BusFrame &f, int64_t realtimeOffsetNs)
{
    if (host.trace) {
        TraceRecord record;
        record.realtimeNs = f.bus.endNs + realtimeOffsetNs;
        record.id = f.content.id;
        record.slot = module.slot;
        record.idMode = f.content.idMode;
        record.rtr = f.content.rtr;
        record.length = f.content.length;
        record.data = f.content.data;
        host.trace->push(record);
    }
    if (host.observer)
        host.observer({module.slot, f.handle, f.content.id, f.bus.gridSlot, f.bus.dueNs, f.bus.startNs,
                       f.bus.endNs, f.bus.bits},
                      host.observerContext);
}

// Hands on every started frame that ended by horizonNs, earliest end first
// across the modules (each module's list is in bus order already).
void handOn(HostState &host, int64_t horizonNs, int64_t realtimeOffsetNs)
{
    std::array<size_t, kSlots> next{};
    for (;;) {
        size_t first = kSlots;
        int64_t firstEnd = horizonNs;
        for (size_t s = 0; s < kSlots; ++s) {
            const std::vector<BusFrame> &started = host.modules[s].started;
            if (next[s] < started.size() && started[next[s]].bus.endNs <= firstEnd &&
                (first == kSlots || started[next[s]].bus.endNs < firstEnd)) {
                first = s;
                firstEnd = started[next[s]].bus.endNs;
            }
        }
        if (first == kSlots)
            break;
        const SlotModule &module = host.modules[first];
        handOnFrame(host, module, module.started[next[first]++], realtimeOffsetNs);
    }
    for (size_t s = 0; s < kSlots; ++s) {
        std::vector<BusFrame> &started = host.modules[s].started;
        started.erase(started.begin(), started.begin() + static_cast<std::ptrdiff_t>(next[s]));
    }
}

// Runs every sending bus up to nowNs and publishes it.
void catchUpAll(HostState &host, int64_t nowNs)
{
    for (SlotModule &m : host.modules) {
        if (m.bus.anySending()) {
            m.catchUp(nowNs);
            m.publish();
        }
    }
}

bool anythingLeft(const HostState &host)
{
    for (const SlotModule &m : host.modules)
        if (m.bus.anySending() || !m.started.empty())
            return true;
    return false;
}

void tuneThisThread()
{
    // The default 50 us of slack would be added to every wake-up.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = observe::kTransmitPriority;
    const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    g_policy.store(realtime ? SCHED_FIFO : SCHED_OTHER, std::memory_order_relaxed);
}

} // namespace

int transmitPolicy() { return g_policy.load(std::memory_order_relaxed); }

void transmitThreadMain(void *hostState)
{
    auto &host = *static_cast<HostState *>(hostState);
    tuneThisThread();
    // The buses run on CLOCK_MONOTONIC, the trace is wall-clock time: one
    // offset, taken as the thread starts with the trace, for all its lines,
    // so that the gaps between lines are the gaps on the bus.
    const int64_t realtimeOffsetNs = realtimeNs() - monotonicNs();
    std::unique_lock lock(host.mutex);
    for (;;) {
        ++host.wakeups;
        const bool stopping = host.stopping;
        const uint64_t requested = host.roundsRequested;
        const int64_t nowNs = monotonicNs();
        catchUpAll(host, nowNs);
        handOn(host, stopping ? kNeverNs : nowNs, realtimeOffsetNs);
        host.roundsDone = requested;
        host.roundDone.notify_all();
        if (stopping)
            return;
        if (host.roundsRequested != host.roundsDone)
            continue;
        if (anythingLeft(host)) {
            host.wake.wait_until(lock, ns2steady((nowNs / kRoundNs + 1) * kRoundNs));
        } else {
            host.idle = true;
            host.wake.wait(lock);
            host.idle = false;
        }
    }
}

} // namespace z4736
