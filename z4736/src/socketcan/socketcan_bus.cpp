#include "socketcan_bus.h"

#include "arbitration.h"
#include "clocks.h"

#include <linux/can.h>
#include <linux/can/raw.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace z4736::socketcan {

namespace {

static_assert(sizeof(can_frame) == 16, "a classic CAN frame as the socket writes it");

constexpr int64_t kEchoWaitNs = int64_t{Z4736_ECHO_WAIT_MS} * 1'000'000;

// What a failed bind means for the slot.
int32_t bindCode(int error)
{
    switch (error) {
    case ENODEV: // no interface with that index, or not a CAN one
    case ENXIO:
        return Z4736_E_IF_MISSING;
    default:
        return Z4736_E_SOCKET;
    }
}

can_frame frameOf(const MessageSpec &m)
{
    can_frame f{};
    f.can_id = m.id;
    if (m.idMode == 1)
        f.can_id |= CAN_EFF_FLAG;
    if (m.rtr == 1)
        f.can_id |= CAN_RTR_FLAG;
    f.len = m.length;
    if (m.rtr == 0)
        std::copy_n(m.data.begin(), m.length, f.data);
    return f;
}

std::array<uint8_t, 16> bytesOf(const can_frame &f)
{
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &f, sizeof f);
    return bytes;
}

can_frame canFrameOf(const std::array<uint8_t, 16> &bytes)
{
    can_frame f{};
    std::memcpy(&f, bytes.data(), sizeof f);
    return f;
}

// The kernel's stamp of a received frame, or 0.
int64_t stampOf(msghdr &msg)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            return timespec2ns(ts);
        }
    }
    return 0;
}

} // namespace

int32_t SocketcanBus::open(int ifindex)
{
    UniqueFd fd(::socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW));
    if (!fd.valid())
        return Z4736_E_SOCKET;
    const int on = 1;
    // No frame is received until receiveOnly() names the messages.
    if (::setsockopt(fd.get(), SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0) != 0 ||
        ::setsockopt(fd.get(), SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on) != 0 ||
        ::setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
        return Z4736_E_SOCKET;
    fd_ = std::move(fd);
    if (const int32_t code = bindTo(ifindex); code != Z4736_OK) {
        fd_.reset();
        return code;
    }
    sending_ = 0;
    retired_.clear();
    retired_.reserve(32);
    for (Message &m : messages_)
        m.pending = false;
    refused_ = lost_ = 0;
    return Z4736_OK;
}

int32_t SocketcanBus::bindTo(int ifindex)
{
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = ifindex;
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        return bindCode(errno);
    ifindex_ = ifindex;
    return Z4736_OK;
}

void SocketcanBus::close()
{
    fd_.reset();
    ifindex_ = 0;
    sending_ = 0;
    retired_.clear();
    for (Message &m : messages_)
        m.pending = false;
}

void SocketcanBus::load(size_t index, const MessageSpec &m)
{
    stop(index);
    grids_[index].load(m.period, m.count);
    messages_[index].frame = bytesOf(frameOf(m));
    messages_[index].key = arbitrationKey(m);
}

int32_t SocketcanBus::receiveOnly(uint16_t registered)
{
    // Own frames pass the same filters as everyone's; others' frames with
    // our identifiers come without MSG_CONFIRM and are passed over.
    std::array<can_filter, Z4736_MAX_MESSAGES> filters{};
    socklen_t n = 0;
    for (size_t i = 0; i < messages_.size(); ++i) {
        if ((registered & bit(i)) == 0)
            continue;
        const canid_t id = canFrameOf(messages_[i].frame).can_id;
        filters[n].can_id = id;
        filters[n].can_mask =
            CAN_EFF_FLAG | CAN_RTR_FLAG | ((id & CAN_EFF_FLAG) ? CAN_EFF_MASK : CAN_SFF_MASK);
        ++n;
    }
    return ::setsockopt(fd_.get(), SOL_CAN_RAW, CAN_RAW_FILTER, n > 0 ? filters.data() : nullptr,
                        n * static_cast<socklen_t>(sizeof(can_filter))) == 0
               ? Z4736_OK
               : Z4736_E_SOCKET;
}

void SocketcanBus::retire(size_t index)
{
    Message &m = messages_[index];
    if (!m.pending)
        return;
    m.pending = false;
    retired_.push_back({m.frame, m.out});
}

void SocketcanBus::start(size_t index, int64_t nowNs)
{
    retire(index);
    grids_[index].start(nowNs);
    sending_ = static_cast<uint16_t>(sending_ | bit(index));
}

void SocketcanBus::stop(size_t index)
{
    retire(index);
    sending_ = static_cast<uint16_t>(sending_ & ~bit(index));
}

void SocketcanBus::stopAll()
{
    for (size_t i = 0; i < messages_.size(); ++i)
        stop(i);
}

void SocketcanBus::receive(std::vector<Echo> &echoes)
{
    if (!fd_.valid())
        return;
    const int64_t monoMinusReal = monotonicNs() - realtimeNs();
    bool interfaceLost = false;
    for (;;) {
        can_frame frame{};
        iovec iov{&frame, sizeof frame};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The socket reports the interface going down or away before
            // the frames that came back until then; those still count.
            if (errno == ENETDOWN || errno == ENODEV) {
                interfaceLost = true;
                continue;
            }
            break; // EAGAIN: all read
        }
        if (static_cast<size_t>(n) != sizeof frame || (msg.msg_flags & MSG_CONFIRM) == 0)
            continue;
        int64_t stampNs = stampOf(msg);
        if (stampNs == 0)
            stampNs = realtimeNs();
        confirm(bytesOf(frame), stampNs, stampNs + monoMinusReal, echoes);
    }
    const int64_t readNs = monotonicNs();
    for (size_t i = 0; i < messages_.size(); ++i)
        if ((backNow_ & bit(i)) != 0 && grids_[i].settle(readNs, true))
            sending_ = static_cast<uint16_t>(sending_ & ~bit(i));
    backNow_ = 0;
    if (interfaceLost)
        giveUpAll(readNs);
    giveUpLate(readNs);
}

void SocketcanBus::confirm(const std::array<uint8_t, 16> &frame, int64_t stampNs, int64_t monoNs,
                           std::vector<Echo> &echoes)
{
    // The interface gives frames back in the order it had them: the echo is
    // the oldest outstanding frame with these bytes.
    size_t message = messages_.size();
    uint64_t oldest = UINT64_MAX;
    for (size_t i = 0; i < messages_.size(); ++i) {
        if (messages_[i].pending && messages_[i].frame == frame && messages_[i].out.order < oldest) {
            oldest = messages_[i].out.order;
            message = i;
        }
    }
    auto retired = retired_.end();
    for (auto r = retired_.begin(); r != retired_.end(); ++r) {
        if (r->frame == frame && r->out.order < oldest) {
            oldest = r->out.order;
            retired = r;
        }
    }

    const can_frame f = canFrameOf(frame);
    Echo e{};
    e.stampNs = stampNs;
    e.monoNs = monoNs;
    e.idMode = (f.can_id & CAN_EFF_FLAG) ? uint8_t{1} : uint8_t{0};
    e.id = f.can_id & (e.idMode ? CAN_EFF_MASK : CAN_SFF_MASK);
    e.rtr = (f.can_id & CAN_RTR_FLAG) ? uint8_t{1} : uint8_t{0};
    e.length = f.len;
    std::copy_n(f.data, sizeof f.data, e.data.begin());
    if (retired != retired_.end()) {
        e.sentNs = retired->out.sentNs;
        retired_.erase(retired);
    } else if (message < messages_.size()) {
        Message &m = messages_[message];
        Grid &g = grids_[message];
        m.pending = false;
        e.sentNs = m.out.sentNs;
        e.counted = true;
        e.index = message;
        e.gridSlot = g.slot;
        e.dueNs = g.dueNs;
        backNow_ = static_cast<uint16_t>(backNow_ | bit(message));
    }
    echoes.push_back(e);
}

void SocketcanBus::giveUpAll(int64_t nowNs)
{
    for (size_t i = 0; i < messages_.size(); ++i) {
        if (messages_[i].pending) {
            messages_[i].pending = false;
            grids_[i].settle(nowNs, false);
            ++lost_;
        }
    }
    retired_.clear();
}

void SocketcanBus::giveUpLate(int64_t nowNs)
{
    for (size_t i = 0; i < messages_.size(); ++i) {
        Message &m = messages_[i];
        if (m.pending && m.out.giveUpNs <= nowNs) {
            // Kept as retired for one more wait, so that a late echo is
            // not taken for the message's next frame.
            retire(i);
            retired_.back().out.giveUpNs = nowNs + kEchoWaitNs;
            grids_[i].settle(nowNs, false);
            ++lost_;
        }
    }
    std::erase_if(retired_, [nowNs](const Retired &r) { return r.out.giveUpNs <= nowNs; });
}

void SocketcanBus::send(int64_t nowNs, std::vector<Echo> &echoes)
{
    if (!fd_.valid())
        return;
    bool handedOver = false;
    for (;;) {
        size_t next = messages_.size();
        for (size_t i = 0; i < messages_.size(); ++i) {
            if (sending(i) && !messages_[i].pending && grids_[i].dueNs <= nowNs &&
                (next == messages_.size() || messages_[i].key < messages_[next].key))
                next = i;
        }
        if (next == messages_.size())
            break;
        Message &m = messages_[next];
        const ssize_t n = ::send(fd_.get(), m.frame.data(), m.frame.size(), MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(m.frame.size())) {
            m.pending = true;
            m.out = {nextOrder_++, nowNs, nowNs + kEchoWaitNs};
            handedOver = true;
        } else {
            // Queue full (EAGAIN, ENOBUFS), interface down (ENETDOWN) or
            // gone (ENXIO): this slot is skipped.
            grids_[next].settle(monotonicNs(), false);
            ++refused_;
        }
    }
    // A driver that echoes at once (vcan) has the frames back already.
    if (handedOver)
        receive(echoes);
}

int64_t SocketcanBus::nextDeadlineNs() const
{
    int64_t next = kNeverNs;
    for (size_t i = 0; i < messages_.size(); ++i) {
        if (messages_[i].pending)
            next = std::min(next, messages_[i].out.giveUpNs);
        else if (sending(i))
            next = std::min(next, grids_[i].dueNs);
    }
    for (const Retired &r : retired_)
        next = std::min(next, r.out.giveUpNs);
    return next;
}

} // namespace z4736::socketcan
