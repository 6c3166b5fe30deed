// The reference set through the library's C functions: five 11-bit
// messages 0x100..0x104 of 8 bytes at 0.5, 1, 2, 5 and 10 ms, sending for
// 20 s (or the seconds given as the first argument). Prints, as markdown,
// per message the frames against the ideal slots, drift and lateness, and
// overall the transmit thread's CPU, the cost of a remaining-count query and
// the machine's own wake-up latency measured alongside. Measures, never
// judges: the exit status says only whether the run could be made.
//
// usage: z4736_bench [seconds] [trace-file]
#include "bench_stats.h"
#include "frame_recorder.h"
#include "sim/observe.h"
#include "wakeup_baseline.h"
#include "z4736.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace z4736bench;

namespace {

constexpr uint8_t kSlot = 1;
constexpr uint32_t kPeriods[] = {5, 10, 20, 50, 100}; // 0.1 ms
constexpr size_t kMessages = std::size(kPeriods);
constexpr int64_t kBaselinePeriodNs = 500'000;
constexpr int64_t kPhaseNs = 1'000'000'000; // query load on in odd seconds

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool queryPhase(int64_t t, int64_t t0) { return ((t - t0) / kPhaseNs) % 2 == 1; }

struct QueryCost {
    uint64_t calls = 0;
    int64_t ns = 0;
    std::vector<double> batchNs; // mean per call of each batch of 1000
};

// Hammers the remaining-count query until `until`.
void queryUntil(int64_t until, const uint8_t *handles, QueryCost &cost)
{
    while (monotonicNs() < until) {
        const int64_t a = monotonicNs();
        uint32_t rest = 0;
        for (size_t i = 0; i < 1000; ++i)
            Z4736_CheckCyclicTxRestMsg(kSlot, handles[i % kMessages], &rest);
        const int64_t d = monotonicNs() - a;
        cost.calls += 1000;
        cost.ns += d;
        cost.batchNs.push_back(static_cast<double>(d) / 1000.0);
    }
}

const char *policyName(int policy)
{
    return policy == SCHED_FIFO ? "SCHED_FIFO" : policy == SCHED_OTHER ? "SCHED_OTHER" : "?";
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds] [trace-file]\n", argv[0]);
        return 2;
    }
    if (argc > 2)
        setenv("Z4736_TRACE", argv[2], 1);
    else
        unsetenv("Z4736_TRACE");
    const auto durationNs = static_cast<int64_t>(seconds * 1e9);

    std::vector<size_t> capacity;
    for (uint32_t p : kPeriods)
        capacity.push_back(static_cast<size_t>(durationNs / (int64_t{p} * 100'000)) + 1000);
    FrameRecorder recorder(kSlot, capacity);
    z4736::observe::setObserver(&FrameRecorder::observe, &recorder);

    int32_t rc = Z4736_Init(kSlot);
    if (rc == Z4736_OK)
        rc = Z4736_HardwareReset(kSlot);
    if (rc == Z4736_OK)
        rc = Z4736_ConfigWithoutStruct(kSlot, 0, 0xFFFFFFFFu, 6, 0, 0);
    uint8_t handles[kMessages] = {};
    const uint8_t data[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (size_t i = 0; i < kMessages && rc == Z4736_OK; ++i)
        rc = Z4736_AddCyclicTxMsg(kSlot, 0, 0x100 + static_cast<uint32_t>(i), 0, 8, data, kPeriods[i], 0,
                                  &handles[i]);
    if (rc != Z4736_OK) {
        std::fprintf(stderr, "setup failed: code %d\n", rc);
        return 1;
    }
    // Let the transmit thread settle its scheduling before the baseline copies it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int policy = z4736::observe::transmitThreadPolicy();

    WakeupBaseline baseline;
    baseline.start(kBaselinePeriodNs, static_cast<size_t>(durationNs / kBaselinePeriodNs) + 16, policy,
                   z4736::observe::kTransmitPriority);
    for (uint8_t h : handles)
        Z4736_EnableCyclicTxMsg(kSlot, h);
    const int64_t t0 = monotonicNs();
    const int64_t cpu0 = z4736::observe::transmitThreadCpuNs();
    const uint64_t wakeups0 = z4736::observe::transmitWakeups();

    QueryCost cost;
    for (int64_t phaseEnd = t0 + kPhaseNs;; phaseEnd += kPhaseNs) {
        const int64_t end = std::min(phaseEnd, t0 + durationNs);
        if (queryPhase(end - 1, t0))
            queryUntil(end, handles, cost);
        else
            std::this_thread::sleep_until(
                std::chrono::steady_clock::time_point(std::chrono::nanoseconds(end)));
        if (end >= t0 + durationNs)
            break;
    }

    const int64_t cpu1 = z4736::observe::transmitThreadCpuNs();
    const uint64_t wakeups1 = z4736::observe::transmitWakeups();
    const int64_t t1 = monotonicNs();
    int64_t stoppedAt[kMessages] = {};
    for (size_t i = 0; i < kMessages; ++i) {
        stoppedAt[i] = monotonicNs();
        Z4736_DisableCyclicTxMsg(kSlot, handles[i]);
    }
    baseline.stop();
    Z4736_RestoreZ4736(kSlot);
    z4736::observe::setObserver(nullptr, nullptr);

    std::printf("Reference set, %.0f s, 5 x 11-bit 8-byte messages; transmit thread %s; "
                "remaining-count query load in every other second\n\n",
                seconds, policyName(policy));
    std::printf("| message | period | grid start (us after 0x100) | frames sent | ideal slots | missed "
                "| drift (ppm) | lateness p50 / p99 / p99.9 / max (us) |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    const int64_t firstStart = recorder.of(handles[0]).empty() ? 0 : recorder.of(handles[0]).front().dueNs;
    std::vector<double> allLate, lateQuery, lateIdle;
    int64_t offGrid = 0;
    for (size_t i = 0; i < kMessages; ++i) {
        const std::vector<Sample> &s = recorder.of(handles[i]);
        const int64_t periodNs = int64_t{kPeriods[i]} * 100'000;
        if (s.empty()) {
            std::printf("| 0x%X | no frames |\n", 0x100 + static_cast<unsigned>(i));
            continue;
        }
        const int64_t start = s.front().dueNs;
        std::vector<double> x, y, late;
        for (const Sample &f : s) {
            const int64_t ideal = start + f.gridSlot * periodNs;
            offGrid += f.dueNs != ideal;
            x.push_back(static_cast<double>(f.gridSlot));
            y.push_back(static_cast<double>(f.sentNs - start));
            const double us = static_cast<double>(f.sentNs - ideal) / 1000.0;
            late.push_back(us);
            allLate.push_back(us);
            (queryPhase(f.sentNs, t0) ? lateQuery : lateIdle).push_back(us);
        }
        const int64_t idealSlots = (stoppedAt[i] - start) / periodNs + 1;
        const auto sent = static_cast<int64_t>(s.size());
        const double driftPpm = (slope(x, y) / static_cast<double>(periodNs) - 1.0) * 1e6;
        const Quantiles q = quantiles(late);
        std::printf("| 0x%X | %.1f ms | %.1f | %lld | %lld | %.3f %% | %+.3f | %.1f / %.1f / %.1f / %.1f |\n",
                    0x100 + static_cast<unsigned>(i), static_cast<double>(kPeriods[i]) / 10.0,
                    static_cast<double>(start - firstStart) / 1000.0, static_cast<long long>(sent),
                    static_cast<long long>(idealSlots),
                    100.0 * static_cast<double>(idealSlots - sent) / static_cast<double>(idealSlots),
                    driftPpm, q.p50, q.p99, q.p999, q.max);
    }

    const Quantiles all = quantiles(allLate);
    const Quantiles bare = quantiles(baseline.lateness());
    const double cpuPct = 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(t1 - t0);
    std::printf("\n| overall | figure |\n|---|---|\n");
    std::printf("| lateness, all frames p50 / p99 / p99.9 / max | %.1f / %.1f / %.1f / %.1f us |\n", all.p50,
                all.p99, all.p999, all.max);
    std::printf("| bare clock_nanosleep loop at 0.5 ms (%s%s) p50 / p99 / p99.9 / max | "
                "%.1f / %.1f / %.1f / %.1f us |\n",
                policyName(policy), baseline.gotPolicy() ? "" : ", refused", bare.p50, bare.p99, bare.p999,
                bare.max);
    std::printf("| p99 ratio, all frames / bare loop | %.2f |\n", bare.p99 > 0 ? all.p99 / bare.p99 : 0.0);
    const double wall = static_cast<double>(t1 - t0) / 1e9;
    const double wakeRate = static_cast<double>(wakeups1 - wakeups0) / wall;
    const double bareRate = static_cast<double>(baseline.lateness().size()) / wall;
    std::printf("| transmit thread CPU | %.2f %% of one core, %.0f wake-ups/s, %.1f us per wake-up |\n",
                cpuPct, wakeRate, wakeRate > 0 ? cpuPct * 1e4 / wakeRate : 0.0);
    std::printf("| bare loop CPU | %.2f %% of one core, %.0f wake-ups/s, %.1f us per wake-up |\n",
                baseline.cpuPercent(), bareRate, bareRate > 0 ? baseline.cpuPercent() * 1e4 / bareRate : 0.0);
    std::printf("| remaining-count query while sending, mean / p99 of 1000-call batches | %.1f / %.1f ns |\n",
                cost.calls ? static_cast<double>(cost.ns) / static_cast<double>(cost.calls) : 0.0,
                quantile(cost.batchNs, 0.99));
    std::printf("| lateness p99 with query load / without | %.1f / %.1f us |\n", quantile(lateQuery, 0.99),
                quantile(lateIdle, 0.99));
    std::printf("| frames off the grid (due != start + k x period) | %lld |\n",
                static_cast<long long>(offGrid));
    if (recorder.overflow() > 0)
        std::printf("| frames not recorded (storage full) | %llu |\n",
                    static_cast<unsigned long long>(recorder.overflow()));
    return 0;
}
