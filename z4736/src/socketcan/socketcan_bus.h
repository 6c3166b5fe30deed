// A slot's SocketCAN interface as its bus: one CAN_RAW socket bound to the
// interface. The transmit thread hands each due frame over with a write that
// never waits, and the socket receives its own frames back, flagged
// MSG_CONFIRM and stamped by the kernel (SO_TIMESTAMPNS), once the interface
// has sent them (a driver that echoes on transmission, vcan with echo=1) or
// the CAN core has taken them (a driver without echo).
//
// A message has at most one frame with the interface that has not come
// back. It counts when it comes back; the grid slots that come due meanwhile
// are skipped (grid.h). An echo is the frame written when it has the same
// identifier (with its 29-bit and remote flags), the same length and the
// same data bytes within that length: a driver may give the rest of struct
// can_frame back as it likes. Of several frames out with those bytes, an
// echo is the oldest's: the interface gives frames back in the order it
// had them.
//
// The ledger of frames out, and what frees a frame without counting it:
//  - A frame handed over before its message stopped or started again
//    (Disable, Delete, Enable, HardwareReset) is retired: its echo is still
//    reported, not counted, and waited for until Z4736_ECHO_WAIT_MS after
//    it was handed over.
//  - What the kernel says was lost: the interface going down or away drops
//    every frame it holds; a controller's bus-off, and its restart, drop
//    every frame it had not sent (error frames, CAN_RAW_ERR_FILTER); a drop
//    count that rose (SO_RXQ_OVFL) says echoes were lost from the socket's
//    queue before the frame that carries it, and so every frame handed over
//    before the next echo of ours that was not back by then. These frames
//    leave the ledger at once.
//  - A frame not back within Z4736_ECHO_WAIT_MS that nothing explains
//    (a queueing discipline dropped it) leaves the ledger then, so that it
//    never takes a later frame's echo: should its echo come after all, it
//    counts for the frame out with its bytes, if any, which then counts
//    early, and the message puts one frame more than its count on the bus.
//
// What stops sending for a while: a frame the interface refuses (queue
// full, interface down) skips its grid slot, and the slot then offers
// nothing until an echo of one of its frames says the queue has room again,
// or kRetryNs has passed; the grid slots that pass meanwhile are skipped. A
// controller that went bus-off is offered nothing until its restart (or the
// interface went down). An interface deleted (unplugged, its driver
// unloaded) unbinds the socket and drops its filter: the slot is bound
// again, with its filter, to the interface of its name once one exists,
// tried every kRetryNs while a message sends.
//
// Error frames the interface reports are handed on, not counted, as the
// echoes are. Owned by the host and guarded by its lock; read(), settle()
// and send() belong to the transmit thread, and to a call that closes the
// slot.
#pragma once

#include "cyclic_message.h"
#include "grid.h"
#include "handed_frame.h"
#include "socketcan_calls.h"
#include "unique_fd.h"
#include "z4736.h"

#include <linux/can.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace z4736::socketcan {

// How long a slot whose interface refused a frame waits before it offers
// one again, unless an echo says the queue has room; also how often it
// looks for the interface of its name while it is unbound.
constexpr int64_t kRetryNs = 10'000'000;

// A frame the interface gave back: one of ours, or an error frame.
struct Echo {
    TraceRecord line; // as the trace writes it, stamped by the kernel (CLOCK_REALTIME); no slot
    int64_t monoNs;   // the stamp on CLOCK_MONOTONIC
    int64_t sentNs;   // when it was handed over, CLOCK_MONOTONIC; 0 if not ours
    int64_t gridSlot; // the grid slot it was due in, when counted
    int64_t dueNs;
    bool counted;  // the frame of a sending message, counted now
    uint8_t index; // that message, when counted
};

// Whether `read`, read back from the socket, is the frame `written` as it
// went on the bus (see above).
bool sameOnTheBus(const can_frame &written, const can_frame &read);

class SocketcanBus {
public:
    explicit SocketcanBus(const SocketCalls &calls = kernelCalls()) : calls_(&calls) {}

    // Opens the socket on the interface with this index, whose name is
    // `name` (valid for the bus's life): Z4736_OK, or Z4736_E_IF_MISSING or
    // Z4736_E_SOCKET, and then nothing is open.
    int32_t open(const char *name, int ifindex);
    // Binds the open socket to the interface with this index, which may be
    // another one (an adapter plugged out and in again), and sets its
    // filter again: Z4736_OK, Z4736_E_IF_MISSING or Z4736_E_SOCKET.
    int32_t bindTo(int ifindex);
    // Whether the socket is still bound to its interface, as the kernel
    // says now (an interface deleted unbinds it); if not, binds it to the
    // interface of its name: Z4736_OK, Z4736_E_IF_MISSING or
    // Z4736_E_SOCKET.
    int32_t stayBound();
    void close();
    bool isOpen() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    int ifindex() const { return ifindex_; }

    // The frame and the schedule of message `index`; stops it.
    void load(size_t index, const MessageSpec &m);
    // Receives the echoes of the messages in `registered` and of the frames
    // retired and still waited for, the interface's error frames, and
    // nothing else: Z4736_OK, or Z4736_E_SOCKET and nothing changes.
    int32_t receiveOnly(MessageMask registered);
    // The messages whose echoes the socket receives, as receiveOnly() was last told.
    MessageMask received() const { return registered_; }
    // Grid slot 0 at nowNs, full count; a frame of it with the
    // interface is retired.
    void start(size_t index, int64_t nowNs);
    // No frame of it is handed over after this; one with the interface is
    // retired.
    void stop(size_t index);
    void stopAll();
    bool sending(size_t index) const { return (sending_ & bit(index)) != 0; }
    const std::array<Grid, Z4736_MAX_MESSAGES> &grids() const { return grids_; }

    // Reads everything the interface gave back, appending our frames and
    // the error frames to echoes; settle() then moves their messages on.
    void read(std::vector<Echo> &echoes);
    // After read(), at readNs, a time after the read: the messages whose
    // frames came back are due in the first grid slot after readNs (a grid
    // slot that came due before the library had the frame back is skipped,
    // not sent late); those whose frames were lost, or waited too long, are
    // freed; a slot that waited for room, or for its interface, offers
    // frames again when it may. The transmit thread settles every slot at
    // one readNs, so that no slot's frames wait longer for being read later.
    void settle(int64_t readNs);
    // read(), then settle() at once.
    void receive(std::vector<Echo> &echoes);
    // The earliest due time of a frame send() would hand over at nowNs,
    // kNeverNs for none.
    int64_t firstDueNs(int64_t nowNs) const;
    // Hands every frame due by nowNs to the interface in one call, lowest
    // arbitration key first. Their echoes are left for read().
    void send(int64_t nowNs);
    // Whether the interface gave the last frame of ours back at once,
    // within the call that handed it over (vcan does): then frames handed
    // over may be read back right away, else the socket's readiness tells
    // when they are back.
    bool echoesAtOnce() const { return echoesAtOnce_; }
    // When send() or settle() next has something to do without an echo:
    // the earliest grid slot due, the earliest frame to give up, the end of
    // a wait for room or for the interface. kNeverNs if none.
    int64_t nextDeadlineNs() const;

    // Since the slot opened: frames the interface refused, and frames that
    // freed their message without counting.
    uint64_t refused() const { return refused_; }
    uint64_t lost() const { return lost_; }
    // Echoes counted since the slot opened.
    uint64_t counted() const { return counted_; }

private:
    // A frame with the interface that has not come back.
    struct Outstanding {
        uint64_t order = 0; // handed over after every lower one
        int64_t sentNs = 0;
        int64_t returnedNs = 0; // when the call that handed it over returned
        int64_t giveUpNs = 0;
    };
    struct Message {
        can_frame frame{}; // as written
        uint32_t key = 0;
        bool pending = false;
        Outstanding out;
    };
    struct Retired {
        can_frame frame{};
        Outstanding out;
    };

    static constexpr MessageMask bit(size_t index) { return messageBit(index); }
    // May frames be handed over now?
    bool offering() const { return bound_ && !held_ && !busOff_; }
    void retire(size_t index);
    void confirm(const can_frame &frame, int64_t stampNs, int64_t monoNs, std::vector<Echo> &echoes);
    void errorFrame(const can_frame &frame, int64_t stampNs, int64_t monoNs, std::vector<Echo> &echoes);
    // Frees every frame out, pending or retired, handed over before `order`
    // (all of them with UINT64_MAX), uncounted; settles their grids at nowNs.
    void loseBefore(uint64_t order, int64_t nowNs);
    void giveUpLate(int64_t nowNs);
    // Nothing is offered until an echo of ours or retryAtNs_.
    void hold(int64_t nowNs);
    // Offers frames again from nowNs on, skipping the grid slots that passed.
    void resume(int64_t nowNs);
    // Sets the socket's filter to `registered` and the retired frames;
    // false when the socket refuses it.
    bool applyFilter(MessageMask registered);

    const SocketCalls *calls_;
    UniqueFd fd_;
    const char *name_ = nullptr;
    int ifindex_ = 0;
    bool bound_ = false; // the kernel has not unbound the socket since the last bind
    MessageMask sending_ = 0;
    MessageMask registered_ = 0; // as receiveOnly() was last told
    MessageMask backNow_ = 0;    // came back since the last settle()
    bool interfaceLost_ = false; // read() heard it went down or away
    bool held_ = false;          // refused a frame: offering nothing
    bool roomCame_ = false;      // an echo of ours came while held
    int64_t retryAtNs_ = 0;      // while held, or unbound
    bool busOff_ = false;        // the controller said bus-off and not yet restarted
    uint32_t dropCount_ = 0;     // SO_RXQ_OVFL, as last seen
    bool dropSeen_ = false;      // it rose, and no echo of ours came since
    uint64_t loseBelow_ = 0;     // read() learnt that the frames out before this order are lost
    bool echoesAtOnce_ = true;
    uint64_t nextOrder_ = 1;
    std::array<Grid, Z4736_MAX_MESSAGES> grids_{};
    std::array<Message, Z4736_MAX_MESSAGES> messages_{};
    std::vector<Retired> retired_;
    uint64_t refused_ = 0;
    uint64_t lost_ = 0;
    uint64_t counted_ = 0;
};

} // namespace z4736::socketcan
