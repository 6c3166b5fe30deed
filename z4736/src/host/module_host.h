// The host: a module in each of slots 1 to 7, each on a bus of the kind its
// setting chose (slot_bus.h: simulated, or the SocketCAN interface the
// setting names), one transmit thread for all of them (running while any
// module is open) and the trace. The states, the handles and the checks of
// every call are written here once, for every kind of slot; the host asks
// a bus only through the seam (slot_kind.h).
//
// Called by the entry points after they have checked the slot range and
// every argument; each function returns a Z4736 code and is safe from any
// thread. Lock order: lifeMutex_, then HostState::mutex. Work that may take
// long (a bus that asks netlink, a bit-rate change) is done with lifeMutex_
// alone, or with the host's lock released by the bus in a message call, so
// that the transmit thread never waits for it.
#pragma once

#include "cyclic_message.h"
#include "host_state.h"
#include "posix_thread.h"
#include "trace/trace_writer.h"

#include <cstdint>
#include <mutex>

namespace z4736 {

class ModuleHost {
public:
    static ModuleHost &instance();

    // Each slot's kind is chosen from the settings as the host is made
    // (HostState).
    ModuleHost();
    ModuleHost(const ModuleHost &) = delete;
    ModuleHost &operator=(const ModuleHost &) = delete;
    // At exit or unload: closes the library's gate (teardown_gate.h), stops
    // the transmit thread and writes the trace out, each within its bound.
    ~ModuleHost();

    int32_t init(uint8_t slot);
    int32_t hardwareReset(uint8_t slot);
    int32_t configure(uint8_t slot, uint8_t baudCode);
    int32_t add(uint8_t slot, const MessageSpec &frame, uint8_t *handle);
    int32_t remove(uint8_t slot, uint8_t handle);
    int32_t enable(uint8_t slot, uint8_t handle);
    int32_t disable(uint8_t slot, uint8_t handle);
    int32_t restore(uint8_t slot);
    // Never takes a lock.
    int32_t rest(uint8_t slot, uint8_t handle, uint32_t *rest) const;

    void setObserver(observe::Observer observer, void *context);
    observe::BusLoad busLoad(uint8_t slot);
    int64_t publishedAtNs(uint8_t slot) const { return host_.modules[slot - 1u].publishedAtNs(); }
    observe::InterfaceCounts interfaceCounts(uint8_t slot);
    int64_t transmitThreadCpuNs();
    int transmitThreadPolicy();
    uint64_t transmitWakeups();

private:
    // With lifeMutex_ held.
    int32_t startThreads();
    // Stops the transmit thread, whose last round and the trace's close
    // wait for the trace's writer until deadlineNs, together.
    void stopThreads(int64_t deadlineNs);

    SlotModule &module(uint8_t slot) { return host_.modules[slot - 1u]; }
    // Has the transmit thread hand on the frames that have ended by now, as
    // far as the trace's writer has room and one round goes, or else
    // returns at deadlineNs; returns whether the module's frames still wait.
    // With lifeMutex_ held, not HostState::mutex, and the thread running.
    bool handOnStartedFrames(const SlotModule &m, int64_t deadlineNs);
    // Has every frame of the module that has ended by now handed on and in
    // the trace, or else returns at deadlineNs: rounds and the trace's
    // flush, in turn, while its frames wait for the writer. The same
    // preconditions.
    void handOnModule(const SlotModule &m, int64_t deadlineNs);
    // Z4736_OK when handle is registered in a configured module, else the
    // code that says why not. With HostState::mutex held.
    int32_t findMessage(uint8_t slot, uint8_t handle);
    // With HostState::mutex held (lock): runs act(module, message index,
    // now) with the module's change begun, once handle names a registered
    // message of a configured module; else returns the code that says why
    // not. Releases the lock.
    template <typename Act>
    int32_t changeMessage(HostLock &lock, uint8_t slot, uint8_t handle, Act &&act);

    std::mutex lifeMutex_; // opening, configuring and closing modules, the threads' start and stop
    int openModules_ = 0;
    HostState host_;
    TraceWriter trace_;
    PosixThread transmitThread_;
};

} // namespace z4736
