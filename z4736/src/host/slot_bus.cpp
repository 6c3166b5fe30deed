#include "slot_bus.h"

#include "socketcan/socketcan_settings.h"

namespace z4736 {

SlotBus::Kinds SlotBus::kindFor(uint8_t slot)
{
    // A slot that a setting maps to a SocketCAN interface is served by it;
    // every other is a simulated module.
    if (const char *name = socketcan::interfaceName(slot))
        return Kinds(std::in_place_type<socketcan::SocketcanSlot>, slot, name);
    return Kinds(std::in_place_type<SimSlot>, slot);
}

} // namespace z4736
