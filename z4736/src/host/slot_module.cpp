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
    if (const int32_t rc = bus.load(index, m); rc != Z4736_OK)
        return rc;
    registered = static_cast<MessageMask>(registered | messageBit(index));
    return Z4736_OK;
}

void SlotModule::unregister(size_t index)
{
    bus.unload(index);
    registered = static_cast<MessageMask>(registered & ~messageBit(index));
}

void SlotModule::unregisterAll()
{
    bus.unloadAll();
    registered = 0;
}

void SlotModule::publish() { published.publish({state, registered, bus.snapshot()}); }

int32_t SlotModule::readRest(uint8_t handle, uint32_t &rest) const
{
    ModuleSnapshot snap;
    for (;;) {
        const uint64_t generation = published.read(snap);
        // The clock is read after the snapshot: a call that had not begun
        // to change the module by now takes effect later than now.
        const int64_t nowNs = monotonicNs();
        const int64_t changeNs = changingSince.load(std::memory_order_seq_cst);
        if (!published.current(generation))
            continue;
        if (const int32_t rc = messageStateCode(snap.state); rc != Z4736_OK)
            return rc;
        if (handle < 1 || handle > Z4736_MAX_MESSAGES || !(snap.registered & messageBit(handle - 1u)))
            return Z4736_E_HANDLE;
        rest = restOf(snap.bus, handle - 1u, std::min(nowNs, changeNs));
        return Z4736_OK;
    }
}

int64_t SlotModule::publishedAtNs() const
{
    ModuleSnapshot snap;
    while (!published.current(published.read(snap))) {
    }
    return timeOf(snap.bus);
}

ModuleChange::ModuleChange(SlotModule &module) : module_(module)
{
    module.changingSince.store(monotonicNs(), std::memory_order_seq_cst);
    nowNs_ = monotonicNs();
    module.bus.catchUp(nowNs_);
}

ModuleChange::~ModuleChange()
{
    // A module changed more often than its waiting frames can follow loses
    // the oldest of them.
    countLostLines(module_.bus.changed(), ENOBUFS);
    module_.publish();
    module_.changingSince.store(kNeverNs, std::memory_order_seq_cst);
}

} // namespace z4736
