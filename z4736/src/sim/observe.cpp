/*
 * Holds no state of its own: each call goes straight to the object SimHost::instance() returns, so
 * locking and the -1 for a thread that does not run are decided there.
 */
#include "observe.h"

#include "sim_host.h"

namespace z4736::observe {

void setObserver(Observer observer, void *context) { SimHost::instance().setObserver(observer, context); }

BusLoad busLoad(uint8_t slot) { return SimHost::instance().busLoad(slot); }

int64_t publishedAtNs(uint8_t slot) { return SimHost::instance().publishedAtNs(slot); }

int64_t transmitThreadCpuNs() { return SimHost::instance().transmitThreadCpuNs(); }

int transmitThreadPolicy() { return SimHost::instance().transmitThreadPolicy(); }

uint64_t transmitWakeups() { return SimHost::instance().transmitWakeups(); }

uint64_t traceDropped() { return SimHost::instance().traceDropped(); }

} // namespace z4736::observe
