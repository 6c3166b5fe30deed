/*
 * Sends cyclic frames from one thread that sleeps until the earliest deadline. Each pass gathers
 * the due messages of every slot, orders them by arbitration key, hands each to the trace and
 * observer where present, and moves it along its time grid. The host's mutex is held throughout a
 * pass and released only while waiting, so a change that brings a deadline forward takes effect on
 * time only if the condition variable is notified.
 */
#include "transmit_loop.h"

#include "arbitration.h"
#include "clocks.h"
#include "trace/trace_writer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace z4736 {

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Atomic because transmitPolicy() reads it without the host's mutex; relaxed order is enough as no
// other data depends on it.
std::atomic<int> g_policy{SCHED_OTHER};

struct DueFrame {
    uint32_t key;
    uint8_t slot;
    uint8_t handle;
    SimModule *module;
};

bool sendsFirst(const DueFrame &a, const DueFrame &b)
{
    if (a.key != b.key)
        return a.key < b.key;
    if (a.slot != b.slot)
        return a.slot < b.slot;
    return a.handle < b.handle;
}

// Returns whether the message goes on sending.
bool sendFrame(HostState &host, const DueFrame &due, int64_t wokeNs)
{
    SimMessage &m = due.module->messages[due.handle - 1u];
    // Missed by a whole period or more: go to the latest slot that is due
    // and send once, keeping the grid; the skipped slots send nothing.
    if (wokeNs - m.dueNs >= m.periodNs) {
        // With start 0, period 10, due 20 and a wake-up at 47, the slot becomes 4 and the due time
        // 40; the step after sending gives 50, which is past the wake-up again.
        m.slot = (wokeNs - m.startNs) / m.periodNs;
        m.dueNs = m.startNs + m.slot * m.periodNs;
    }

    TraceRecord record;
    // Both clocks are read before the trace and observer run, so the time those take stays out of
    // this frame's stamps.
    record.realtimeNs = realtimeNs();
    const int64_t sentNs = monotonicNs();
    if (host.trace) {
        record.id = m.content.id;
        record.slot = due.slot;
        record.idMode = m.content.idMode;
        record.rtr = m.content.rtr;
        record.length = m.content.length;
        record.data = m.content.data;
        host.trace->push(record);
    }
    if (host.observer)
        host.observer({due.slot, due.handle, m.content.id, m.slot, m.dueNs, sentNs}, host.observerContext);

    ++m.sent;
    if (m.content.count != 0) {
        m.publishRest(m.content.count - m.sent);
        if (m.sent == m.content.count) {
            due.module->stopMessage(due.handle - 1u);
            return false;
        }
    }
    ++m.slot;
    m.dueNs += m.periodNs;
    return true;
}

// Sends every frame due at wokeNs in arbitration order; returns the next
// deadline.
int64_t serveDue(HostState &host, int64_t wokeNs)
{
    std::array<DueFrame, kSlots * Z4736_MAX_MESSAGES> due;
    size_t count = 0;
    int64_t next = kNever;
    for (uint8_t s = 0; s < kSlots; ++s) {
        SimModule &module = host.modules[s];
        for (uint16_t mask = module.sendingMask; mask != 0; mask &= static_cast<uint16_t>(mask - 1)) {
            const auto h = static_cast<uint8_t>(std::countr_zero(mask));
            const SimMessage &m = module.messages[h];
            // A due message is left out of the minimum here, since its deadline moves on only once
            // sendFrame() has handled it.
            if (m.dueNs <= wokeNs)
                due[count++] = {arbitrationKey(m.content), static_cast<uint8_t>(s + 1),
                                static_cast<uint8_t>(h + 1), &module};
            else
                next = std::min(next, m.dueNs);
        }
    }
    std::sort(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(count), sendsFirst);
    for (size_t i = 0; i < count; ++i) {
        if (sendFrame(host, due[i], wokeNs))
            next = std::min(next, due[i].module->messages[due[i].handle - 1u].dueNs);
    }
    return next;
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
    std::unique_lock lock(host.mutex);
    while (!host.stopping) {
        ++host.wakeups;
        const int64_t next = serveDue(host, monotonicNs());
        // Whatever ends the wait, the loop checks stopping and works the deadlines out afresh, so
        // an early wake-up sends nothing ahead of time.
        if (next == kNever)
            host.wake.wait(lock);
        else
            host.wake.wait_until(lock, ns2steady(next));
    }
}

} // namespace z4736
