// The driver settings Z4736_SLOT1..Z4736_SLOT7: which slot is served by
// which SocketCAN interface.
#pragma once

#include <cstdint>

namespace z4736::socketcan {

// Name of the interface that Z4736_SLOTn (n = slot, 1..7) maps the slot
// to, or nullptr for a slot that is not mapped (unset, empty, or a slot
// outside 1..7). The environment is read once, on the first call, from
// whichever thread makes it; the names stay valid for the process's life.
const char *interfaceName(uint8_t slot) noexcept;

} // namespace z4736::socketcan
