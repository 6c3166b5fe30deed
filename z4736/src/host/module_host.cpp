#include "module_host.h"

#include "clocks.h"
#include "teardown_gate.h"
#include "transmit_loop.h"

#include <cstdlib>
#include <ctime>
#include <thread>

namespace z4736 {

namespace {

bool validHandle(uint8_t handle) { return handle >= 1 && handle <= Z4736_MAX_MESSAGES; }

} // namespace

ModuleHost &ModuleHost::instance()
{
    static ModuleHost host;
    return host;
}

ModuleHost::ModuleHost() = default;

ModuleHost::~ModuleHost()
{
    // The exit's one wait on the trace begins now: the calls still inside,
    // the transmit thread's last round and the trace's close all end on it.
    const int64_t deadlineNs = traceWaitDeadlineNs();
    // From here on calls are turned away; the ones inside finish first, so
    // none restarts a thread or touches a member being destroyed.
    closeGate();
    std::lock_guard life(lifeMutex_);
    if (openModules_ > 0)
        stopThreads(deadlineNs);
    openModules_ = 0;
    const HostLock lock = host_.lockForCall();
    for (SlotModule &m : host_.modules)
        m.bus.close();
}

int32_t ModuleHost::startThreads()
{
    if (!host_.wakeFd.valid())
        return Z4736_E_SYSTEM;
    const char *path = std::getenv("Z4736_TRACE");
    if (path && *path) {
        const int32_t rc = trace_.open(path);
        if (rc != Z4736_OK)
            return rc;
    }
    {
        const HostLock lock = host_.lockForCall();
        host_.stopping = false;
        host_.trace = trace_.isOpen() ? &trace_ : nullptr;
    }
    if (!transmitThread_.start(&transmitThreadMain, &host_, kTransmitThreadName)) {
        {
            const HostLock lock = host_.lockForCall();
            host_.trace = nullptr;
        }
        trace_.close(traceWaitDeadlineNs());
        return Z4736_E_SYSTEM;
    }
    return Z4736_OK;
}

void ModuleHost::stopThreads(int64_t deadlineNs)
{
    {
        const HostLock lock = host_.lockForCall();
        host_.stopping = true;
        host_.stopDeadlineNs = deadlineNs;
    }
    host_.wakeThread();
    transmitThread_.join();
    host_.trace = nullptr; // no other reader once the transmit thread is gone
    trace_.close(deadlineNs);
}

int32_t ModuleHost::init(uint8_t slot)
{
    std::lock_guard life(lifeMutex_);
    HostLock lock = host_.lockForCall();
    SlotModule &m = module(slot);
    // Only Init and Restore, under lifeMutex_, move a module out of or into
    // Closed, so the answer holds until this call is done, also while the
    // bus releases the lock to open.
    if (m.state != ModuleState::Closed)
        return Z4736_OK;
    if (const int32_t rc = m.bus.open(lock); rc != Z4736_OK)
        return rc;
    if (openModules_ == 0) {
        lock.unlock();
        const int32_t rc = startThreads();
        lock.lock();
        if (rc != Z4736_OK) {
            m.bus.close();
            return rc;
        }
    }
    ++openModules_;
    {
        ModuleChange change(m);
        m.state = ModuleState::Open;
    }
    host_.wakeIfNeeded(m, lock);
    return Z4736_OK;
}

int32_t ModuleHost::restore(uint8_t slot)
{
    // The call's one wait on the trace begins now: the rounds of the
    // transmit thread and the writer it waits for end on it, and the time
    // it first waits for the module (another slot's Init, Configure or
    // Restore before it, a round of the transmit thread) counts against it.
    const int64_t deadlineNs = traceWaitDeadlineNs();
    std::lock_guard life(lifeMutex_);
    int64_t busFreeNs = 0;
    {
        const HostLock lock = host_.lockForCall();
        SlotModule &m = module(slot);
        if (m.state == ModuleState::Closed)
            return Z4736_E_NOT_OPEN;
        ModuleChange change(m);
        m.state = ModuleState::Closed;
        m.bus.close();
        m.registered = 0;
        busFreeNs = m.bus.quietAtNs();
    }
    // A frame still on the module's bus ends (a simulated bus's: at most
    // one frame time) and is handed to the trace before the return: no line
    // of the module is stamped after it. The sleep holds lifeMutex_ for up
    // to one frame time (about 16 ms for the longest frame at 10K): an
    // Init, Configure or Restore of another slot waits that long, while the
    // transmit thread and the message calls, which take HostState::mutex
    // alone, go on.
    std::this_thread::sleep_until(ns2steady(busFreeNs));
    // The module's lines are in the trace, or the call's wait is over.
    if (--openModules_ == 0)
        stopThreads(deadlineNs);
    else
        handOnModule(module(slot), deadlineNs);
    return Z4736_OK;
}

bool ModuleHost::handOnStartedFrames(const SlotModule &m, int64_t deadlineNs)
{
    std::unique_lock round(host_.roundMutex);
    const uint64_t request = ++host_.roundsRequested;
    host_.wakeThread();
    if (!host_.roundDone.wait_until(round, ns2steady(deadlineNs),
                                    [&] { return host_.roundsDone >= request; }))
        return true;
    return host_.waitingAfterRound[m.slot - 1u];
}

void ModuleHost::handOnModule(const SlotModule &m, int64_t deadlineNs)
{
    // What a round leaves waiting had no room in the writer's ring, which a
    // completed flush has emptied, or was more than one round hands on:
    // each turn hands on more, earliest first.
    for (;;) {
        const bool waiting = handOnStartedFrames(m, deadlineNs);
        if (!trace_.flush(deadlineNs) || !waiting || monotonicNs() >= deadlineNs)
            return;
    }
}

int32_t ModuleHost::hardwareReset(uint8_t slot)
{
    HostLock lock = host_.lockForCall();
    SlotModule &m = module(slot);
    if (m.state == ModuleState::Closed)
        return Z4736_E_NOT_OPEN;
    {
        ModuleChange change(m);
        m.state = ModuleState::Reset;
        m.unregisterAll();
    }
    host_.wakeIfNeeded(m, lock);
    return Z4736_OK;
}

int32_t ModuleHost::configure(uint8_t slot, uint8_t baudCode)
{
    // lifeMutex_ keeps the module open while the bus releases the host's
    // lock to reach its rate (a bit-rate change through netlink), and one
    // Configure of it after another.
    std::lock_guard life(lifeMutex_);
    HostLock lock = host_.lockForCall();
    SlotModule &m = module(slot);
    if (m.state == ModuleState::Closed)
        return Z4736_E_NOT_OPEN;
    if (m.state == ModuleState::Open)
        return Z4736_E_NOT_RESET;
    const uint32_t bitsPerSecond = baud2bitrate(baudCode);
    if (const int32_t rc = m.bus.readyAt(bitsPerSecond, lock); rc != Z4736_OK)
        return rc;
    {
        ModuleChange change(m);
        if (const int32_t rc = m.bus.configure(bitsPerSecond); rc != Z4736_OK)
            return rc;
        m.state = ModuleState::Configured;
    }
    host_.wakeIfNeeded(m, lock);
    return Z4736_OK;
}

int32_t ModuleHost::add(uint8_t slot, const MessageSpec &frame, uint8_t *handle)
{
    HostLock lock = host_.lockForCall();
    SlotModule &m = module(slot);
    if (const int32_t rc = messageStateCode(m.state); rc != Z4736_OK)
        return rc;
    for (uint8_t h = 0; h < Z4736_MAX_MESSAGES; ++h) {
        if (!m.isRegistered(h)) {
            {
                ModuleChange change(m);
                if (const int32_t rc = m.registerAs(h, frame); rc != Z4736_OK)
                    return rc;
            }
            *handle = static_cast<uint8_t>(h + 1);
            host_.wakeIfNeeded(m, lock);
            return Z4736_OK;
        }
    }
    return Z4736_E_FULL;
}

int32_t ModuleHost::findMessage(uint8_t slot, uint8_t handle)
{
    SlotModule &m = module(slot);
    if (const int32_t rc = messageStateCode(m.state); rc != Z4736_OK)
        return rc;
    if (!validHandle(handle) || !m.isRegistered(handle - 1u))
        return Z4736_E_HANDLE;
    return Z4736_OK;
}

// Every change of a module goes through a ModuleChange, which the
// remaining-count query, reading without the lock, has to see in time:
//  - It reads the clock twice. The first reading goes into changingSince
//    (seq_cst store); the change then takes effect at the second reading,
//    taken after that store. A query reads its snapshot, then the clock,
//    then changingSince (seq_cst load), and computes up to the earlier of
//    its clock and changingSince. A query that missed the store read its
//    clock before the change's second reading, so computing the old state
//    up to it is right; one that saw it stops at the first reading, which
//    is no later than the change. With one reading, stored afterwards, a
//    query could read a later clock before the store is visible and run
//    the old state past the change.
//  - So the store of changingSince followed by the change's clock reading,
//    against the query's clock reading followed by its load of
//    changingSince, is the pair that needs sequential consistency: a store
//    followed by a read, on each side, which acquire and release do not
//    order (on x86 the store could still wait in the store buffer while
//    the clock is read). seq_cst puts the store before the reading.
//  - This takes clock_gettime(CLOCK_MONOTONIC) as one clock for all CPUs,
//    read in program order with the atomics around it: the vDSO reads the
//    time stamp counter with an ordered read, inside a seqlock of acquire
//    loads, so the reading is neither moved before the store above it nor
//    after the load below it.
// The rest of the snapshot's publication is release and acquire (see
// snapshot_cell.h).
template <typename Act>
int32_t ModuleHost::changeMessage(HostLock &lock, uint8_t slot, uint8_t handle, Act &&act)
{
    if (const int32_t rc = findMessage(slot, handle); rc != Z4736_OK)
        return rc;
    SlotModule &m = module(slot);
    {
        ModuleChange change(m);
        act(m, handle - 1u, change.nowNs());
    }
    host_.wakeIfNeeded(m, lock);
    return Z4736_OK;
}

int32_t ModuleHost::remove(uint8_t slot, uint8_t handle)
{
    HostLock lock = host_.lockForCall();
    return changeMessage(lock, slot, handle,
                         [](SlotModule &m, size_t index, int64_t) { m.unregister(index); });
}

int32_t ModuleHost::enable(uint8_t slot, uint8_t handle)
{
    HostLock lock = host_.lockForCall();
    if (const int32_t rc = findMessage(slot, handle); rc != Z4736_OK)
        return rc;
    // The bus may release the lock to ask whether it can send; the message
    // is found again afterwards.
    if (const int32_t rc = module(slot).bus.readyToSend(lock); rc != Z4736_OK)
        return rc;
    // The first frame is due now: a bus that hands frames over (an
    // interface) gets it from the call itself, not after the transmit
    // thread has been woken for it; the thread reads its echo.
    return changeMessage(lock, slot, handle, [](SlotModule &m, size_t index, int64_t nowNs) {
        m.bus.start(index, nowNs);
        m.bus.serve(nowNs);
    });
}

int32_t ModuleHost::disable(uint8_t slot, uint8_t handle)
{
    HostLock lock = host_.lockForCall();
    return changeMessage(lock, slot, handle, [](SlotModule &m, size_t index, int64_t) { m.bus.stop(index); });
}

int32_t ModuleHost::rest(uint8_t slot, uint8_t handle, uint32_t *rest) const
{
    return host_.modules[slot - 1u].readRest(handle, *rest);
}

observe::BusLoad ModuleHost::busLoad(uint8_t slot)
{
    const HostLock lock = host_.lockForCall();
    SlotModule &m = module(slot);
    const int64_t nowNs = monotonicNs();
    // Running the bus up to now changes nothing the query would not compute.
    m.bus.catchUp(nowNs);
    m.publish();
    const BusFigures figures = m.bus.figures();
    return {nowNs, figures.busyNs, figures.offered};
}

observe::InterfaceCounts ModuleHost::interfaceCounts(uint8_t slot)
{
    const HostLock lock = host_.lockForCall();
    const BusFigures figures = module(slot).bus.figures();
    return {figures.refused, figures.lost};
}

void ModuleHost::setObserver(observe::Observer observer, void *context)
{
    const HostLock lock = host_.lockForCall();
    host_.observer = observer;
    host_.observerContext = context;
}

int64_t ModuleHost::transmitThreadCpuNs()
{
    std::lock_guard life(lifeMutex_);
    clockid_t clock{};
    timespec ts{};
    if (!transmitThread_.running() || pthread_getcpuclockid(transmitThread_.handle(), &clock) != 0 ||
        clock_gettime(clock, &ts) != 0)
        return -1;
    return timespec2ns(ts);
}

uint64_t ModuleHost::transmitWakeups()
{
    const HostLock lock = host_.lockForCall();
    return host_.wakeups;
}

int ModuleHost::transmitThreadPolicy()
{
    std::lock_guard life(lifeMutex_);
    return transmitThread_.running() ? transmitPolicy() : -1;
}

} // namespace z4736
