// A mapped slot and a simulated slot in one process: each sends its own
// frames, one on vcan0 and one on its simulated bus, and both go into the
// one trace file.
#include "vm_api.h"
#include "vm_test.h"

#include <utility>

namespace vmtest {

void checkTraceMatchesBus(Context &ctx, const std::string &slotName, const std::vector<LoggedFrame> &bus,
                          bool (*ours)(const LoggedFrame &), const std::string &what)
{
    std::vector<std::pair<int64_t, std::string>> onBus;
    std::vector<std::pair<int64_t, std::string>> traced;
    for (const LoggedFrame &f : bus)
        if (ours(f))
            onBus.emplace_back(f.micros, f.frame);
    for (const LoggedFrame &f : readLog(ctx.tracePath))
        if (f.source == slotName && ours(f))
            traced.emplace_back(f.micros, f.frame);
    size_t same = 0;
    while (same < onBus.size() && same < traced.size() && onBus[same] == traced[same])
        ++same;
    std::string text = what + ": the trace's " + std::to_string(traced.size()) + " lines of " + slotName +
                       " are the " + std::to_string(onBus.size()) +
                       " frames on the bus, with candump's stamps";
    if (same < onBus.size() || same < traced.size())
        text += " (they part at line " + std::to_string(same + 1) + ")";
    ctx.checks.check(onBus.size() == traced.size() && same == onBus.size(), text);
}

void mixedTests(Context &ctx)
{
    Checks &c = ctx.checks;
    c.code(openSlot(kSimulated), Z4736_OK, "simulated slot 2: Init, HardwareReset, Config");
    Msg m;
    m.id = 0x555;
    m.length = 2;
    m.data = {0xAA, 0xBB};
    m.period = 100;
    m.count = 4;
    uint8_t mapped = 0;
    uint8_t simulated = 0;
    c.code(addMessage(kVcan0, m, mapped), Z4736_OK, "mixed: Add 0x555 count 4 on slot 1 (vcan0)");
    c.code(addMessage(kSimulated, m, simulated), Z4736_OK, "mixed: Add 0x555 count 4 on slot 2 (simulated)");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, mapped), Z4736_OK, "mixed: Enable on slot 1");
    c.code(Z4736_EnableCyclicTxMsg(kSimulated, simulated), Z4736_OK, "mixed: Enable on slot 2");
    bool bothDone = false;
    for (const double end = monoMs() + 5000; !bothDone && monoMs() < end; sleepMs(10))
        bothDone = restOf(kVcan0, mapped) == 0 && restOf(kSimulated, simulated) == 0;
    c.check(bothDone, "mixed: both rest counts fall to 0");
    sleepMs(50);
    c.check(restOf(kVcan0, mapped) == 0 && restOf(kSimulated, simulated) == 0, "mixed: and stay 0");

    // Restore writes the simulated slot's trace out completely.
    c.code(Z4736_RestoreZ4736(kSimulated), Z4736_OK, "mixed: Restore slot 2");
    c.check(restOf(kVcan0, mapped) == 0, "mixed: slot 1 is untouched by slot 2's Restore");
    int traced = 0;
    int other = 0;
    for (const LoggedFrame &f : readLog(ctx.tracePath)) {
        if (f.source == "slot2" && f.frame == "555#AABB")
            ++traced;
        else if (f.source == "slot2")
            ++other;
    }
    c.check(traced == 4,
            "mixed: trace has " + std::to_string(traced) + " frames 555#AABB of slot2, expected 4");
    c.check(other == 0, "mixed: trace has " + std::to_string(other) + " other lines of slot2, expected 0");
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, mapped), Z4736_OK, "mixed: Delete on slot 1");
    ctx.bus.push_back(
        {"mixed: the mapped slot's frames, none of the simulated slot's", "555#AABB", 4, 4, 10, 0});
}

} // namespace vmtest
