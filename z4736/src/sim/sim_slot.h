// A simulated module's bus as a kind of slot (slot_kind.h): the bus is
// computed, not timed (sim_bus.h). The transmit thread brings it up to now
// at every round while a message sends, and the frames that started wait
// in bounded memory until they are handed on (started_frames.h); the query
// runs a copy of it forward to the moment of the call. Nothing here waits
// for the outside: open, readyAt and readyToSend never release the lock.
#pragma once

#include "sim_bus.h"
#include "slot_kind.h"
#include "started_frames.h"

#include <cstddef>
#include <cstdint>

namespace z4736 {

class SimSlot {
public:
    // What the query computes on: the bus itself.
    struct Snapshot {
        SimBus bus;
        uint32_t rest(size_t index, int64_t untilNs);
        int64_t timeNs() const { return bus.timeNs(); }
    };

    explicit SimSlot(uint8_t slot) : slot_(slot) {}

    int32_t open(HostLock &) { return Z4736_OK; }
    void close() { bus_.stopAll(); }
    int64_t quietAtNs() const { return bus_.freeAtNs(); }
    int32_t readyAt(uint32_t, HostLock &) { return Z4736_OK; }
    int32_t configure(uint32_t bitsPerSecond);
    int32_t readyToSend(HostLock &) { return Z4736_OK; }

    int32_t load(size_t index, const MessageSpec &m);
    void unload(size_t index) { bus_.stop(index); }
    void unloadAll() { bus_.stopAll(); }
    void start(size_t index, int64_t nowNs) { bus_.start(index, nowNs); }
    void stop(size_t index) { bus_.stop(index); }

    bool active() const { return bus_.anySending(); }
    void receive() {}
    void settle(int64_t) {}
    int64_t dueSinceNs(int64_t) const { return kNeverNs; }
    bool serve(int64_t) { return false; }
    void catchUp(int64_t nowNs)
    {
        moved_ = moved_ || bus_.anySending();
        started_.run(bus_, content_, nowNs);
    }
    uint64_t changed() { return started_.changed(bus_, content_); }
    Wake nextWake() const { return {bus_.anySending() || !started_.empty(), kNeverNs}; }
    int waitFd() const { return -1; }

    int64_t nextStampNs(int64_t horizonNs, int64_t realtimeOffsetNs);
    HandedFrame takeNext(int64_t realtimeOffsetNs);
    bool waitsToHandOn() const { return !started_.empty(); }
    uint64_t dropWaiting(bool all) { return all ? started_.clear() : 0; }

    // A bus that sent moved on when it was computed (also when its last
    // frame has started now).
    bool moved() const { return moved_; }
    Snapshot snapshot()
    {
        moved_ = false;
        return {bus_};
    }
    BusFigures figures() const { return {bus_.busyNs(), bus_.offeredLoad(), 0, 0}; }

private:
    uint8_t slot_;
    SimBus bus_;
    MessageContents content_{};
    StartedFrames started_;
    bool moved_ = false; // computed since the last snapshot
};

static_assert(SlotKind<SimSlot>);

} // namespace z4736
