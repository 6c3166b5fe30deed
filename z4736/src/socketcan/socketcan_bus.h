// A slot's SocketCAN interface as its bus: one CAN_RAW socket bound to the
// interface. The transmit thread hands each due frame over with a write that
// never waits, and the socket receives its own frames back, flagged
// MSG_CONFIRM and stamped by the kernel (SO_TIMESTAMPNS), once the interface
// has sent them (a driver that echoes on transmission, vcan with echo=1) or
// the CAN core has taken them (a driver without echo).
//
// A message has at most one frame with the interface that has not come
// back. It counts when it comes back; the grid slots that come due meanwhile
// are skipped (grid.h). The grid slot of a frame the interface refuses
// (queue full, interface down or gone) is skipped as well. A frame lost
// with the interface (the kernel drops what it holds when the interface
// goes down or away) frees its message without counting, as does one that
// has not come back within Z4736_ECHO_WAIT_MS; should that one come back
// after all, it is not counted. A frame handed over before its message stopped or started again
// (Disable, Delete, Enable, HardwareReset) is retired: its echo is still
// reported, not counted, and the socket keeps receiving its identifier until
// the echo is back or Z4736_ECHO_WAIT_MS has passed.
//
// An echo is the frame written when it has the same identifier (with its
// 29-bit and remote flags), the same length and the same data bytes within
// that length: a driver may give the rest of struct can_frame back as it
// likes.
//
// Owned by the host and guarded by its lock; read(), settle() and send()
// belong to the transmit thread, and to a call that closes the slot.
#pragma once

#include "cyclic_message.h"
#include "grid.h"
#include "handed_frame.h"
#include "unique_fd.h"
#include "z4736.h"

#include <linux/can.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace z4736::socketcan {

// A frame of ours that the interface gave back.
struct Echo {
    TraceRecord line; // as the trace writes it, stamped by the kernel (CLOCK_REALTIME); no slot
    int64_t monoNs;   // the stamp on CLOCK_MONOTONIC
    int64_t sentNs;   // when it was handed over, CLOCK_MONOTONIC; 0 if retired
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
    // Opens the socket on the interface with this index: Z4736_OK, or
    // Z4736_E_IF_MISSING or Z4736_E_SOCKET, and then nothing is open.
    int32_t open(int ifindex);
    // Binds the open socket to the interface with this index, which may be
    // another one (an adapter plugged out and in again): Z4736_OK,
    // Z4736_E_IF_MISSING or Z4736_E_SOCKET.
    int32_t bindTo(int ifindex);
    void close();
    bool isOpen() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    int ifindex() const { return ifindex_; }

    // The frame and the schedule of message `index`; stops it.
    void load(size_t index, const MessageSpec &m);
    // Receives the echoes of the messages in `registered` and of the frames
    // retired and still waited for, and nothing else: Z4736_OK, or
    // Z4736_E_SOCKET and nothing changes.
    int32_t receiveOnly(MessageMask registered);
    // Grid slot 0 at nowNs, full count; a frame of it with the
    // interface is retired.
    void start(size_t index, int64_t nowNs);
    // No frame of it is handed over after this; one with the interface is
    // retired.
    void stop(size_t index);
    void stopAll();
    bool sending(size_t index) const { return (sending_ & bit(index)) != 0; }
    const std::array<Grid, Z4736_MAX_MESSAGES> &grids() const { return grids_; }
    // The messages whose echoes the socket receives, as receiveOnly() was last told.
    MessageMask received() const { return registered_; }

    // Reads everything the interface gave back, appending our frames to
    // echoes; settle() then moves their messages on.
    void read(std::vector<Echo> &echoes);
    // After read(), at readNs, a time after the read: the messages whose
    // frames came back are due in the first grid slot after readNs (a grid slot
    // that came due before the library had the frame back is skipped, not
    // sent late); those whose frames the interface lost, or that waited too
    // long, are freed. The transmit thread settles every slot at one
    // readNs, so that no slot's frames wait longer for being read later.
    void settle(int64_t readNs);
    // read(), then settle() at once.
    void receive(std::vector<Echo> &echoes);
    // The earliest due time of a frame send() would hand over at nowNs,
    // kNeverNs for none.
    int64_t firstDueNs(int64_t nowNs) const;
    // Hands every frame due by nowNs to the interface in one call, lowest
    // arbitration key first. Their echoes are left for read().
    void send(int64_t nowNs);
    // When send() or settle() next has something to do without an echo:
    // the earliest grid slot due, or the earliest frame to give up.
    // kNeverNs if none.
    int64_t nextDeadlineNs() const;

    // Since the slot opened: frames the interface refused, and frames that
    // freed their message without counting.
    uint64_t refused() const { return refused_; }
    uint64_t lost() const { return lost_; }

private:
    // A frame with the interface that has not come back.
    struct Outstanding {
        uint64_t order = 0; // handed over after every lower one
        int64_t sentNs = 0;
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
    void retire(size_t index);
    void confirm(const can_frame &frame, int64_t stampNs, int64_t monoNs, std::vector<Echo> &echoes);
    void giveUpAll(int64_t nowNs);
    void giveUpLate(int64_t nowNs);
    // Sets the socket's filter to `registered` and the retired frames;
    // false when the socket refuses it.
    bool applyFilter(MessageMask registered);

    UniqueFd fd_;
    int ifindex_ = 0;
    MessageMask sending_ = 0;
    MessageMask registered_ = 0; // as receiveOnly() was last told
    MessageMask backNow_ = 0;    // came back since the last settle()
    bool interfaceLost_ = false; // read() heard it went down or away
    uint64_t nextOrder_ = 1;
    std::array<Grid, Z4736_MAX_MESSAGES> grids_{};
    std::array<Message, Z4736_MAX_MESSAGES> messages_{};
    std::vector<Retired> retired_;
    uint64_t refused_ = 0;
    uint64_t lost_ = 0;
};

} // namespace z4736::socketcan
