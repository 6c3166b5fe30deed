// The bus of a simulated module computed on its own, with made-up times:
// when each frame starts, which one wins the bus, which grid slots are skipped,
// and that running the bus in many steps computes what one step does (the
// remaining-count query relies on it), also when it skips the frames that
// repeat.
#include "driver_fixture.h"
#include "library_message.h"
#include "reference_frame.h"

#include "sim/sim_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace z4736test {
namespace {

// Bus times are in nanoseconds and the tables give microseconds, so a table time is multiplied by
// this on its way to the bus.
constexpr int64_t kUs = 1000;
// These are codes that bitNsOfBaud() turns into a bit time, not rates: k125K is code 4, and its
// bit lasts 8,000 ns.
constexpr uint8_t k10K = 1, k125K = 4, k250K = 5, k500K = 6, k1000K = 8;

// What a caller does to the bus, at a time.
struct Event {
    enum Kind { Enable, Stop, Baud } kind;
    int64_t atNs;
    // Enable and Stop read index and Baud reads baud, so an event can leave the field it does not
    // use at its default.
    size_t index = 0;
    uint8_t baud = 0;
};

// The parts of a BusStart that are compared as a whole. Both sides of a comparison must use one
// unit for startNs: BusCase compares microseconds, expectSkipAsStepped() nanoseconds.
struct Start {
    size_t index;
    int64_t startNs;
    int64_t gridSlot;
    bool operator==(const Start &) const = default;
};

// gtest finds this through the namespace of Start and uses it when a comparison fails; without it
// the message would show raw bytes.
std::ostream &operator<<(std::ostream &out, const Start &s)
{
    return out << "{message " << s.index << " at " << s.startNs / kUs << " us, grid slot " << s.gridSlot
               << "}";
}

// Runs the bus through the events to horizonNs, stopping also at every time
// in extraStops, and returns every frame that started. Events of one time
// act together, as if the calls had been made in the same nanosecond.
std::vector<z4736::BusStart> run(uint8_t baud, const std::vector<Msg> &msgs, std::vector<Event> events,
                                 int64_t horizonNs, std::vector<int64_t> extraStops = {})
{
    z4736::SimBus bus;
    // The bus takes bits per second, so the bit time is inverted: 8,000 ns gives 125,000.
    bus.setBitRate(static_cast<uint32_t>(1'000'000'000 / bitNsOfBaud(baud)));
    for (size_t i = 0; i < msgs.size(); ++i)
        bus.load(i, messageSpec(msgs[i]));
    // The order must be stable: events of one time act in the order they were listed, and a stop
    // before an enable of the same message differs from an enable before the stop.
    std::stable_sort(events.begin(), events.end(), [](auto &a, auto &b) { return a.atNs < b.atNs; });
    std::sort(extraStops.begin(), extraStops.end());
    std::vector<z4736::BusStart> starts;
    auto collect = [&](const z4736::BusStart &s) { starts.push_back(s); };
    size_t stop = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event &e = events[i];
        // A stop at the very time of an event is left to the next loop turns, because the event's
        // own advance() goes to that time anyway. The index only moves forward, which is why
        // extraStops was sorted.
        for (; stop < extraStops.size() && extraStops[stop] < e.atNs; ++stop)
            bus.advance(extraStops[stop], collect);
        // The bus is brought up to a time once, before the first event of that time. Advancing
        // again between two such events could start a frame before the second one has acted, and
        // messages meant to compete would not.
        if (i == 0 || events[i - 1].atNs != e.atNs)
            bus.advance(e.atNs, collect);
        if (e.kind == Event::Enable)
            bus.start(e.index, e.atNs);
        else if (e.kind == Event::Stop)
            bus.stop(e.index);
        else
            bus.setBitRate(static_cast<uint32_t>(1'000'000'000 / bitNsOfBaud(e.baud)));
    }
    // Stops at or past the horizon are left out, so a stepped run ends at the same time as a run
    // without stops.
    for (; stop < extraStops.size() && extraStops[stop] < horizonNs; ++stop)
        bus.advance(extraStops[stop], collect);
    bus.advance(horizonNs, collect);
    return starts;
}

// All events carry one time, so run() starts every message before the bus moves on and their first
// frames compete.
std::vector<Event> enableAll(size_t n, int64_t atNs = 0)
{
    std::vector<Event> events;
    for (size_t i = 0; i < n; ++i)
        events.push_back({Event::Enable, atNs, i});
    return events;
}

// Frames of known length: 11-bit without data (0x100: 51 bits, 0x050: 50,
// 0x200 and 0x300: 51), and 8 bytes 11..88 (0x100: 114, 0x101: 113).
Msg empty(uint32_t id, uint32_t period = 10, uint32_t count = 0)
{
    // Periods count in units of 0.1 ms, so the default of 10 is 1 ms. A count of 0 sets no limit.
    return {.id = id, .length = 0, .period = period, .count = count};
}
Msg full(uint32_t id, uint32_t period, uint32_t count = 0)
{
    return {.id = id, .period = period, .count = count};
}

// A case lists every frame that starts up to its horizon, so a message missing from expected is
// one that must not get on the bus at all.
struct Case {
    const char *name;
    uint8_t baud;
    std::vector<Msg> msgs;
    std::vector<Event> events;
    int64_t horizonUs;
    std::vector<Start> expected; // times in us
};

// Two cases in numbers. At 125 kbit/s 114 bits take 912 us: slot 2, due at 1000, starts at 1824,
// slot 3 came due at 1500 meanwhile and is skipped, so slot 4 follows at 2736. At 10 kbit/s the
// first frame ends at 12600; the second message, enabled at 100, has slot 25 due at 100 + 25 * 500
// = 12600, just as its slot 0 starts, so its next frame is slot 26, at 12600 + 5100 = 17700.
const Case kCases[] = {
    {"a frame due on an idle bus starts when it is due",
     k1000K,
     {empty(0x100)},
     enableAll(1),
     2500,
     {{0, 0, 0}, {0, 1000, 1}, {0, 2000, 2}}},
    {"of two frames due together the lower id goes first and the other as the bus comes free",
     k1000K,
     {empty(0x200), empty(0x100)},
     enableAll(2),
     1100,
     {{1, 0, 0}, {0, 51, 0}, {1, 1000, 1}, {0, 1051, 1}}},
    {"a frame that comes due while another is on the bus waits for the end of its intermission",
     k1000K,
     {empty(0x100), empty(0x050)},
     {{Event::Enable, 0, 0}, {Event::Enable, 10 * kUs, 1}},
     900,
     {{0, 0, 0}, {1, 51, 0}}},
    {"a frame due just as the bus comes free competes with the one waiting",
     k1000K,
     {empty(0x200), empty(0x300), empty(0x100)},
     {{Event::Enable, 0, 0}, {Event::Enable, 51 * kUs, 2}, {Event::Enable, 1020 * kUs, 1}},
     1200,
     {{0, 0, 0}, {2, 51, 0}, {0, 1000, 1}, {2, 1051, 1}, {1, 1102, 0}}},
    {"two messages with one id go lower handle first",
     k1000K,
     {empty(0x100), empty(0x100)},
     enableAll(2),
     60,
     {{0, 0, 0}, {1, 51, 0}}},
    {"a frame longer than its period goes back to back and skips the grid slots due while it waits",
     k125K,
     {full(0x100, 5)},
     enableAll(1),
     5000,
     {{0, 0, 0}, {0, 912, 1}, {0, 1824, 2}, {0, 2736, 4}, {0, 3648, 6}, {0, 4560, 8}}},
    {"a grid slot that comes due just as its waiting frame starts is skipped as well",
     k10K,
     {{.id = 0x7FF, .data = {}, .count = 1}, empty(0x100, 5)},
     {{Event::Enable, 0, 0}, {Event::Enable, 100 * kUs, 1}},
     18000,
     {{0, 0, 0}, {1, 12600, 0}, {1, 17700, 26}}},
    {"a message that keeps losing arbitration does not get on the bus",
     k125K,
     {full(0x100, 5), full(0x101, 10)},
     enableAll(2),
     5000,
     {{0, 0, 0}, {0, 912, 1}, {0, 1824, 2}, {0, 2736, 4}, {0, 3648, 6}, {0, 4560, 8}}},
    {"a counted message stops at its count and the waiting one starts as the bus comes free",
     k125K,
     {full(0x100, 5, 2), full(0x101, 10)},
     enableAll(2),
     3000,
     {{0, 0, 0}, {0, 912, 1}, {1, 1824, 0}, {1, 2728, 2}}},
    {"no frame of a stopped message starts after the stop and one on the bus ends",
     k125K,
     {full(0x100, 5), full(0x101, 10)},
     {{Event::Enable, 0, 0}, {Event::Enable, 0, 1}, {Event::Stop, 100 * kUs, 0}},
     2000,
     {{0, 0, 0}, {1, 912, 0}, {1, 1816, 1}}},
    {"enabled again while its frame is on the bus the new grid's first frame follows that frame",
     k1000K,
     {empty(0x100)},
     {{Event::Enable, 0, 0}, {Event::Enable, 20 * kUs, 0}},
     2100,
     {{0, 0, 0}, {0, 51, 0}, {0, 1020, 1}, {0, 2020, 2}}},
    {"a frame on the bus keeps its bit time when the rate changes and the next take the new one",
     k1000K,
     {empty(0x100), empty(0x200)},
     {{Event::Enable, 0, 0}, {Event::Enable, 10 * kUs, 1}, {Event::Baud, 20 * kUs, 0, k500K}},
     1500,
     {{0, 0, 0}, {1, 51, 0}, {0, 1000, 1}, {1, 1102, 1}}},
};

class BusCase : public ::testing::TestWithParam<Case> {};

TEST_P(BusCase, StartsEachFrameWhereTheBusLetsIt)
{
    const Case &c = GetParam();
    // The raw starts are kept beside the converted ones, since the checks below need their bits
    // and full nanoseconds.
    const std::vector<z4736::BusStart> starts = run(c.baud, c.msgs, c.events, c.horizonUs * kUs);
    std::vector<Start> got;
    for (const z4736::BusStart &s : starts)
        got.push_back({s.index, s.startNs / kUs, s.gridSlot});
    EXPECT_EQ(got, c.expected);
    for (const z4736::BusStart &s : starts) {
        // The length is checked against the reference count, not against the bus's own figure. It
        // includes the intermission: a frame of 51 bits at 1 Mbit/s lets the next one start 51 us
        // later.
        EXPECT_EQ(s.bits, static_cast<uint32_t>(referenceFrameBits(c.msgs[s.index])));
        // The division to microseconds above would hide a remainder, so it is checked here by
        // itself.
        EXPECT_EQ(s.startNs % kUs, 0) << "bit times are whole nanoseconds: nothing drifts";
    }
}

// gtest allows only letters, digits and underscores in a test name, so the sentence in name goes
// through caseName().
INSTANTIATE_TEST_SUITE_P(Table, BusCase, ::testing::ValuesIn(kCases),
                         [](const auto &p) { return caseName(p.param.name); });

// Compares the bus with itself: each drawn set runs once from event to event and once with 3,000
// stops in between, and both runs must start the same frames. The table above checks that the
// times themselves are right.
TEST(Bus, RunInManyStepsComputesWhatOneStepDoes)
{
    // The seed is fixed, so a round that fails in one build fails again when that build is rerun.
    std::mt19937 random(12);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
    };
    for (int round = 0; round < 200; ++round) {
        const auto baud = static_cast<uint8_t>(pick(1, 8));
        std::vector<Msg> msgs(pick(1, Z4736_MAX_MESSAGES));
        for (Msg &m : msgs) {
            // idMode 1 is the 29-bit format. It is drawn before the id because it sets the id's
            // upper limit.
            m.idMode = static_cast<uint8_t>(pick(0, 1));
            m.id = pick(0, m.idMode ? 0x1FFFFFFF : 0x7FF);
            m.rtr = static_cast<uint8_t>(pick(0, 4) == 0);
            m.length = static_cast<uint8_t>(pick(0, 8));
            m.period = pick(5, 200);
            // One message in four has no limit; the others may run out of frames within the 200
            // ms, which frees the bus for lower priorities.
            m.count = pick(0, 3) == 0 ? 0 : pick(1, 40);
        }
        const int64_t horizonNs = 200'000'000;
        std::vector<Event> events;
        for (size_t i = 0; i < msgs.size(); ++i)
            events.push_back({Event::Enable, int64_t{pick(0, 20'000)} * kUs, i});
        // Six more stops and enables hit random messages up to 150 ms, so some restart a running
        // grid and some stop a message that is not sending. The braces fix the order in which the
        // three values are drawn.
        for (int i = 0; i < 6; ++i)
            events.push_back({pick(0, 1) ? Event::Stop : Event::Enable, int64_t{pick(0, 150'000)} * kUs,
                              pick(0, static_cast<uint32_t>(msgs.size() - 1))});
        // That is a stop about every 67 us on average, so many fall while a frame is on the bus or
        // while others wait for it.
        std::vector<int64_t> steps;
        for (int i = 0; i < 3000; ++i)
            steps.push_back(int64_t{pick(0, 200'000'000)});

        const auto once = run(baud, msgs, events, horizonNs);
        const auto stepped = run(baud, msgs, events, horizonNs, steps);
        // The sizes must agree before the loop, which reads both vectors by one index.
        ASSERT_EQ(once.size(), stepped.size()) << "round " << round;
        for (size_t i = 0; i < once.size(); ++i) {
            ASSERT_EQ(once[i].index, stepped[i].index) << "round " << round << " frame " << i;
            ASSERT_EQ(once[i].startNs, stepped[i].startNs) << "round " << round << " frame " << i;
            ASSERT_EQ(once[i].gridSlot, stepped[i].gridSlot) << "round " << round << " frame " << i;
        }
        // However the set was drawn, frames never overlap.
        for (size_t i = 1; i < once.size(); ++i)
            ASSERT_GE(once[i].startNs, once[i - 1].startNs + int64_t{once[i - 1].bits} * bitNsOfBaud(baud));
    }
}

// A bus run on by skipTo() is the bus advance() computes frame by frame:
// the same frames started, counts, grid slots, due times, busy time and
// free time, and from then on the same frames.
struct SkipCase {
    const char *name;
    uint8_t baud;
    std::vector<Msg> msgs;
    std::vector<int64_t> enableUs; // each message's enable
    int64_t skipToUs;
};

// Unlike empty() and full() this one also sets the length, so a set can mix short and long frames.
Msg periodic(uint32_t id, uint32_t period, uint32_t count = 0, uint8_t length = 8)
{
    return {.id = id, .length = length, .period = period, .count = count};
}

// What a set repeats after is the common multiple of its periods. Periods 7, 11 and 13 give 1001
// units, 100.1 ms, which fits into 40 s many times. The primes 9973 and 10007 give about 9,980 s,
// far past the 5 s to skip, so nothing repeats in time. In the counted case 12,345 frames at 1 ms
// run out after some 12.3 s, inside the 20 s.
const SkipCase kSkipCases[] = {
    {"five messages at 0.5 ms on a half-loaded bus repeat every period",
     k1000K,
     {periodic(0x100, 5, 0, 0), periodic(0x101, 5, 0, 0), periodic(0x102, 5, 0, 0), periodic(0x103, 5, 0, 0),
      periodic(0x104, 5, 0, 0)},
     {0, 3, 40, 41, 300},
     60'000'000},
    {"the reference set repeats every 10 ms",
     k1000K,
     {periodic(0x100, 5), periodic(0x101, 10), periodic(0x102, 20), periodic(0x103, 50),
      periodic(0x104, 100)},
     {0, 0, 0, 0, 0},
     30'000'000},
    {"a count that runs out within the skip ends on its own frame",
     k1000K,
     {periodic(0x100, 5, 0, 2), periodic(0x101, 10, 12'345, 8), periodic(0x102, 7, 0, 1)},
     {0, 77, 5},
     20'000'000},
    {"an overloaded bus whose last message never gets on is run frame by frame",
     k125K,
     {periodic(0x100, 5), periodic(0x101, 10), periodic(0x102, 20)},
     {0, 0, 0},
     2'000'000},
    {"periods whose common multiple is long are run frame by frame",
     k500K,
     {periodic(0x100, 9973), periodic(0x101, 10007)},
     {0, 13},
     5'000'000},
    {"29-bit and remote frames at prime periods repeat too",
     k250K,
     {{.idMode = 1, .id = 0x1ABCDEF, .length = 4, .period = 7},
      {.id = 0x7FF, .rtr = 1, .length = 8, .period = 11},
      periodic(0x050, 13, 0, 3)},
     {0, 1, 2},
     40'000'000},
};

// Runs the set to skipToUs once with skipTo() and once frame by frame, and
// compares the two buses then and over the 20 ms after.
void expectSkipAsStepped(uint8_t baud, const std::vector<Msg> &msgs, const std::vector<int64_t> &enableUs,
                         int64_t skipToUs)
{
    z4736::SimBus skipped;
    skipped.setBitRate(static_cast<uint32_t>(1'000'000'000 / bitNsOfBaud(baud)));
    for (size_t i = 0; i < msgs.size(); ++i)
        skipped.load(i, messageSpec(msgs[i]));
    // The copy is taken after loading and before anything runs, so the two buses begin equal and
    // any later difference comes from skipTo().
    z4736::SimBus stepped = skipped;
    for (size_t i = 0; i < msgs.size(); ++i) {
        // Both buses get the same calls in the same order; up to skipTo() they must not be treated
        // differently.
        for (z4736::SimBus *bus : {&skipped, &stepped}) {
            bus->advance(enableUs[i] * kUs, [](const z4736::BusStart &) {});
            bus->start(i, enableUs[i] * kUs);
        }
    }
    // Some frames started one by one first, as the frames that wait to be
    // handed on are (started_frames.h): timeNs() stays behind them.
    z4736::BusStart s{};
    for (int i = 0; i < 37; ++i)
        for (z4736::SimBus *bus : {&skipped, &stepped})
            bus->startNext(skipToUs * kUs, s);
    // Counts only the frames from here on. The ones startNext() started above are in neither this
    // number nor the one skipTo() returns.
    uint64_t frames = 0;
    stepped.advance(skipToUs * kUs, [&](const z4736::BusStart &) { ++frames; });
    EXPECT_EQ(skipped.skipTo(skipToUs * kUs), frames);
    EXPECT_EQ(skipped.timeNs(), stepped.timeNs());
    EXPECT_EQ(skipped.freeAtNs(), stepped.freeAtNs());
    EXPECT_EQ(skipped.busyNs(), stepped.busyNs());
    // The grid is compared field by field, because a wrong due time or slot might not show in the
    // totals above.
    for (size_t i = 0; i < msgs.size(); ++i) {
        const z4736::Grid &a = skipped.message(i).grid, &b = stepped.message(i).grid;
        EXPECT_EQ(skipped.sending(i), stepped.sending(i)) << "message " << i;
        EXPECT_EQ(a.sent, b.sent) << "message " << i;
        EXPECT_EQ(a.gridSlot, b.gridSlot) << "message " << i;
        EXPECT_EQ(a.dueNs, b.dueNs) << "message " << i;
    }
    // Equal state now does not prove equal frames later, so both buses run 20 ms more and their
    // starts are compared to the nanosecond; n picks the vector of the bus at hand.
    std::vector<Start> after[2];
    int n = 0;
    for (z4736::SimBus *bus : {&skipped, &stepped}) {
        bus->advance((skipToUs + 20'000) * kUs, [&](const z4736::BusStart &f) {
            after[n].push_back({f.index, f.startNs, f.gridSlot});
        });
        ++n;
    }
    EXPECT_EQ(after[0], after[1]);
}

class Skip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(Skip, RunsTheBusOnAsFrameByFrame)
{
    const SkipCase &c = GetParam();
    expectSkipAsStepped(c.baud, c.msgs, c.enableUs, c.skipToUs);
}

// A plain TEST that shares only the suite name with the fixture above: it takes no parameter and
// draws its own sets.
TEST(Skip, DrawnSetsRunOnAsFrameByFrame)
{
    std::mt19937 random(26);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
    };
    // The common multiple of all seven periods is 300 units, so a drawn set repeats within 30 ms.
    // With arbitrary periods few sets would repeat inside the skipped time, and the test would
    // mostly compare frame-by-frame runs.
    constexpr uint32_t kPeriods[] = {5, 6, 10, 15, 20, 25, 50};
    for (int round = 0; round < 300; ++round) {
        std::vector<Msg> msgs(pick(1, 6));
        std::vector<int64_t> enableUs;
        for (Msg &m : msgs) {
            m.idMode = static_cast<uint8_t>(pick(0, 1));
            m.id = pick(0, m.idMode ? 0x1FFFFFFF : 0x7FF);
            m.rtr = static_cast<uint8_t>(pick(0, 4) == 0);
            m.length = static_cast<uint8_t>(pick(0, 8));
            // The upper bound is the last index of kPeriods and must change with the list.
            m.period = kPeriods[pick(0, 6)];
            // A count of up to 3,000 runs out inside some skips and outlasts others: at 0.5 ms it
            // takes 1.5 s, at 5 ms 15 s, and a skip goes to 2 s at most.
            m.count = pick(0, 2) == 0 ? 0 : pick(1, 3000);
            enableUs.push_back(pick(0, 5'000));
        }
        // The checks in expectSkipAsStepped() name a message but not the round, so the trace adds
        // it.
        SCOPED_TRACE("round " + std::to_string(round));
        expectSkipAsStepped(static_cast<uint8_t>(pick(5, 8)), msgs, enableUs, pick(10'000, 2'000'000));
        // Those checks do not end the test, so it stops here after the first bad round instead of
        // reporting the same trouble hundreds of times.
        if (::testing::Test::HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Skip, ::testing::ValuesIn(kSkipCases),
                         [](const auto &p) { return caseName(p.param.name); });

TEST(Bus, OfferedLoadIsFrameTimeOverPeriodOfTheSendingMessages)
{
    // The reference set: 0x100..0x104, 8 bytes 01 23 45 67 89 AB CD EF, at
    // 0.5, 1, 2, 5 and 10 ms; 115, 114, 115, 115 and 116 bits.
    const uint32_t periods[] = {5, 10, 20, 50, 100};
    // At 1 Mbit/s the sum is 115/500 + 114/1000 + 115/2000 + 115/5000 + 116/10000 = 0.4361. At 125
    // kbit/s each bit lasts eight times as long, giving 3.4888: the offered load may pass 1 and is
    // not capped at what the bus can carry.
    for (auto [baud, offered] : {std::pair{k1000K, 0.4361}, {k125K, 3.4888}}) {
        z4736::SimBus bus;
        bus.setBitRate(static_cast<uint32_t>(1'000'000'000 / bitNsOfBaud(baud)));
        for (size_t i = 0; i < 5; ++i) {
            bus.load(i, messageSpec({.id = 0x100 + uint32_t(i),
                                     .data = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
                                     .period = periods[i]}));
            // Starting the messages is enough. The bus is never advanced, so the load comes from
            // the messages' settings and not from frames sent.
            bus.start(i, 0);
        }
        EXPECT_NEAR(bus.offeredLoad(), offered, 1e-12);
        bus.stop(0);
        // Message 0 offered 115 bits every 500,000 ns, which is 0.23 at 1 Mbit/s, so 0.2061 must
        // remain.
        EXPECT_NEAR(bus.offeredLoad(), offered - 115.0 * double(bitNsOfBaud(baud)) / 500'000.0, 1e-12)
            << "a stopped message offers nothing";
    }
}

} // namespace
} // namespace z4736test
