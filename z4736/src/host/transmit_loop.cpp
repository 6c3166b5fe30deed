#include "transmit_loop.h"

#include "clocks.h"
#include "trace/trace_loss.h"
#include "trace/trace_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>

namespace z4736 {

namespace {

std::atomic<int> g_policy{SCHED_OTHER};

TraceRecord recordOf(uint8_t slot, int64_t realtimeNs, const MessageSpec &m)
{
    TraceRecord record;
    record.realtimeNs = realtimeNs;
    record.id = m.id;
    record.slot = slot;
    record.idMode = m.idMode;
    record.rtr = m.rtr;
    record.length = m.length;
    record.data = m.data;
    return record;
}

void handOnFrame(HostState &host, const SlotModule &module, const BusFrame &f, int64_t realtimeOffsetNs)
{
    if (host.trace)
        host.trace->push(recordOf(module.slot, f.bus.endNs + realtimeOffsetNs, f.content));
    if (host.observer)
        host.observer({module.slot, f.handle, f.content.id, f.bus.gridSlot, f.bus.dueNs, f.bus.startNs,
                       f.bus.endNs, f.bus.bits},
                      host.observerContext);
}

void handOnEcho(HostState &host, const SlotModule &module, const socketcan::Echo &e)
{
    if (host.trace) {
        MessageSpec m;
        m.idMode = e.idMode;
        m.id = e.id;
        m.rtr = e.rtr;
        m.length = e.length;
        m.data = e.data;
        host.trace->push(recordOf(module.slot, e.stampNs, m));
    }
    if (host.observer && e.counted)
        host.observer({module.slot, static_cast<uint8_t>(e.index + 1), e.id, e.gridSlot, e.dueNs, e.sentNs,
                       e.monoNs, 0},
                      host.observerContext);
}

// The wall-clock stamp of a module's next line to hand on (its echo `next`,
// its earliest waiting frame), kNeverNs when it has none that is due: a
// simulated frame once it has ended by horizonNs, an echo as soon as it was
// read.
int64_t stampOf(SlotModule &m, size_t next, int64_t horizonNs, int64_t realtimeOffsetNs)
{
    if (m.mapped)
        return next < m.echoes.size() ? m.echoes[next].stampNs : kNeverNs;
    const BusFrame *f = m.started.front();
    return f && f->bus.endNs <= horizonNs ? f->bus.endNs + realtimeOffsetNs : kNeverNs;
}

// Echoes that may wait for the trace's writer, per module: more than a
// second of a SocketCAN bus at its busiest (5 messages at 0.5 ms).
constexpr size_t kMaxWaitingEchoes = 16384;

// What the trace's writer has no room for waits for a later round, but
// echoes only up to kMaxWaitingEchoes; simulated frames wait in bounded
// memory however many (started_frames.h). With the thread stopping
// (horizonNs kNeverNs), what the writer had no room for within the trace's
// wait is lost.
void dropWhatCannotWait(HostState &host, int64_t horizonNs)
{
    const bool last = horizonNs == kNeverNs;
    const int cause = last ? ETIMEDOUT : ENOBUFS;
    for (SlotModule &m : host.modules) {
        const size_t keep = last ? 0 : kMaxWaitingEchoes;
        if (m.echoes.size() > keep) {
            countLostLines(m.echoes.size() - keep, cause);
            m.echoes.resize(keep);
        }
        if (last && !m.mapped)
            countLostLines(m.started.clear(), cause);
    }
}

// Hands on every simulated frame that ended by horizonNs and every echo
// read, earliest stamp first across the modules (each module's list is in
// order already), as far as the trace's writer has room; the rest waits
// for a round after the writer has made room, and wakes the thread then.
void handOn(HostState &host, int64_t horizonNs, int64_t realtimeOffsetNs)
{
    std::array<size_t, kSlots> next{};
    for (;;) {
        if (host.trace && !host.trace->hasRoom()) {
            host.trace->wakeWhenRoom(host.wakeFd.get());
            // The last round has no later one to leave its lines to.
            if (horizonNs != kNeverNs || !host.trace->waitForRoom(host.stopDeadlineNs))
                break;
            continue;
        }
        size_t first = kSlots;
        int64_t firstStamp = kNeverNs;
        for (size_t s = 0; s < kSlots; ++s) {
            const int64_t stamp = stampOf(host.modules[s], next[s], horizonNs, realtimeOffsetNs);
            if (stamp != kNeverNs && (first == kSlots || stamp < firstStamp)) {
                first = s;
                firstStamp = stamp;
            }
        }
        if (first == kSlots)
            break;
        SlotModule &module = host.modules[first];
        if (module.mapped) {
            handOnEcho(host, module, module.echoes[next[first]++]);
        } else {
            handOnFrame(host, module, *module.started.front(), realtimeOffsetNs);
            module.started.pop();
        }
    }
    for (size_t s = 0; s < kSlots; ++s) {
        SlotModule &m = host.modules[s];
        m.echoes.erase(m.echoes.begin(), m.echoes.begin() + static_cast<std::ptrdiff_t>(next[s]));
    }
    if (host.trace)
        dropWhatCannotWait(host, horizonNs);
}

bool served(const SlotModule &m) { return m.mapped && m.state != ModuleState::Closed; }

// The SocketCAN slots, served as one: no slot waits for being served after
// another. Every socket is read first, and every slot settled at one time
// after the last read (a slot read later would otherwise find its next grid
// slot later); then each slot with frames due hands them over in one call,
// the slot whose frame has been due the longest first; then every socket is
// read again, for a driver that echoes at once (vcan), and published.
void serveInterfaces(HostState &host)
{
    const auto readAll = [&host] {
        for (SlotModule &m : host.modules)
            if (served(m))
                m.interface.read(m.echoes);
        const int64_t readNs = monotonicNs();
        for (SlotModule &m : host.modules)
            if (served(m))
                m.interface.settle(readNs);
    };
    readAll();
    const int64_t nowNs = monotonicNs();
    struct Due {
        int64_t firstNs;
        SlotModule *module;
    };
    std::array<Due, kSlots> due{};
    size_t n = 0;
    for (SlotModule &m : host.modules) {
        const int64_t first = served(m) ? m.interface.firstDueNs(nowNs) : kNeverNs;
        if (first == kNeverNs)
            continue;
        // Inserted in order of firstNs (seven slots at most).
        size_t at = n++;
        for (; at > 0 && due[at - 1].firstNs > first; --at)
            due[at] = due[at - 1];
        due[at] = {first, &m};
    }
    if (n > 0) {
        for (size_t i = 0; i < n; ++i)
            due[i].module->interface.send(nowNs);
        readAll();
    }
    for (SlotModule &m : host.modules)
        if (served(m))
            m.publish();
}

// Serves the SocketCAN slots, then runs every sending simulated bus up to
// nowNs and publishes it.
void serveAll(HostState &host, int64_t nowNs)
{
    serveInterfaces(host);
    for (SlotModule &m : host.modules) {
        if (!m.mapped && m.bus.anySending()) {
            m.catchUp(nowNs);
            m.publish();
        }
    }
}

// When the thread must wake next without being woken: for the simulated
// buses, the next round while one sends or has frames to hand on; for the
// SocketCAN slots, their earliest deadline. kNeverNs for none.
struct WakeTimes {
    int64_t roundNs = kNeverNs;
    int64_t interfaceNs = kNeverNs;
};

WakeTimes nextWake(const HostState &host, int64_t nowNs)
{
    WakeTimes next;
    for (const SlotModule &m : host.modules) {
        if (served(m))
            next.interfaceNs = std::min(next.interfaceNs, m.interface.nextDeadlineNs());
        else if (!m.mapped && (m.bus.anySending() || !m.started.empty()))
            next.roundNs = (nowNs / kRoundNs + 1) * kRoundNs;
    }
    return next;
}

// What the thread waits on: the eventfd, a timer set to the absolute time
// a SocketCAN slot's frame is due, and the SocketCAN slots' sockets.
class Waiter {
public:
    explicit Waiter(int wakeFd) : timer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        fds_[0] = {wakeFd, POLLIN, 0};
        fds_[1] = {timer_.get(), POLLIN, 0};
    }

    void addSocket(int fd) { fds_[count_++] = {fd, POLLIN, 0}; }

    // Until the wake times (CLOCK_MONOTONIC), or until the eventfd or a
    // socket has something to read; then the sockets are forgotten, the
    // eventfd and the timer emptied. A frame's deadline is the timer's
    // expiry itself, so that its wake-up is not later by the time it took
    // to get here; a simulated round, which may come a little late, is a
    // relative timeout and costs no timer call.
    void wait(WakeTimes at)
    {
        int64_t relativeNs = at.roundNs;
        if (!timer_.valid()) {
            relativeNs = std::min(relativeNs, at.interfaceNs);
        } else if (at.interfaceNs != armedNs_) {
            itimerspec value{};
            if (at.interfaceNs != kNeverNs)
                value.it_value = {static_cast<time_t>(at.interfaceNs / kNsPerSecond),
                                  static_cast<long>(at.interfaceNs % kNsPerSecond)};
            timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &value, nullptr);
            armedNs_ = at.interfaceNs;
        }
        timespec timeout{};
        if (relativeNs != kNeverNs) {
            const int64_t leftNs = std::max<int64_t>(relativeNs - monotonicNs(), 0);
            timeout = {static_cast<time_t>(leftNs / kNsPerSecond), static_cast<long>(leftNs % kNsPerSecond)};
        }
        if (ppoll(fds_.data(), count_, relativeNs != kNeverNs ? &timeout : nullptr, nullptr) > 0) {
            uint64_t n = 0;
            if (fds_[0].revents & POLLIN) [[maybe_unused]]
                const ssize_t r = ::read(fds_[0].fd, &n, sizeof n);
            if (fds_[1].revents & POLLIN) {
                [[maybe_unused]] const ssize_t r = ::read(fds_[1].fd, &n, sizeof n);
                armedNs_ = kNeverNs; // expired: disarmed
            }
        }
        count_ = kFirstSocket;
    }

private:
    static constexpr nfds_t kFirstSocket = 2;
    UniqueFd timer_;
    int64_t armedNs_ = kNeverNs;
    std::array<pollfd, kFirstSocket + kSlots> fds_{};
    nfds_t count_ = kFirstSocket;
};

void tuneThisThread()
{
    // The default 50 us of slack would be added to every wake-up.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = observe::kTransmitPriority;
    const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    g_policy.store(realtime ? SCHED_FIFO : SCHED_OTHER, std::memory_order_relaxed);
}

} // namespace

int transmitPolicy() { return g_policy.load(std::memory_order_relaxed); }

void transmitThreadMain(void *hostState)
{
    auto &host = *static_cast<HostState *>(hostState);
    tuneThisThread();
    // The simulated buses run on CLOCK_MONOTONIC, the trace is wall-clock
    // time: one offset, taken as the thread starts with the trace, for all
    // their lines, so that the gaps between lines are the gaps on the bus.
    // The SocketCAN slots' lines carry the kernel's own wall-clock stamps.
    const int64_t realtimeOffsetNs = clockOffsetNs();
    Waiter waiter(host.wakeFd.get());
    std::unique_lock lock(host.mutex);
    for (;;) {
        ++host.wakeups;
        const bool stopping = host.stopping;
        const uint64_t requested = host.roundsRequested;
        const int64_t nowNs = monotonicNs();
        serveAll(host, nowNs);
        handOn(host, stopping ? kNeverNs : nowNs, realtimeOffsetNs);
        // The mutex has been held since `requested` was read: no request
        // came in meanwhile, and none is left undone.
        host.roundsDone = requested;
        host.roundDone.notify_all();
        if (stopping)
            return;
        const WakeTimes wakeAt = nextWake(host, nowNs);
        for (const SlotModule &m : host.modules)
            if (served(m) && m.interface.isOpen())
                waiter.addSocket(m.interface.fd());
        // A change to a simulated module wakes the thread unless a round is
        // due anyway, whatever the SocketCAN slots' deadlines.
        host.roundScheduled = wakeAt.roundNs != kNeverNs;
        lock.unlock();
        waiter.wait(wakeAt);
        lock.lock();
        host.roundScheduled = true; // awake: it looks at every module before it sleeps again
    }
}

} // namespace z4736
