// The SJA1000 controller that qemu emulates (can0, driver kvaser_pci): a
// CAN interface with a bit timing, which Config sets, and a driver that
// gives a frame back to its socket once the controller has sent it.
#include "observed_frames.h"
#include "vm_api.h"
#include "vm_test.h"

#include "socketcan/socketcan_link.h"

#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vmtest {

namespace {

constexpr const char *kCan0 = "can0";

// The bit rate of can0 when it is up, else 0.
uint32_t upAt()
{
    z4736::socketcan::LinkState link;
    if (z4736::socketcan::queryLink(kCan0, &link) != Z4736_OK || (link.flags & IFF_UP) == 0 ||
        !link.hasBitTiming)
        return 0;
    return link.bitrate;
}

void bitRates(Context &ctx)
{
    Checks &c = ctx.checks;
    z4736::socketcan::LinkState link;
    c.code(z4736::socketcan::queryLink(kCan0, &link), Z4736_OK, "can0 found");
    c.check(link.hasBitTiming && link.bitrate == 500000,
            "can0 is a CAN controller at " + std::to_string(link.bitrate) + " bit/s, as init.sh set it");

    c.code(Z4736_Init(kController), Z4736_OK, "can0: Init");
    c.code(Z4736_HardwareReset(kController), Z4736_OK, "can0: HardwareReset");
    struct Case {
        uint8_t baudCode;
        uint32_t bitrate;
    };
    // 500K last: it is what the controller ran at before, and keeps after.
    const Case cases[] = {{4, 125000}, {1, 10000},  {2, 20000},   {3, 50000},
                          {5, 250000}, {7, 800000}, {8, 1000000}, {6, 500000}};
    for (const Case &k : cases) {
        const std::string what = "can0: Config with baud code " + std::to_string(k.baudCode);
        c.code(Z4736_ConfigWithoutStruct(kController, 0, 0xFFFFFFFFu, k.baudCode, 0, 0), Z4736_OK, what);
        const uint32_t rate = upAt();
        c.check(rate == k.bitrate,
                what + ": up at " + std::to_string(rate) + " bit/s, expected " + std::to_string(k.bitrate));
    }

    // The SJA1000 runs from 8 MHz here: no bit timing comes within the
    // driver's tolerance of 1000 bit/s (its slowest is 5000).
    c.code(z4736::socketcan::setBitrate(link.index, 1000), Z4736_E_BITRATE, "can0: 1000 bit/s refused");
    const uint32_t after = upAt();
    c.check(after == 500000,
            "can0: up again at its old rate after the refused one (" + std::to_string(after) + " bit/s)");
    c.code(Z4736_ConfigWithoutStruct(kController, 0, 0xFFFFFFFFu, 6, 0, 0), Z4736_OK,
           "can0: Config at the rate it runs at");
}

// A raw socket that receives its own frames: the frame written comes back
// flagged MSG_CONFIRM once the driver had it sent.
void echo(Context &ctx)
{
    Checks &c = ctx.checks;
    const int fd = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    const int on = 1;
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = static_cast<int>(if_nametoindex(kCan0));
    can_frame frame{};
    frame.can_id = 0x7A0;
    frame.can_dlc = 2;
    frame.data[0] = 0xEC;
    frame.data[1] = 0x40;
    const bool sent = fd >= 0 && setsockopt(fd, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on) == 0 &&
                      bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 &&
                      write(fd, &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame);
    c.check(sent, "can0: a raw socket sends a frame");
    can_frame back{};
    iovec iov{&back, sizeof back};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    pollfd p{fd, POLLIN, 0};
    const bool got =
        sent && poll(&p, 1, 1000) == 1 && recvmsg(fd, &msg, 0) == static_cast<ssize_t>(sizeof back);
    c.check(got && (msg.msg_flags & MSG_CONFIRM) != 0 && back.can_id == frame.can_id &&
                std::memcmp(back.data, frame.data, 2) == 0,
            "can0: the frame comes back to its socket, flagged MSG_CONFIRM");
    if (fd >= 0)
        close(fd);
}

// What a counted message puts on the controller's bus, as candump sees it.
void counted(Context &ctx)
{
    Checks &c = ctx.checks;
    const std::string log = ctx.workDir + "/candump-can0.log";
    Candump candump;
    if (!c.check(candump.start(ctx.candump, kCan0, log), "can0: candump records it"))
        return;
    FirstFrames fresh = freshSocketFirstFrames(kCan0, 0x6BF);
    fresh.askedFirstUs = freshSocketFirstFrames(kCan0, 0x6BE, true).firstUs;
    const Msg m{.id = 0x6C0, .length = 3, .data = {0xC0, 0x01, 0x05}, .period = 100, .count = 5};
    uint8_t h = 0;
    c.code(addMessage(kController, m, h), Z4736_OK, "can0: Add 0x6C0 count 5 every 10 ms");
    z4736test::ObservedFrames observed;
    c.code(Z4736_EnableCyclicTxMsg(kController, h), Z4736_OK, "can0: Enable");
    c.check(waitFinished(kController, h), "can0: the rest count falls to 0");
    c.figure(firstFrameFigure(kCan0, observed.of(0x6C0), fresh));
    sleepMs(50);
    candump.stop();
    const std::vector<LoggedFrame> frames = readLog(log);
    int onBus = 0;
    for (const LoggedFrame &f : frames)
        onBus += f.frame == "6C0#C00105";
    c.check(onBus == 5, "can0: " + std::to_string(onBus) + " frames 6C0#C00105 on the bus, expected 5");
    c.code(Z4736_RestoreZ4736(kController), Z4736_OK, "can0: Restore");
    checkTraceMatchesBus(
        ctx, "slot7", frames, [](const LoggedFrame &f) { return f.frame == "6C0#C00105"; }, "can0");
}

} // namespace

void controllerTests(Context &ctx)
{
    bitRates(ctx);
    echo(ctx);
    counted(ctx);
}

} // namespace vmtest
