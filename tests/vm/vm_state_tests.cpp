// What a mapped slot's interface changes in the module's states: vcan takes
// every baud code, and HardwareReset and RestoreZ4736 end a message that is
// sending on the interface. (The states, the order of faults and the
// handles are the host's, the same for every slot, and tested on a
// simulated slot by tests/z4736.)
#include "vm_api.h"
#include "vm_test.h"

namespace vmtest {

namespace {

// vcan has no bit timing: it runs at every rate.
void everyBaudCode(Checks &c)
{
    c.code(Z4736_Init(kVcan0), Z4736_OK, "Init");
    c.code(Z4736_HardwareReset(kVcan0), Z4736_OK, "HardwareReset");
    for (uint8_t baud = 1; baud <= 8; ++baud)
        c.code(Z4736_ConfigWithoutStruct(kVcan0, 0, 0xFFFFFFFFu, baud, 0, 0), Z4736_OK,
               "Config on vcan0 with baud code " + std::to_string(baud));
}

// Reset and Restore end a sending message at once and remove it.
void resetAndRestore(Context &ctx)
{
    Checks &c = ctx.checks;
    const Msg reset{.id = 0x501, .length = 1, .data = {0x01}, .period = 20};
    const Msg restore{.id = 0x502, .length = 1, .data = {0x02}, .period = 20};
    uint8_t h = 0;
    c.check(addMessage(kVcan0, reset, h) == Z4736_OK && h == 1, "Add endless 0x501 writes handle 1");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "Enable endless 0x501");
    sleepMs(50);
    c.code(Z4736_HardwareReset(kVcan0), Z4736_OK, "HardwareReset while 0x501 sends");
    ctx.bus.push_back({"HardwareReset ends an endless message", "501#01", 1, 1000, 0, wallNow()});
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_E_NOT_CONFIGURED, "after Reset: Enable");
    c.code(Z4736_ConfigWithoutStruct(kVcan0, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_OK, "Config");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_E_HANDLE, "after Reset and Config: Enable");

    c.code(addMessage(kVcan0, restore, h), Z4736_OK, "Add endless 0x502");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "Enable 0x502");
    sleepMs(50);
    c.code(Z4736_RestoreZ4736(kVcan0), Z4736_OK, "Restore while 0x502 sends");
    ctx.bus.push_back({"RestoreZ4736 ends an endless message", "502#02", 1, 1000, 0, wallNow()});
    uint32_t r = 0;
    c.code(Z4736_CheckCyclicTxRestMsg(kVcan0, h, &r), Z4736_E_NOT_OPEN, "after Restore: Rest");
    c.code(Z4736_RestoreZ4736(kVcan0), Z4736_E_NOT_OPEN, "after Restore: Restore");
}

} // namespace

void stateTests(Context &ctx)
{
    everyBaudCode(ctx.checks);
    resetAndRestore(ctx);
}

} // namespace vmtest
