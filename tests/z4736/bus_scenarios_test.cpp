// Message sets on a simulated slot's bus, in real time through the library,
// read back from the trace and from the observation hook: the load a set
// offers and the bus carries, who gets on the bus under overload, and that
// counts stay exact.
#include "bus_checks.h"
#include "driver_fixture.h"
#include "reference_frame.h"

#include "clocks.h"
#include "host/observe.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace z4736test {
namespace {

// Codes handed to openSlot, not rates. One bit lasts 8 us at 125K, 1.25 us at 800K and 1 us at
// 1000K, which is how the bit counts below turn into times.
constexpr uint8_t k125K = 4, k800K = 7, k1000K = 8;
// Changing these bytes changes the stuff bits and so the frame lengths. The loads and the 920 us
// spacing expected below are worked out from this exact content.
constexpr std::array<uint8_t, 8> kReferenceData{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// 0x100..0x104 at 0.5, 1, 2, 5 and 10 ms; 115, 114, 115, 115 and 116 bits.
std::vector<Msg> referenceSet(std::array<uint32_t, 5> counts = {})
{
    // In units of 0.1 ms, so 5 is 0.5 ms. A count of 0, the default, sends without end until the
    // slot is restored or reset.
    const uint32_t periods[] = {5, 10, 20, 50, 100};
    std::vector<Msg> set;
    for (uint32_t i = 0; i < 5; ++i)
        set.push_back({.id = 0x100 + i, .data = kReferenceData, .period = periods[i], .count = counts[i]});
    return set;
}

// Same ids and data as the reference set, so the frame lengths are the same, but the five periods
// are equal. Together they need 575 bits every 500 us.
std::vector<Msg> fiveAtHalfAMillisecond(uint32_t count)
{
    std::vector<Msg> set;
    for (uint32_t i = 0; i < 5; ++i)
        set.push_back({.id = 0x100 + i, .data = kReferenceData, .period = 5, .count = count});
    return set;
}

// Collects what the observation hook reports. The mutex lets one thread append while another
// copies.
class Recorder {
public:
    // Static because the hook takes a plain function and a context pointer; self must be the
    // Recorder registered with it.
    static void observe(const Sent &f, void *self)
    {
        auto *r = static_cast<Recorder *>(self);
        std::lock_guard lock(r->mutex_);
        r->frames_.push_back(f);
    }
    // Returns a copy, so callers can walk the frames without holding the lock while more arrive.
    std::vector<Sent> all()
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    std::mutex mutex_;
    std::vector<Sent> frames_;
};

class BusScenario : public DriverTest {
protected:
    void SetUp() override
    {
        // The base sets the trace path first. The observer is in place before a test opens a slot,
        // so no frame is sent unobserved.
        DriverTest::SetUp();
        z4736::observe::setObserver(&Recorder::observe, &recorder_);
    }
    void TearDown() override
    {
        // The base restores the slots, which can still hand frames on, so the observer stays until
        // that is done. It has to be cleared before recorder_ is destroyed, or the library would
        // keep a dangling pointer.
        DriverTest::TearDown();
        z4736::observe::setObserver(nullptr, nullptr);
    }

    // Opens the slot at the baud and adds and enables the set, in order.
    std::vector<uint8_t> send(uint8_t slot, uint8_t baud, const std::vector<Msg> &set)
    {
        // Handles stay in step with the set: handles[i] belongs to set[i], even when an add fails
        // and leaves 0. Adding everything before enabling anything keeps the starts close
        // together.
        std::vector<uint8_t> handles;
        EXPECT_EQ(openSlot(slot, baud), Z4736_OK);
        for (const Msg &m : set) {
            uint8_t h = 0;
            EXPECT_EQ(addMessage(slot, m, h), Z4736_OK);
            handles.push_back(h);
        }
        for (uint8_t h : handles)
            EXPECT_EQ(Z4736_EnableCyclicTxMsg(slot, h), Z4736_OK);
        // Remembered for finish(), which checks just the slots recorded here and needs their bit
        // time.
        bauds_[slot] = baud;
        return handles;
    }

    // Restores every slot (which hands every frame on) and runs the checks
    // every scenario must pass.
    TraceContents finish()
    {
        // Has to come before the trace and the recorder are read; otherwise frames still held back
        // would be missing from one or both and the comparison would fail.
        restoreAllSlots();
        const TraceContents t = trace();
        EXPECT_TRUE(t.ok) << t.badLine;
        expectSortedByTime(t);
        const std::vector<Sent> all = recorder_.all();
        for (auto [slot, baud] : bauds_) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            const std::vector<TraceLine> lines = linesOf(t, slot);
            expectNoOverlap(lines, baud);
            expectTraceIsTheBusClock(lines, framesOf(all, slot));
            expectNeverIdleWhileAFrameWaits(framesOf(all, slot), baud);
        }
        return t;
    }

    // The frames of one id in the order they were reported, which lets callers compare index i
    // with grid slot i.
    std::vector<Sent> framesOfId(uint8_t slot, uint32_t id)
    {
        std::vector<Sent> out;
        for (const Sent &f : recorder_.all())
            if (f.slot == slot && f.id == id)
                out.push_back(f);
        return out;
    }

    Recorder recorder_;
    std::map<uint8_t, uint8_t> bauds_;
};

// Offered load is the sum of bits over period: 115/500 + 114/1000 + 115/2000 + 115/5000 +
// 116/10000 = 0.4361.
TEST_F(BusScenario, ReferenceSetAt1000KFitsWithNothingSkipped)
{
    const std::vector<Msg> set = referenceSet();
    send(1, k1000K, set);
    EXPECT_NEAR(z4736::observe::busLoad(1).offered, 0.4361, 1e-9);
    // 100 ms more than the second measured below, to leave room for the start of the last message.
    std::this_thread::sleep_for(1100ms);
    const TraceContents t = finish();

    const std::vector<TraceLine> lines = linesOf(t, 1);
    ASSERT_FALSE(lines.empty());
    // From the first frame of the last message enabled, 1 s of bus.
    const auto last = std::find_if(lines.begin(), lines.end(), [](auto &l) { return l.id == 0x104; });
    // Before 0x104 first appears, not all five messages are sending yet, and a window that began
    // earlier would measure too little load.
    ASSERT_NE(last, lines.end());
    const double from = lineOnBus(*last, k1000K).startUs;
    ASSERT_GT(lines.back().micros, from + 1e6) << "not a whole second on the bus";
    const double carried = carriedLoad(lines, k1000K, from, from + 1e6);
    RecordProperty("carried_load_percent", std::to_string(100 * carried));
    EXPECT_NEAR(100 * carried, 43.61, 0.1);

    // 116 bits at 1 us each. A frame already on the bus is not interrupted, so even the lowest id
    // can wait this long, but no longer, since it wins the next arbitration.
    const int64_t longestFrameNs = 116 * 1000;
    for (const Msg &m : set) {
        const std::vector<Sent> frames = framesOfId(1, m.id);
        ASSERT_FALSE(frames.empty());
        const int64_t periodNs = z4736::period2ns(m.period);
        for (size_t i = 0; i < frames.size(); ++i) {
            // Grid slots count from 0 at the first frame, so a skipped one makes every later
            // gridSlot differ from its index.
            EXPECT_EQ(frames[i].gridSlot, static_cast<int64_t>(i))
                << std::hex << m.id << " skipped a grid slot";
            EXPECT_LT(frames[i].startNs - frames[i].dueNs, periodNs) << std::hex << m.id << " started late";
            if (m.id == 0x100) {
                EXPECT_LE(frames[i].startNs - frames[i].dueNs, longestFrameNs)
                    << "the lowest id waited longer than one frame";
            }
        }
    }
}

// The offered load is eight times that at 1000K: 8 * 0.4361 = 3.4888.
TEST_F(BusScenario, ReferenceSetAt125KLeavesTheBusToTheLowestId)
{
    // 0x100 alone needs 184 % of the bus: until it has sent its 300 frames
    // nothing else gets on, then 0x101 sends its 50.
    const std::vector<Msg> set = referenceSet({300, 50, 0, 0, 0});
    const std::vector<uint8_t> h = send(1, k125K, set);
    EXPECT_NEAR(z4736::observe::busLoad(1).offered, 3.4888, 1e-9);
    // Looks while up to 150 frames of 0x100 remain, about 138 ms of bus time, which leaves the
    // next query ample time to run before 0x101 can get on.
    ASSERT_TRUE(waitFor([&] { return restOf(1, h[0]) <= 150; }));
    EXPECT_EQ(restOf(1, h[1]), 50u) << "0x101 got on the bus";
    ASSERT_TRUE(waitFor([&] { return restOf(1, h[1]) == 0; }));
    EXPECT_EQ(restOf(1, h[0]), 0u);
    const TraceContents t = finish();

    const std::vector<TraceLine> lines = linesOf(t, 1);
    EXPECT_EQ(countFrames(t, 1, 0x100), 300u);
    EXPECT_EQ(countFrames(t, 1, 0x101), 50u);
    ASSERT_GE(lines.size(), 300u);
    // Holds because 0x100 is enabled first and always has a frame due when the bus frees: a frame
    // takes 920 us and its period is 500 us.
    for (size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(lines[i].id, 0x100u) << "line " << i << " is not the lowest id";
        if (i > 0) {
            // 115 bits of 8 us are 920 us. As this is a whole number of microseconds, cutting the
            // times to microseconds leaves the difference exact.
            EXPECT_EQ(lines[i].micros - lines[i - 1].micros, 920) << "not back to back, line " << i;
        }
    }
}

// 575 bits every 500 us is a load of 1.15. Overload may delay frames or skip grid slots, but a
// skipped slot must not use up the count.
TEST_F(BusScenario, FiveMessagesAtHalfAMillisecondOverloadTheBusAndSendExactlyTheirCounts)
{
    const std::vector<uint8_t> h = send(1, k1000K, fiveAtHalfAMillisecond(1000));
    EXPECT_NEAR(z4736::observe::busLoad(1).offered, 1.15, 1e-9);
    ASSERT_TRUE(waitFor(
        [&] { return std::all_of(h.begin(), h.end(), [](uint8_t x) { return restOf(1, x) == 0; }); }));
    const TraceContents t = finish();
    for (uint32_t id = 0x100; id <= 0x104; ++id)
        EXPECT_EQ(countFrames(t, 1, id), 1000u) << std::hex << id;
    // 1000 frames of 0x104 took longer than 1000 periods: it lost the bus.
    const std::vector<Sent> highest = framesOfId(1, 0x104);
    ASSERT_EQ(highest.size(), 1000u);
    const int64_t periodNs = z4736::period2ns(5);
    // Subtracting gridSlot periods from the first frame's due time gives the grid's origin, even
    // if the first slots were skipped. All 5000 frames need 575 ms of bus, so the last 0x104
    // starts well after the 500 ms that 1000 periods take.
    EXPECT_GT(highest.back().startNs - (highest.front().dueNs - highest.front().gridSlot * periodNs),
              1000 * periodNs);
}

// Every slot sends the same ids, so a frame booked to the wrong slot breaks two counts. The last
// slot runs at 800K, where the same set offers 1.15 * 1.25 = 1.4375.
TEST_F(BusScenario, SevenSlotsOfFiveMessagesKeepTheirCountsOnBusesOfTheirOwn)
{
    std::vector<std::vector<uint8_t>> handles;
    const int64_t cpuBefore = z4736::observe::transmitThreadCpuNs();
    const uint64_t wakeupsBefore = z4736::observe::transmitWakeups();
    const auto begin = std::chrono::steady_clock::now();
    for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
        handles.push_back(send(slot, slot == Z4736_SLOTS ? k800K : k1000K, fiveAtHalfAMillisecond(1000)));
    // Slots count from 1 and handles from index 0. The predicate gives up at the first message
    // with frames left, which keeps each poll short.
    ASSERT_TRUE(waitFor([&] {
        for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
            for (uint8_t x : handles[slot - 1u])
                if (restOf(slot, x) != 0)
                    return false;
        return true;
    }));
    // The measurements are taken before finish(), because restoring the last open slot can stop
    // the transmit thread whose CPU time is read.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Before the first open the thread does not run (-1): it starts with slot 1.
    const int64_t cpuNs = z4736::observe::transmitThreadCpuNs() - std::max<int64_t>(cpuBefore, 0);
    const double wakeups = static_cast<double>(z4736::observe::transmitWakeups() - wakeupsBefore);
    RecordProperty("transmit_cpu_percent",
                   std::to_string(100.0 * static_cast<double>(cpuNs) / 1e9 / seconds));
    RecordProperty("transmit_wakeups_per_second", std::to_string(wakeups / seconds));
    std::printf("seven slots: transmit thread %.2f %% of one core, %.0f wake-ups/s over %.2f s\n",
                100.0 * static_cast<double>(cpuNs) / 1e9 / seconds, wakeups / seconds, seconds);

    const TraceContents t = finish();
    for (uint8_t slot = 1; slot <= Z4736_SLOTS; ++slot)
        for (uint32_t id = 0x100; id <= 0x104; ++id)
            EXPECT_EQ(countFrames(t, slot, id), 1000u) << "slot " << int(slot) << " id " << std::hex << id;
}

} // namespace
} // namespace z4736test
