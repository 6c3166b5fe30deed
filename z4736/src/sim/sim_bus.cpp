/*
 * Chooses frames in two passes over the sending mask: the earliest due time and the end of the
 * last frame fix the start, then the lowest key due by then wins. Starting the winner books its
 * bus time and settles its grid, which the next choice relies on. Rate and messages may be set in
 * either order, since both work out frameNs.
 */
#include "sim_bus.h"

#include "arbitration.h"
#include "clocks.h"
#include "frame_length.h"

namespace z4736 {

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
