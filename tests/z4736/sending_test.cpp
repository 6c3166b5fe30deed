// What is sent, read back from the trace: counted messages send exactly
// their count, and each way of stopping stops at once.
#include "driver_fixture.h"
#include "reference_frame.h"

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace z4736test {
namespace {

using Sending = DriverTest;

// Waits until every counted message has finished, checking on the way that
// no remaining count ever goes up.
void waitUntilFinished(uint8_t slot, const std::vector<uint8_t> &handles)
{
    std::vector<uint32_t> last(handles.size(), UINT32_MAX);
    const bool finished = waitFor([&] {
        bool all = true;
        for (size_t i = 0; i < handles.size(); ++i) {
            const uint32_t rest = restOf(slot, handles[i]);
            EXPECT_LE(rest, last[i]) << "remaining count went up, handle " << int(handles[i]);
            last[i] = rest;
            all = all && rest == 0;
        }
        return all;
    });
    ASSERT_TRUE(finished) << "counted messages did not finish";
}

const Msg kCounted[] = {
    {.idMode = 0, .id = 0x7FF, .rtr = 0, .length = 8, .period = 5, .count = 60},
    {.idMode = 1,
     .id = 0x1ABCDEF0,
     .rtr = 0,
     .length = 3,
     .data = {0xA0, 0xB1, 0xC2},
     .period = 10,
     .count = 25},
    {.idMode = 0, .id = 0x123, .rtr = 1, .length = 4, .period = 20, .count = 9},
    {.idMode = 1, .id = 0x42, .rtr = 0, .length = 0, .period = 7, .count = 1},
};

TEST_F(Sending, CountedMessagesSendExactlyTheirCountAndStayFinished)
{
    ASSERT_EQ(openSlot(3), Z4736_OK);
    std::vector<uint8_t> handles;
    for (const Msg &m : kCounted) {
        uint8_t h = 0;
        ASSERT_EQ(addMessage(3, m, h), Z4736_OK);
        handles.push_back(h);
    }
    // Enabled again once finished, each sends its full count again.
    for (int round = 1; round <= 2; ++round) {
        for (uint8_t h : handles)
            ASSERT_EQ(Z4736_EnableCyclicTxMsg(3, h), Z4736_OK);
        waitUntilFinished(3, handles);
        // A finished message stays finished: give it 20 of its periods.
        std::this_thread::sleep_for(40ms);
        for (uint8_t h : handles)
            EXPECT_EQ(restOf(3, h), 0u);
    }
    ASSERT_EQ(Z4736_RestoreZ4736(3), Z4736_OK);
    const TraceContents t = trace();
    ASSERT_TRUE(t.ok) << t.badLine;
    for (const Msg &m : kCounted)
        EXPECT_EQ(countFrames(t, 3, m.id), 2u * m.count) << std::hex << m.id;
    for (const TraceLine &l : t.lines) {
        const Msg *m = nullptr;
        for (const Msg &c : kCounted)
            if (c.id == l.id)
                m = &c;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(l.extended, m->idMode == 1);
        EXPECT_EQ(l.rtr, m->rtr == 1);
        EXPECT_EQ(l.length, m->length);
        if (!l.rtr) {
            for (int i = 0; i < l.length; ++i)
                EXPECT_EQ(l.data[size_t(i)], m->data[size_t(i)]);
        }
    }
}

// Each way to stop sending, with what the stopped message answers after.
struct Stopper {
    const char *name;
    bool wholeModule; // stops every message of the module
    std::function<int32_t(uint8_t slot, uint8_t handle)> stop;
    int32_t restAfter; // the remaining-count query on the stopped message
};

const Stopper kStoppers[] = {
    {"Disable", false, [](uint8_t s, uint8_t h) { return Z4736_DisableCyclicTxMsg(s, h); }, Z4736_OK},
    {"Delete", false, [](uint8_t s, uint8_t h) { return Z4736_DeleteCyclicTxMsg(s, h); }, Z4736_E_HANDLE},
    {"HardwareReset", true, [](uint8_t s, uint8_t) { return Z4736_HardwareReset(s); },
     Z4736_E_NOT_CONFIGURED},
    {"Restore", true, [](uint8_t s, uint8_t) { return Z4736_RestoreZ4736(s); }, Z4736_E_NOT_OPEN},
};

class Stopping : public DriverTest, public ::testing::WithParamInterface<Stopper> {};

TEST_P(Stopping, NoFrameAfterTheCallReturnsAndOthersGoOn)
{
    const Stopper &stopper = GetParam();
    ASSERT_EQ(openSlot(1), Z4736_OK);
    ASSERT_EQ(openSlot(2), Z4736_OK);
    constexpr uint32_t kLong = 1'000'000;
    uint8_t target = 0, sibling = 0, elsewhere = 0;
    ASSERT_EQ(addMessage(1, Msg{.id = 0x10, .period = 5, .count = kLong}, target), Z4736_OK);
    ASSERT_EQ(addMessage(1, Msg{.id = 0x11, .period = 5, .count = kLong}, sibling), Z4736_OK);
    ASSERT_EQ(addMessage(2, Msg{.id = 0x12, .period = 5, .count = kLong}, elsewhere), Z4736_OK);
    for (auto [slot, h] : {std::pair{1, target}, {1, sibling}, {2, elsewhere}})
        ASSERT_EQ(Z4736_EnableCyclicTxMsg(uint8_t(slot), h), Z4736_OK);
    ASSERT_TRUE(waitFor([&] { return restOf(1, target) <= kLong - 20; }));

    ASSERT_EQ(stopper.stop(1, target), Z4736_OK);
    const int64_t stoppedAt = wallMicros();
    uint32_t restAtStop = UINT32_MAX;
    const int32_t restCode = Z4736_CheckCyclicTxRestMsg(1, target, &restAtStop);
    EXPECT_EQ(restCode, stopper.restAfter);
    const uint32_t siblingAtStop = restOf(1, sibling);
    const uint32_t elsewhereAtStop = restOf(2, elsewhere);

    // The others go on; forty periods for a stray frame of the stopped one.
    if (!stopper.wholeModule) {
        EXPECT_TRUE(waitFor([&] { return restOf(1, sibling) < siblingAtStop; }))
            << "the module's other message stopped";
    }
    EXPECT_TRUE(waitFor([&] { return restOf(2, elsewhere) < elsewhereAtStop; }))
        << "the other module stopped";
    std::this_thread::sleep_for(20ms);
    if (restCode == Z4736_OK) {
        EXPECT_EQ(restOf(1, target), restAtStop) << "still counting after " << stopper.name;
    }

    restoreAllSlots();
    const TraceContents t = trace();
    ASSERT_TRUE(t.ok) << t.badLine;
    std::vector<uint32_t> stopped{0x10};
    if (stopper.wholeModule)
        stopped.push_back(0x11);
    // A line is stamped at the end of its frame: one already on the bus
    // at the call ends after it, but none starts after the return.
    for (const TraceLine &l : t.lines) {
        if (l.slot == 1 && std::find(stopped.begin(), stopped.end(), l.id) != stopped.end()) {
            EXPECT_LE(lineOnBus(l, 6).startUs, static_cast<double>(stoppedAt))
                << std::hex << l.id << " started after " << stopper.name;
        }
    }
    if (restCode == Z4736_OK) {
        EXPECT_EQ(countFrames(t, 1, 0x10), kLong - restAtStop);
    }
}

INSTANTIATE_TEST_SUITE_P(EachWay, Stopping, ::testing::ValuesIn(kStoppers),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Sending, EnableFollowedAtOnceByRestoreSendsTheFirstFrame)
{
    // Slot 2 stays open, so the library's threads run throughout and every
    // Restore of slot 1 hands its frames on and flushes the trace.
    ASSERT_EQ(openSlot(2), Z4736_OK);
    constexpr int kCycles = 10000;
    int counted = 0;
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_EQ(openSlot(1, 8), Z4736_OK);
        uint8_t h = 0;
        // A period of 1 s: the first frame is the only one due in a cycle.
        ASSERT_EQ(addMessage(1, Msg{.id = 0x42, .period = 10000, .count = 5}, h), Z4736_OK);
        ASSERT_EQ(Z4736_EnableCyclicTxMsg(1, h), Z4736_OK);
        // Every other cycle asks first: the frame started on the idle bus
        // at the Enable, so the count is down by one at once.
        if (i % 2 == 1)
            counted += restOf(1, h) == 4;
        ASSERT_EQ(Z4736_RestoreZ4736(1), Z4736_OK);
    }
    EXPECT_EQ(counted, kCycles / 2);
    EXPECT_EQ(countFrames(trace(), 1, 0x42), size_t{kCycles}) << "cycles that sent nothing";
}

TEST_F(Sending, DisabledMessageEnablesAgainWithItsFullCount)
{
    ASSERT_EQ(openSlot(1), Z4736_OK);
    uint8_t h = 0;
    ASSERT_EQ(addMessage(1, Msg{.id = 0x55, .period = 5, .count = 400}, h), Z4736_OK);
    ASSERT_EQ(Z4736_EnableCyclicTxMsg(1, h), Z4736_OK);
    ASSERT_TRUE(waitFor([&] { return restOf(1, h) <= 390; }));
    ASSERT_EQ(Z4736_DisableCyclicTxMsg(1, h), Z4736_OK);
    const uint32_t kept = restOf(1, h);
    EXPECT_GT(kept, 0u);
    EXPECT_EQ(Z4736_DisableCyclicTxMsg(1, h), Z4736_OK) << "Disable of a stopped message";

    ASSERT_EQ(Z4736_EnableCyclicTxMsg(1, h), Z4736_OK);
    EXPECT_GT(restOf(1, h), kept) << "Enable starts with the full count";
    ASSERT_TRUE(waitFor([&] { return restOf(1, h) == 0; }));
    ASSERT_EQ(Z4736_RestoreZ4736(1), Z4736_OK);
    EXPECT_EQ(countFrames(trace(), 1, 0x55), (400 - kept) + 400);
}

TEST_F(Sending, TheLongestPeriodSendsOnceAndWaits)
{
    ASSERT_EQ(openSlot(1), Z4736_OK);
    uint8_t longest = 0, quick = 0;
    ASSERT_EQ(addMessage(1, Msg{.id = 0x1, .period = 0xFFFFFFFF, .count = 3}, longest), Z4736_OK);
    ASSERT_EQ(addMessage(1, Msg{.id = 0x2, .period = 5, .count = 100}, quick), Z4736_OK);
    ASSERT_EQ(Z4736_EnableCyclicTxMsg(1, longest), Z4736_OK);
    ASSERT_EQ(Z4736_EnableCyclicTxMsg(1, quick), Z4736_OK);
    ASSERT_TRUE(waitFor([&] { return restOf(1, quick) == 0; }));
    EXPECT_EQ(restOf(1, longest), 2u) << "the first frame at once, the second in 5 days";
    ASSERT_EQ(Z4736_RestoreZ4736(1), Z4736_OK);
    const TraceContents t = trace();
    EXPECT_EQ(countFrames(t, 1, 0x1), 1u);
    EXPECT_EQ(countFrames(t, 1, 0x2), 100u);
}

} // namespace
} // namespace z4736test
