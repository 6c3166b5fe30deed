// A CAN_RAW socket of the test's own behind a SocketCAN bus (the bus's
// SocketCalls), on a clock the test moves: it echoes what is written, or
// loses it, flushes it, drops it from its receive queue, echoes it late, or
// refuses it while its transmit queue is full; it can be unbound as a
// deleted interface unbinds a socket, and it keeps what it was told.
#pragma once

#include "socketcan/socketcan_calls.h"

#include <linux/can.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace fakecan {

// What becomes of a frame written to the socket.
enum class Fate {
    Echoed,  // back at once
    Lost,    // never back, and nothing says so (a queueing discipline dropped it)
    Dropped, // back, but dropped from the socket's full receive queue: the drop count rises
    Late,    // back after kLateNs
};
constexpr int64_t kLateNs = 1'500'000'000;

struct FakeSocket {
    // The bus's clock, CLOCK_MONOTONIC as far as it knows.
    int64_t nowNs = 1'000'000'000'000;
    // The fate of the n-th frame written (1 for the first).
    std::function<Fate(int n, const can_frame &frame)> fate = [](int, const can_frame &) {
        return Fate::Echoed;
    };
    // Frames the transmit queue holds at most (0: no limit); each leaves it,
    // and is echoed, drainNs after the one before.
    size_t queueLimit = 0;
    int64_t drainNs = 0;

    // What it was told and did.
    std::vector<can_frame> written;
    int sendCalls = 0;
    int refusals = 0;
    std::vector<int> binds;          // the index of each bind
    std::vector<canid_t> lastFilter; // the identifiers of the last CAN_RAW_FILTER
    bool filterSetSinceBind = false;
    bool timestamps = false, ownFrames = false, dropCounts = false;
    can_err_mask_t errorMask = 0;

    // What it will say.
    int boundIndex = 0;     // getsockname; 0 once unbound
    int interfaceIndex = 0; // SIOCGIFINDEX of any name; 0: no such interface
    int readError = 0;      // the next recvmmsg fails with it, once
    uint32_t drops = 0;     // the drop count

    // Queues an error frame with these classes (CAN_ERR_*), received now
    // or afterNs from now.
    void errorFrame(canid_t classes, int64_t afterNs = 0);
    // When the next frame leaves the transmit queue or comes back late;
    // INT64_MAX for none.
    int64_t nextEventNs() const;

    struct Arrival {
        int64_t atNs;
        can_frame frame;
        bool confirm;
    };
    std::deque<Arrival> transmitQueue; // written, not yet echoed (queueLimit)
    std::deque<Arrival> later;         // late echoes and error frames, by time
    std::deque<Arrival> receiveQueue;  // for recvmmsg
    std::deque<uint32_t> receiveDrops; // the drop count each was queued with
    void schedule(const Arrival &a);
    // Moves what is due by nowNs into the receive queue.
    void deliver();
    void receive(const can_frame &frame, bool confirm);
};

// The one socket: tests run one at a time.
FakeSocket &fake();
void resetFake();
const z4736::socketcan::SocketCalls &fakeCalls();

} // namespace fakecan
