#include "socketcan_slot.h"

#include "socketcan_link.h"

namespace z4736::socketcan {

namespace {

// Echoes that may wait for the trace's writer: more than a second of a
// SocketCAN bus at its busiest (5 messages at 0.5 ms).
constexpr size_t kMaxWaitingEchoes = 16384;

} // namespace

SocketcanSlot::SocketcanSlot(uint8_t slot, const char *interfaceName) : slot_(slot), name_(interfaceName)
{
    echoes_.reserve(64);
}

int32_t SocketcanSlot::open(HostLock &lock)
{
    // The interface must exist, be a CAN interface and be up; the transmit
    // thread leaves a closed module's socket alone meanwhile.
    LinkState link;
    lock.unlock();
    const int32_t rc = usableLink(name_, 0, &link);
    lock.lock();
    if (rc != Z4736_OK)
        return rc;
    return interface_.open(name_, link.index);
}

void SocketcanSlot::close()
{
    // What came back until now goes to the trace; a frame still with the
    // interface may reach the bus, and is neither counted nor traced.
    dropHanded();
    interface_.receive(echoes_);
    interface_.close();
}

int32_t SocketcanSlot::readyAt(uint32_t bitsPerSecond, HostLock &lock)
{
    int index = 0;
    lock.unlock();
    const int32_t rc = configureLink(name_, bitsPerSecond, &index);
    lock.lock();
    configuredIndex_ = index;
    return rc;
}

int32_t SocketcanSlot::configure(uint32_t)
{
    // An adapter plugged out and in again comes back under a new index.
    return interface_.bindTo(configuredIndex_);
}

int32_t SocketcanSlot::readyToSend(HostLock &lock)
{
    // A message is not started on an interface that has gone away, is down
    // or cannot send; nor on a socket that the interface's deletion
    // unbound, unless it is bound to a new interface of its name now.
    if (const int32_t rc = interface_.stayBound(); rc != Z4736_OK)
        return rc;
    const int index = interface_.ifindex();
    LinkState link;
    lock.unlock();
    const int32_t rc = usableLink(nullptr, index, &link);
    lock.lock();
    return rc;
}

int32_t SocketcanSlot::load(size_t index, const MessageSpec &m)
{
    interface_.load(index, m);
    return interface_.receiveOnly(static_cast<MessageMask>(interface_.received() | messageBit(index)));
}

void SocketcanSlot::unload(size_t index)
{
    interface_.stop(index);
    // Should this fail, the socket passes echoes that nothing matches.
    (void)interface_.receiveOnly(static_cast<MessageMask>(interface_.received() & ~messageBit(index)));
}

void SocketcanSlot::unloadAll()
{
    interface_.stopAll();
    (void)interface_.receiveOnly(0);
}

void SocketcanSlot::receive()
{
    dropHanded();
    interface_.read(echoes_);
}

bool SocketcanSlot::serve(int64_t nowNs)
{
    interface_.send(nowNs);
    return interface_.echoesAtOnce();
}

HandedFrame SocketcanSlot::takeNext(int64_t)
{
    const Echo &e = echoes_[handed_++];
    HandedFrame out{e.line, e.counted, {}};
    out.line.slot = slot_;
    if (e.counted)
        out.sent = {
            slot_, static_cast<uint8_t>(e.index + 1), e.line.id, e.gridSlot, e.dueNs, e.sentNs, e.monoNs, 0};
    return out;
}

uint64_t SocketcanSlot::dropWaiting(bool all)
{
    dropHanded();
    const size_t keep = all ? 0 : kMaxWaitingEchoes;
    if (echoes_.size() <= keep)
        return 0;
    const size_t dropped = echoes_.size() - keep;
    echoes_.resize(keep);
    return dropped;
}

void SocketcanSlot::dropHanded()
{
    echoes_.erase(echoes_.begin(), echoes_.begin() + static_cast<std::ptrdiff_t>(handed_));
    handed_ = 0;
}

SocketcanSlot::Snapshot SocketcanSlot::snapshot()
{
    publishedCounted_ = interface_.counted();
    Snapshot snap;
    for (size_t i = 0; i < snap.rests.size(); ++i)
        snap.rests[i] = interface_.grids()[i].rest();
    return snap;
}

} // namespace z4736::socketcan
