/*
 * Forwards each call to the single ModuleHost, so that callers of observe.h need none of the
 * host's own headers. The slot must be 1 to 7: publishedAtNs indexes the modules with slot - 1 and
 * no range check.
 */
#include "observe.h"

#include "module_host.h"

namespace z4736::observe {

void setObserver(Observer observer, void *context) { ModuleHost::instance().setObserver(observer, context); }

BusLoad busLoad(uint8_t slot) { return ModuleHost::instance().busLoad(slot); }

InterfaceCounts interfaceCounts(uint8_t slot) { return ModuleHost::instance().interfaceCounts(slot); }

int64_t publishedAtNs(uint8_t slot) { return ModuleHost::instance().publishedAtNs(slot); }

int64_t transmitThreadCpuNs() { return ModuleHost::instance().transmitThreadCpuNs(); }

int transmitThreadPolicy() { return ModuleHost::instance().transmitThreadPolicy(); }

uint64_t transmitWakeups() { return ModuleHost::instance().transmitWakeups(); }

} // namespace z4736::observe
