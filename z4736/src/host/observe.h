// Observation of the host for the benchmark and the timing tests, which link
// the static library. Not exported by the shared library. Times are
// CLOCK_MONOTONIC nanoseconds, on a simulated slot the bus clock.
#pragma once

#include "handed_frame.h"

#include <cstdint>

namespace z4736::observe {

// Called on the transmit thread for every frame that counted, once it has
// ended, in the order of the frames' ends, with the host's lock held: it
// must not call the library. A frame reaches it in the first round of the
// transmit loop after its end while the trace keeps up; while the trace's
// writer is behind, it waits with its trace line for a round after the
// writer has made room. Set it while no message sends; nullptr removes it.
// (SentFrame: handed_frame.h)
using Observer = void (*)(const SentFrame &frame, void *context);
void setObserver(Observer observer, void *context);

// A module's bus now: the time, how long the bus has carried frames in all,
// and the offered load of its sending messages (sum of frame time / period,
// 1.0 = the whole bus).
struct BusLoad {
    int64_t nowNs;
    int64_t busyNs;
    double offered;
};
BusLoad busLoad(uint8_t slot);

// A SocketCAN slot's frames since it opened that its interface refused
// (their grid slots were skipped), and that freed their message without
// counting (lost with the interface, or not given back within
// Z4736_ECHO_WAIT_MS).
struct InterfaceCounts {
    uint64_t refused;
    uint64_t lost;
};
InterfaceCounts interfaceCounts(uint8_t slot);

// The bus time of the module's published snapshot, from which the
// remaining-count query computes up to the moment of the call. Lock-free.
int64_t publishedAtNs(uint8_t slot);

// CPU time the transmit thread has used, -1 while it does not run.
int64_t transmitThreadCpuNs();
// The transmit thread's scheduling policy (SCHED_FIFO where the host
// allowed it, else SCHED_OTHER), -1 while it does not run.
int transmitThreadPolicy();
// Times the transmit thread has woken, since the library was loaded.
uint64_t transmitWakeups();
// The real-time priority the transmit thread asks for.
constexpr int kTransmitPriority = 10;

} // namespace z4736::observe
