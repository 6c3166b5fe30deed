#include "module_host.h"

#include "clocks.h"
#include "socketcan/socketcan_link.h"
#include "socketcan/socketcan_settings.h"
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

ModuleHost::ModuleHost()
{
    // The settings are built here, before the host, and so outlive it.
    for (SlotModule &m : host_.modules) {
        m.mapped = socketcan::interfaceName(m.slot) != nullptr;
        m.publish();
    }
}

ModuleHost::~ModuleHost()
{
    // From here on calls are turned away; the ones inside finish first, so
    // none restarts a thread or touches a member being destroyed.
    closeGate();
    std::lock_guard life(lifeMutex_);
    if (openModules_ > 0)
        stopThreads(traceWaitDeadlineNs());
    openModules_ = 0;
    std::lock_guard lock(host_.mutex);
    for (SlotModule &m : host_.modules)
        m.interface.close();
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
        std::lock_guard lock(host_.mutex);
        host_.stopping = false;
        host_.trace = trace_.isOpen() ? &trace_ : nullptr;
    }
    if (!transmitThread_.start(&transmitThreadMain, &host_, kTransmitThreadName)) {
        {
            std::lock_guard lock(host_.mutex);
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
        std::lock_guard lock(host_.mutex);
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
    {
        // Only Init and Restore, under lifeMutex_, move a module out of or
        // into Closed, so the answer holds until this call is done.
        std::lock_guard lock(host_.mutex);
        if (module(slot).state != ModuleState::Closed)
            return Z4736_OK;
    }
    if (module(slot).mapped) {
        if (const int32_t rc = openInterface(slot); rc != Z4736_OK)
            return rc;
    }
    if (openModules_ == 0) {
        if (const int32_t rc = startThreads(); rc != Z4736_OK) {
            std::lock_guard lock(host_.mutex);
            module(slot).interface.close();
            return rc;
        }
    }
    ++openModules_;
    {
        std::lock_guard lock(host_.mutex);
        ModuleChange change(module(slot));
        module(slot).state = ModuleState::Open;
    }
    // The thread waits on the slot's socket from now on.
    if (module(slot).mapped)
        host_.wakeThread();
    return Z4736_OK;
}

int32_t ModuleHost::openInterface(uint8_t slot)
{
    // The interface must exist, be a CAN interface and be up.
    socketcan::LinkState link;
    if (const int32_t rc = socketcan::usableLink(socketcan::interfaceName(slot), 0, &link); rc != Z4736_OK)
        return rc;
    // The thread leaves a closed module's interface alone.
    std::lock_guard lock(host_.mutex);
    return module(slot).interface.open(link.index);
}

int32_t ModuleHost::restore(uint8_t slot)
{
    std::lock_guard life(lifeMutex_);
    int64_t busFreeNs = 0;
    {
        std::lock_guard lock(host_.mutex);
        SlotModule &m = module(slot);
        if (m.state == ModuleState::Closed)
            return Z4736_E_NOT_OPEN;
        ModuleChange change(m);
        // What came back until now goes to the trace; a frame still with the
        // interface may reach the bus, and is neither counted nor traced.
        if (m.mapped)
            m.interface.receive(m.echoes);
        m.state = ModuleState::Closed;
        m.unregisterAll();
        m.interface.close();
        busFreeNs = m.mapped ? 0 : m.bus.freeAtNs();
    }
    // A frame on a simulated bus ends (at most one frame time) and is handed
    // to the trace before the return: no line of the module is stamped
    // after it. The sleep holds lifeMutex_ for up to one frame time (about
    // 16 ms for the longest frame at 10K): an Init, Configure or Restore of
    // another slot waits that long, while the transmit thread and the
    // message calls, which take HostState::mutex alone, go on.
    std::this_thread::sleep_until(ns2steady(busFreeNs));
    // The module's lines are in the trace, or the trace's one wait is over.
    const int64_t deadlineNs = traceWaitDeadlineNs();
    if (--openModules_ == 0)
        stopThreads(deadlineNs);
    else
        handOnModule(module(slot), deadlineNs);
    return Z4736_OK;
}

bool ModuleHost::handOnStartedFrames(const SlotModule &m)
{
    std::unique_lock lock(host_.mutex);
    const uint64_t request = ++host_.roundsRequested;
    host_.wakeThread();
    host_.roundDone.wait(lock, [&] { return host_.roundsDone >= request; });
    return m.waitsToHandOn();
}

void ModuleHost::handOnModule(const SlotModule &m, int64_t deadlineNs)
{
    // What a round leaves waiting had no room in the writer's ring, which a
    // completed flush has emptied: each turn hands on more, earliest first.
    for (;;) {
        const bool waiting = handOnStartedFrames(m);
        if (!trace_.flush(deadlineNs) || !waiting || monotonicNs() >= deadlineNs)
            return;
    }
}

int32_t ModuleHost::hardwareReset(uint8_t slot)
{
    std::lock_guard lock(host_.mutex);
    SlotModule &m = module(slot);
    if (m.state == ModuleState::Closed)
        return Z4736_E_NOT_OPEN;
    {
        ModuleChange change(m);
        m.state = ModuleState::Reset;
        m.unregisterAll();
    }
    roundIfNeeded(m);
    return Z4736_OK;
}

void ModuleHost::roundIfNeeded(const SlotModule &m)
{
    // A simulated module's frames that ended reach the trace at the next
    // round; without one due, the thread may sleep on a SocketCAN slot's
    // deadline far away.
    if (!m.mapped && !host_.roundScheduled && (m.bus.anySending() || !m.started.empty()))
        host_.wakeThread();
}

int32_t ModuleHost::configure(uint8_t slot, uint8_t baudCode)
{
    if (module(slot).mapped)
        return configureInterface(slot, baudCode);
    std::lock_guard lock(host_.mutex);
    SlotModule &m = module(slot);
    if (m.state == ModuleState::Closed)
        return Z4736_E_NOT_OPEN;
    if (m.state == ModuleState::Open)
        return Z4736_E_NOT_RESET;
    ModuleChange change(m);
    m.bus.setBitRate(baud2bitrate(baudCode));
    m.state = ModuleState::Configured;
    return Z4736_OK;
}

int32_t ModuleHost::configureInterface(uint8_t slot, uint8_t baudCode)
{
    // lifeMutex_ keeps the module open meanwhile; the link is asked and set
    // without the host's lock, which the transmit thread needs.
    std::lock_guard life(lifeMutex_);
    {
        std::lock_guard lock(host_.mutex);
        const ModuleState state = module(slot).state;
        if (state == ModuleState::Closed)
            return Z4736_E_NOT_OPEN;
        if (state == ModuleState::Open)
            return Z4736_E_NOT_RESET;
    }
    int index = 0;
    if (const int32_t rc =
            socketcan::configureLink(socketcan::interfaceName(slot), baud2bitrate(baudCode), &index);
        rc != Z4736_OK)
        return rc;
    std::lock_guard lock(host_.mutex);
    SlotModule &m = module(slot);
    ModuleChange change(m);
    // An adapter plugged out and in again comes back under a new index.
    if (const int32_t rc = m.interface.bindTo(index); rc != Z4736_OK)
        return rc;
    m.state = ModuleState::Configured;
    return Z4736_OK;
}

int32_t ModuleHost::add(uint8_t slot, const MessageSpec &frame, uint8_t *handle)
{
    std::lock_guard lock(host_.mutex);
    SlotModule &m = module(slot);
    if (const int32_t rc = messageStateCode(m.state); rc != Z4736_OK)
        return rc;
    for (uint8_t h = 0; h < Z4736_MAX_MESSAGES; ++h) {
        if (!m.isRegistered(h)) {
            ModuleChange change(m);
            if (const int32_t rc = m.registerAs(h, frame); rc != Z4736_OK)
                return rc;
            *handle = static_cast<uint8_t>(h + 1);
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
int32_t ModuleHost::changeMessage(uint8_t slot, uint8_t handle, Act &&act)
{
    std::lock_guard lock(host_.mutex);
    if (const int32_t rc = findMessage(slot, handle); rc != Z4736_OK)
        return rc;
    {
        ModuleChange change(module(slot));
        act(module(slot), handle - 1u, change.nowNs());
    }
    roundIfNeeded(module(slot));
    return Z4736_OK;
}

int32_t ModuleHost::remove(uint8_t slot, uint8_t handle)
{
    return changeMessage(slot, handle, [](SlotModule &m, size_t index, int64_t) { m.unregister(index); });
}

int32_t ModuleHost::enable(uint8_t slot, uint8_t handle)
{
    SlotModule &m = module(slot);
    if (m.mapped) {
        // A message is not started on an interface that has gone away or
        // is down. Asked without the host's lock.
        int index = 0;
        {
            std::lock_guard lock(host_.mutex);
            if (const int32_t rc = findMessage(slot, handle); rc != Z4736_OK)
                return rc;
            index = m.interface.ifindex();
        }
        socketcan::LinkState link;
        if (const int32_t rc = socketcan::usableLink(nullptr, index, &link); rc != Z4736_OK)
            return rc;
    }
    // A SocketCAN slot's first frame is due now; a simulated one is woken
    // for by changeMessage().
    return changeMessage(slot, handle, [&](SlotModule &module, size_t index, int64_t nowNs) {
        module.start(index, nowNs);
        if (module.mapped)
            host_.wakeThread();
    });
}

int32_t ModuleHost::disable(uint8_t slot, uint8_t handle)
{
    return changeMessage(slot, handle, [](SlotModule &m, size_t index, int64_t) { m.stop(index); });
}

int32_t ModuleHost::rest(uint8_t slot, uint8_t handle, uint32_t *rest) const
{
    return host_.modules[slot - 1u].readRest(handle, *rest);
}

observe::BusLoad ModuleHost::busLoad(uint8_t slot)
{
    std::lock_guard lock(host_.mutex);
    SlotModule &m = module(slot);
    const int64_t nowNs = monotonicNs();
    // Running the bus up to now changes nothing the query would not compute.
    m.catchUp(nowNs);
    m.publish();
    return {nowNs, m.bus.busyNs(), m.bus.offeredLoad()};
}

observe::InterfaceCounts ModuleHost::interfaceCounts(uint8_t slot)
{
    std::lock_guard lock(host_.mutex);
    const SlotModule &m = module(slot);
    return {m.interface.refused(), m.interface.lost()};
}

void ModuleHost::setObserver(observe::Observer observer, void *context)
{
    std::lock_guard lock(host_.mutex);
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
    std::lock_guard lock(host_.mutex);
    return host_.wakeups;
}

int ModuleHost::transmitThreadPolicy()
{
    std::lock_guard life(lifeMutex_);
    return transmitThread_.running() ? transmitPolicy() : -1;
}

} // namespace z4736
