// A module's bus, of whichever kind its slot's setting chose: the one place
// in the host that names the kinds (slot_kind.h). The host asks the bus
// through the operations below, each the kind's own (std::visit over the
// kinds: no heap, no virtual call); it never asks which kind it is.
#pragma once

#include "sim/sim_slot.h"
#include "slot_kind.h"
#include "socketcan/socketcan_slot.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

namespace z4736 {

class SlotBus {
    using Kinds = std::variant<SimSlot, socketcan::SocketcanSlot>;
    static Kinds kindFor(uint8_t slot);
    template <typename Op>
    decltype(auto) on(Op &&op)
    {
        return std::visit(std::forward<Op>(op), kind_);
    }
    template <typename Op>
    decltype(auto) on(Op &&op) const
    {
        return std::visit(std::forward<Op>(op), kind_);
    }

public:
    using Snapshot = std::variant<SimSlot::Snapshot, socketcan::SocketcanSlot::Snapshot>;

    // A simulated module until choose() is told the slot.
    SlotBus() : kind_(std::in_place_type<SimSlot>, uint8_t{0}) {}
    // The kind the settings give the slot, once, as the host is made.
    void choose(uint8_t slot) { kind_ = kindFor(slot); }

    int32_t open(HostLock &lock)
    {
        return on([&](auto &k) { return k.open(lock); });
    }
    void close()
    {
        on([](auto &k) { k.close(); });
    }
    int64_t quietAtNs() const
    {
        return on([](const auto &k) { return k.quietAtNs(); });
    }
    int32_t readyAt(uint32_t bitsPerSecond, HostLock &lock)
    {
        return on([&](auto &k) { return k.readyAt(bitsPerSecond, lock); });
    }
    int32_t configure(uint32_t bitsPerSecond)
    {
        return on([&](auto &k) { return k.configure(bitsPerSecond); });
    }
    int32_t readyToSend(HostLock &lock)
    {
        return on([&](auto &k) { return k.readyToSend(lock); });
    }

    int32_t load(size_t index, const MessageSpec &m)
    {
        return on([&](auto &k) { return k.load(index, m); });
    }
    void unload(size_t index)
    {
        on([&](auto &k) { k.unload(index); });
    }
    void unloadAll()
    {
        on([](auto &k) { k.unloadAll(); });
    }
    void start(size_t index, int64_t nowNs)
    {
        on([&](auto &k) { k.start(index, nowNs); });
    }
    void stop(size_t index)
    {
        on([&](auto &k) { k.stop(index); });
    }

    bool active() const
    {
        return on([](const auto &k) { return k.active(); });
    }
    void receive()
    {
        on([](auto &k) { k.receive(); });
    }
    void settle(int64_t readNs)
    {
        on([&](auto &k) { k.settle(readNs); });
    }
    int64_t dueSinceNs(int64_t nowNs) const
    {
        return on([&](const auto &k) { return k.dueSinceNs(nowNs); });
    }
    bool serve(int64_t nowNs)
    {
        return on([&](auto &k) { return k.serve(nowNs); });
    }
    void catchUp(int64_t nowNs)
    {
        on([&](auto &k) { k.catchUp(nowNs); });
    }
    uint64_t changed()
    {
        return on([](auto &k) { return k.changed(); });
    }
    Wake nextWake() const
    {
        return on([](const auto &k) { return k.nextWake(); });
    }
    int waitFd() const
    {
        return on([](const auto &k) { return k.waitFd(); });
    }

    int64_t nextStampNs(int64_t horizonNs, int64_t realtimeOffsetNs)
    {
        return on([&](auto &k) { return k.nextStampNs(horizonNs, realtimeOffsetNs); });
    }
    HandedFrame takeNext(int64_t realtimeOffsetNs)
    {
        return on([&](auto &k) { return k.takeNext(realtimeOffsetNs); });
    }
    bool waitsToHandOn() const
    {
        return on([](const auto &k) { return k.waitsToHandOn(); });
    }
    uint64_t dropWaiting(bool all)
    {
        return on([&](auto &k) { return k.dropWaiting(all); });
    }

    bool moved() const
    {
        return on([](const auto &k) { return k.moved(); });
    }
    Snapshot snapshot()
    {
        return on([](auto &k) { return Snapshot{k.snapshot()}; });
    }
    BusFigures figures() const
    {
        return on([](const auto &k) { return k.figures(); });
    }

private:
    Kinds kind_;
};

// On a copy of a snapshot, without the lock (SlotKind).
inline uint32_t restOf(SlotBus::Snapshot &snap, size_t index, int64_t untilNs)
{
    return std::visit([&](auto &s) { return s.rest(index, untilNs); }, snap);
}
inline int64_t timeOf(const SlotBus::Snapshot &snap)
{
    return std::visit([](const auto &s) { return s.timeNs(); }, snap);
}

} // namespace z4736
