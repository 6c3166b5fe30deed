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

void handOnFrame(HostState &host, const HandedFrame &f)
{
    if (host.trace)
        host.trace->push(f.line);
    if (host.observer && f.counted)
        host.observer(f.sent, host.observerContext);
}

// What the trace's writer has no room for waits for a later round, as far
// as each bus lets it wait (a computed bus in bounded memory however many,
// an interface's echoes up to a limit). With the thread stopping
// (horizonNs kNeverNs), what the writer had no room for within the trace's
// wait is lost.
void dropWhatCannotWait(HostState &host, int64_t horizonNs)
{
    const bool last = horizonNs == kNeverNs;
    for (SlotModule &m : host.modules)
        countLostLines(m.bus.dropWaiting(last), last ? ETIMEDOUT : ENOBUFS);
}

// Frames a round hands on at most (about a millisecond of the thread's
// time), so that a caller waits that long at most for the host's lock and
// one that waits for a round sees one end however many frames wait. The
// last round ends on its deadline instead, which it reads every
// kDeadlineReadFrames frames.
constexpr size_t kFramesPerRound = 16384;
constexpr size_t kDeadlineReadFrames = 128;

// Hands on every frame that is due (a computed one once it ended by
// horizonNs, an echo as soon as it was read), earliest stamp first across
// the modules (each module's frames are in order already), as far as the
// trace's writer has room and the round goes; what the writer had no room
// for waits for a round after it has made room, and wakes the thread then.
// Returns true when the round ended with frames due: the next one comes at
// once.
bool handOn(HostState &host, int64_t horizonNs, int64_t realtimeOffsetNs)
{
    const bool last = horizonNs == kNeverNs;
    bool more = false;
    for (size_t handed = 0;; ++handed) {
        if (host.trace && !host.trace->hasRoom()) {
            host.trace->wakeWhenRoom(host.wakeFd.get());
            // The last round has no later one to leave its lines to.
            if (!last || !host.trace->waitForRoom(host.stopDeadlineNs))
                break;
            continue;
        }
        if (last ? handed % kDeadlineReadFrames == 0 && monotonicNs() >= host.stopDeadlineNs
                 : handed == kFramesPerRound) {
            more = !last;
            break;
        }
        size_t first = kSlots;
        int64_t firstStamp = kNeverNs;
        for (size_t s = 0; s < kSlots; ++s) {
            const int64_t stamp = host.modules[s].bus.nextStampNs(horizonNs, realtimeOffsetNs);
            if (stamp != kNeverNs && (first == kSlots || stamp < firstStamp)) {
                first = s;
                firstStamp = stamp;
            }
        }
        if (first == kSlots)
            break;
        handOnFrame(host, host.modules[first].bus.takeNext(realtimeOffsetNs));
    }
    if (host.trace)
        dropWhatCannotWait(host, horizonNs);
    return more;
}

// Slots by their index, for what the thread knows of each in a round.
using SlotSet = std::array<bool, kSlots>;

// The buses of `which` that the thread works with take in what they gave
// back (a bus with nothing to read is not asked); then every bus it works
// with is settled at one time after the last receive (a slot received
// later would otherwise find its next grid slot later).
void receiveAll(HostState &host, const SlotSet &which)
{
    for (size_t s = 0; s < kSlots; ++s)
        if (which[s] && host.modules[s].bus.active())
            host.modules[s].bus.receive();
    const int64_t readNs = monotonicNs();
    for (SlotModule &m : host.modules)
        if (m.bus.active())
            m.bus.settle(readNs);
}

// The slots served as one: no slot waits for being served after another.
// Every bus with something to read (`readable`) receives first; then each
// with frames due hands them over in one call, the slot whose frame has
// been due the longest first; then those whose frames may be back at once
// (vcan) receive again. Last, every computed bus runs up to nowNs, and
// every bus the thread works with is published if it moved.
void serveAll(HostState &host, int64_t nowNs, const SlotSet &readable)
{
    receiveAll(host, readable);
    const int64_t sendNs = monotonicNs();
    struct Due {
        int64_t firstNs;
        size_t slot;
    };
    std::array<Due, kSlots> due{};
    size_t n = 0;
    for (size_t s = 0; s < kSlots; ++s) {
        const SlotBus &bus = host.modules[s].bus;
        const int64_t first = bus.active() ? bus.dueSinceNs(sendNs) : kNeverNs;
        if (first == kNeverNs)
            continue;
        // Inserted in order of firstNs (seven slots at most).
        size_t at = n++;
        for (; at > 0 && due[at - 1].firstNs > first; --at)
            due[at] = due[at - 1];
        due[at] = {first, s};
    }
    SlotSet again{};
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        again[due[i].slot] = host.modules[due[i].slot].bus.serve(sendNs);
        any = any || again[due[i].slot];
    }
    if (any)
        receiveAll(host, again);
    for (SlotModule &m : host.modules) {
        if (m.bus.active()) {
            m.bus.catchUp(nowNs);
            if (m.bus.moved())
                m.publish();
        }
    }
}

// When the thread must wake next without being woken: the next round while
// a computed bus needs rounds; the earliest exact time a bus asks for (a
// SocketCAN slot's frame due, or an echo to give up). kNeverNs for none.
struct WakeTimes {
    int64_t roundNs = kNeverNs;
    int64_t atNs = kNeverNs;
};

WakeTimes nextWake(const HostState &host, int64_t nowNs)
{
    WakeTimes next;
    for (const SlotModule &m : host.modules) {
        const Wake wake = m.bus.nextWake();
        if (wake.rounds)
            next.roundNs = (nowNs / kRoundNs + 1) * kRoundNs;
        next.atNs = std::min(next.atNs, wake.atNs);
    }
    return next;
}

// What the thread waits on: the eventfd, a timer set to the absolute time a
// bus asks for, and the buses' descriptors (a SocketCAN slot's socket).
class Waiter {
public:
    explicit Waiter(int wakeFd) : timer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        fds_[0] = {wakeFd, POLLIN, 0};
        fds_[1] = {timer_.get(), POLLIN, 0};
    }

    void addDescriptor(size_t slot, int fd)
    {
        slots_[count_] = slot;
        fds_[count_++] = {fd, POLLIN, 0};
    }

    // Until the wake times (CLOCK_MONOTONIC), or until the eventfd or a
    // descriptor has something to read, which marks its slot in readable;
    // then the descriptors are forgotten, the eventfd and the timer
    // emptied. A frame's deadline is the timer's
    // expiry itself, so that its wake-up is not later by the time it took
    // to get here; a simulated round, which may come a little late, is a
    // relative timeout and costs no timer call.
    void wait(WakeTimes at, SlotSet &readable)
    {
        readable = {};
        int64_t relativeNs = at.roundNs;
        if (!timer_.valid()) {
            relativeNs = std::min(relativeNs, at.atNs);
        } else if (at.atNs != armedNs_) {
            itimerspec value{};
            if (at.atNs != kNeverNs)
                value.it_value = {static_cast<time_t>(at.atNs / kNsPerSecond),
                                  static_cast<long>(at.atNs % kNsPerSecond)};
            timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &value, nullptr);
            armedNs_ = at.atNs;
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
            for (nfds_t i = kFirstSocket; i < count_; ++i)
                if (fds_[i].revents != 0)
                    readable[slots_[i]] = true;
        }
        count_ = kFirstSocket;
    }

private:
    static constexpr nfds_t kFirstSocket = 2;
    UniqueFd timer_;
    int64_t armedNs_ = kNeverNs;
    std::array<pollfd, kFirstSocket + kSlots> fds_{};
    std::array<size_t, kFirstSocket + kSlots> slots_{};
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
    // A computed bus runs on CLOCK_MONOTONIC, the trace is wall-clock time:
    // one offset, taken as the thread starts with the trace, for all the
    // lines it converts, so that the gaps between lines are the gaps on the
    // bus. (An interface's echoes carry the kernel's own wall-clock stamps.)
    const int64_t realtimeOffsetNs = clockOffsetNs();
    Waiter waiter(host.wakeFd.get());
    // The buses whose descriptors woke the thread; at first, every one.
    SlotSet readable;
    readable.fill(true);
    std::unique_lock lock(host.mutex);
    for (;;) {
        ++host.wakeups;
        const bool stopping = host.stopping;
        uint64_t requested = 0;
        {
            std::lock_guard round(host.roundMutex);
            requested = host.roundsRequested;
        }
        const int64_t nowNs = monotonicNs();
        // The last round reads every bus: nothing is left for a later one.
        if (stopping)
            readable.fill(true);
        serveAll(host, nowNs, readable);
        const bool more = handOn(host, stopping ? kNeverNs : nowNs, realtimeOffsetNs);
        // A request that came in since `requested` was read waits for the
        // next round.
        {
            std::lock_guard round(host.roundMutex);
            host.roundsDone = requested;
            for (size_t s = 0; s < kSlots; ++s)
                host.waitingAfterRound[s] = host.modules[s].bus.waitsToHandOn();
        }
        host.roundDone.notify_all();
        if (stopping)
            return;
        if (more) {
            // The next round at once, after the calls that wait for the lock;
            // it reads every bus, as no wait said which have something.
            host.letCallsIn(lock);
            readable.fill(true);
            continue;
        }
        const WakeTimes wakeAt = nextWake(host, nowNs);
        for (size_t s = 0; s < kSlots; ++s) {
            const int fd = host.modules[s].bus.waitFd();
            host.plan.fds[s] = fd;
            if (fd >= 0)
                waiter.addDescriptor(s, fd);
        }
        // A call that changes a module wakes the thread when the module
        // needs it before this (HostState::wakeIfNeeded).
        host.plan.rounds = wakeAt.roundNs != kNeverNs;
        host.plan.atNs = wakeAt.atNs;
        host.plan.awake = false;
        lock.unlock();
        waiter.wait(wakeAt, readable);
        lock.lock();
        host.plan.awake = true;
    }
}

} // namespace z4736
