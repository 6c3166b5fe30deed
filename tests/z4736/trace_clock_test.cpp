// The trace's clock arithmetic, exactly: the writer's waits end on close()'s
// deadline to the nanosecond (Z4736_TRACE_WAIT_MS is a bound, not a bound
// rounded up to the next millisecond), and the offset from the bus clock to
// wall-clock time comes from the tightest of its bracketed reads.
#include "clocks.h"
#include "driver_fixture.h"
#include "trace/trace_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace z4736test {
namespace {

constexpr int64_t kMs = 1'000'000;

struct WaitCase {
    const char *name;
    int64_t nowNs;
    bool stopping;
    int64_t deadlineNs;
    int64_t timeoutNs; // of the wait that follows the round
};

// close() at 1000 ms, so its deadline is 1000 ms + Z4736_TRACE_WAIT_MS.
constexpr int64_t kDeadline = 1000 * kMs + z4736::kTraceWaitNs;

const WaitCase kWaitCases[] = {
    {"a writer that is not stopping waits its whole interval", 1000 * kMs, false, 0, 20 * kMs},
    {"a round right after close waits its interval", 1000 * kMs, true, kDeadline, 20 * kMs},
    {"the last wait ends on the deadline, not on the next millisecond", kDeadline - 400'000, true, kDeadline,
     400'000},
    {"a wait one nanosecond before the deadline lasts one nanosecond", kDeadline - 1, true, kDeadline, 1},
    {"a round at the deadline does not wait", kDeadline, true, kDeadline, 0},
    {"a round late past the deadline does not wait", kDeadline + 3 * kMs, true, kDeadline, 0},
};

class WriterWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WriterWait, EndsOnTheRoundOrTheDeadlineToTheNanosecond)
{
    const WaitCase &c = GetParam();
    const int64_t untilNs = z4736::nextRoundNs(c.nowNs, c.stopping, c.deadlineNs);
    const timespec timeout = z4736::timeoutUntil(untilNs, c.nowNs);
    EXPECT_EQ(z4736::timespec2ns(timeout), c.timeoutNs);
    // The clock is read again just before the wait begins: 0.1 ms later.
    const timespec later = z4736::timeoutUntil(untilNs, c.nowNs + 100'000);
    EXPECT_EQ(z4736::timespec2ns(later), std::max<int64_t>(c.timeoutNs - 100'000, 0));
    if (c.stopping) {
        EXPECT_LE(c.nowNs + z4736::timespec2ns(timeout), std::max(c.deadlineNs, c.nowNs))
            << "a wait that ends past the deadline";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WriterWait, ::testing::ValuesIn(kWaitCases),
                         [](const auto &p) { return caseName(p.param.name); });

// Reads of the two clocks as a thread sees them, in order: each try reads
// the monotonic clock, the wall clock, the monotonic clock. The wall clock is
// 5000 s ahead.
struct OffsetCase {
    const char *name;
    std::vector<int64_t> reads; // monotonic, realtime, monotonic, ...
    int64_t narrowNs;           // a bracket this narrow ends the tries; 0: try them all
    size_t readsTaken;
    int64_t offsetNs;
};

constexpr int64_t kAhead = 5000'000'000'000;

const OffsetCase kOffsetCases[] = {
    {"reads without a pause give the offset",
     {100, kAhead + 101, 102, 200, kAhead + 201, 202, 300, kAhead + 301, 302},
     0,
     9,
     kAhead},
    {"a preemption before the wall clock read is left out",
     {100, kAhead + 24'100, 24'102, 30'000, kAhead + 30'001, 30'002, 40'000, kAhead + 40'002, 40'006},
     0,
     9,
     kAhead},
    {"a preemption after the wall clock read is left out",
     {100, kAhead + 101, 20'102, 30'000, kAhead + 30'003, 30'006, 40'000, kAhead + 40'001, 40'002},
     0,
     9,
     kAhead},
    {"a narrow first bracket ends the tries",
     {100, kAhead + 101, 102, 200, kAhead + 5201, 10'202, 300, kAhead + 301, 302},
     20'000,
     3,
     kAhead},
    {"a wide bracket is tried again until one is narrow",
     {100, kAhead + 24'100, 24'102, 30'000, kAhead + 30'001, 30'002, 40'000, kAhead + 40'001, 40'002},
     20'000,
     6,
     kAhead},
};

class ClockOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(ClockOffset, ComesFromTheTightestBracketedRead)
{
    const OffsetCase &c = GetParam();
    size_t next = 0;
    auto read = [&] { return c.reads.at(next++); };
    EXPECT_EQ(z4736::bracketedOffsetNs(read, read, static_cast<int>(c.reads.size() / 3), c.narrowNs),
              c.offsetNs);
    EXPECT_EQ(next, c.readsTaken);
}

INSTANTIATE_TEST_SUITE_P(Table, ClockOffset, ::testing::ValuesIn(kOffsetCases),
                         [](const auto &p) { return caseName(p.param.name); });

TEST(ClockOffset, OfTheRealClocksHoldsFromOneTakingToTheNext)
{
    const int64_t first = z4736::clockOffsetNs();
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(static_cast<double>(z4736::clockOffsetNs() - first), 0.0, 2000.0);
}

} // namespace
} // namespace z4736test
