// For the library's own use: the seam between the host and a kind of slot.
// The host (host/) keeps what every slot has alike: the module's states,
// handles and checks, the one transmit thread, the trace and the
// remaining-count query's snapshot. A slot's bus is one class of a kind's
// own room (sim/: a computed bus; socketcan/: a SocketCAN interface) that
// meets SlotKind below, and the host asks it through these operations alone,
// never which kind it is: what only one kind knows (a computed frame, an
// echo, a socket, netlink) stays in its room. An operation that means
// nothing for a kind does nothing there (a computed bus has nothing to
// receive; an interface computes nothing). host/slot_bus.h holds the kinds
// in one std::variant and chooses one per slot from the settings.
//
// Every operation is called with the host's lock held (HostState::mutex),
// on the calling thread or the transmit thread. The three that may have to
// ask the outside (open, readyAt, readyToSend: the kernel's netlink) are
// given that lock and may release it meanwhile, so that the transmit thread
// never waits for them; they hold it again when they return.
#pragma once

#include "cyclic_message.h"
#include "grid.h"
#include "handed_frame.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

namespace z4736 {

using HostLock = std::unique_lock<std::mutex>;

// When the transmit thread must wake for a bus without being woken.
struct Wake {
    bool rounds = false;     // at every round (a computed bus, while it sends or frames wait)
    int64_t atNs = kNeverNs; // at this time exactly, CLOCK_MONOTONIC
};

// What a bus shows the observation hook: the time it carried frames and the
// offered load of its sending messages (a computed bus), the frames the
// interface refused and those that freed their message without counting
// (an interface). 0 where a kind has no such thing.
struct BusFigures {
    int64_t busyNs = 0;
    double offered = 0;
    uint64_t refused = 0;
    uint64_t lost = 0;
};

// A kind of slot's bus, K, and what the query reads of it, K::Snapshot.
// Times are CLOCK_MONOTONIC nanoseconds; `index` is a message's (its handle
// minus 1), and the host calls the message operations only for a message
// it registered with load(). Codes are Z4736 codes; a call refused changes
// nothing the host reads.
// clang-format off
template <typename K>
concept SlotKind = requires(K k, const K ck, HostLock &lock, const MessageSpec &m, size_t index, int64_t ns,
                            uint32_t bitsPerSecond, typename K::Snapshot snap)
{
    // The module's life:
    // Init: opens the bus, or returns the code that says why not, and then
    // nothing is open. May release the lock.
    { k.open(lock) } -> std::same_as<int32_t>;
    // Restore, a failed Init, the library's end: keeps for the trace what
    // the bus gave back until now, stops every message and leaves the bus.
    { k.close() } -> std::same_as<void>;
    // After close(): when no frame of the module is on its bus any longer
    // (a computed frame on the bus ends then; 0 where none can be known).
    { ck.quietAtNs() } -> std::same_as<int64_t>;
    // Configure, before the module's change: what the bit rate needs of the
    // outside (an interface brought to it). May release the lock.
    { k.readyAt(bitsPerSecond, lock) } -> std::same_as<int32_t>;
    // Configure, within the change, after readyAt() said yes.
    { k.configure(bitsPerSecond) } -> std::same_as<int32_t>;
    // Enable, before the change: whether the bus can send now (an interface
    // that is gone or down cannot). May release the lock.
    { k.readyToSend(lock) } -> std::same_as<int32_t>;

    // Its messages:
    // Add: the message's frame and schedule, stopped.
    { k.load(index, m) } -> std::same_as<int32_t>;
    // Delete, HardwareReset: stopped and forgotten.
    { k.unload(index) } -> std::same_as<void>;
    { k.unloadAll() } -> std::same_as<void>;
    // Enable: grid slot 0 at ns, with the full count. Disable.
    { k.start(index, ns) } -> std::same_as<void>;
    { k.stop(index) } -> std::same_as<void>;

    // The transmit thread's round, with every module in turn:
    // Whether the thread has work with it this round (it receives, serves,
    // catches up and publishes it).
    { ck.active() } -> std::same_as<bool>;
    // Takes in what the bus gave back (asked when its descriptor is
    // readable, and right after it handed frames over); then settle(), at
    // one time after the last receive of every slot, moves its messages on
    // and does what is due without an echo.
    { k.receive() } -> std::same_as<void>;
    { k.settle(ns) } -> std::same_as<void>;
    // The earliest due time of a frame serve(ns) would hand over, kNeverNs
    // for none: the slot whose frame has waited longest is served first.
    { ck.dueSinceNs(ns) } -> std::same_as<int64_t>;
    // Hands every frame due by ns to the bus; true when what it handed may
    // have come back at once (then it receives again).
    { k.serve(ns) } -> std::same_as<bool>;
    // Brings a computed bus up to ns: the frames that started by then wait
    // to be handed on. Also within every change of the module, first.
    { k.catchUp(ns) } -> std::same_as<void>;
    // At the end of every change of the module: the frames it makes lose,
    // of those waiting to be handed on.
    { k.changed() } -> std::same_as<uint64_t>;
    // When the thread must wake for it, and the descriptor it waits on
    // (readable: the bus has something to receive), -1 for none.
    { ck.nextWake() } -> std::same_as<Wake>;
    { ck.waitFd() } -> std::same_as<int>;

    // Its frames on their way to the trace and the observer, in the order
    // of their stamps:
    // The wall-clock stamp of the next frame to hand on, kNeverNs while
    // none is due (a computed frame is due once it ended by horizon ns).
    // realtimeOffsetNs converts the bus's monotonic times.
    { k.nextStampNs(ns, ns) } -> std::same_as<int64_t>;
    // That frame, made now, and no longer waiting.
    { k.takeNext(ns) } -> std::same_as<HandedFrame>;
    { ck.waitsToHandOn() } -> std::same_as<bool>;
    // Drops what cannot wait any longer for the trace's writer (with true,
    // everything that waits); returns how many frames it dropped.
    { k.dropWaiting(true) } -> std::same_as<uint64_t>;

    // What the remaining-count query and the hook read: whether it moved
    // since the last snapshot (the transmit thread publishes a bus only
    // then), and the snapshot.
    { ck.moved() } -> std::same_as<bool>;
    { k.snapshot() } -> std::same_as<typename K::Snapshot>;
    requires std::is_trivially_copyable_v<typename K::Snapshot>;
    // On a copy, without the lock: the message's remaining count at ns, no
    // later than the moment of the call; and the time the snapshot was
    // computed up to (0 where the bus is not computed).
    { snap.rest(index, ns) } -> std::same_as<uint32_t>;
    { snap.timeNs() } -> std::same_as<int64_t>;
    { ck.figures() } -> std::same_as<BusFigures>;
};
// clang-format on

} // namespace z4736
