// A module in its slot: its state, its registered messages and its bus,
// which is the simulated bus or, where the setting Z4736_SLOTn maps the
// slot, a SocketCAN interface. The states, the handles and the grid of each
// message are the same for both; only the bus differs. Every field is
// guarded by the host's mutex (HostState::mutex) except `published` and
// `changingSince`, which the remaining-count query reads without it.
#pragma once

#include "cyclic_message.h"
#include "grid.h"
#include "sim/sim_bus.h"
#include "sim/started_frames.h"
#include "snapshot_cell.h"
#include "socketcan/socketcan_bus.h"
#include "z4736.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace z4736 {

constexpr uint8_t kSlots = Z4736_SLOTS;

enum class ModuleState : uint8_t { Closed, Open, Reset, Configured };

// Z4736_OK when the module's message functions work, else the code that says why not.
int32_t messageStateCode(ModuleState state);

// What the remaining-count query needs of a module.
struct ModuleSnapshot {
    ModuleState state = ModuleState::Closed;
    MessageMask registered = 0;
    bool mapped = false;
    SimBus bus;                                      // a simulated module's, which the query runs on
    std::array<uint32_t, Z4736_MAX_MESSAGES> rest{}; // a SocketCAN slot's, counted on the echoes
};

struct SlotModule {
    uint8_t slot = 0;    // 1..kSlots
    bool mapped = false; // served by a SocketCAN interface, for the library's life
    ModuleState state = ModuleState::Closed;
    MessageMask registered = 0;
    MessageContents content{};

    // The simulated bus, and its frames that started and are not yet handed on.
    SimBus bus;
    StartedFrames started;
    // The SocketCAN interface, and its echoes not yet handed on.
    socketcan::SocketcanBus interface;
    std::vector<socketcan::Echo> echoes;

    SlotModule() { echoes.reserve(64); }

    // Frames or echoes of the module wait to be handed on.
    bool waitsToHandOn() const { return mapped ? !echoes.empty() : !started.empty(); }

    bool isRegistered(size_t index) const { return (registered & (1u << index)) != 0; }
    // Z4736_OK, or Z4736_E_SOCKET when the interface cannot be told to
    // pass the message's echoes; nothing changes then.
    int32_t registerAs(size_t index, const MessageSpec &m);
    void unregister(size_t index);
    void unregisterAll();
    void start(size_t index, int64_t nowNs);
    void stop(size_t index);

    // Runs a simulated bus up to nowNs, keeping the frames that started. A
    // SocketCAN slot's frames are not computed: the transmit thread sends
    // and receives them.
    void catchUp(int64_t nowNs);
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
// from when the snapshot no longer holds, runs the bus up to now (the time
// the change takes effect) and, when it ends, has the frames that wait to be
// handed on follow the changed bus and publishes the changed module.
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
