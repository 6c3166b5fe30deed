// What mapped messages put on the bus: exact counts, the rest count as it
// falls, endless messages until Disable, restarts, and the kinds of frame.
#include "vm_api.h"
#include "vm_test.h"

#include <algorithm>

namespace vmtest {

namespace {

struct Sample {
    double ms;
    int32_t code;
    uint32_t rest;
};

// Polls the rest count every stepMs until it has read 0 for holdMs, or
// until timeoutMs; keeps every sample.
std::vector<Sample> sampleRest(uint8_t slot, uint8_t h, double stepMs, double holdMs, double timeoutMs)
{
    std::vector<Sample> samples;
    samples.reserve(4096);
    const double t0 = monoMs();
    double zeroSince = -1;
    for (double t = 0; t < timeoutMs && samples.size() < 4096; t = monoMs() - t0) {
        uint32_t rest = 0;
        const int32_t code = Z4736_CheckCyclicTxRestMsg(slot, h, &rest);
        samples.push_back({t, code, rest});
        if (code == Z4736_OK && rest == 0) {
            if (zeroSince < 0)
                zeroSince = t;
            else if (t - zeroSince >= holdMs)
                break;
        } else {
            zeroSince = -1;
        }
        sleepMs(stepMs);
    }
    return samples;
}

// Count 5 every 50 ms: the rest falls 4, 3, 2, 1, 0 and stays at 0.
void counted(Context &ctx)
{
    Checks &c = ctx.checks;
    const Msg m{.id = 0x123,
                .length = 8,
                .data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
                .period = 500,
                .count = 5};
    uint8_t h = 0;
    c.code(addMessage(kVcan0, m, h), Z4736_OK, "counted: Add 0x123 count 5 every 50 ms");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "counted: Enable");
    const std::vector<Sample> samples = sampleRest(kVcan0, h, 5, 150, 5000);

    std::vector<uint32_t> seen;
    bool allOk = true;
    for (const Sample &s : samples) {
        allOk = allOk && s.code == Z4736_OK;
        if (s.code == Z4736_OK && (seen.empty() || seen.back() != s.rest))
            seen.push_back(s.rest);
    }
    std::string sequence;
    for (const uint32_t v : seen)
        sequence += (sequence.empty() ? "" : ",") + std::to_string(v);
    c.check(allOk, "counted: " + std::to_string(samples.size()) + " rest reads, all succeed");
    // Counted as each frame comes back: the full count until the first
    // echo (which vcan gives at once, so it may be back at the first read),
    // then one less per frame down to 0.
    c.check(sequence == "5,4,3,2,1,0" || sequence == "4,3,2,1,0",
            "counted: rest reads " + sequence + ", expected 5 (or 4),4,3,2,1,0");
    sleepMs(100);
    c.check(restOf(kVcan0, h) == 0, "counted: rest still 0 100 ms later");
    c.code(Z4736_DisableCyclicTxMsg(kVcan0, h), Z4736_OK, "counted: Disable after the end");
    c.check(restOf(kVcan0, h) == 0, "counted: rest 0 after Disable");
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, h), Z4736_OK, "counted: Delete");
    ctx.bus.push_back({"counted, count 5", "123#1122334455667788", 5, 5, 50, 0});
}

// Endless every 2 ms: rest 0 throughout, nothing after Disable.
void endless(Context &ctx)
{
    Checks &c = ctx.checks;
    const Msg m{.id = 0x456, .length = 2, .data = {0xCA, 0xFE}, .period = 20};
    uint8_t h = 0;
    c.code(addMessage(kVcan0, m, h), Z4736_OK, "endless: Add 0x456 every 2 ms");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "endless: Enable");
    int nonZero = 0;
    for (const double end = monoMs() + 200; monoMs() < end; sleepMs(20))
        nonZero += restOf(kVcan0, h) != 0;
    c.code(Z4736_DisableCyclicTxMsg(kVcan0, h), Z4736_OK, "endless: Disable");
    const double stopped = wallNow();
    c.check(nonZero == 0, "endless: rest read 0 while sending");
    c.check(restOf(kVcan0, h) == 0, "endless: rest 0 after Disable");
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, h), Z4736_OK, "endless: Delete");
    // 100 frames in 200 ms when on time; emulation may lose many of them.
    ctx.bus.push_back({"endless, until Disable", "456#CAFE", 20, 200, 2, stopped});
}

// Enable on a sending message starts it again with its full count.
void restart(Context &ctx)
{
    Checks &c = ctx.checks;
    const Msg m{.id = 0x124, .length = 1, .data = {0x24}, .period = 1000, .count = 3};
    uint8_t h = 0;
    c.code(addMessage(kVcan0, m, h), Z4736_OK, "restart: Add 0x124 count 3 every 100 ms");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "restart: Enable");
    // Until the first frame is back, however long a loaded host takes (the
    // second is due 100 ms after the Enable).
    uint32_t before = restOf(kVcan0, h);
    for (const double end = monoMs() + 90; before == 3 && monoMs() < end; sleepMs(1))
        before = restOf(kVcan0, h);
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "restart: Enable while sending");
    const uint32_t after = restOf(kVcan0, h);
    c.check(before <= 2, "restart: rest " + std::to_string(before) + " before");
    c.check(after == 3 || after == 2, "restart: rest " + std::to_string(after) +
                                          " right after, expected 3 (or 2 with the first echo back)");
    c.check(waitFinished(kVcan0, h), "restart: finishes");
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, h), Z4736_OK, "restart: Delete");
    const int frames = before <= 2 ? static_cast<int>(3 - before) + 3 : 0;
    ctx.bus.push_back({"restart: sent before plus a full count", "124#24", frames, frames, 0, 0});
}

// Disable keeps the rest; Enable again starts the full count; Delete ends it.
void disableKeepsRest(Context &ctx)
{
    Checks &c = ctx.checks;
    const Msg m{.id = 0x125, .length = 1, .data = {0x25}, .period = 500, .count = 100};
    uint8_t h = 0;
    c.code(addMessage(kVcan0, m, h), Z4736_OK, "disable: Add 0x125 count 100 every 50 ms");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "disable: Enable");
    sleepMs(120);
    c.code(Z4736_DisableCyclicTxMsg(kVcan0, h), Z4736_OK, "disable: Disable while sending");
    const uint32_t kept = restOf(kVcan0, h);
    c.check(kept >= 1 && kept <= 99, "disable: rest " + std::to_string(kept) + " after Disable");
    sleepMs(100);
    c.check(restOf(kVcan0, h) == kept, "disable: rest unchanged 100 ms after Disable");
    c.code(Z4736_DisableCyclicTxMsg(kVcan0, h), Z4736_OK, "disable: Disable again");
    c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "disable: Enable again");
    const uint32_t again = restOf(kVcan0, h);
    c.check(again == 100 || again == 99,
            "disable: Enable again starts the full count (rest " + std::to_string(again) + ", 100 or 99)");
    sleepMs(80);
    const uint32_t last = restOf(kVcan0, h);
    c.code(Z4736_DeleteCyclicTxMsg(kVcan0, h), Z4736_OK, "disable: Delete while sending");
    const double deleted = wallNow();
    c.check(last <= 99, "disable: rest " + std::to_string(last) + " before Delete");
    const int frames =
        kept <= 99 && last <= 99 ? static_cast<int>(100 - kept) + static_cast<int>(100 - last) : 0;
    // Exact only if nothing was sent between Disable and the Enable again.
    ctx.bus.push_back({"disable: frames = count - rest, twice", "125#25", frames, frames, 0, deleted});
}

// Kinds of frame, as candump shows them; and two messages with one identifier.
void frameKinds(Context &ctx)
{
    Checks &c = ctx.checks;
    struct Case {
        const char *what;
        Msg msg;
        const char *frame;
    };
    const Case cases[] = {
        {"29-bit remote request of 3",
         {.idMode = 1, .id = 0x1ABCDE0, .rtr = 1, .length = 3, .data = {}, .period = 100, .count = 2},
         "01ABCDE0#R3"},
        {"29-bit identifier that fits 11 bits",
         {.idMode = 1, .id = 0x42, .length = 1, .data = {0xAA}, .period = 100, .count = 2},
         "00000042#AA"},
        {"0-length frame", {.id = 0x200, .length = 0, .data = {}, .period = 100, .count = 3}, "200#"},
        {"11-bit remote request of 0",
         {.id = 0x201, .rtr = 1, .length = 0, .data = {}, .period = 100, .count = 2},
         "201#R"},
        {"shared identifier, first",
         {.id = 0x300, .length = 2, .data = {0x11, 0x22}, .period = 100, .count = 3},
         "300#1122"},
        {"shared identifier, second",
         {.id = 0x300, .length = 3, .data = {0x33, 0x44, 0x55}, .period = 100, .count = 3},
         "300#334455"},
    };
    std::vector<uint8_t> handles;
    for (const Case &k : cases) {
        uint8_t h = 0;
        c.code(addMessage(kVcan0, k.msg, h), Z4736_OK, std::string("kinds: Add ") + k.what);
        handles.push_back(h);
    }
    for (const uint8_t h : handles)
        c.code(Z4736_EnableCyclicTxMsg(kVcan0, h), Z4736_OK, "kinds: Enable handle " + std::to_string(h));
    for (size_t i = 0; i < handles.size(); ++i) {
        const Case &k = cases[i];
        c.check(waitFinished(kVcan0, handles[i]), std::string("kinds: ") + k.what + " finishes");
        c.code(Z4736_DeleteCyclicTxMsg(kVcan0, handles[i]), Z4736_OK, std::string("kinds: Delete ") + k.what);
        const int n = static_cast<int>(k.msg.count);
        ctx.bus.push_back({k.what, k.frame, n, n, 0, 0});
    }
}

} // namespace

bool waitFinished(uint8_t slot, uint8_t h, double timeoutMs)
{
    for (const double end = monoMs() + timeoutMs; monoMs() < end; sleepMs(10))
        if (restOf(slot, h) == 0)
            return true;
    return false;
}

void transmitTests(Context &ctx)
{
    ctx.checks.code(openSlot(kVcan0), Z4736_OK, "vcan0: Init, HardwareReset, Config");
    counted(ctx);
    endless(ctx);
    restart(ctx);
    disableKeepsRest(ctx);
    frameKinds(ctx);
}

} // namespace vmtest
