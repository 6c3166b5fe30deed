// The frames of a simulated bus that wait to be handed on (a trace writer
// behind after the process was stopped): the same frames, in the same order
// and with the contents they had when they started, as the bus started,
// however many wait and however the bus changed meanwhile; only more
// changes than StartedFrames::kMaxStretches while frames wait lose the
// oldest stretch's frames, and those are counted.
#include "driver_fixture.h"
#include "library_message.h"
#include "reference_frame.h"

#include "clocks.h"
#include "sim/started_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace z4736test {
namespace {

using z4736::BusFrame;
using z4736::MessageContents;
using z4736::SimBus;
using z4736::StartedFrames;

constexpr int64_t kMs = 1'000'000;
constexpr uint8_t k1000K = 8;

// Every `everyMs` from `fromMs` on, `times` times: the message `index`
// enabled again with identifier `id` (a change of its content and
// arbitration), or, for id 0, stopped.
struct Changes {
    int64_t fromMs;
    int64_t everyMs;
    int times;
    size_t index;
    uint32_t id;
};

struct Case {
    const char *name;
    int64_t blockedFromMs, blockedToMs; // nothing is handed on in between
    std::vector<Changes> changes;
    bool loses; // more changes while frames wait than may wait
};

const Case kCases[] = {
    {"frames that never wait are handed on as they start", 0, 0, {{100, 50, 10, 2, 0x300}}, false},
    {"two seconds of frames wait without a change", 100, 2100, {}, false},
    {"two seconds of frames wait through changes of content, stops and enables",
     100,
     2100,
     {{300, 100, 12, 0, 0x050}, {350, 200, 6, 3, 0}, {400, 200, 6, 3, 0x301}},
     false},
    {"a change as the window fills, and the bus's own count running out while frames wait",
     100,
     700,
     {{221, 3, 5, 2, 0x211}},
     false},
    {"more changes than may wait lose the oldest stretch's frames, counted",
     100,
     2100,
     {{200, 20, 60, 0, 0x051}},
     true},
};

struct Handed {
    std::vector<BusFrame> reference; // every frame the bus started
    std::vector<BusFrame> handedOn;
    uint64_t dropped = 0;
};

Msg message(uint32_t id, uint32_t count = 0) { return {.id = id, .length = 1, .period = 5, .count = count}; }

// Runs two buses through the same calls over 2.5 s in 10 ms rounds: one
// that keeps every frame, and one whose frames wait in StartedFrames and are
// handed on at every round outside the blocked time.
Handed run(const Case &c)
{
    struct Change {
        int64_t atNs;
        size_t index;
        uint32_t id;
    };
    std::vector<Change> changes;
    for (const Changes &g : c.changes)
        for (int i = 0; i < g.times; ++i)
            changes.push_back({(g.fromMs + i * g.everyMs) * kMs, g.index, g.id});
    std::sort(changes.begin(), changes.end(), [](auto &a, auto &b) { return a.atNs < b.atNs; });

    SimBus bus;
    bus.setBitRate(1'000'000'000 / static_cast<uint32_t>(bitNsOfBaud(k1000K)));
    MessageContents content{};
    for (size_t i = 0; i < 4; ++i) {
        content[i] = messageSpec(message(static_cast<uint32_t>(0x100 + i), i == 1 ? 900 : 0));
        bus.load(i, content[i]);
        bus.start(i, 0);
    }
    SimBus plain = bus;
    Handed r;
    StartedFrames frames;
    auto keep = [&](const z4736::BusStart &s) {
        r.reference.push_back({s, static_cast<uint8_t>(s.index + 1), content[s.index]});
    };
    size_t next = 0;
    for (int64_t t = 0; t <= 2500 * kMs; t += 10 * kMs) {
        for (; next < changes.size() && changes[next].atNs <= t; ++next) {
            const Change &ch = changes[next];
            plain.advance(ch.atNs, keep);
            frames.run(bus, content, ch.atNs);
            if (ch.id == 0) {
                plain.stop(ch.index);
                bus.stop(ch.index);
            } else {
                content[ch.index] = messageSpec(message(ch.id));
                for (SimBus *b : {&plain, &bus}) {
                    b->load(ch.index, content[ch.index]);
                    b->start(ch.index, ch.atNs);
                }
            }
            r.dropped += frames.changed(bus, content);
        }
        plain.advance(t, keep);
        frames.run(bus, content, t);
        if (t >= c.blockedFromMs * kMs && t < c.blockedToMs * kMs)
            continue;
        while (const BusFrame *f = frames.front()) {
            r.handedOn.push_back(*f);
            frames.pop();
        }
        EXPECT_TRUE(frames.empty()) << "at " << t / kMs << " ms";
    }
    return r;
}

bool same(const BusFrame &a, const BusFrame &b)
{
    return a.bus.index == b.bus.index && a.bus.startNs == b.bus.startNs && a.bus.endNs == b.bus.endNs &&
           a.bus.gridSlot == b.bus.gridSlot && a.handle == b.handle && a.content.id == b.content.id;
}

class Waiting : public ::testing::TestWithParam<Case> {};

TEST_P(Waiting, HandsOnWhatTheBusStartedInItsOrder)
{
    const Case &c = GetParam();
    const Handed r = run(c);
    ASSERT_GT(r.reference.size(), 10'000u);
    if (c.blockedToMs - c.blockedFromMs >= 500) {
        EXPECT_GT(r.reference.size() * static_cast<size_t>(c.blockedToMs - c.blockedFromMs) / 2500,
                  StartedFrames::kWindow)
            << "more frames waited than the window holds";
    }
    EXPECT_EQ(r.handedOn.size() + r.dropped, r.reference.size());
    if (!c.loses) {
        EXPECT_EQ(r.dropped, 0u);
    } else {
        EXPECT_GT(r.dropped, 0u);
    }
    // What was handed on is the bus's frames with one run of them left out.
    size_t head = 0;
    while (head < r.handedOn.size() && same(r.handedOn[head], r.reference[head]))
        ++head;
    size_t tail = 0;
    while (tail < r.handedOn.size() - head &&
           same(r.handedOn[r.handedOn.size() - 1 - tail], r.reference[r.reference.size() - 1 - tail]))
        ++tail;
    EXPECT_EQ(head + tail, r.handedOn.size()) << "frame " << head << " differs";
}

INSTANTIATE_TEST_SUITE_P(Table, Waiting, ::testing::ValuesIn(kCases),
                         [](const auto &p) { return caseName(p.param.name); });

TEST(Waiting, ClearCountsEveryWaitingFrame)
{
    SimBus bus;
    bus.setBitRate(1'000'000);
    MessageContents content{};
    content[0] = messageSpec(message(0x100));
    bus.load(0, content[0]);
    bus.start(0, 0);
    StartedFrames frames;
    frames.run(bus, content, 5000 * z4736::period2ns(5) - 1); // 5,000 frames, 0.5 ms apart
    EXPECT_EQ(frames.clear(), 5000u);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(frames.front(), nullptr);
}

} // namespace
} // namespace z4736test
