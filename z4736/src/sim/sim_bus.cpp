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
    sending_ = static_cast<uint16_t>(sending_ | bit(index));
}

BusStart SimBus::startFrame(size_t index, int64_t startNs)
{
    BusMessage &m = messages_[index];
    const BusStart frame{
        index, m.grid.slot, m.grid.dueNs, startNs, startNs + int64_t{m.bits - kIntermissionBits} * bitNs_,
        m.bits};
    freeAtNs_ = startNs + m.frameNs;
    busyNs_ += m.frameNs;
    // Counted as it starts: nothing can stop it now.
    if (m.grid.settle(startNs, true))
        stop(index);
    return frame;
}

double SimBus::offeredLoad() const
{
    double load = 0;
    for (uint16_t mask = sending_; mask != 0; mask &= static_cast<uint16_t>(mask - 1)) {
        const BusMessage &m = messages_[static_cast<size_t>(std::countr_zero(mask))];
        load += static_cast<double>(m.frameNs) / static_cast<double>(m.grid.periodNs);
    }
    return load;
}

} // namespace z4736
