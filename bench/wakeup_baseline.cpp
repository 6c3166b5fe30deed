/*
 * Measures how late a thread wakes from sleeps to a fixed grid of deadlines. start() clears the
 * results and launches loop(), which ends at stop() or when the sample storage is full. The
 * results are plain members written by that thread, so they may be read only after stop() has
 * joined it, and a second start() needs a stop() before it.
 */
#include "wakeup_baseline.h"

#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace z4736bench {

namespace {

int64_t clockNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t monotonicNs() { return clockNs(CLOCK_MONOTONIC); }

timespec ns2timespec(int64_t ns)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return ts;
}

} // namespace

void WakeupBaseline::start(int64_t periodNs, size_t maxSamples, int policy, int priority)
{
    latenessUs_.clear();
    // The capacity is also the loop's limit, so push_back never allocates between two deadlines.
    latenessUs_.reserve(maxSamples);
    stop_ = false;
    thread_ = std::thread([=, this] { loop(periodNs, policy, priority); });
}

void WakeupBaseline::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void WakeupBaseline::loop(int64_t periodNs, int policy, int priority)
{
    // Timer slack belongs to the calling thread, so it is set here and not in start().
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (policy == SCHED_FIFO) {
        sched_param param{};
        param.sched_priority = priority;
        // A refusal is only noted; the loop still runs, under the policy it already had.
        gotPolicy_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    } else {
        gotPolicy_ = true;
    }
    const int64_t start = monotonicNs();
    const int64_t cpuStart = clockNs(CLOCK_THREAD_CPUTIME_ID);
    for (int64_t k = 1; !stop_ && latenessUs_.size() < latenessUs_.capacity(); ++k) {
        // Counted from the start and not from the last wake-up, so lateness does not add up: at 1
        // ms, the third deadline is 3 ms, and waking at 3.05 ms records 50 us.
        const int64_t deadline = start + k * periodNs;
        const timespec ts = ns2timespec(deadline);
        // A signal can end the sleep early; the deadline is absolute, so sleeping again does not
        // lengthen it.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
        latenessUs_.push_back(static_cast<double>(monotonicNs() - deadline) / 1000.0);
    }
    cpuPercent_ = 100.0 * static_cast<double>(clockNs(CLOCK_THREAD_CPUTIME_ID) - cpuStart) /
                  static_cast<double>(monotonicNs() - start);
}

} // namespace z4736bench
