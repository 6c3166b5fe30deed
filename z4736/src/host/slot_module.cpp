#include "slot_module.h"

#include "clocks.h"

#include <algorithm>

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

void SlotModule::registerAs(size_t index, const MessageSpec &m)
{
    content[index] = m;
    registered = static_cast<uint16_t>(registered | (1u << index));
    bus.load(index, m);
}

void SlotModule::unregister(size_t index)
{
    bus.stop(index);
    registered = static_cast<uint16_t>(registered & ~(1u << index));
}

void SlotModule::unregisterAll()
{
    bus.stopAll();
    registered = 0;
}

void SlotModule::catchUp(int64_t nowNs)
{
    bus.advance(nowNs, [this](const BusStart &s) {
        started.push_back({s, static_cast<uint8_t>(s.index + 1), content[s.index]});
    });
}

void SlotModule::publish() { published.publish({state, registered, bus}); }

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
        if (handle < 1 || handle > Z4736_MAX_MESSAGES || !(snap.registered & (1u << (handle - 1u))))
            return Z4736_E_HANDLE;
        const size_t index = handle - 1u;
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
    module.changingSince.store(monotonicNs(), std::memory_order_seq_cst);
    nowNs_ = monotonicNs();
    module.catchUp(nowNs_);
}

ModuleChange::~ModuleChange()
{
    module_.publish();
    module_.changingSince.store(kNeverNs, std::memory_order_seq_cst);
}

} // namespace z4736
