// The module's states on a mapped slot, its handles, and what HardwareReset
// and RestoreZ4736 do to messages that are sending.
#include "vm_api.h"
#include "vm_test.h"

#include <functional>

namespace vmtest {

namespace {

const uint8_t kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};

struct Call {
    const char *name;
    std::function<int32_t()> run;
};

// Every call of the module with handle 1.
std::vector<Call> allCalls(uint8_t slot)
{
    return {
        {"HardwareReset", [=] { return Z4736_HardwareReset(slot); }},
        {"Config", [=] { return Z4736_ConfigWithoutStruct(slot, 0, 0xFFFFFFFFu, 6, 0, 0); }},
        {"Add",
         [=] {
             uint8_t h = 0;
             return Z4736_AddCyclicTxMsg(slot, 0, 0x10, 0, 1, kData, 100, 0, &h);
         }},
        {"Delete", [=] { return Z4736_DeleteCyclicTxMsg(slot, 1); }},
        {"Enable", [=] { return Z4736_EnableCyclicTxMsg(slot, 1); }},
        {"Disable", [=] { return Z4736_DisableCyclicTxMsg(slot, 1); }},
        {"Rest",
         [=] {
             uint32_t r = 0;
             return Z4736_CheckCyclicTxRestMsg(slot, 1, &r);
         }},
        {"Restore", [=] { return Z4736_RestoreZ4736(slot); }},
    };
}

void stateOrder(Checks &c)
{
    for (const Call &call : allCalls(kVcan0))
        c.code(call.run(), Z4736_E_NOT_OPEN, std::string("closed: ") + call.name);

    c.code(Z4736_Init(kVcan0), Z4736_OK, "Init");
    c.code(Z4736_Init(kVcan0), Z4736_OK, "Init again on the open slot");
    for (const Call &call : allCalls(kVcan0)) {
        const std::string name = call.name;
        if (name == "HardwareReset" || name == "Restore")
            continue;
        c.code(call.run(), name == "Config" ? Z4736_E_NOT_RESET : Z4736_E_NOT_CONFIGURED,
               "open, not reset: " + name);
    }
    c.code(Z4736_HardwareReset(kVcan0), Z4736_OK, "HardwareReset");
    uint8_t h = 0;
    c.code(Z4736_AddCyclicTxMsg(kVcan0, 0, 0x10, 0, 1, kData, 100, 0, &h), Z4736_E_NOT_CONFIGURED,
           "reset, not configured: Add");
    // vcan has no bit timing: it runs at every rate.
    for (uint8_t baud = 1; baud <= 8; ++baud)
        c.code(Z4736_ConfigWithoutStruct(kVcan0, 0, 0xFFFFFFFFu, baud, 0, 0), Z4736_OK,
               "Config on vcan0 with baud code " + std::to_string(baud));
    for (const uint8_t handle : {uint8_t{0}, uint8_t{1}, uint8_t{16}, uint8_t{17}, uint8_t{255}}) {
        uint32_t r = 0;
        const std::string which = "unknown handle " + std::to_string(handle) + ": ";
        c.code(Z4736_EnableCyclicTxMsg(kVcan0, handle), Z4736_E_HANDLE, which + "Enable");
        c.code(Z4736_DisableCyclicTxMsg(kVcan0, handle), Z4736_E_HANDLE, which + "Disable");
        c.code(Z4736_DeleteCyclicTxMsg(kVcan0, handle), Z4736_E_HANDLE, which + "Delete");
        c.code(Z4736_CheckCyclicTxRestMsg(kVcan0, handle, &r), Z4736_E_HANDLE, which + "Rest");
    }
}

// Sixteen messages take handles 1..16 in order; freed handles come back
// lowest first; a message never enabled has its full count left.
void handles(Checks &c)
{
    bool inOrder = true;
    for (uint8_t want = 1; want <= Z4736_MAX_MESSAGES; ++want) {
        Msg m;
        m.id = 0x600u + want;
        m.count = want == 16 ? 0 : 100u + want;
        uint8_t h = 0;
        inOrder = addMessage(kVcan0, m, h) == Z4736_OK && h == want && inOrder;
    }
    c.check(inOrder, "16 Adds write handles 1 to 16 in order");
    uint8_t h = 0xEE;
    c.code(addMessage(kVcan0, Msg{}, h), Z4736_E_FULL, "17th Add");
    c.check(h == 0xEE, "a full Add writes no handle");
    bool fullCounts = true;
    for (uint8_t handle = 1; handle < 16; ++handle)
        fullCounts = restOf(kVcan0, handle) == 100u + handle && fullCounts;
    c.check(fullCounts, "never enabled: rest is the full count");
    c.check(restOf(kVcan0, 16) == 0, "never enabled, count 0: rest 0");

    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, 5), Z4736_OK, "Delete 5");
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, 5), Z4736_E_HANDLE, "Delete 5 again");
    c.check(addMessage(kVcan0, Msg{}, h) == Z4736_OK && h == 5, "Add after Delete 5 writes 5");
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, 16), Z4736_OK, "Delete 16");
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, 3), Z4736_OK, "Delete 3");
    c.check(addMessage(kVcan0, Msg{}, h) == Z4736_OK && h == 3, "then Add writes 3");
    c.check(addMessage(kVcan0, Msg{}, h) == Z4736_OK && h == 16, "and the next Add writes 16");
}

// Reset and Restore end a sending message at once and remove it.
void resetAndRestore(Context &ctx)
{
    Checks &c = ctx.checks;
    c.code(Z4736_HardwareReset(kVcan0), Z4736_OK, "HardwareReset with 16 messages");
    c.code(Z4736_ConfigWithoutStruct(kVcan0, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_OK, "Config");
    uint32_t r = 0;
    c.code(Z4736_CheckCyclicTxRestMsg(kVcan0, 1, &r), Z4736_E_HANDLE, "after Reset: Rest of handle 1");

    Msg m;
    m.id = 0x501;
    m.length = 1;
    m.data = {0x01};
    m.period = 20;
    uint8_t h = 0;
    c.check(addMessage(kVcan0, m, h) == Z4736_OK && h == 1, "after Reset: Add writes handle 1");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "Enable endless 0x501");
    sleepMs(50);
    c.code(Z4736_HardwareReset(kVcan0), Z4736_OK, "HardwareReset while 0x501 sends");
    ctx.bus.push_back({"HardwareReset ends an endless message", "501#01", 1, 1000, 0, wallNow()});
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_E_NOT_CONFIGURED, "after Reset: Enable");
    c.code(Z4736_ConfigWithoutStruct(kVcan0, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_OK, "Config");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_E_HANDLE, "after Reset and Config: Enable");

    m.id = 0x502;
    m.data = {0x02};
    c.code(addMessage(kVcan0, m, h), Z4736_OK, "Add endless 0x502");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "Enable 0x502");
    sleepMs(50);
    c.code(Z4736_RestoreZ4736(kVcan0), Z4736_OK, "Restore while 0x502 sends");
    ctx.bus.push_back({"RestoreZ4736 ends an endless message", "502#02", 1, 1000, 0, wallNow()});
    c.code(Z4736_CheckCyclicTxRestMsg(kVcan0, h, &r), Z4736_E_NOT_OPEN, "after Restore: Rest");
    c.code(Z4736_RestoreZ4736(kVcan0), Z4736_E_NOT_OPEN, "after Restore: Restore");
}

} // namespace

void stateTests(Context &ctx)
{
    stateOrder(ctx.checks);
    handles(ctx.checks);
    resetAndRestore(ctx);
}

} // namespace vmtest
