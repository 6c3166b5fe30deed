#include "sim_bus.h"

#include "arbitration.h"
#include "clocks.h"
#include "frame_length.h"

#include <numeric>

namespace z4736 {

namespace {

// A repeat is looked for only over sets whose periods have a common multiple
// this short, and only a few times: a set that does not settle into one
// within kRepeatTries repeats is run frame by frame.
constexpr int64_t kLongestRepeatNs = 1'000'000'000;
constexpr int kRepeatTries = 8;

} // namespace

void SimBus::setBitRate(uint32_t bitsPerSecond)
{
    bitNs_ = kNsPerSecond / bitsPerSecond; // a whole number at every rate the module offers
    for (BusMessage &m : messages_)
        m.frameNs = int64_t{m.bits} * bitNs_;
}

void SimBus::load(size_t index, const MessageSpec &m)
{
    BusMessage &b = messages_[index];
    b = BusMessage{};
    b.key = arbitrationKey(m);
    b.bits = frameBits(m);
    b.frameNs = int64_t{b.bits} * bitNs_;
    b.grid.load(m.period, m.count);
    stop(index);
}

void SimBus::start(size_t index, int64_t nowNs)
{
    messages_[index].grid.start(nowNs);
    sending_ = static_cast<MessageMask>(sending_ | bit(index));
}

BusStart SimBus::startFrame(size_t index, int64_t startNs)
{
    BusMessage &m = messages_[index];
    // Copied before settle() can move the grid on. With 53 bits at 2000 ns each, endNs is startNs
    // + 100000 and the bus is free at startNs + 106000.
    const BusStart frame{
        index, m.grid.gridSlot, m.grid.dueNs, startNs, startNs + int64_t{m.bits - kIntermissionBits} * bitNs_,
        m.bits};
    freeAtNs_ = startNs + m.frameNs;
    busyNs_ += m.frameNs;
    // Counted as it starts: nothing can stop it now.
    if (m.grid.settle(startNs, true))
        stop(index);
    return frame;
}

bool SimBus::startNext(int64_t toNs, BusStart &frame)
{
    if (sending_ == 0)
        return false;
    int64_t firstDue = kNeverNs;
    for (MessageMask mask = sending_; mask != 0; mask &= static_cast<MessageMask>(mask - 1))
        firstDue = std::min(firstDue, messages_[static_cast<size_t>(std::countr_zero(mask))].grid.dueNs);
    // If the bus is free at 106000 and frames are due at 50000 and 90000, both compete at 106000.
    const int64_t startNs = std::max(freeAtNs_, firstDue);
    if (startNs > toNs)
        return false;
    // The initial 0 is never used as a result: the message that gave firstDue is due by startNs.
    size_t winner = 0;
    uint64_t best = std::numeric_limits<uint64_t>::max(); // above every key, 0xFFFFFFFF included
    for (MessageMask mask = sending_; mask != 0; mask &= static_cast<MessageMask>(mask - 1)) {
        const auto i = static_cast<size_t>(std::countr_zero(mask));
        // Strictly lower: of two messages with one key the lower handle goes first.
        if (messages_[i].grid.dueNs <= startNs && messages_[i].key < best) {
            best = messages_[i].key;
            winner = i;
        }
    }
    frame = startFrame(winner, startNs);
    return true;
}

uint64_t SimBus::countTo(int64_t toNs)
{
    uint64_t started = 0;
    BusStart frame{};
    while (startNext(toNs, frame))
        ++started;
    timeNs_ = std::max(timeNs_, toNs);
    return started;
}

int64_t SimBus::repeatNs() const
{
    int64_t repeat = sending_ != 0 ? 1 : 0;
    for (MessageMask mask = sending_; mask != 0; mask &= static_cast<MessageMask>(mask - 1)) {
        const int64_t period = messages_[static_cast<size_t>(std::countr_zero(mask))].grid.periodNs;
        if (period > kLongestRepeatNs)
            return 0;
        repeat = repeat / std::gcd(repeat, period) * period; // both at most kLongestRepeatNs: no overflow
        if (repeat > kLongestRepeatNs)
            return 0;
    }
    return repeat;
}

bool SimBus::repeats(const SimBus &earlier) const
{
    if (sending_ != earlier.sending_)
        return false;
    // Every frame due by now has started unless the bus is busy past now, so
    // how long ago it came free makes no difference.
    if (std::max(freeAtNs_ - timeNs_, int64_t{0}) !=
        std::max(earlier.freeAtNs_ - earlier.timeNs_, int64_t{0}))
        return false;
    for (MessageMask mask = sending_; mask != 0; mask &= static_cast<MessageMask>(mask - 1)) {
        const auto i = static_cast<size_t>(std::countr_zero(mask));
        if (messages_[i].grid.dueNs - timeNs_ != earlier.messages_[i].grid.dueNs - earlier.timeNs_)
            return false;
    }
    return true;
}

uint64_t SimBus::skipRepeats(const SimBus &earlier, int64_t repeatNs, int64_t toNs)
{
    int64_t repeats = (toNs - timeNs_) / repeatNs;
    uint64_t framesPerRepeat = 0;
    for (MessageMask mask = sending_; mask != 0; mask &= static_cast<MessageMask>(mask - 1)) {
        const auto i = static_cast<size_t>(std::countr_zero(mask));
        const Grid &g = messages_[i].grid;
        // Every sending message started a frame in the repeat: its frame
        // came due later by the repeat, which only a start moves.
        const uint32_t perRepeat = g.sent - earlier.messages_[i].grid.sent;
        framesPerRepeat += perRepeat;
        // The frame that ends a count stops its message: it is started one
        // by one, after the repeats.
        if (g.count != 0)
            repeats = std::min<int64_t>(repeats, (g.count - g.sent - 1) / perRepeat);
    }
    if (repeats <= 0)
        return 0;
    const int64_t shiftNs = repeats * repeatNs;
    for (MessageMask mask = sending_; mask != 0; mask &= static_cast<MessageMask>(mask - 1)) {
        const auto i = static_cast<size_t>(std::countr_zero(mask));
        Grid &g = messages_[i].grid;
        const uint32_t perRepeat = g.sent - earlier.messages_[i].grid.sent;
        g.gridSlot += shiftNs / g.periodNs;
        g.dueNs += shiftNs;
        g.sent += static_cast<uint32_t>(repeats) * perRepeat;
    }
    // The last frame before the new time is the last one before the old
    // time, moved on by the repeats.
    freeAtNs_ += shiftNs;
    busyNs_ += repeats * (busyNs_ - earlier.busyNs_);
    timeNs_ += shiftNs;
    return static_cast<uint64_t>(repeats) * framesPerRepeat;
}

uint64_t SimBus::skipTo(int64_t toNs)
{
    // Frames started one by one (startNext) may have left timeNs() behind
    // the last of them: the bus is brought to where its frames stand, so
    // that a repeat compares like with like.
    uint64_t started = freeAtNs_ > timeNs_ ? countTo(std::min(freeAtNs_, toNs)) : 0;
    // A skip that a count cut short is followed by that count's last
    // frames, one by one, and then by the set without it.
    for (int tries = 0; tries < kRepeatTries;) {
        const int64_t repeat = repeatNs();
        if (repeat == 0 || toNs - timeNs_ < 3 * repeat)
            break;
        const SimBus earlier = *this;
        started += countTo(timeNs_ + repeat);
        const uint64_t skipped = repeats(earlier) ? skipRepeats(earlier, repeat, toNs) : 0;
        if (skipped == 0)
            ++tries;
        started += skipped;
    }
    return started + countTo(toNs);
}

double SimBus::offeredLoad() const
{
    double load = 0;
    for (MessageMask mask = sending_; mask != 0; mask &= static_cast<MessageMask>(mask - 1)) {
        const BusMessage &m = messages_[static_cast<size_t>(std::countr_zero(mask))];
        // A 106000 ns frame every 1000000 ns adds 0.106.
        load += static_cast<double>(m.frameNs) / static_cast<double>(m.grid.periodNs);
    }
    return load;
}

} // namespace z4736
