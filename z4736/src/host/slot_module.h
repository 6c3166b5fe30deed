// A module in its slot: its state, its registered messages and its bus, of
// the kind the slot's setting chose (slot_bus.h). The states, the handles
// and the checks are the host's, the same for every kind; the bus is asked
// only through the seam. Every field is guarded by the host's mutex
// (HostState::mutex) except `published` and `changingSince`, which the
// remaining-count query reads without it.
#pragma once

#include "cyclic_message.h"
#include "grid.h"
#include "slot_bus.h"
#include "snapshot_cell.h"
#include "z4736.h"

#include <atomic>
#include <cstdint>

namespace z4736 {

constexpr uint8_t kSlots = Z4736_SLOTS;

enum class ModuleState : uint8_t { Closed, Open, Reset, Configured };

// Z4736_OK when the module's message functions work, else the code that says why not.
int32_t messageStateCode(ModuleState state);

// What the remaining-count query needs of a module.
struct ModuleSnapshot {
    ModuleState state = ModuleState::Closed;
    MessageMask registered = 0;
    SlotBus::Snapshot bus;
};

struct SlotModule {
    uint8_t slot = 0; // 1..kSlots
    ModuleState state = ModuleState::Closed;
    MessageMask registered = 0;
    SlotBus bus;

    bool isRegistered(size_t index) const { return (registered & messageBit(index)) != 0; }
    // Z4736_OK, or the bus's code when it cannot take the message; nothing
    // changes then.
    int32_t registerAs(size_t index, const MessageSpec &m);
    void unregister(size_t index);
    void unregisterAll();

    // What the query reads from now on.
    void publish();
    // Lock-free: the remaining count at the moment of the call, computed
    // from the latest snapshot.
    int32_t readRest(uint8_t handle, uint32_t &rest) const;
    // Lock-free: the bus time the latest snapshot was computed up to.
    int64_t publishedAtNs() const;

    SnapshotCell<ModuleSnapshot> published;
    // While a call changes the module: the time before which the published
    // snapshot still holds. kNeverNs otherwise.
    std::atomic<int64_t> changingSince{kNeverNs};
};

// One call's change of a module, with HostState::mutex held: tells readers
// from when the snapshot no longer holds, brings the bus up to now (the
// time the change takes effect) and, when it ends, has the frames that
// wait to be handed on follow the changed bus and publishes the changed
// module.
class ModuleChange {
public:
    explicit ModuleChange(SlotModule &module);
    ModuleChange(const ModuleChange &) = delete;
    ModuleChange &operator=(const ModuleChange &) = delete;
    ~ModuleChange();

    int64_t nowNs() const { return nowNs_; }

private:
    SlotModule &module_;
    int64_t nowNs_;
};

} // namespace z4736
