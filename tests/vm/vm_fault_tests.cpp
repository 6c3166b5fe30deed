// A SocketCAN slot through the faults a real adapter has, in a process of
// its own (the settings are read once per process) whose slots are vcan11
// (a queueing discipline deleted with a frame in it), vcan12 (deleted and
// made again), vcan13 (error frames injected) and can0 (qemu's SJA1000:
// its driver unloaded and loaded again, listen-only mode). Under each
// counted message the test makes no call but the query from the fault to
// the end: the slot must come through by itself, with exactly its count on
// the bus, as candump on every interface ("any") records it across the
// fault.
#include "vm_api.h"
#include "vm_test.h"

#include "host/observe.h"

#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vmtest {

namespace {

constexpr uint8_t kQdiscSlot = 1;   // vcan11
constexpr uint8_t kUnplugSlot = 2;  // vcan12
constexpr uint8_t kErrorSlot = 3;   // vcan13
constexpr uint8_t kSja1000Slot = 4; // can0
constexpr const char *kQdiscIface = "vcan11";
constexpr const char *kUnplugIface = "vcan12";
constexpr const char *kErrorIface = "vcan13";
constexpr const char *kCan0 = "can0";

// iproute2's ip, which knows CAN's settings (busybox's does not).
bool iproute(const std::string &args) { return quietly("/usr/sbin/ip " + args); }

bool cansend(const std::string &iface, const std::string &frame)
{
    return quietly("/usr/bin/cansend " + iface + " " + frame);
}

bool makeVcan(const std::string &iface, int index = 0)
{
    const std::string at = index > 0 ? " index " + std::to_string(index) : "";
    return iproute("link add dev " + iface + at + " type vcan") && ip("link set " + iface + " up");
}

// can0 at 500 kbit/s, up, with or without listen-only mode.
bool setCan0(bool listenOnly)
{
    return ip("link set can0 down") &&
           iproute(std::string("link set can0 type can bitrate 500000 listen-only ") +
                   (listenOnly ? "on" : "off")) &&
           ip("link set can0 up");
}

int framesOn(const std::vector<LoggedFrame> &log, const std::string &iface, const std::string &frame)
{
    return static_cast<int>(std::count_if(
        log.begin(), log.end(), [&](const LoggedFrame &f) { return f.source == iface && f.frame == frame; }));
}

// Waits until the rest reads at most `atMost`; false after timeoutMs.
bool waitRest(uint8_t slot, uint8_t handle, uint32_t atMost, double timeoutMs)
{
    for (const double end = monoMs() + timeoutMs; monoMs() < end; sleepMs(5))
        if (restOf(slot, handle) <= atMost)
            return true;
    return false;
}

struct Run {
    Checks &c;
    std::string candump;
    std::string work;
};

// Init, HardwareReset and Config on slot, then m added and enabled; its
// handle. what names the case in the checks.
uint8_t startOn(Checks &c, uint8_t slot, const Msg &m, const std::string &what)
{
    c.code(openSlot(slot), Z4736_OK, what + ": Init, HardwareReset, Config");
    uint8_t h = 0;
    c.code(addMessage(slot, m, h), Z4736_OK, what + ": Add count " + std::to_string(m.count));
    c.code(Z4736_EnableCyclicTxMsg(slot, h), Z4736_OK, what + ": Enable");
    return h;
}

// A frame held by a queueing discipline that is deleted never comes back:
// the message gives it up once and goes on counting.
void qdiscDeleted(Run &r)
{
    Checks &c = r.c;
    // 20 frames a second: the message's one frame out waits some 50 ms in
    // the queue, where the deletion finds it.
    c.check(slowDown(kQdiscIface, 20), "qdisc: vcan11 slowed down to 20 frames/s");
    constexpr uint32_t kCount = 300;
    const Msg m{.id = 0x3D1, .length = 2, .data = {0x3D, 0x01}, .period = 10, .count = kCount};
    const uint8_t h = startOn(c, kQdiscSlot, m, "qdisc: 0x3D1 every 1 ms on vcan11");
    c.check(waitRest(kQdiscSlot, h, kCount - 5, 5000), "qdisc: five frames through the slow queue");
    c.check(tc(std::string("qdisc del dev ") + kQdiscIface + " root"), "qdisc: tc qdisc del, a frame in it");
    const double deletedMs = monoMs();
    // Without the loss the rest would take 0.3 s; with it one echo wait more.
    const bool finished = waitFinished(kQdiscSlot, h, 4000);
    const double tookMs = monoMs() - deletedMs;
    c.check(finished, "qdisc: the rest reaches 0 after the deletion (" + std::to_string(tookMs) + " ms)");
    c.check(z4736::observe::interfaceCounts(kQdiscSlot).lost >= 1,
            "qdisc: the frame in the deleted queue was given up");
    c.code(Z4736_RestoreZ4736(kQdiscSlot), Z4736_OK, "qdisc: Restore");
}

// The interface deleted and made again, under a new index and then under
// the same one, while a counted message sends; then, with nothing sending,
// deleted and made again once more, and a message enabled on it.
void unplugged(Run &r)
{
    Checks &c = r.c;
    const Msg m{.id = 0x3D2, .length = 2, .data = {0x3D, 0x02}, .period = 10, .count = 2000};
    const uint8_t h = startOn(c, kUnplugSlot, m, "unplug: 0x3D2 every 1 ms on vcan12");
    sleepMs(300);
    const int firstIndex = static_cast<int>(if_nametoindex(kUnplugIface));
    c.check(ip("link delete vcan12"), "unplug: vcan12 deleted under the message");
    sleepMs(100);
    c.check(makeVcan(kUnplugIface), "unplug: vcan12 made again");
    const int newIndex = static_cast<int>(if_nametoindex(kUnplugIface));
    c.check(newIndex != firstIndex, "unplug: vcan12 is back under a new index");
    sleepMs(300);
    c.check(ip("link delete vcan12"), "unplug: vcan12 deleted again");
    sleepMs(100);
    c.check(makeVcan(kUnplugIface, newIndex), "unplug: vcan12 made again under the same index");
    c.check(waitFinished(kUnplugSlot, h, 8000), "unplug: the rest reaches 0 with no call but the query");

    // Nothing sends: Enable itself binds the slot to the interface again.
    c.check(ip("link delete vcan12") && makeVcan(kUnplugIface, newIndex),
            "unplug: vcan12 deleted and made again under the same index, nothing sending");
    const Msg after{.id = 0x3D3, .length = 1, .data = {0x3D}, .period = 10, .count = 20};
    uint8_t h2 = 0;
    c.code(addMessage(kUnplugSlot, after, h2), Z4736_OK, "unplug: Add 0x3D3 count 20");
    c.code(Z4736_EnableCyclicTxMsg(kUnplugSlot, h2), Z4736_OK, "unplug: Enable on the interface made again");
    c.check(waitFinished(kUnplugSlot, h2, 3000), "unplug: 0x3D3 finishes");
    c.code(Z4736_ConfigWithoutStruct(kUnplugSlot, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_OK,
           "unplug: Config still works");
    c.code(Z4736_RestoreZ4736(kUnplugSlot), Z4736_OK, "unplug: Restore");
}

// The SJA1000's driver unloaded (can0 deleted) and loaded again under a
// counted message; then listen-only mode, which Init, Config and Enable
// refuse.
void sja1000(Run &r)
{
    Checks &c = r.c;
    const Msg m{.id = 0x3D4, .length = 2, .data = {0x3D, 0x04}, .period = 20, .count = 1000};
    uint8_t h = startOn(c, kSja1000Slot, m, "can0: 0x3D4 every 2 ms");
    sleepMs(400);
    c.check(quietly("rmmod kvaser_pci"), "can0: rmmod kvaser_pci under the message");
    sleepMs(100);
    c.check(quietly("insmod /lib/modules/kvaser_pci.ko") && setCan0(false),
            "can0: insmod kvaser_pci, can0 up at 500 kbit/s again");
    c.check(waitFinished(kSja1000Slot, h, 8000), "can0: the rest reaches 0 with no call but the query");
    c.code(Z4736_RestoreZ4736(kSja1000Slot), Z4736_OK, "can0: Restore");

    c.check(setCan0(true), "can0: listen-only on");
    c.code(Z4736_Init(kSja1000Slot), Z4736_E_LISTEN_ONLY, "can0 listen-only: Init");
    c.check(setCan0(false), "can0: listen-only off");
    c.code(Z4736_Init(kSja1000Slot), Z4736_OK, "can0: Init");
    c.code(Z4736_HardwareReset(kSja1000Slot), Z4736_OK, "can0: HardwareReset");
    c.check(setCan0(true), "can0: listen-only on");
    c.code(Z4736_ConfigWithoutStruct(kSja1000Slot, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_E_LISTEN_ONLY,
           "can0 listen-only: Config");
    c.check(setCan0(false), "can0: listen-only off");
    c.code(Z4736_ConfigWithoutStruct(kSja1000Slot, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_OK, "can0: Config");
    const Msg quiet{.id = 0x3D5, .length = 1, .data = {0x3D}, .period = 20, .count = 10};
    c.code(addMessage(kSja1000Slot, quiet, h), Z4736_OK, "can0: Add 0x3D5 count 10");
    c.check(setCan0(true), "can0: listen-only on");
    c.code(Z4736_EnableCyclicTxMsg(kSja1000Slot, h), Z4736_E_LISTEN_ONLY, "can0 listen-only: Enable");
    c.check(setCan0(false), "can0: listen-only off");
    c.code(Z4736_EnableCyclicTxMsg(kSja1000Slot, h), Z4736_OK, "can0: Enable");
    c.check(waitFinished(kSja1000Slot, h, 3000), "can0: 0x3D5 finishes");
    c.code(Z4736_RestoreZ4736(kSja1000Slot), Z4736_OK, "can0: Restore");
}

// Error frames on vcan13, as cansend sends them (an 8-digit identifier with
// the error flag reaches every socket that asks for errors): a controller
// problem, then a bus-off, which holds the message, and its restart.
void errorFrames(Run &r)
{
    Checks &c = r.c;
    const Msg m{.id = 0x3D6, .length = 2, .data = {0x3D, 0x06}, .period = 10, .count = 600};
    const uint8_t h = startOn(c, kErrorSlot, m, "errors: 0x3D6 every 1 ms on vcan13");
    sleepMs(100);
    c.check(cansend(kErrorIface, "20000004#0004000000000000"), "errors: cansend a controller problem");
    sleepMs(50);
    c.check(cansend(kErrorIface, "20000040#0000000000000000"), "errors: cansend a bus-off");
    sleepMs(20);
    const uint32_t held = restOf(kErrorSlot, h);
    sleepMs(200);
    const uint32_t stillHeld = restOf(kErrorSlot, h);
    c.check(held > 0 && held == stillHeld, "errors: nothing counted while bus-off (rest " +
                                               std::to_string(held) + ", then " + std::to_string(stillHeld) +
                                               ")");
    c.check(cansend(kErrorIface, "20000100#0000000000000000"), "errors: cansend a restart");
    c.check(waitFinished(kErrorSlot, h, 3000), "errors: the rest reaches 0 after the restart");
    c.code(Z4736_RestoreZ4736(kErrorSlot), Z4736_OK, "errors: Restore, which writes its lines out");
}

void faultRun(Checks &c, const std::string &candumpPath, const std::string &work,
              const std::string &tracePath)
{
    const std::string log = work + "/candump-faults.log";
    Candump candump;
    if (!c.check(candump.start(candumpPath, "any", log), "faults: candump records every interface"))
        return;
    Run r{c, candumpPath, work};
    qdiscDeleted(r);
    unplugged(r);
    sja1000(r);
    errorFrames(r);
    sleepMs(100);
    candump.stop();

    const std::vector<LoggedFrame> frames = readLog(log);
    struct Expected {
        const char *what;
        const char *iface;
        const char *frame;
        int count;
    };
    const Expected expected[] = {
        {"qdisc deleted", kQdiscIface, "3D1#3D01", 300},
        {"unplugged twice", kUnplugIface, "3D2#3D02", 2000},
        {"enabled on the interface made again", kUnplugIface, "3D3#3D", 20},
        {"SJA1000's driver reloaded", kCan0, "3D4#3D04", 1000},
        {"listen-only refused, then enabled", kCan0, "3D5#3D", 10},
        {"bus-off and restart", kErrorIface, "3D6#3D06", 600},
    };
    for (const Expected &e : expected) {
        const int n = framesOn(frames, e.iface, e.frame);
        c.check(n == e.count, std::string("faults: ") + e.what + ": " + std::to_string(n) + " frames " +
                                  e.frame + " on " + e.iface + ", expected " + std::to_string(e.count));
    }

    // The error frames are in the trace, on the slot, as candump -L writes them.
    const std::vector<LoggedFrame> trace = readLog(tracePath);
    for (const char *error :
         {"20000004#0004000000000000", "20000040#0000000000000000", "20000100#0000000000000000"}) {
        const int n = framesOn(trace, "slot3", error);
        c.check(n == 1, std::string("faults: the trace has ") + std::to_string(n) + " line of error frame " +
                            error + " on slot3, expected 1");
    }
    const int traced = framesOn(trace, "slot3", "3D6#3D06");
    c.check(traced == 600,
            "faults: the trace has " + std::to_string(traced) + " lines 3D6#3D06, expected 600");
}

} // namespace

int faultsMain(const std::string &candumpPath, const std::string &work, const std::string &resultPath)
{
    setenv("Z4736_SLOT1", kQdiscIface, 1);
    setenv("Z4736_SLOT2", kUnplugIface, 1);
    setenv("Z4736_SLOT3", kErrorIface, 1);
    setenv("Z4736_SLOT4", kCan0, 1);
    for (const char *unmapped : {"Z4736_SLOT5", "Z4736_SLOT6", "Z4736_SLOT7"})
        unsetenv(unmapped);
    const std::string tracePath = work + "/trace-faults.log";
    std::remove(tracePath.c_str());
    setenv("Z4736_TRACE", tracePath.c_str(), 1);
    Checks checks;
    faultRun(checks, candumpPath, work, tracePath);
    return checks.printTo(resultPath);
}

void faultTests(Context &ctx) { runInChild(ctx, {"--faults", ctx.candump, ctx.workDir}, "faults"); }

} // namespace vmtest
