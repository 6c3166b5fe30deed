/*
 * Applies registrations, starts and stops to whichever bus serves the slot, and answers the
 * remaining-count query without the host's mutex. ModuleChange brackets a change: its constructor
 * runs a simulated bus up to now, the caller alters the module, and its destructor publishes the
 * result. readRest copies that snapshot and, for a sending message on a simulated bus, runs the
 * copy on to the moment of the call.
 */
#include "slot_module.h"

#include "clocks.h"
#include "trace/trace_loss.h"

#include <algorithm>
#include <cerrno>

namespace z4736 {

int32_t messageStateCode(ModuleState state)
{
    switch (state) {
    case ModuleState::Closed:
        return Z4736_E_NOT_OPEN;
    case ModuleState::Configured:
        return Z4736_OK;
    case ModuleState::Open:
    case ModuleState::Reset:
        break;
    }
    return Z4736_E_NOT_CONFIGURED;
}

int32_t SlotModule::registerAs(size_t index, const MessageSpec &m)
{
    // Index 1 added to mask 0b00101 gives 0b00111. The interface gets the widened mask before
    // content and registered change, so a failure leaves both as they were.
    const auto withIt = static_cast<MessageMask>(registered | (1u << index));
    if (mapped) {
        interface.load(index, m);
        if (const int32_t rc = interface.receiveOnly(withIt); rc != Z4736_OK)
            return rc;
    } else {
        bus.load(index, m);
    }
    content[index] = m;
    registered = withIt;
    return Z4736_OK;
}

void SlotModule::unregister(size_t index)
{
    stop(index);
    registered = static_cast<MessageMask>(registered & ~(1u << index));
    // Should this fail, the socket passes echoes that nothing matches.
    if (mapped)
        (void)interface.receiveOnly(registered);
}

void SlotModule::unregisterAll()
{
    if (mapped) {
        interface.stopAll();
        (void)interface.receiveOnly(0);
    } else {
        bus.stopAll();
    }
    registered = 0;
}

void SlotModule::start(size_t index, int64_t nowNs)
{
    if (mapped)
        interface.start(index, nowNs);
    else
        bus.start(index, nowNs);
}

void SlotModule::stop(size_t index)
{
    if (mapped)
        interface.stop(index);
    else
        bus.stop(index);
}

void SlotModule::catchUp(int64_t nowNs)
{
    if (!mapped)
        started.run(bus, content, nowNs);
}

void SlotModule::publish()
{
    ModuleSnapshot snap{state, registered, mapped, {}, {}};
    if (mapped) {
        for (size_t i = 0; i < snap.rest.size(); ++i)
            snap.rest[i] = interface.grids()[i].rest();
    } else {
        snap.bus = bus;
    }
    published.publish(snap);
}

int32_t SlotModule::readRest(uint8_t handle, uint32_t &rest) const
{
    ModuleSnapshot snap;
    for (;;) {
        const uint64_t generation = published.read(snap);
        // The clock is read after the snapshot: a call that had not begun
        // to change the module by now takes effect later than now.
        const int64_t nowNs = monotonicNs();
        // Read before the generation check: if this is kNeverNs because a change has just ended,
        // its snapshot is already out, so current() fails and the loop reads again.
        const int64_t changeNs = changingSince.load(std::memory_order_seq_cst);
        if (!published.current(generation))
            continue;
        if (const int32_t rc = messageStateCode(snap.state); rc != Z4736_OK)
            return rc;
        // The range is tested first, since handle 0 would shift by -1; handle 3 tests bit 2.
        if (handle < 1 || handle > Z4736_MAX_MESSAGES || !(snap.registered & (1u << (handle - 1u))))
            return Z4736_E_HANDLE;
        const size_t index = handle - 1u;
        if (snap.mapped) {
            // Counted on the echoes the transmit thread has read, which it
            // reads as they come.
            rest = snap.rest[index];
            return Z4736_OK;
        }
        // Runs only the local copy. With changeNs 1000 and nowNs 1200 it stops at 1000, as far as
        // the old snapshot holds.
        if (snap.bus.sending(index))
            snap.bus.advance(std::min(nowNs, changeNs), [](const BusStart &) {});
        rest = snap.bus.message(index).grid.rest();
        return Z4736_OK;
    }
}

int64_t SlotModule::publishedAtNs() const
{
    ModuleSnapshot snap;
    while (!published.current(published.read(snap))) {
    }
    return snap.bus.timeNs();
}

ModuleChange::ModuleChange(SlotModule &module) : module_(module)
{
    // Stored before nowNs_ is read, so it is never later than the time the change takes effect.
    module.changingSince.store(monotonicNs(), std::memory_order_seq_cst);
    nowNs_ = monotonicNs();
    module.catchUp(nowNs_);
}

ModuleChange::~ModuleChange()
{
    // A module changed more often than its waiting frames can follow loses
    // the oldest of them (started_frames.h).
    if (!module_.mapped)
        countLostLines(module_.started.changed(module_.bus, module_.content), ENOBUFS);
    // Published before changingSince is cleared; the other way round, a reader could run the old
    // snapshot past the change.
    module_.publish();
    module_.changingSince.store(kNeverNs, std::memory_order_seq_cst);
}

} // namespace z4736
