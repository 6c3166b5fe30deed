// Observation of the simulated host for the benchmark and the timing tests,
// which link the static library. Not exported by the shared library.
#pragma once

#include <cstdint>

namespace z4736::observe {

struct SentFrame {
    uint8_t slot;
    uint8_t handle;
    uint32_t id;
    int64_t gridSlot; // k: the frame was due at enable + k * period
    int64_t dueNs;    // CLOCK_MONOTONIC
    int64_t sentNs;   // CLOCK_MONOTONIC, taken at the send
};

// Called on the transmit thread for every frame, with the host's lock held:
// it must be quick and must not call the library. Set it while no message
// sends; nullptr removes it.
using Observer = void (*)(const SentFrame &frame, void *context);
void setObserver(Observer observer, void *context);

// CPU time the transmit thread has used, -1 while it does not run.
int64_t transmitThreadCpuNs();
// The transmit thread's scheduling policy (SCHED_FIFO where the host
// allowed it, else SCHED_OTHER), -1 while it does not run.
int transmitThreadPolicy();
// Times the transmit thread has woken, since the library was loaded.
uint64_t transmitWakeups();
// The real-time priority the transmit thread asks for.
constexpr int kTransmitPriority = 10;
// Trace lines lost to a full ring since the trace was opened.
uint64_t traceDropped();

} // namespace z4736::observe
