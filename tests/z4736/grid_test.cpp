// The transmit schedule seen through the library's observation hook: the
// fixed grid, a transmit thread held up, restarts and the order of frames
// that wait for the bus together. The hook hands frames on once per round of
// the transmit thread, so each test restores the slot (which hands on every
// frame) before it reads them. Linked with the static library, whose
// internals it reaches.
#include "driver_fixture.h"
#include "observed_frames.h"

#include "clocks.h"
#include "host/observe.h"

#include <vector>

namespace z4736test {
namespace {

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The enable a frame belongs to: grid slot 0 of its grid.
int64_t gridStart(const z4736::observe::SentFrame &f, int64_t periodNs)
{
    return f.dueNs - f.gridSlot * periodNs;
}

class Grid : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_EQ(openSlot(1), Z4736_OK);
    }
    uint8_t addAndEnable(const Msg &m)
    {
        uint8_t h = 0;
        EXPECT_EQ(addMessage(1, m, h), Z4736_OK);
        EXPECT_EQ(Z4736_EnableCyclicTxMsg(1, h), Z4736_OK);
        return h;
    }

    ObservedFrames recorder_; // outlives TearDown, which restores the slot
};

TEST_F(Grid, EveryFrameLiesOnTheGridOfItsEnable)
{
    struct Run {
        Msg msg;
        uint8_t handle = 0;
        int64_t before = 0, after = 0; // around the Enable call
    };
    Run runs[] = {{Msg{.id = 0x1, .period = 5, .count = 300}},
                  {Msg{.id = 0x2, .period = 10, .count = 150}},
                  {Msg{.id = 0x3, .period = 37, .count = 40}}};
    for (Run &r : runs) {
        ASSERT_EQ(addMessage(1, r.msg, r.handle), Z4736_OK);
        r.before = monotonicNs();
        ASSERT_EQ(Z4736_EnableCyclicTxMsg(1, r.handle), Z4736_OK);
        r.after = monotonicNs();
    }
    for (Run &r : runs)
        ASSERT_TRUE(waitFor([&] { return restOf(1, r.handle) == 0; }));
    ASSERT_EQ(Z4736_RestoreZ4736(1), Z4736_OK);

    // The three load the 500K bus to 75 %: every frame waits at most for two
    // others, less than a period, so no grid slot is skipped.
    for (const Run &r : runs) {
        const auto frames = recorder_.of(r.msg.id);
        ASSERT_EQ(frames.size(), r.msg.count) << "id " << r.msg.id;
        const int64_t period = z4736::period2ns(r.msg.period);
        const int64_t start = gridStart(frames[0], period);
        EXPECT_GE(start, r.before) << "the grid does not start at the enable";
        EXPECT_LE(start, r.after);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(gridStart(frames[i], period), start) << "frame " << i << " off the grid";
            EXPECT_EQ(frames[i].gridSlot, static_cast<int64_t>(i)) << "grid slot skipped";
            EXPECT_GE(frames[i].startNs, frames[i].dueNs) << "sent early, frame " << i;
            EXPECT_LT(frames[i].startNs - frames[i].dueNs, period) << "late by a period, frame " << i;
        }
    }
}

// Slots are no longer skipped because the transmit thread is late: the bus
// is computed, so a thread held up only hands the frames on later. (Slots
// skipped while a frame waits for the bus: sim_bus_test, bus_scenarios_test.)
TEST_F(Grid, ATransmitThreadHeldUpDelaysNoFrame)
{
    constexpr uint32_t kId = 0x20;
    constexpr auto kStall = 23ms; // more than four periods
    recorder_.stallOn(kId, 2, kStall);
    const uint8_t h = addAndEnable(Msg{.id = kId, .period = 50, .count = 10});
    ASSERT_TRUE(waitFor([&] { return restOf(1, h) == 0; }));
    ASSERT_EQ(Z4736_RestoreZ4736(1), Z4736_OK);

    const auto frames = recorder_.of(kId);
    ASSERT_EQ(frames.size(), 10u) << "the count is of frames sent";
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].gridSlot, static_cast<int64_t>(i)) << "a grid slot was skipped";
        EXPECT_EQ(frames[i].startNs, frames[i].dueNs) << "alone on the bus, frame " << i << " waited";
    }
}

TEST_F(Grid, EnableOnASendingMessageRestartsItAtOnce)
{
    constexpr uint32_t kId = 0x30;
    constexpr int64_t kPeriodNs = 1'000'000;
    const uint8_t h = addAndEnable(Msg{.id = kId, .period = 10, .count = 50});
    ASSERT_TRUE(waitFor([&] { return restOf(1, h) <= 40; }));
    const int64_t before = monotonicNs();
    ASSERT_EQ(Z4736_EnableCyclicTxMsg(1, h), Z4736_OK);
    const int64_t after = monotonicNs();
    ASSERT_TRUE(waitFor([&] { return restOf(1, h) == 0; }));
    ASSERT_EQ(Z4736_RestoreZ4736(1), Z4736_OK);

    const auto frames = recorder_.of(kId);
    ASSERT_FALSE(frames.empty());
    const int64_t firstStart = gridStart(frames[0], kPeriodNs);
    size_t restart = 1;
    while (restart < frames.size() && gridStart(frames[restart], kPeriodNs) == firstStart)
        ++restart;
    ASSERT_LT(restart, frames.size()) << "no second start";
    EXPECT_GE(restart, 10u);
    EXPECT_EQ(frames.size() - restart, 50u) << "the restart sends its full count";
    const int64_t secondStart = gridStart(frames[restart], kPeriodNs);
    EXPECT_GE(secondStart, before) << "the new grid does not start at the enable";
    EXPECT_LE(secondStart, after);
    for (size_t i = restart; i < frames.size(); ++i)
        EXPECT_EQ(gridStart(frames[i], kPeriodNs), secondStart);
}

TEST_F(Grid, FramesWaitingForTheBusGoInArbitrationOrder)
{
    struct Entry {
        uint8_t idMode;
        uint32_t id;
        uint8_t rtr;
    };
    // At 10K the first frame, of the highest identifier, holds the bus for
    // 11.4 ms; the five enabled meanwhile (handles 2 to 6) all wait for it ...
    ASSERT_EQ(openSlot(1, 1), Z4736_OK);
    addAndEnable(Msg{.id = 0x7FF, .period = 1000, .count = 1});
    const Entry enableOrder[] = {
        {1, 0x04000001, 0}, {0, 0x100, 1}, {0, 0x0FF, 0}, {0, 0x100, 0}, {1, 0x0003FFFF, 0}};
    for (const Entry &e : enableOrder)
        addAndEnable(Msg{.idMode = e.idMode, .id = e.id, .rtr = e.rtr, .period = 1000, .count = 1});
    // ... and go in this order: a lower identifier first, 11-bit before
    // 29-bit of the same base identifier, data before a remote request.
    const std::vector<uint8_t> sendOrder = {1, 6, 4, 5, 3, 2};
    ASSERT_TRUE(waitFor([&] {
        for (uint8_t h = 1; h <= 6; ++h)
            if (restOf(1, h) != 0)
                return false;
        return true;
    }));
    ASSERT_EQ(Z4736_RestoreZ4736(1), Z4736_OK);

    std::vector<uint8_t> handles;
    for (const auto &f : recorder_.all())
        handles.push_back(f.handle);
    EXPECT_EQ(handles, sendOrder);
}

} // namespace
} // namespace z4736test
