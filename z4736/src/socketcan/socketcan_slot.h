// A slot served by a SocketCAN interface, as a kind of slot (slot_kind.h):
// its CAN_RAW socket (socketcan_bus.h), the interface's state asked of and
// set through netlink (socketcan_link.h), and the echoes read and not yet
// handed on. The transmit thread hands each due frame over and counts it
// when its echo comes back; the query reads the counts as the thread last
// published them. Init, Configure and Enable ask netlink with the host's
// lock released.
#pragma once

#include "slot_kind.h"
#include "socketcan_bus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace z4736::socketcan {

class SocketcanSlot {
public:
    // The remaining counts, counted on the echoes the thread has read.
    struct Snapshot {
        std::array<uint32_t, Z4736_MAX_MESSAGES> rests{};
        uint32_t rest(size_t index, int64_t) const { return rests[index]; }
        int64_t timeNs() const { return 0; }
    };

    // interfaceName: the setting's, valid for the process's life.
    SocketcanSlot(uint8_t slot, const char *interfaceName);

    int32_t open(HostLock &lock);
    void close();
    int64_t quietAtNs() const { return 0; }
    int32_t readyAt(uint32_t bitsPerSecond, HostLock &lock);
    int32_t configure(uint32_t bitsPerSecond);
    int32_t readyToSend(HostLock &lock);

    int32_t load(size_t index, const MessageSpec &m);
    void unload(size_t index);
    void unloadAll();
    void start(size_t index, int64_t nowNs) { interface_.start(index, nowNs); }
    void stop(size_t index) { interface_.stop(index); }

    bool active() const { return interface_.isOpen(); }
    void receive();
    void settle(int64_t readNs) { interface_.settle(readNs); }
    int64_t dueSinceNs(int64_t nowNs) const { return interface_.firstDueNs(nowNs); }
    bool serve(int64_t nowNs);
    void catchUp(int64_t) {}
    uint64_t changed() { return 0; }
    Wake nextWake() const { return {false, interface_.isOpen() ? interface_.nextDeadlineNs() : kNeverNs}; }
    int waitFd() const { return interface_.isOpen() ? interface_.fd() : -1; }

    int64_t nextStampNs(int64_t, int64_t) const
    {
        return handed_ < echoes_.size() ? echoes_[handed_].line.realtimeNs : kNeverNs;
    }
    HandedFrame takeNext(int64_t realtimeOffsetNs);
    bool waitsToHandOn() const { return handed_ < echoes_.size(); }
    uint64_t dropWaiting(bool all);

    // Only an echo counted moves the counts.
    bool moved() const { return interface_.counted() != publishedCounted_; }
    Snapshot snapshot();
    BusFigures figures() const { return {0, 0, interface_.refused(), interface_.lost()}; }

private:
    // Forgets the echoes handed on.
    void dropHanded();

    uint8_t slot_;
    const char *name_;
    SocketcanBus interface_;
    int configuredIndex_ = 0;  // the interface readyAt() brought to its rate, for configure()
    std::vector<Echo> echoes_; // from handed_ on, the echoes that wait to be handed on
    size_t handed_ = 0;
    uint64_t publishedCounted_ = 0; // interface_.counted() at the last snapshot
};

static_assert(SlotKind<SocketcanSlot>);

} // namespace z4736::socketcan
