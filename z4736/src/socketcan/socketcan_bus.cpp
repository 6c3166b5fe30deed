#include "socketcan_bus.h"

#include "arbitration.h"
#include "clocks.h"

#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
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

// How far an echo's stamp, converted to CLOCK_MONOTONIC, may lie after the
// call that handed its frame over and still have come within it.
constexpr int64_t kAtOnceSlackNs = 50'000;

// The error frames that say the controller dropped every frame it had not
// sent: bus-off, and the restart after it (which flushes what waited for
// its echo).
constexpr canid_t kFlushingErrors = CAN_ERR_BUSOFF | CAN_ERR_RESTARTED;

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

// What the kernel says of a received frame besides the frame.
struct Received {
    int64_t stampNs = 0;       // its stamp, 0 if none
    bool hasDropCount = false; // the socket's drop count when it was queued (none while 0)
    uint32_t dropCount = 0;
};

Received receivedOf(msghdr &msg)
{
    Received r;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET)
            continue;
        if (c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            r.stampNs = timespec2ns(ts);
        } else if (c->cmsg_type == SO_RXQ_OVFL) {
            std::memcpy(&r.dropCount, CMSG_DATA(c), sizeof r.dropCount);
            r.hasDropCount = true;
        }
    }
    return r;
}

TraceRecord lineOf(const can_frame &f, int64_t stampNs)
{
    TraceRecord line;
    line.realtimeNs = stampNs;
    if (f.can_id & CAN_ERR_FLAG) {
        line.idMode = kErrorFrame;
        line.id = f.can_id & CAN_ERR_MASK;
        line.length = CAN_ERR_DLC;
    } else {
        line.idMode = (f.can_id & CAN_EFF_FLAG) ? uint8_t{1} : uint8_t{0};
        line.id = f.can_id & (line.idMode ? CAN_EFF_MASK : CAN_SFF_MASK);
        line.rtr = (f.can_id & CAN_RTR_FLAG) ? uint8_t{1} : uint8_t{0};
        line.length = std::min<uint8_t>(f.len, CAN_MAX_DLEN);
    }
    if (line.rtr == 0)
        std::copy_n(f.data, line.length, line.data.begin());
    return line;
}

} // namespace

bool sameOnTheBus(const can_frame &written, const can_frame &read)
{
    if (written.can_id != read.can_id || written.len != read.len)
        return false;
    const size_t covered = (written.can_id & CAN_RTR_FLAG) ? 0 : std::min<size_t>(written.len, CAN_MAX_DLEN);
    return std::equal(written.data, written.data + covered, read.data);
}

int32_t SocketcanBus::open(const char *name, int ifindex)
{
    UniqueFd fd(calls_->socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW));
    if (!fd.valid())
        return Z4736_E_SOCKET;
    const int on = 1;
    const can_err_mask_t errors = CAN_ERR_MASK;
    // No frame is received until receiveOnly() names the messages, but
    // every error frame the interface reports, and with each frame the
    // socket's drop count.
    if (calls_->setsockopt(fd.get(), SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0) != 0 ||
        calls_->setsockopt(fd.get(), SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on) != 0 ||
        calls_->setsockopt(fd.get(), SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errors, sizeof errors) != 0 ||
        calls_->setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
        calls_->setsockopt(fd.get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0)
        return Z4736_E_SOCKET;
    close();
    fd_ = std::move(fd);
    name_ = name;
    if (const int32_t code = bindTo(ifindex); code != Z4736_OK) {
        close();
        return code;
    }
    retired_.reserve(32);
    refused_ = lost_ = counted_ = 0;
    return Z4736_OK;
}

int32_t SocketcanBus::bindTo(int ifindex)
{
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = ifindex;
    if (calls_->bind(fd_.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        return bindCode(errno);
    ifindex_ = ifindex;
    bound_ = true;
    // A socket bound anew has no filter on its new interface.
    return applyFilter(registered_) ? Z4736_OK : Z4736_E_SOCKET;
}

int32_t SocketcanBus::stayBound()
{
    sockaddr_can addr{};
    socklen_t length = sizeof addr;
    if (bound_ && calls_->getsockname(fd_.get(), reinterpret_cast<sockaddr *>(&addr), &length) == 0 &&
        addr.can_ifindex == ifindex_)
        return Z4736_OK;
    bound_ = false;
    ifreq request{};
    std::strncpy(request.ifr_name, name_, IFNAMSIZ - 1);
    if (calls_->ioctl(fd_.get(), SIOCGIFINDEX, &request) != 0)
        return Z4736_E_IF_MISSING;
    return bindTo(request.ifr_ifindex);
}

void SocketcanBus::close()
{
    fd_.reset();
    ifindex_ = 0;
    bound_ = false;
    sending_ = 0;
    registered_ = 0;
    backNow_ = 0;
    interfaceLost_ = false;
    held_ = roomCame_ = busOff_ = dropSeen_ = false;
    echoesAtOnce_ = true;
    dropCount_ = 0;
    loseBelow_ = 0;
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
    return calls_->setsockopt(fd_.get(), SOL_CAN_RAW, CAN_RAW_FILTER,
                              filters.empty() ? nullptr : filters.data(),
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
        alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(uint32_t))];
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
        const int n = calls_->recvmmsg(fd_.get(), msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The socket reports the interface going down or away before
            // the frames that came back until then; those still count.
            // Deleted, it unbound the socket.
            if (errno == ENETDOWN || errno == ENODEV) {
                interfaceLost_ = true;
                bound_ = bound_ && errno != ENODEV;
                continue;
            }
            return; // EAGAIN: all read
        }
        for (int i = 0; i < n; ++i) {
            msghdr &msg = msgs[static_cast<size_t>(i)].msg_hdr;
            if (msgs[static_cast<size_t>(i)].msg_len != sizeof(can_frame))
                continue;
            const Received r = receivedOf(msg);
            if (r.hasDropCount && r.dropCount != dropCount_) {
                // A restart among what was dropped would leave the slot
                // waiting for one that never comes.
                dropCount_ = r.dropCount;
                dropSeen_ = true;
                busOff_ = false;
            }
            const int64_t stampNs = r.stampNs != 0 ? r.stampNs : realtimeNs();
            const can_frame &f = frames[static_cast<size_t>(i)];
            if (f.can_id & CAN_ERR_FLAG)
                errorFrame(f, stampNs, stampNs + monoMinusReal, echoes);
            else if (msg.msg_flags & MSG_CONFIRM)
                confirm(f, stampNs, stampNs + monoMinusReal, echoes);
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
    if (interfaceLost_) {
        // Whatever the interface held is gone, and so is a bus-off it had.
        loseBelow_ = nextOrder_;
        busOff_ = false;
        interfaceLost_ = false;
        if (!bound_)
            retryAtNs_ = readNs + kRetryNs;
    }
    if (loseBelow_ != 0)
        loseBefore(loseBelow_, readNs);
    loseBelow_ = 0;
    giveUpLate(readNs);
    if (!bound_) {
        // Bound again once an interface of its name exists, looked for
        // while a message sends (Enable looks for it itself).
        if (sending_ != 0 && readNs >= retryAtNs_) {
            if (stayBound() == Z4736_OK)
                resume(readNs);
            else
                retryAtNs_ = readNs + kRetryNs;
        }
    } else if (held_ && (roomCame_ || readNs >= retryAtNs_)) {
        resume(readNs);
    }
}

void SocketcanBus::receive(std::vector<Echo> &echoes)
{
    read(echoes);
    settle(calls_->monotonicNs());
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
    e.line = lineOf(f, stampNs);
    e.monoNs = monoNs;
    if (oldest != UINT64_MAX) {
        // A frame of ours left the queue: there is room again. After a drop,
        // every frame handed over before this one and not back is lost.
        roomCame_ = held_;
        const Outstanding &out = retired != retired_.end() ? retired->out : messages_[message].out;
        echoesAtOnce_ = monoNs <= out.returnedNs + kAtOnceSlackNs;
        if (dropSeen_)
            loseBelow_ = std::max(loseBelow_, oldest);
        dropSeen_ = false;
    }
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
        ++counted_;
        e.index = static_cast<uint8_t>(message);
        e.gridSlot = g.gridSlot;
        e.dueNs = g.dueNs;
        backNow_ = static_cast<MessageMask>(backNow_ | bit(message));
    }
    echoes.push_back(e);
}

void SocketcanBus::errorFrame(const can_frame &f, int64_t stampNs, int64_t monoNs, std::vector<Echo> &echoes)
{
    Echo e{};
    e.line = lineOf(f, stampNs);
    e.monoNs = monoNs;
    echoes.push_back(e);
    if ((f.can_id & kFlushingErrors) != 0)
        loseBelow_ = nextOrder_;
    // A controller that is bus-off sends nothing until it is restarted.
    if (f.can_id & CAN_ERR_BUSOFF)
        busOff_ = true;
    if (f.can_id & CAN_ERR_RESTARTED)
        busOff_ = false;
}

void SocketcanBus::loseBefore(uint64_t order, int64_t nowNs)
{
    for (size_t i = 0; i < messages_.size(); ++i) {
        Message &m = messages_[i];
        if (m.pending && m.out.order < order) {
            m.pending = false;
            grids_[i].settle(nowNs, false);
            ++lost_;
        }
    }
    if (std::erase_if(retired_, [order](const Retired &r) { return r.out.order < order; }) > 0)
        applyFilter(registered_);
}

void SocketcanBus::giveUpLate(int64_t nowNs)
{
    for (size_t i = 0; i < messages_.size(); ++i) {
        Message &m = messages_[i];
        if (m.pending && m.out.giveUpNs <= nowNs) {
            // Out of the ledger: should its echo come after all, it must not
            // hold the message's next frame up.
            m.pending = false;
            grids_[i].settle(nowNs, false);
            ++lost_;
        }
    }
    if (std::erase_if(retired_, [nowNs](const Retired &r) { return r.out.giveUpNs <= nowNs; }) > 0)
        applyFilter(registered_);
}

void SocketcanBus::hold(int64_t nowNs)
{
    held_ = true;
    roomCame_ = false;
    retryAtNs_ = nowNs + kRetryNs;
}

void SocketcanBus::resume(int64_t nowNs)
{
    held_ = false;
    roomCame_ = false;
    for (size_t i = 0; i < messages_.size(); ++i)
        if (sending(i) && !messages_[i].pending && grids_[i].dueNs < nowNs)
            grids_[i].settle(nowNs, false);
}

int64_t SocketcanBus::firstDueNs(int64_t nowNs) const
{
    if (!offering())
        return kNeverNs;
    int64_t first = kNeverNs;
    for (size_t i = 0; i < messages_.size(); ++i)
        if (sending(i) && !messages_[i].pending && grids_[i].dueNs <= nowNs)
            first = std::min(first, grids_[i].dueNs);
    return first;
}

void SocketcanBus::send(int64_t nowNs)
{
    if (!fd_.valid() || !offering())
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
    // One call for all of them. The interface takes them in order until it
    // refuses one (queue full: EAGAIN, ENOBUFS; down: ENETDOWN; unbound:
    // ENXIO): that one's grid slot is skipped, and the slot offers nothing
    // more until it has room again (hold()).
    int sent = 0;
    const int64_t sentNs = calls_->monotonicNs();
    do
        sent = calls_->sendmmsg(fd_.get(), msgs.data(), static_cast<unsigned>(n), MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno == ENXIO) // unbound: the interface was deleted
        bound_ = false;
    const size_t taken = sent > 0 ? static_cast<size_t>(sent) : 0;
    const int64_t returnedNs = taken > 0 ? calls_->monotonicNs() : 0;
    for (size_t k = 0; k < taken; ++k) {
        Message &m = messages_[due[k]];
        m.pending = true;
        m.out = {nextOrder_++, sentNs, returnedNs, sentNs + kEchoWaitNs};
    }
    if (taken < n) {
        const int64_t refusedNs = calls_->monotonicNs();
        grids_[due[taken]].settle(refusedNs, false);
        ++refused_;
        hold(refusedNs);
    }
}

int64_t SocketcanBus::nextDeadlineNs() const
{
    int64_t next = kNeverNs;
    const bool offers = offering();
    for (size_t i = 0; i < messages_.size(); ++i) {
        if (messages_[i].pending)
            next = std::min(next, messages_[i].out.giveUpNs);
        else if (sending(i) && offers)
            next = std::min(next, grids_[i].dueNs);
    }
    for (const Retired &r : retired_)
        next = std::min(next, r.out.giveUpNs);
    if ((held_ || !bound_) && sending_ != 0)
        next = std::min(next, retryAtNs_);
    return next;
}

} // namespace z4736::socketcan
