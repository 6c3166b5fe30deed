// The kernel's broadcast manager, driven by a socket of the test's own (not
// the library): the timing a SocketCAN user gets from it, measured in the
// same VM run as the library's slots, so that the two can be put side by
// side. Figures only: the broadcast manager's timing is not the library's
// to promise, so nothing here fails on a time.
#include "vm_api.h"
#include "vm_figures.h"
#include "vm_test.h"

#include <linux/can.h>
#include <linux/can/bcm.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vmtest {

namespace {

constexpr canid_t kId = 0x1F0;
constexpr const char *kFrameText = "1F0#5245464552454E43"; // "REFERENC"

// A broadcast-manager socket connected to one interface.
class BcmSocket {
public:
    explicit BcmSocket(const char *iface)
    {
        fd_ = socket(PF_CAN, SOCK_DGRAM | SOCK_CLOEXEC, CAN_BCM);
        sockaddr_can addr{};
        addr.can_family = AF_CAN;
        addr.can_ifindex = static_cast<int>(if_nametoindex(iface));
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    BcmSocket(const BcmSocket &) = delete;
    BcmSocket &operator=(const BcmSocket &) = delete;
    ~BcmSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    bool valid() const { return fd_ >= 0; }

    // TX_SETUP of the reference frame: count frames every ival1Us, then
    // every ival2Us (0: stop).
    bool setup(uint32_t flags, uint32_t count, int64_t ival1Us, int64_t ival2Us)
    {
        bcm_msg_head head = headOf(TX_SETUP);
        head.flags = flags;
        head.count = count;
        head.ival1 = timevalOf(ival1Us);
        head.ival2 = timevalOf(ival2Us);
        head.nframes = 1;
        can_frame frame{};
        frame.can_id = kId;
        frame.can_dlc = 8;
        std::memcpy(frame.data, "REFERENC", 8);
        // The head ends in a flexible array of frames: one follows it.
        unsigned char message[sizeof head + sizeof frame];
        std::memcpy(message, &head, sizeof head);
        std::memcpy(message + sizeof head, &frame, sizeof frame);
        return write(fd_, message, sizeof message) == static_cast<ssize_t>(sizeof message);
    }

    bool remove()
    {
        const bcm_msg_head head = headOf(TX_DELETE);
        return write(fd_, &head, sizeof head) == static_cast<ssize_t>(sizeof head);
    }

    // Waits up to timeoutMs for a message of the kernel with this opcode.
    bool waitFor(uint32_t opcode, int timeoutMs)
    {
        for (const double end = monoMs() + timeoutMs; monoMs() < end;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(end - monoMs()) + 1) != 1)
                continue;
            unsigned char answer[sizeof(bcm_msg_head) + sizeof(can_frame)];
            bcm_msg_head head{};
            if (read(fd_, answer, sizeof answer) >= static_cast<ssize_t>(sizeof head)) {
                std::memcpy(&head, answer, sizeof head);
                if (head.opcode == opcode)
                    return true;
            }
        }
        return false;
    }

private:
    static bcm_msg_head headOf(uint32_t opcode)
    {
        bcm_msg_head head{};
        head.opcode = opcode;
        head.can_id = kId;
        return head;
    }
    static bcm_timeval timevalOf(int64_t us)
    {
        return {static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
    }

    int fd_ = -1;
};

// The reference frame's stamps in a candump log, in microseconds.
std::vector<int64_t> stampsOf(const std::string &log)
{
    std::vector<int64_t> stamps;
    for (const LoggedFrame &f : readLog(log))
        if (f.frame == kFrameText)
            stamps.push_back(f.micros);
    return stamps;
}

// One endless 1 ms message for 10 s on an interface that takes every frame:
// the grid the broadcast manager keeps.
void grid(Context &ctx)
{
    Checks &c = ctx.checks;
    const std::string iface = kGridIface;
    const std::string log = ctx.workDir + "/reference-" + iface + ".log";
    Candump candump;
    if (!c.check(candump.start(ctx.candump, iface, log), "reference: candump records " + iface))
        return;
    BcmSocket bcm(kGridIface);
    c.check(bcm.valid(), "reference: a broadcast-manager socket on " + iface);
    c.check(bcm.setup(SETTIMER | STARTTIMER, 0, 0, kPeriodUs), "reference: TX_SETUP, endless, every 1 ms");
    sleepMs(kGridRunMs);
    c.check(bcm.remove(), "reference: TX_DELETE");
    sleepMs(50);
    candump.stop();

    const std::vector<int64_t> stamps = stampsOf(log);
    if (!c.check(stamps.size() >= 2, "reference: " + std::to_string(stamps.size()) + " frames on " + iface))
        return;
    c.figure(figureLine("sender=reference iface=" + iface + " period_us=" + std::to_string(kPeriodUs),
                        gridFigures(stamps, kPeriodUs, Indexing::Ordinal)));
}

// The library's slow figure's message on the same slowed-down interface: the
// broadcast manager counts every frame it handed over, taken or not. (It
// would have to fall behind four times over before the interface kept up
// with it.)
void slowInterface(Context &ctx)
{
    Checks &c = ctx.checks;
    const std::string iface = kSlowIface;
    const std::string log = ctx.workDir + "/reference-" + iface + ".log";
    c.check(slowDown(iface, kSlowFramesPerSecond),
            "tc: " + iface + " passes " + std::to_string(kSlowFramesPerSecond) + " frames/s (tbf)");
    Candump candump;
    if (!c.check(candump.start(ctx.candump, iface, log), "slow reference: candump records " + iface))
        return;
    BcmSocket bcm(kSlowIface);
    c.check(bcm.valid(), "slow reference: a broadcast-manager socket on " + iface);
    c.check(bcm.setup(SETTIMER | STARTTIMER | TX_COUNTEVT, kSlowCount, kPeriodUs, 0),
            "slow reference: TX_SETUP, count " + std::to_string(kSlowCount) + " every 1 ms");
    c.check(bcm.waitFor(TX_EXPIRED, 60000), "slow reference: the broadcast manager reports its count sent");
    sleepMs(200); // the queue of a few frames drains
    candump.stop();

    const std::vector<int64_t> stamps = stampsOf(log);
    const auto onBus = static_cast<int64_t>(stamps.size());
    c.check(onBus > 0 && onBus < kSlowCount, "slow reference: " + std::to_string(onBus) + " of " +
                                                 std::to_string(kSlowCount) + " frames on " + iface +
                                                 ": the interface is slower than the message");
    c.figure(countFigureLine("sender=reference iface=" + iface +
                                 " shaper=tbf shaper_frames_per_s=" + std::to_string(kSlowFramesPerSecond) +
                                 " period_us=" + std::to_string(kPeriodUs),
                             kSlowCount, kSlowCount, stamps));
}

} // namespace

void referenceFigures(Context &ctx)
{
    grid(ctx);
    slowInterface(ctx);
}

} // namespace vmtest
