// For the library's own use: its two clocks. The schedule runs on
// CLOCK_MONOTONIC, the trace's timestamps are CLOCK_REALTIME; both in 64-bit
// nanoseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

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

// libstdc++'s steady_clock is CLOCK_MONOTONIC with the same epoch, and its
// condition_variable waits on that clock with an absolute timeout.
inline std::chrono::steady_clock::time_point ns2steady(int64_t ns)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

constexpr int64_t period2ns(uint32_t period) { return static_cast<int64_t>(period) * kNsPerPeriodUnit; }

} // namespace z4736
