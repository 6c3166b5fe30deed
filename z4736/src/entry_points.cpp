// The library's nine C functions. Each passes the teardown gate, checks the
// slot, then its arguments, then hands the call to the host, which makes the
// state and handle checks for every kind of slot.
#include "z4736.h"

#include "entry_checks.h"
#include "host/module_host.h"
#include "teardown_gate.h"

using z4736::GateCall;
using z4736::ModuleHost;

extern "C" {

// Repeating it on a module that is not closed changes nothing and returns Z4736_OK. The first
// module to open also starts the host's threads.
Z4736_API int32_t Z4736_Init(uint8_t slot)
{
    // Held until the return, because the host's destructor closes the gate and waits for calls
    // still inside before it tears anything down.
    const GateCall call;
    if (!call)
        return Z4736_E_SHUTDOWN;
    // The host indexes its modules by slot - 1 without a range check of its own, so slot 0 must
    // not get past here.
    if (const int32_t rc = z4736::checkSlot(slot); rc != Z4736_OK)
        return rc;
    return ModuleHost::instance().init(slot);
}

// Drops every registered message and leaves the module in Reset, the step that has to come between
// Init and the first configuration.
Z4736_API int32_t Z4736_HardwareReset(uint8_t slot)
{
    const GateCall call;
    if (!call)
        return Z4736_E_SHUTDOWN;
    if (const int32_t rc = z4736::checkSlot(slot); rc != Z4736_OK)
        return rc;
    return ModuleHost::instance().hardwareReset(slot);
}

Z4736_API int32_t Z4736_ConfigWithoutStruct(uint8_t slot, uint32_t filter_code, uint32_t filter_mask,
                                            uint8_t baud_code, uint32_t reserved1, uint32_t reserved2)
{
    const GateCall call;
    if (!call)
        return Z4736_E_SHUTDOWN;
    if (const int32_t rc = z4736::checkSlot(slot); rc != Z4736_OK)
        return rc;
    if (const int32_t rc = z4736::checkConfig(filter_code, filter_mask, baud_code, reserved1, reserved2);
        rc != Z4736_OK)
        return rc;
    // Only the baud code goes on, since the other arguments have a single accepted value each.
    // Straight after Init the host answers Z4736_E_NOT_RESET.
    return ModuleHost::instance().configure(slot, baud_code);
}

Z4736_API int32_t Z4736_AddCyclicTxMsg(uint8_t slot, uint8_t id_mode, uint32_t id, uint8_t rtr,
                                       uint8_t data_length, const uint8_t *data, uint32_t period,
                                       uint32_t count, uint8_t *handle)
{
    const GateCall call;
    if (!call)
        return Z4736_E_SHUTDOWN;
    if (const int32_t rc = z4736::checkSlot(slot); rc != Z4736_OK)
        return rc;
    z4736::MessageSpec frame;
    if (const int32_t rc = z4736::checkAdd(id_mode, id, rtr, data_length, data, period, count, handle, frame);
        rc != Z4736_OK)
        return rc;
    // The host picks the lowest free handle, so with 1 and 3 taken it gives 2; *handle is written
    // only on success.
    return ModuleHost::instance().add(slot, frame, handle);
}

Z4736_API int32_t Z4736_DeleteCyclicTxMsg(uint8_t slot, uint8_t handle)
{
    const GateCall call;
    if (!call)
        return Z4736_E_SHUTDOWN;
    if (const int32_t rc = z4736::checkSlot(slot); rc != Z4736_OK)
        return rc;
    return ModuleHost::instance().remove(slot, handle);
}

// On a SocketCAN slot the host first asks whether the interface is usable, and the message does
// not start if it is not.
Z4736_API int32_t Z4736_EnableCyclicTxMsg(uint8_t slot, uint8_t handle)
{
    const GateCall call;
    if (!call)
        return Z4736_E_SHUTDOWN;
    if (const int32_t rc = z4736::checkSlot(slot); rc != Z4736_OK)
        return rc;
    return ModuleHost::instance().enable(slot, handle);
}

Z4736_API int32_t Z4736_DisableCyclicTxMsg(uint8_t slot, uint8_t handle)
{
    const GateCall call;
    if (!call)
        return Z4736_E_SHUTDOWN;
    if (const int32_t rc = z4736::checkSlot(slot); rc != Z4736_OK)
        return rc;
    return ModuleHost::instance().disable(slot, handle);
}

// May block: the host waits for a simulated frame to end and for the trace to be written, up to a
// deadline. Closing the last open module also stops the threads.
Z4736_API int32_t Z4736_RestoreZ4736(uint8_t slot)
{
    const GateCall call;
    if (!call)
        return Z4736_E_SHUTDOWN;
    if (const int32_t rc = z4736::checkSlot(slot); rc != Z4736_OK)
        return rc;
    return ModuleHost::instance().restore(slot);
}

Z4736_API int32_t Z4736_CheckCyclicTxRestMsg(uint8_t slot, uint8_t handle, uint32_t *rest)
{
    const GateCall call;
    if (!call)
        return Z4736_E_SHUTDOWN;
    if (const int32_t rc = z4736::checkSlot(slot); rc != Z4736_OK)
        return rc;
    // Tested before the host looks at the handle, so a null pointer with a bad handle gives
    // Z4736_E_NULL.
    if (!rest)
        return Z4736_E_NULL;
    // Reads the module's published snapshot without taking the host's mutex, so it does not hold
    // up the transmit thread.
    return ModuleHost::instance().rest(slot, handle, rest);
}

} // extern "C"
