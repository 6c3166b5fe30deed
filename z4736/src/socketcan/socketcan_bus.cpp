#include "socketcan_bus.h"

#include "arbitration.h"
#include "clocks.h"

#include <linux/can.h>
#include <linux/can/raw.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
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

// Frames written or read in one system call: a module's messages.
constexpr size_t kBatch = Z4736_MAX_MESSAGES;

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

bool sameOnTheBus(const can_frame &written, const can_frame &read)
{
    if (written.can_id != read.can_id || written.len != read.len)
        return false;
    const size_t covered = (written.can_id & CAN_RTR_FLAG) ? 0 : std::min<size_t>(written.len, CAN_MAX_DLEN);
    return std::equal(written.data, written.data + covered, read.data);
}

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
    registered_ = 0;
    backNow_ = 0;
    interfaceLost_ = false;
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
    registered_ = 0;
    backNow_ = 0;
    interfaceLost_ = false;
    retired_.clear();
    for (Message &m : messages_)
        m.pending = false;
}

void SocketcanBus::load(size_t index, const MessageSpec &m)
{
    stop(index);
    grids_[index].load(m.period, m.count);
    messages_[index].frame = frameOf(m);
    messages_[index].key = arbitrationKey(m);
}

int32_t SocketcanBus::receiveOnly(MessageMask registered)
{
    if (!applyFilter(registered))
        return Z4736_E_SOCKET;
    registered_ = registered;
    return Z4736_OK;
}

bool SocketcanBus::applyFilter(MessageMask registered)
{
    // Own frames pass the same filters as everyone's; others' frames with
    // our identifiers come without MSG_CONFIRM and are passed over. A
    // retired frame's echo must still pass, whichever call retired it.
    std::vector<can_filter> filters;
    const auto pass = [&filters](canid_t id) {
        if (std::none_of(filters.begin(), filters.end(),
                         [id](const can_filter &f) { return f.can_id == id; }))
            filters.push_back(
                {id, CAN_EFF_FLAG | CAN_RTR_FLAG | ((id & CAN_EFF_FLAG) ? CAN_EFF_MASK : CAN_SFF_MASK)});
    };
    for (size_t i = 0; i < messages_.size(); ++i)
        if ((registered & bit(i)) != 0)
            pass(messages_[i].frame.can_id);
    for (const Retired &r : retired_)
        pass(r.frame.can_id);
    return ::setsockopt(fd_.get(), SOL_CAN_RAW, CAN_RAW_FILTER, filters.empty() ? nullptr : filters.data(),
                        static_cast<socklen_t>(filters.size() * sizeof(can_filter))) == 0;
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
    sending_ = static_cast<MessageMask>(sending_ | bit(index));
}

void SocketcanBus::stop(size_t index)
{
    retire(index);
    sending_ = static_cast<MessageMask>(sending_ & ~bit(index));
}

void SocketcanBus::stopAll()
{
    for (size_t i = 0; i < messages_.size(); ++i)
        stop(i);
}

void SocketcanBus::read(std::vector<Echo> &echoes)
{
    if (!fd_.valid())
        return;
    // A thread held up between two clock reads would shift every echo's
    // monotonic time by as long as it was held up: the bracketed read.
    const int64_t monoMinusReal = -quickClockOffsetNs();
    std::array<can_frame, kBatch> frames{};
    std::array<iovec, kBatch> iovs{};
    std::array<mmsghdr, kBatch> msgs{};
    struct Control {
        alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(timespec))];
    };
    std::array<Control, kBatch> controls{};
    for (;;) {
        for (size_t i = 0; i < kBatch; ++i) {
            iovs[i] = {&frames[i], sizeof frames[i]};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iovs[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_control = controls[i].bytes;
            msgs[i].msg_hdr.msg_controllen = sizeof controls[i].bytes;
        }
        const int n = ::recvmmsg(fd_.get(), msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The socket reports the interface going down or away before
            // the frames that came back until then; those still count.
            if (errno == ENETDOWN || errno == ENODEV) {
                interfaceLost_ = true;
                continue;
            }
            return; // EAGAIN: all read
        }
        for (int i = 0; i < n; ++i) {
            msghdr &msg = msgs[static_cast<size_t>(i)].msg_hdr;
            if (msgs[static_cast<size_t>(i)].msg_len != sizeof(can_frame) ||
                (msg.msg_flags & MSG_CONFIRM) == 0)
                continue;
            int64_t stampNs = stampOf(msg);
            if (stampNs == 0)
                stampNs = realtimeNs();
            confirm(frames[static_cast<size_t>(i)], stampNs, stampNs + monoMinusReal, echoes);
        }
        if (static_cast<size_t>(n) < kBatch)
            return;
    }
}

void SocketcanBus::settle(int64_t readNs)
{
    for (size_t i = 0; i < messages_.size(); ++i)
        if ((backNow_ & bit(i)) != 0 && grids_[i].settle(readNs, true))
            sending_ = static_cast<MessageMask>(sending_ & ~bit(i));
    backNow_ = 0;
    if (interfaceLost_)
        giveUpAll(readNs);
    interfaceLost_ = false;
    giveUpLate(readNs);
}

void SocketcanBus::receive(std::vector<Echo> &echoes)
{
    read(echoes);
    settle(monotonicNs());
}

void SocketcanBus::confirm(const can_frame &f, int64_t stampNs, int64_t monoNs, std::vector<Echo> &echoes)
{
    // The interface gives frames back in the order it had them: the echo is
    // the oldest outstanding frame that went on the bus as this one.
    size_t message = messages_.size();
    uint64_t oldest = UINT64_MAX;
    for (size_t i = 0; i < messages_.size(); ++i) {
        if (messages_[i].pending && messages_[i].out.order < oldest && sameOnTheBus(messages_[i].frame, f)) {
            oldest = messages_[i].out.order;
            message = i;
        }
    }
    auto retired = retired_.end();
    for (auto r = retired_.begin(); r != retired_.end(); ++r) {
        if (r->out.order < oldest && sameOnTheBus(r->frame, f)) {
            oldest = r->out.order;
            retired = r;
        }
    }

    Echo e{};
    TraceRecord &line = e.line;
    line.realtimeNs = stampNs;
    line.idMode = (f.can_id & CAN_EFF_FLAG) ? uint8_t{1} : uint8_t{0};
    line.id = f.can_id & (line.idMode ? CAN_EFF_MASK : CAN_SFF_MASK);
    line.rtr = (f.can_id & CAN_RTR_FLAG) ? uint8_t{1} : uint8_t{0};
    line.length = f.len;
    if (line.rtr == 0)
        std::copy_n(f.data, std::min<size_t>(f.len, CAN_MAX_DLEN), line.data.begin());
    e.monoNs = monoNs;
    if (retired != retired_.end()) {
        e.sentNs = retired->out.sentNs;
        retired_.erase(retired);
        // Its identifier need not pass any longer, unless a message has it.
        applyFilter(registered_);
    } else if (message < messages_.size()) {
        Message &m = messages_[message];
        Grid &g = grids_[message];
        m.pending = false;
        e.sentNs = m.out.sentNs;
        e.counted = true;
        e.index = static_cast<uint8_t>(message);
        e.gridSlot = g.gridSlot;
        e.dueNs = g.dueNs;
        backNow_ = static_cast<MessageMask>(backNow_ | bit(message));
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
    if (!retired_.empty()) {
        retired_.clear();
        applyFilter(registered_);
    }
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
    if (std::erase_if(retired_, [nowNs](const Retired &r) { return r.out.giveUpNs <= nowNs; }) > 0)
        applyFilter(registered_);
}

int64_t SocketcanBus::firstDueNs(int64_t nowNs) const
{
    int64_t first = kNeverNs;
    for (size_t i = 0; i < messages_.size(); ++i)
        if (sending(i) && !messages_[i].pending && grids_[i].dueNs <= nowNs)
            first = std::min(first, grids_[i].dueNs);
    return first;
}

void SocketcanBus::send(int64_t nowNs)
{
    if (!fd_.valid())
        return;
    std::array<size_t, kBatch> due{};
    size_t n = 0;
    for (size_t i = 0; i < messages_.size(); ++i)
        if (sending(i) && !messages_[i].pending && grids_[i].dueNs <= nowNs)
            due[n++] = i;
    std::sort(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(n),
              [this](size_t a, size_t b) { return messages_[a].key < messages_[b].key; });
    std::array<iovec, kBatch> iovs{};
    std::array<mmsghdr, kBatch> msgs{};
    for (size_t i = 0; i < n; ++i) {
        iovs[i] = {&messages_[due[i]].frame, sizeof(can_frame)};
        msgs[i].msg_hdr.msg_iov = &iovs[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    // One call for all of them. A frame the interface refuses (queue full:
    // EAGAIN, ENOBUFS; down: ENETDOWN; gone: ENXIO) ends the call that
    // reaches it, or fails the next one: its grid slot is skipped, and the
    // frames after it go on.
    for (size_t next = 0; next < n;) {
        const int64_t sentNs = monotonicNs();
        const int sent = ::sendmmsg(fd_.get(), &msgs[next], static_cast<unsigned>(n - next), MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            grids_[due[next++]].settle(monotonicNs(), false);
            ++refused_;
            continue;
        }
        for (int k = 0; k < sent; ++k) {
            Message &m = messages_[due[next++]];
            m.pending = true;
            m.out = {nextOrder_++, sentNs, sentNs + kEchoWaitNs};
        }
    }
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
