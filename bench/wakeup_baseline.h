// The machine's own wake-up latency: a bare loop sleeping to absolute
// CLOCK_MONOTONIC deadlines, with the slack and scheduling the library's
// transmit thread runs with. Runs on a thread of its own from start() to
// stop(); lateness() after stop().
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace z4736bench {

class WakeupBaseline {
public:
    // policy: SCHED_FIFO (at priority) or SCHED_OTHER.
    void start(int64_t periodNs, size_t maxSamples, int policy, int priority);
    void stop();
    // Lateness of each wake-up against its deadline, in microseconds.
    const std::vector<double> &lateness() const { return latenessUs_; }
    bool gotPolicy() const { return gotPolicy_; }
    // The loop's CPU time over its wall time, in % of one core.
    double cpuPercent() const { return cpuPercent_; }

private:
    void loop(int64_t periodNs, int policy, int priority);

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::vector<double> latenessUs_;
    bool gotPolicy_ = false;
    double cpuPercent_ = 0;
};

} // namespace z4736bench
