// Placeholder until the SocketCAN slots exist: no slot is mapped.
#include "socketcan_backend.h"

#include "z4736.h"

namespace z4736::socketcan {

// Answers every slot number, in range or not, with false and every operation with Z4736_E_SLOT,
// keeping no state, so the calls need no order or lock.
bool isMapped(uint8_t) { return false; }
int32_t init(uint8_t) { return Z4736_E_SLOT; }
int32_t hardwareReset(uint8_t) { return Z4736_E_SLOT; }
int32_t configure(uint8_t, uint8_t) { return Z4736_E_SLOT; }
// The message is not read and nothing is written through the pointer.
int32_t add(uint8_t, const MessageSpec &, uint8_t *) { return Z4736_E_SLOT; }
int32_t remove(uint8_t, uint8_t) { return Z4736_E_SLOT; }
int32_t enable(uint8_t, uint8_t) { return Z4736_E_SLOT; }
int32_t disable(uint8_t, uint8_t) { return Z4736_E_SLOT; }
int32_t restore(uint8_t) { return Z4736_E_SLOT; }
// The output stays as the caller left it, so only the return code carries meaning.
int32_t rest(uint8_t, uint8_t, uint32_t *) { return Z4736_E_SLOT; }

} // namespace z4736::socketcan
