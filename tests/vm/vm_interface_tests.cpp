// Init and Config on interfaces that are missing, not CAN, down, or change
// under a running message. (Names that no interface can have are refused
// on the host, by socketcan_link_test.)
#include "vm_api.h"
#include "vm_test.h"

#include "socketcan/socketcan_link.h"

#include <cstdlib>
#include <linux/if.h>

namespace vmtest {

bool quietly(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool ip(const std::string &args) { return quietly("ip " + args); }

// By its path: busybox has a tc of its own, earlier in PATH.
bool tc(const std::string &args) { return quietly("/usr/sbin/tc " + args); }

bool slowDown(const std::string &iface, int framesPerSecond)
{
    // tbf counts bytes: a classic CAN frame is a 16-byte packet. A burst of
    // 4 frames and a queue of 8.
    constexpr int kFrameBytes = 16;
    const int bitsPerSecond = framesPerSecond * kFrameBytes * 8;
    return tc("qdisc replace dev " + iface + " root tbf rate " + std::to_string(bitsPerSecond) +
              "bit burst " + std::to_string(4 * kFrameBytes) + " limit " + std::to_string(8 * kFrameBytes));
}

namespace {

void refusedInterfaces(Context &ctx)
{
    struct Case {
        uint8_t slot;
        const char *what;
        int32_t code;
    };
    const Case cases[] = {
        {kLoopback, "Init on lo, not a CAN interface", Z4736_E_IF_NOT_CAN},
        {kVcan1, "Init on vcan1 while it is down", Z4736_E_IF_DOWN},
    };
    for (const Case &c : cases) {
        ctx.checks.code(Z4736_Init(c.slot), c.code, c.what);
        ctx.checks.code(Z4736_HardwareReset(c.slot), Z4736_E_NOT_OPEN,
                        std::string(c.what) + ": the slot stays closed, HardwareReset");
    }
}

// A CAN interface without a bit timing refuses a new one: vcan1 stands in
// for a driver that cannot take the rate. It must come up again.
void refusedBitrate(Context &ctx)
{
    using namespace z4736::socketcan;
    LinkState link;
    ctx.checks.code(queryLink("vcan1", &link), Z4736_OK, "netlink: vcan1 found");
    ctx.checks.check(!link.hasBitTiming, "netlink: vcan1 has no bit timing");
    ctx.checks.code(setBitrate(link.index, 500000), Z4736_E_BITRATE, "bit rate refused by vcan1");
    LinkState after;
    ctx.checks.check(queryLink("vcan1", &after) == Z4736_OK && (after.flags & IFF_UP) != 0,
                     "vcan1 is up again after the refused bit rate");
}

void changingInterface(Context &ctx)
{
    Checks &c = ctx.checks;
    c.check(ip("link set vcan1 up"), "ip: vcan1 up");
    c.code(Z4736_Init(kVcan1), Z4736_OK, "vcan1 up: Init");
    c.code(Z4736_HardwareReset(kVcan1), Z4736_OK, "vcan1: HardwareReset");
    c.check(ip("link set vcan1 down"), "ip: vcan1 down");
    c.code(Z4736_ConfigWithoutStruct(kVcan1, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_E_IF_DOWN,
           "vcan1 down after Init: Config");
    c.check(ip("link set vcan1 up"), "ip: vcan1 up again");
    c.code(Z4736_ConfigWithoutStruct(kVcan1, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_OK, "vcan1 up again: Config");

    // The socket is told of the interface going down; the rest count still
    // reads afterwards, and Enable on a down interface is refused.
    const Msg m{.id = 0x321, .period = 500, .count = 1000};
    uint8_t h = 0;
    c.code(addMessage(kVcan1, m, h), Z4736_OK, "vcan1: Add");
    c.code(Z4736_EnableCyclicTxMsg(kVcan1, h), Z4736_OK, "vcan1: Enable");
    c.check(ip("link set vcan1 down"), "ip: vcan1 down under a sending message");
    c.code(Z4736_EnableCyclicTxMsg(kVcan1, h), Z4736_E_IF_DOWN, "vcan1 down: Enable");
    c.check(ip("link set vcan1 up"), "ip: vcan1 up again");
    uint32_t rest = 0;
    c.code(Z4736_CheckCyclicTxRestMsg(kVcan1, h, &rest), Z4736_OK, "vcan1 was down and up: rest still reads");
    c.check(rest >= 1 && rest < 1000, "vcan1: rest " + std::to_string(rest) + " of 1000");
    c.code(Z4736_DisableCyclicTxMsg(kVcan1, h), Z4736_OK, "vcan1: Disable");

    refusedBitrate(ctx);

    c.check(ip("link delete vcan1"), "ip: vcan1 deleted");
    c.code(Z4736_EnableCyclicTxMsg(kVcan1, h), Z4736_E_IF_MISSING, "vcan1 deleted: Enable");
    c.code(Z4736_ConfigWithoutStruct(kVcan1, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_E_IF_MISSING,
           "vcan1 deleted: Config");
    c.code(Z4736_RestoreZ4736(kVcan1), Z4736_OK, "vcan1 deleted: Restore");
    c.code(Z4736_Init(kVcan1), Z4736_E_IF_MISSING, "Init on a missing interface (vcan1, deleted)");
    c.code(Z4736_HardwareReset(kVcan1), Z4736_E_NOT_OPEN,
           "Init on a missing interface: the slot stays closed");
}

} // namespace

void interfaceTests(Context &ctx)
{
    refusedInterfaces(ctx);
    changingInterface(ctx);
}

} // namespace vmtest
