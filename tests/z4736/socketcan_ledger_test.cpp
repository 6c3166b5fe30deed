// A SocketCAN slot's bus against a socket of the test's own (fake_socket.h),
// on the test's clock: what becomes of the count when an echo never comes
// (lost, flushed with or without an error frame, dropped from a full
// receive queue, late), when the transmit queue is full, and when the
// interface is deleted and comes back. Each case drives the bus as the
// transmit thread does, from one deadline to the next.
#include "fake_socket.h"

#include "socketcan/socketcan_bus.h"

#include <gtest/gtest.h>

#include <linux/can/error.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

using fakecan::fake;
using fakecan::Fate;
using z4736::kNeverNs;
using z4736::socketcan::Echo;
using z4736::socketcan::SocketcanBus;

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kEchoWaitNs = int64_t{Z4736_ECHO_WAIT_MS} * kMs;
constexpr int kIfindex = 3;

class SlotOnFakeSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakecan::resetFake();
        fake().interfaceIndex = kIfindex;
        ASSERT_EQ(bus.open("fake0", kIfindex), Z4736_OK);
        startNs = fake().nowNs;
    }

    // n messages 0x100.., each 1 byte, at `period` (0.1 ms), of `count`,
    // all enabled now.
    void enable(int n, uint32_t count, uint32_t period)
    {
        z4736::MessageMask mask = 0;
        for (int i = 0; i < n; ++i) {
            z4736::MessageSpec m;
            m.id = 0x100u + static_cast<uint32_t>(i);
            m.length = 1;
            m.data[0] = static_cast<uint8_t>(i);
            m.period = period;
            m.count = count;
            bus.load(static_cast<size_t>(i), m);
            mask = static_cast<z4736::MessageMask>(mask | z4736::messageBit(static_cast<size_t>(i)));
        }
        ASSERT_EQ(bus.receiveOnly(mask), Z4736_OK);
        for (int i = 0; i < n; ++i)
            bus.start(static_cast<size_t>(i), fake().nowNs);
        messages = n;
    }

    // The transmit thread's round for this slot alone.
    void round()
    {
        const int64_t now = fake().nowNs;
        bus.read(echoes);
        bus.settle(now);
        if (bus.firstDueNs(now) != kNeverNs) {
            bus.send(now);
            bus.read(echoes);
            bus.settle(now);
        }
    }

    bool done() const
    {
        for (int i = 0; i < messages; ++i)
            if (bus.sending(static_cast<size_t>(i)))
                return false;
        return true;
    }

    // Rounds at every deadline of the bus or the socket until every message
    // has sent its count; the time that took, or -1 when it did not by
    // limitNs. atEach runs before each round.
    int64_t runUntilDone(int64_t limitNs, const std::function<void(int64_t)> &atEach = {})
    {
        for (;;) {
            if (atEach)
                atEach(fake().nowNs - startNs);
            round();
            if (done())
                return fake().nowNs - startNs;
            const int64_t next = std::min(bus.nextDeadlineNs(), fake().nextEventNs());
            if (next == kNeverNs || next - startNs > limitNs)
                return -1;
            fake().nowNs = std::max(next, fake().nowNs + 1);
        }
    }

    uint64_t counted(int index) const
    {
        return static_cast<uint64_t>(std::count_if(
            echoes.begin(), echoes.end(), [index](const Echo &e) { return e.counted && e.index == index; }));
    }

    SocketcanBus bus{fakecan::fakeCalls()};
    std::vector<Echo> echoes;
    int messages = 0;
    int64_t startNs = 0;
};

// What the kernel does to frames in flight, from the n-th written frame on.
struct EchoCase {
    const char *name;
    int messages;
    uint32_t count;
    std::function<Fate(int n)> fate;
    int lostFrames;      // written and never counted
    int silentLosses;    // stalls of a message by Z4736_ECHO_WAIT_MS that nothing explains
    canid_t errors = 0;  // error frames the interface reports with the first lost frame
    long lateEchoes = 0; // echoes of given-up frames that come back after all
};

void PrintTo(const EchoCase &c, std::ostream *out) { *out << c.name; }

class LostEchoes : public SlotOnFakeSocket, public ::testing::WithParamInterface<EchoCase> {};

// A lost echo costs its message one wait for it at most, and only when
// nothing explains the loss; the count stays exact, and a frame given up
// never takes a later frame's echo.
TEST_P(LostEchoes, CostAtMostOneWaitAndKeepTheCount)
{
    const EchoCase &c = GetParam();
    bool errorsSent = false;
    fake().fate = [&](int n, const can_frame &) {
        const Fate f = c.fate(n);
        if (f != Fate::Echoed && c.errors != 0 && !errorsSent) {
            errorsSent = true;
            for (canid_t e : {canid_t{CAN_ERR_BUSOFF}, canid_t{CAN_ERR_RESTARTED}})
                if (c.errors & e)
                    fake().errorFrame(e);
        }
        return f;
    };
    constexpr uint32_t kPeriod = 10; // 1 ms
    enable(c.messages, c.count, kPeriod);
    const int64_t gridNs = int64_t{c.count - 1} * kMs;
    const int64_t tookNs = runUntilDone(gridNs + (c.silentLosses + 1) * kEchoWaitNs + 100 * kMs);

    ASSERT_GE(tookNs, 0) << "the messages did not finish: " << fake().written.size() << " frames written";
    for (int i = 0; i < c.messages; ++i)
        EXPECT_EQ(counted(i), c.count) << "message " << i;
    EXPECT_EQ(fake().written.size(), size_t(c.messages) * c.count + size_t(c.lostFrames));
    // Each silent loss stalls its message once; a loss the kernel tells of
    // costs nothing but the grid slots until the next round.
    EXPECT_LE(tookNs, gridNs + c.silentLosses * (kEchoWaitNs + 2 * kMs) + 5 * kMs);
    if (c.silentLosses > 0) {
        EXPECT_GE(tookNs, gridNs + kEchoWaitNs);
    }
    EXPECT_EQ(bus.lost(), uint64_t(c.lostFrames));
    // An echo that came after all was handed on, and counted for nothing;
    // so were the error frames.
    const auto lines = [this](bool errors) {
        return std::count_if(echoes.begin(), echoes.end(), [errors](const Echo &e) {
            return !e.counted && (e.line.idMode == z4736::kErrorFrame) == errors;
        });
    };
    EXPECT_EQ(lines(false), c.lateEchoes);
    EXPECT_EQ(lines(true), std::popcount(c.errors));
}

Fate lostAt(int n, std::set<int> lost, Fate how = Fate::Lost) { return lost.count(n) ? how : Fate::Echoed; }

const EchoCase kEchoCases[] = {
    {"the first frame's echo never comes", 1, 20, [](int n) { return lostAt(n, {1}); }, 1, 1},
    {"the fifth frame's echo never comes", 1, 20, [](int n) { return lostAt(n, {5}); }, 1, 1},
    {"every tenth frame's echo never comes", 1, 30,
     [](int n) {
         return lostAt(n, {10, 20, 30});
     },
     3, 3},
    // Three messages on one grid: frames 7 to 9 are the third grid slot's.
    {"a flush of three messages' frames that nothing tells of", 3, 20,
     [](int n) {
         return lostAt(n, {7, 8, 9});
     },
     3, 1},
    {"a flush that a bus-off and its restart tell of", 3, 20,
     [](int n) {
         return lostAt(n, {7, 8, 9});
     },
     3, 0, CAN_ERR_BUSOFF | CAN_ERR_RESTARTED},
    {"a flush that a restart alone tells of", 3, 20,
     [](int n) {
         return lostAt(n, {7, 8, 9});
     },
     3, 0, CAN_ERR_RESTARTED},
    // The second message's echo after it carries the risen drop count.
    {"an echo dropped from the full receive queue", 2, 20,
     [](int n) { return lostAt(n, {5}, Fate::Dropped); }, 1, 0},
    // Sending for longer than the echo is late.
    {"an echo that comes after its frame was given up counts for nothing", 1, 1700,
     [](int n) { return lostAt(n, {5}, Fate::Late); }, 1, 1, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Ledger, LostEchoes, ::testing::ValuesIn(kEchoCases),
                         [](const ::testing::TestParamInfo<EchoCase> &row) {
                             std::string name = row.param.name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

} // namespace

namespace {

// Five messages at 0.5 ms into a transmit queue of three frames that lets
// one frame out every 2.5 ms (400 frames a second): the slot waits for room
// instead of offering a frame at every grid slot, and still counts every
// frame once.
TEST_F(SlotOnFakeSocket, FullQueueIsWaitedForNotSpunOn)
{
    fake().queueLimit = 3;
    fake().drainNs = 2500 * 1000;
    constexpr uint32_t kCount = 100;
    enable(5, kCount, 5);
    ASSERT_GE(runUntilDone(10'000 * kMs), 0);
    const size_t carried = fake().written.size();
    EXPECT_EQ(carried, 5u * kCount);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(counted(i), kCount) << "message " << i;
    // A call to hand frames over for each frame carried, and about one
    // refused for each: not one at every grid slot of every message
    // (10,000 a second).
    EXPECT_LE(fake().sendCalls, int(2 * carried + 10));
    EXPECT_EQ(bus.lost(), 0u);
}

// The interface deleted under a counted message (the socket unbound, its
// filter gone) and created again under another index: the slot is bound to
// it again with its filter, by itself, and the message goes on to its
// count. The frame lost with the interface is not counted.
TEST_F(SlotOnFakeSocket, DeletedInterfaceIsBoundAgainWithItsFilter)
{
    constexpr int kNewIndex = 9;
    constexpr uint32_t kCount = 50;
    constexpr int64_t kBackNs = 200 * kMs;
    int64_t goneNs = -1;
    fake().fate = [&](int n, const can_frame &) {
        if (n != 10)
            return Fate::Echoed;
        // Frame 10 goes with the interface.
        fake().readError = ENODEV;
        fake().boundIndex = 0;
        fake().interfaceIndex = 0;
        goneNs = fake().nowNs - startNs;
        return Fate::Lost;
    };
    enable(1, kCount, 10);
    const int64_t tookNs = runUntilDone(10'000 * kMs, [&](int64_t sinceNs) {
        if (goneNs >= 0 && fake().interfaceIndex == 0 && sinceNs >= goneNs + kBackNs)
            fake().interfaceIndex = kNewIndex;
    });
    ASSERT_GE(tookNs, 0) << fake().written.size() << " frames written";
    ASSERT_FALSE(fake().binds.empty());
    EXPECT_EQ(fake().binds.back(), kNewIndex);
    EXPECT_TRUE(fake().filterSetSinceBind) << "bound again without its filter";
    EXPECT_EQ(fake().lastFilter, std::vector<canid_t>{0x100});
    EXPECT_EQ(counted(0), kCount);
    EXPECT_EQ(fake().written.size(), kCount + 1);
    // Back within a try of the interface's return.
    EXPECT_LE(tookNs, int64_t{kCount} * kMs + kBackNs + z4736::socketcan::kRetryNs + 5 * kMs);
}

// Whether the slot can send: bound to its interface, or bound again to the
// interface of its name, as Enable asks before it starts a message.
TEST_F(SlotOnFakeSocket, StaysBoundOrSaysTheInterfaceIsMissing)
{
    EXPECT_EQ(bus.stayBound(), Z4736_OK);
    EXPECT_EQ(fake().binds.size(), 1u);
    // Deleted and made again under the same index, before the slot read
    // of it: still unbound.
    fake().boundIndex = 0;
    fake().interfaceIndex = 0;
    EXPECT_EQ(bus.stayBound(), Z4736_E_IF_MISSING);
    fake().interfaceIndex = kIfindex;
    EXPECT_EQ(bus.stayBound(), Z4736_OK);
    EXPECT_EQ(fake().binds.size(), 2u);
    EXPECT_TRUE(fake().filterSetSinceBind);
}

// What the slot asks of its socket as it opens: its own frames back,
// stamped, with the drop count, and every error frame.
TEST_F(SlotOnFakeSocket, AsksForEchoesStampsDropCountsAndErrors)
{
    EXPECT_TRUE(fake().ownFrames);
    EXPECT_TRUE(fake().timestamps);
    EXPECT_TRUE(fake().dropCounts);
    EXPECT_EQ(fake().errorMask, can_err_mask_t{CAN_ERR_MASK});
}

} // namespace
