/*
 * Stands in for the socket system calls of a SocketCAN bus, with all state in one global
 * FakeSocket that a test can script and inspect. A write passes through fakeSendmmsg, which asks
 * the fate function what becomes of the frame and queues its echo for now or for later.
 * fakeRecvmmsg first moves whatever is due by nowNs into the receive queue, then hands it out with
 * its control data. Nothing here advances the clock, so a delayed frame appears only once the test
 * has moved nowNs and the bus reads again.
 */
#include "fake_socket.h"

#include "clocks.h"

#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

namespace fakecan {

namespace {

// Filled at start-up and only ever replaced, so fake() can always dereference it.
std::unique_ptr<FakeSocket> g_fake = std::make_unique<FakeSocket>();

int fakeSocketCall(int, int, int)
{
    // A real descriptor, which the bus closes.
    return eventfd(0, EFD_CLOEXEC);
}

// Options outside the handled ones are accepted and ignored.
int fakeSetsockopt(int, int level, int name, const void *value, socklen_t length)
{
    FakeSocket &f = fake();
    // Reads as off when the value is missing or shorter than an int.
    const int on = value && length >= sizeof(int) ? *static_cast<const int *>(value) : 0;
    if (level == SOL_CAN_RAW && name == CAN_RAW_FILTER) {
        // Each call replaces the whole list, as the kernel does; a zero length leaves it empty but
        // still counts as setting the filter.
        f.lastFilter.clear();
        const auto *filters = static_cast<const can_filter *>(value);
        for (size_t i = 0; i < length / sizeof(can_filter); ++i)
            f.lastFilter.push_back(filters[i].can_id);
        f.filterSetSinceBind = true;
    } else if (level == SOL_CAN_RAW && name == CAN_RAW_ERR_FILTER) {
        f.errorMask = *static_cast<const can_err_mask_t *>(value);
    } else if (level == SOL_CAN_RAW && name == CAN_RAW_RECV_OWN_MSGS) {
        f.ownFrames = on != 0;
    } else if (level == SOL_SOCKET && name == SO_TIMESTAMPNS) {
        f.timestamps = on != 0;
    } else if (level == SOL_SOCKET && name == SO_RXQ_OVFL) {
        f.dropCounts = on != 0;
    }
    return 0;
}

// Index 0 is recorded like any other and leaves the socket unbound, so later sends fail with
// ENXIO.
int fakeBind(int, const sockaddr *address, socklen_t)
{
    FakeSocket &f = fake();
    const auto *can = reinterpret_cast<const sockaddr_can *>(address);
    f.binds.push_back(can->can_ifindex);
    f.boundIndex = can->can_ifindex;
    // The kernel registers the socket's filter on its new interface; one
    // that was unbound has none left.
    f.filterSetSinceBind = false;
    return 0;
}

int fakeGetsockname(int, sockaddr *address, socklen_t *length)
{
    sockaddr_can can{};
    can.can_family = AF_CAN;
    can.can_ifindex = fake().boundIndex;
    // Copies no more than the caller's buffer holds, then reports the full address size.
    std::memcpy(address, &can, std::min<size_t>(*length, sizeof can));
    *length = sizeof can;
    return 0;
}

// The interface name is not looked at: every name resolves to interfaceIndex, or to ENODEV while
// that is 0.
int fakeIoctl(int, unsigned long request, void *argument)
{
    if (request != SIOCGIFINDEX || fake().interfaceIndex == 0) {
        errno = ENODEV;
        return -1;
    }
    static_cast<ifreq *>(argument)->ifr_ifindex = fake().interfaceIndex;
    return 0;
}

// Appends one control message at offset used and advances it by the padded size, so the next
// header is aligned. On 64-bit Linux a 16-byte timespec takes 32 bytes, so a drop count after it
// starts at 32. The caller's buffer must have room for both.
void putControl(msghdr &msg, int type, const void *data, size_t size, size_t &used)
{
    auto *c = reinterpret_cast<cmsghdr *>(static_cast<char *>(msg.msg_control) + used);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = type;
    c->cmsg_len = CMSG_LEN(size);
    std::memcpy(CMSG_DATA(c), data, size);
    used += CMSG_SPACE(size);
}

int fakeRecvmmsg(int, mmsghdr *messages, unsigned count, int, timespec *)
{
    FakeSocket &f = fake();
    // A scripted error comes before any frame and is cleared at once, so the next read finds the
    // queue intact.
    if (f.readError != 0) {
        errno = f.readError;
        f.readError = 0;
        return -1;
    }
    f.deliver();
    if (f.receiveQueue.empty()) {
        errno = EAGAIN;
        return -1;
    }
    unsigned n = 0;
    for (; n < count && !f.receiveQueue.empty(); ++n) {
        const FakeSocket::Arrival a = f.receiveQueue.front();
        // The count as it stood when this frame was queued, which may be lower than the current
        // one.
        const uint32_t drops = f.receiveDrops.front();
        f.receiveQueue.pop_front();
        f.receiveDrops.pop_front();
        msghdr &msg = messages[n].msg_hdr;
        std::memcpy(msg.msg_iov[0].iov_base, &a.frame, sizeof a.frame);
        messages[n].msg_len = sizeof a.frame;
        // MSG_CONFIRM is how a CAN_RAW reader tells the echo of its own frame from other traffic.
        msg.msg_flags = a.confirm ? MSG_CONFIRM : 0;
        size_t used = 0;
        const timespec stamp = z4736::ns2timespec(a.atNs);
        if (f.timestamps)
            putControl(msg, SCM_TIMESTAMPNS, &stamp, sizeof stamp, used);
        if (f.dropCounts && drops != 0)
            putControl(msg, SO_RXQ_OVFL, &drops, sizeof drops, used);
        // Stays 0 when nothing was attached, so the reader finds no control message.
        msg.msg_controllen = used;
    }
    return static_cast<int>(n);
}

int fakeSendmmsg(int, mmsghdr *messages, unsigned count, int)
{
    FakeSocket &f = fake();
    ++f.sendCalls;
    if (f.boundIndex == 0) {
        errno = ENXIO;
        return -1;
    }
    unsigned n = 0;
    for (; n < count; ++n) {
        // A full queue ends the batch early; the frames already taken are reported as a short
        // count.
        if (f.queueLimit != 0 && f.transmitQueue.size() >= f.queueLimit)
            break;
        can_frame frame{};
        std::memcpy(&frame, messages[n].msg_hdr.msg_iov[0].iov_base, sizeof frame);
        f.written.push_back(frame);
        // The frame is already in written, so n starts at 1, and refused frames do not use up a
        // number.
        const Fate fate = f.fate(static_cast<int>(f.written.size()), frame);
        if (f.queueLimit != 0) {
            // Frames leave one after another: with drainNs 100 and an empty queue at time T, three
            // writes leave at T+100, T+200 and T+300. In this mode a fate other than Echoed only
            // means that no echo follows.
            const int64_t after = f.transmitQueue.empty() ? f.nowNs : f.transmitQueue.back().atNs;
            f.transmitQueue.push_back({after + f.drainNs, frame, fate == Fate::Echoed});
            continue;
        }
        switch (fate) {
        case Fate::Echoed:
            f.receive(frame, true);
            break;
        case Fate::Lost:
            break;
        case Fate::Dropped:
            // The frame itself is never queued; the raised count shows up with the next frame
            // received.
            ++f.drops;
            break;
        case Fate::Late:
            f.schedule({f.nowNs + kLateNs, frame, true});
            break;
        }
    }
    // An error is returned only if not even the first frame fitted.
    if (n == 0 && count > 0) {
        ++f.refusals;
        errno = ENOBUFS;
        return -1;
    }
    return static_cast<int>(n);
}

int64_t fakeClock() { return fake().nowNs; }

constexpr z4736::socketcan::SocketCalls kFake{fakeSocketCall, fakeSetsockopt, fakeBind,     fakeGetsockname,
                                              fakeIoctl,      fakeRecvmmsg,   fakeSendmmsg, fakeClock};

} // namespace

FakeSocket &fake() { return *g_fake; }

// Invalidates references obtained from fake() earlier.
void resetFake() { g_fake = std::make_unique<FakeSocket>(); }

const z4736::socketcan::SocketCalls &fakeCalls() { return kFake; }

// Both queues grow together here and shrink together in fakeRecvmmsg, which keeps each frame
// paired with its count. The arrival time is nowNs at this moment, even for a frame that was due
// earlier.
void FakeSocket::receive(const can_frame &frame, bool confirm)
{
    receiveQueue.push_back({nowNs, frame, confirm});
    receiveDrops.push_back(drops);
}

void FakeSocket::errorFrame(canid_t classes, int64_t afterNs)
{
    can_frame frame{};
    frame.can_id = CAN_ERR_FLAG | classes;
    frame.len = CAN_ERR_DLC;
    if (afterNs == 0)
        receive(frame, false);
    else
        schedule({nowNs + afterNs, frame, false});
}

// Inserting after equal times keeps frames due at the same moment in the order they were
// scheduled.
void FakeSocket::schedule(const Arrival &a)
{
    const auto at = std::upper_bound(later.begin(), later.end(), a.atNs,
                                     [](int64_t ns, const Arrival &x) { return ns < x.atNs; });
    later.insert(at, a);
}

// Due transmissions go first, then late arrivals, whatever their relative times. A transmission
// without confirm leaves its queue silently, which still frees a place for new writes.
void FakeSocket::deliver()
{
    while (!transmitQueue.empty() && transmitQueue.front().atNs <= nowNs) {
        if (transmitQueue.front().confirm)
            receive(transmitQueue.front().frame, true);
        transmitQueue.pop_front();
    }
    while (!later.empty() && later.front().atNs <= nowNs) {
        receive(later.front().frame, later.front().confirm);
        later.pop_front();
    }
}

// Both queues are in time order, so comparing their fronts is enough. Frames already in the
// receive queue do not count.
int64_t FakeSocket::nextEventNs() const
{
    int64_t next = INT64_MAX;
    if (!transmitQueue.empty())
        next = std::min(next, transmitQueue.front().atNs);
    if (!later.empty())
        next = std::min(next, later.front().atNs);
    return next;
}

} // namespace fakecan
