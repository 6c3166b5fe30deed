/*
 * Sends one message set on one or more slots and turns what happened into figures. runScenario()
 * hooks a FrameRecorder in, opens and enables the slots, then alternates a second of sleep with a
 * second of queries between two readings of the load, CPU and wake-up counters. Disabling and
 * restoring the slots comes next, and only then are the recorded frames read, since the transmit
 * thread writes them until the restore. Enable and disable times are CLOCK_MONOTONIC nanoseconds,
 * compared directly with the frames' times.
 */
#include "bus_scenario.h"

#include "clocks.h"
#include "frame_recorder.h"
#include "host/observe.h"
#include "z4736.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace z4736bench {

namespace {

constexpr int64_t kPhaseNs = 1'000'000'000; // query load on in odd seconds
constexpr uint8_t kData[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

int64_t clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t monotonicNs() { return clockNs(CLOCK_MONOTONIC); }

void sleepUntil(int64_t ns)
{
    // On Linux steady_clock runs on CLOCK_MONOTONIC, so a monotonicNs() value can serve as its
    // time point.
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

struct Queries {
    std::vector<double> batchNs; // mean per call of each batch of 1000
    std::vector<double> snapshotAgeUs;
};

void queryUntil(int64_t until, const Scenario &s, Queries &q)
{
    // The slot wraps round after each batch: of seven slots, 7 is followed by 1. The deadline is
    // checked between batches only, so the last one may run past it.
    for (uint8_t slot = 1; monotonicNs() < until; slot = static_cast<uint8_t>(slot % s.slots + 1)) {
        q.snapshotAgeUs.push_back(static_cast<double>(monotonicNs() - z4736::observe::publishedAtNs(slot)) /
                                  1000.0);
        const int64_t a = monotonicNs();
        uint32_t rest = 0;
        for (size_t i = 0; i < 1000; ++i)
            Z4736_CheckCyclicTxRestMsg(slot, static_cast<uint8_t>(i % s.periods.size() + 1), &rest);
        // The divisor is the number of calls, not a change of unit: the result is nanoseconds per
        // call, with the two clock readings spread over 1000 calls.
        q.batchNs.push_back(static_cast<double>(monotonicNs() - a) / 1000.0);
    }
}

bool open(const Scenario &s)
{
    // Stops at the first failure and leaves the slots opened so far as they are; runScenario()
    // restores them.
    for (uint8_t slot = 1; slot <= s.slots; ++slot) {
        if (Z4736_Init(slot) != Z4736_OK || Z4736_HardwareReset(slot) != Z4736_OK ||
            Z4736_ConfigWithoutStruct(slot, 0, 0xFFFFFFFFu, s.baudCode, 0, 0) != Z4736_OK)
            return false;
        for (size_t i = 0; i < s.periods.size(); ++i) {
            uint8_t handle = 0;
            // Handles must come out as 1, 2, 3 in order, because the enable and disable loops, the
            // recorder and the period lookup all use i + 1 as the handle.
            if (Z4736_AddCyclicTxMsg(slot, 0, 0x100 + static_cast<uint32_t>(i), 0, 8, kData, s.periods[i], 0,
                                     &handle) != Z4736_OK ||
                handle != i + 1)
                return false;
        }
    }
    return true;
}

MessageFigures messageFigures(const std::vector<Sample> &frames, uint32_t id, uint32_t period,
                              int64_t enabledNs, int64_t disabledNs)
{
    MessageFigures m;
    m.id = id;
    m.period = period;
    m.frames = static_cast<int64_t>(frames.size());
    const int64_t periodNs = z4736::period2ns(period);
    // Grid slot 0 is worked back from the first frame's due time and slot number; without a frame,
    // the enable time stands in for it.
    const int64_t gridStart = frames.empty() ? enabledNs : frames[0].dueNs - frames[0].gridSlot * periodNs;
    // The 1 counts grid slot 0 itself. With a 1 ms period and a disable 10.4 ms after the grid
    // start, 11 slots were due. If the last frame started at 9.2 ms, the next was due at 10 ms and
    // had waited 400 us.
    m.gridSlots = (disabledNs - gridStart) / periodNs + 1;
    std::vector<double> waits;
    for (const Sample &f : frames)
        waits.push_back(static_cast<double>(f.startNs - f.dueNs) / 1000.0);
    m.waitUs = quantiles(waits);
    // The frame after the last one sent is due at the first grid slot after its
    // start; if that was before the disable, it was still waiting then.
    const int64_t nextDue = frames.empty()
                                ? gridStart
                                : gridStart + ((frames.back().startNs - gridStart) / periodNs + 1) * periodNs;
    m.waiting = nextDue <= disabledNs;
    if (m.waiting)
        m.maxWaitUs = std::max(m.waitUs.max, static_cast<double>(disabledNs - nextDue) / 1000.0);
    else
        m.maxWaitUs = m.waitUs.max;
    return m;
}

} // namespace

ScenarioFigures runScenario(const Scenario &s, double seconds)
{
    ScenarioFigures out;
    const auto durationNs = static_cast<int64_t>(seconds * 1e9);
    // Needs at least one period. The shortest one sets the storage for every handle: 10 s at 0.5
    // ms gives 20000 frames, plus 1000 for those sent outside the measured time.
    const uint32_t shortest = *std::min_element(s.periods.begin(), s.periods.end());
    FrameRecorder recorder(s.slots, s.periods.size(),
                           static_cast<size_t>(durationNs / z4736::period2ns(shortest)) + 1000);
    z4736::observe::setObserver(&FrameRecorder::observe, &recorder);
    if (!open(s)) {
        // The recorder is a local object, so the hook must be taken off before either return.
        z4736::observe::setObserver(nullptr, nullptr);
        for (uint8_t slot = 1; slot <= s.slots; ++slot)
            Z4736_RestoreZ4736(slot);
        return out;
    }
    // Let the transmit thread settle its scheduling.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    out.policy = z4736::observe::transmitThreadPolicy();

    std::vector<std::vector<int64_t>> enabledNs(s.slots);
    for (uint8_t slot = 1; slot <= s.slots; ++slot)
        for (uint8_t h = 1; h <= s.periods.size(); ++h) {
            // Read before the call, so that the noted time is never later than the enable itself.
            enabledNs[slot - 1u].push_back(monotonicNs());
            Z4736_EnableCyclicTxMsg(slot, h);
        }
    std::vector<z4736::observe::BusLoad> before;
    for (uint8_t slot = 1; slot <= s.slots; ++slot)
        before.push_back(z4736::observe::busLoad(slot));
    // t0 is read before the CPU and wake-up counters and t1 after them, so the wall time encloses
    // what they count.
    const int64_t t0 = monotonicNs();
    const int64_t cpu0 = z4736::observe::transmitThreadCpuNs();
    // The process's CPU time less this thread's own leaves that of the other threads, which keeps
    // the query load out of the figure.
    const int64_t process0 = clockNs(CLOCK_PROCESS_CPUTIME_ID) - clockNs(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t wakeups0 = z4736::observe::transmitWakeups();

    Queries queries;
    for (int64_t phaseEnd = t0 + kPhaseNs;; phaseEnd += kPhaseNs) {
        const int64_t end = std::min(phaseEnd, t0 + durationNs);
        // The 1 ns taken off puts an end on a boundary into the phase it closes: an end at 1 s
        // gives phase 0, sleep, and one at 2 s gives phase 1, queries. A run of 1 s or less makes
        // no queries, and its query figures stay 0.
        if (((end - 1 - t0) / kPhaseNs) % 2 == 1)
            queryUntil(end, s, queries);
        else
            sleepUntil(end);
        if (end >= t0 + durationNs)
            break;
    }

    std::vector<z4736::observe::BusLoad> after;
    for (uint8_t slot = 1; slot <= s.slots; ++slot)
        after.push_back(z4736::observe::busLoad(slot));
    const int64_t cpu1 = z4736::observe::transmitThreadCpuNs();
    const int64_t process1 = clockNs(CLOCK_PROCESS_CPUTIME_ID) - clockNs(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t wakeups1 = z4736::observe::transmitWakeups();
    const int64_t t1 = monotonicNs();
    std::vector<std::vector<int64_t>> disabledNs(s.slots);
    for (uint8_t slot = 1; slot <= s.slots; ++slot)
        for (uint8_t h = 1; h <= s.periods.size(); ++h) {
            disabledNs[slot - 1u].push_back(monotonicNs());
            Z4736_DisableCyclicTxMsg(slot, h);
        }
    // The hook stays on during the restore, which hands on the last frames.
    for (uint8_t slot = 1; slot <= s.slots; ++slot)
        Z4736_RestoreZ4736(slot);
    z4736::observe::setObserver(nullptr, nullptr);

    out.seconds = static_cast<double>(t1 - t0) / 1e9;
    out.wakeupsPerSecond = static_cast<double>(wakeups1 - wakeups0) / out.seconds;
    out.transmitCpuPercent = 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(t1 - t0);
    out.libraryCpuPercent = 100.0 * static_cast<double>(process1 - process0) / static_cast<double>(t1 - t0);
    out.queryMeanNs = 0;
    // Batches are of equal size, so the mean of their means is the mean over all calls.
    for (double b : queries.batchNs)
        out.queryMeanNs += b / static_cast<double>(queries.batchNs.size());
    out.queryP99Ns = quantile(queries.batchNs, 0.99);
    out.snapshotAgeUs = quantiles(queries.snapshotAgeUs);

    std::vector<double> handOn;
    for (uint8_t slot = 1; slot <= s.slots; ++slot) {
        ModuleFigures m;
        m.slot = slot;
        m.offered = before[slot - 1u].offered;
        // Each load reading carries its own time, so the share is taken over that slot's interval
        // and not over t0 to t1.
        m.carried = static_cast<double>(after[slot - 1u].busyNs - before[slot - 1u].busyNs) /
                    static_cast<double>(after[slot - 1u].nowNs - before[slot - 1u].nowNs);
        for (uint8_t h = 1; h <= s.periods.size(); ++h) {
            const std::vector<Sample> &frames = recorder.of(slot, h);
            const uint32_t period = s.periods[h - 1u];
            m.messages.push_back(messageFigures(frames, 0x100u + h - 1u, period, enabledNs[slot - 1u][h - 1u],
                                                disabledNs[slot - 1u][h - 1u]));
            const int64_t periodNs = z4736::period2ns(period);
            for (const Sample &f : frames) {
                // Adds 1 for a frame whose due time is not a whole number of periods from the
                // first frame's, as their slot numbers tell it.
                out.offGrid += f.dueNs != frames[0].dueNs + (f.gridSlot - frames[0].gridSlot) * periodNs;
                handOn.push_back(static_cast<double>(f.handedOnNs - f.endNs) / 1000.0);
            }
        }
        out.modules.push_back(m);
    }
    out.handOnUs = quantiles(handOn);
    out.notRecorded = recorder.overflow();
    out.ok = true;
    return out;
}

} // namespace z4736bench
