// For the library's own use: its two clocks. The schedule runs on
// CLOCK_MONOTONIC, the trace's timestamps are CLOCK_REALTIME; both in 64-bit
// nanoseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>

namespace z4736 {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerPeriodUnit = 100'000; // a period unit is 0.1 ms

inline int64_t timespec2ns(const timespec &ts)
{
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

inline int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return timespec2ns(ts);
}

inline int64_t realtimeNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return timespec2ns(ts);
}

inline timespec ns2timespec(int64_t ns)
{
    return {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

// A relative timeout that ends at untilNs, read at nowNs (one clock): to the
// nanosecond, never rounded up, 0 once it has passed.
inline timespec timeoutUntil(int64_t untilNs, int64_t nowNs)
{
    return ns2timespec(std::max<int64_t>(untilNs - nowNs, 0));
}

// CLOCK_REALTIME minus CLOCK_MONOTONIC. Each try reads the wall clock
// between two reads of the monotonic one and takes their middle; the try
// whose two reads lie closest together wins, so that a thread preempted
// between two reads does not shift every time converted with the offset.
// A try whose reads lie within narrowNs of each other is good enough and
// ends the tries.
template <typename Monotonic, typename Realtime>
int64_t bracketedOffsetNs(Monotonic &&monotonic, Realtime &&realtime, int tries, int64_t narrowNs = 0)
{
    int64_t offset = 0;
    int64_t closest = std::numeric_limits<int64_t>::max();
    for (int i = 0; i < tries && closest > narrowNs; ++i) {
        const int64_t before = monotonic();
        const int64_t wall = realtime();
        const int64_t after = monotonic();
        if (after - before < closest) {
            closest = after - before;
            offset = wall - (before + (after - before) / 2);
        }
    }
    return offset;
}

// The trace's offset, taken once as it opens: the best of a few tries.
inline int64_t clockOffsetNs() { return bracketedOffsetNs(monotonicNs, realtimeNs, 5); }

// The offset for a batch of echoes, taken at every read of a socket: the
// first try whose reads lie within 20 us, which is nearly always the first.
inline int64_t quickClockOffsetNs() { return bracketedOffsetNs(monotonicNs, realtimeNs, 4, 20'000); }

// libstdc++'s steady_clock is CLOCK_MONOTONIC with the same epoch, and its
// condition_variable waits on that clock with an absolute timeout.
inline std::chrono::steady_clock::time_point ns2steady(int64_t ns)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

constexpr int64_t period2ns(uint32_t period) { return static_cast<int64_t>(period) * kNsPerPeriodUnit; }

} // namespace z4736
