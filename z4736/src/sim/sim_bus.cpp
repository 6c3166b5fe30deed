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
    b.periodNs = period2ns(m.period);
    b.count = m.count;
    stop(index);
}

void SimBus::start(size_t index, int64_t nowNs)
{
    BusMessage &m = messages_[index];
    m.startNs = nowNs;
    m.slot = 0;
    m.dueNs = nowNs;
    m.sent = 0;
    sending_ = static_cast<uint16_t>(sending_ | bit(index));
}

BusStart SimBus::startFrame(size_t index, int64_t startNs)
{
    BusMessage &m = messages_[index];
    const BusStart frame{
        index, m.slot, m.dueNs, startNs, startNs + int64_t{m.bits - kIntermissionBits} * bitNs_, m.bits};
    freeAtNs_ = startNs + m.frameNs;
    busyNs_ += m.frameNs;
    ++m.sent;
    if (m.count != 0 && m.sent == m.count)
        stop(index);
    // The slots that came due while the frame waited are skipped.
    if (startNs - m.dueNs < m.periodNs)
        ++m.slot;
    else
        m.slot = (startNs - m.startNs) / m.periodNs + 1;
    m.dueNs = m.startNs + m.slot * m.periodNs;
    return frame;
}

double SimBus::offeredLoad() const
{
    double load = 0;
    for (uint16_t mask = sending_; mask != 0; mask &= static_cast<uint16_t>(mask - 1)) {
        const BusMessage &m = messages_[static_cast<size_t>(std::countr_zero(mask))];
        load += static_cast<double>(m.frameNs) / static_cast<double>(m.periodNs);
    }
    return load;
}

} // namespace z4736
