/*
 * Computes a message's remaining count on a copy of the bus, and hands on started frames in two
 * steps: nextStampNs() offers a stamp, then takeNext(), which needs a waiting frame, removes it.
 */
#include "sim_slot.h"

namespace z4736 {

uint32_t SimSlot::Snapshot::rest(size_t index, int64_t untilNs)
{
    // A stopped message starts no more frames, so its count already stands.
    if (bus.sending(index))
        bus.skipTo(untilNs);
    return bus.message(index).grid.rest();
}

int32_t SimSlot::configure(uint32_t bitsPerSecond)
{
    bus_.setBitRate(bitsPerSecond);
    return Z4736_OK;
}

int32_t SimSlot::load(size_t index, const MessageSpec &m)
{
    bus_.load(index, m);
    // The bus keeps only key, length and grid; started frames take their id and data from here.
    content_[index] = m;
    return Z4736_OK;
}

int64_t SimSlot::nextStampNs(int64_t horizonNs, int64_t realtimeOffsetNs)
{
    const BusFrame *f = started_.front();
    // The horizon is compared before the offset is added, so it is on the bus's clock.
    return f && f->bus.endNs <= horizonNs ? f->bus.endNs + realtimeOffsetNs : kNeverNs;
}

HandedFrame SimSlot::takeNext(int64_t realtimeOffsetNs)
{
    // The line is stamped at the frame's end on the bus.
    const BusFrame &f = *started_.front();
    const MessageSpec &m = f.content;
    HandedFrame out{
        {f.bus.endNs + realtimeOffsetNs, m.id, slot_, m.idMode, m.rtr, m.length, m.data},
        true,
        {slot_, f.handle, m.id, f.bus.gridSlot, f.bus.dueNs, f.bus.startNs, f.bus.endNs, f.bus.bits}};
    // f and m refer to the waiting frame, so out is filled before this.
    started_.pop();
    return out;
}

} // namespace z4736
