// The link side of the SocketCAN slots, on the host: its kernel has no CAN
// but routing netlink, so lo and missing names show how links are asked for,
// and lo in a network namespace of its own shows that a bit rate is asked of
// CAN controllers only. Also how an echo read back is told to be the frame
// written, which needs no socket. The CAN interfaces themselves are tested
// in the VM.
#include "socketcan/socketcan_bus.h"
#include "socketcan/socketcan_link.h"
#include "z4736.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

using namespace z4736::socketcan;

TEST(SocketcanLink, FindsLoAndNoInterfaceForNamesThatDoNotExist)
{
    LinkState lo;
    lo.bitrate = 1;
    const int32_t r = queryLink("lo", &lo);
    EXPECT_EQ(r, Z4736_OK);
    EXPECT_EQ(lo.type, ARPHRD_LOOPBACK);
    EXPECT_EQ(lo.index, static_cast<int>(if_nametoindex("lo")));
    EXPECT_FALSE(lo.hasBitTiming) << "lo is no CAN controller";
    EXPECT_EQ(lo.bitrate, 0u) << "the whole state is written";

    struct Case {
        const char *what;
        const char *name;
    };
    const Case cases[] = {
        {"a name no interface has", "nosuch0"},
        {"the longest name an interface can have", "fifteen-chars00"},
        {"the empty name", ""},
        {"a name one longer than any interface's", "sixteen-chars000"},
        {"a far too long name", "name-longer-than-an-interface-name"},
    };
    for (const Case &c : cases) {
        LinkState s;
        s.index = -5;
        EXPECT_EQ(queryLink(c.name, &s), Z4736_E_IF_MISSING) << c.what;
        EXPECT_EQ(s.index, -5) << c.what << ": the state is left as it was";
    }
}

TEST(SocketcanLink, BitRateOfAnIndexThatNamesNoInterfaceIsMissing)
{
    EXPECT_EQ(setBitrate(INT_MAX, 500000), Z4736_E_IF_MISSING);
}

namespace {

// Exit codes of the child below.
enum Outcome { Passed = 0, NoNamespace = 77, LoNotUp = 10, NotRefused = 11, LoWentDown = 12 };

bool setLoUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    std::strcpy(req.ifr_name, "lo");
    const bool ok =
        fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &req) == 0 &&
        (req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP), ::ioctl(fd, SIOCSIFFLAGS, &req) == 0);
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// In a network namespace of its own, where taking lo down harms nobody.
Outcome bitRateOnLoInANamespace()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return NoNamespace;
    LinkState lo;
    if (!setLoUp() || queryLink("lo", &lo) != Z4736_OK || (lo.flags & IFF_UP) == 0)
        return LoNotUp;
    if (setBitrate(lo.index, 500000) != Z4736_E_BITRATE)
        return NotRefused;
    LinkState after;
    if (queryLink("lo", &after) != Z4736_OK || (after.flags & IFF_UP) == 0)
        return LoWentDown;
    return Passed;
}

} // namespace

// A bit rate for lo must be refused before anything is sent: the kernel
// would refuse the change and libnl's second try would report success, and
// asking lo's bit rate would abort the process.
TEST(SocketcanLink, BitRateOfALinkThatIsNoCanControllerIsRefusedAndLeavesItUp)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(bitRateOnLoInANamespace());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WEXITSTATUS(status) == NoNamespace)
        GTEST_SKIP() << "no network namespace of our own (needs CAP_SYS_ADMIN)";
    EXPECT_NE(WEXITSTATUS(status), LoNotUp) << "lo could not be set up in the namespace";
    EXPECT_NE(WEXITSTATUS(status), NotRefused) << "setBitrate on lo did not answer Z4736_E_BITRATE";
    EXPECT_NE(WEXITSTATUS(status), LoWentDown) << "lo is down after the refused bit rate";
    EXPECT_EQ(WEXITSTATUS(status), Passed);
}

namespace {

can_frame frameOf(canid_t id, uint8_t len, std::initializer_list<uint8_t> data)
{
    can_frame f{};
    f.can_id = id;
    f.len = len;
    std::copy(data.begin(), data.end(), f.data);
    return f;
}

} // namespace

// What the bus carries of a frame is its identifier with its flags, its
// length and the data bytes the length covers; a driver may give the rest
// of struct can_frame back changed.
TEST(SocketcanEcho, IsTheFrameWrittenWhenItWentOnTheBusAsThatFrame)
{
    const can_frame written = frameOf(0x123, 2, {0xAA, 0xBB});
    const auto changed = [&written](auto change) {
        can_frame f = written;
        change(f);
        return f;
    };
    struct Case {
        const char *what;
        can_frame read;
        bool same;
    };
    const Case cases[] = {
        {"the same bytes", written, true},
        {"data beyond the length", changed([](can_frame &f) { f.data[5] = 0x55; }), true},
        {"padding and len8_dlc", changed([](can_frame &f) { f.__pad = 1, f.__res0 = 2, f.len8_dlc = 9; }),
         true},
        {"another data byte within the length", changed([](can_frame &f) { f.data[1] = 0xBC; }), false},
        {"another length", changed([](can_frame &f) { f.len = 3; }), false},
        {"another identifier", changed([](can_frame &f) { f.can_id = 0x124; }), false},
        {"the 29-bit flag", changed([](can_frame &f) { f.can_id |= CAN_EFF_FLAG; }), false},
        {"the remote flag", changed([](can_frame &f) { f.can_id |= CAN_RTR_FLAG; }), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(z4736::socketcan::sameOnTheBus(written, c.read), c.same) << c.what;

    // A remote frame carries no data, whatever its length says.
    const can_frame remote = frameOf(0x201 | CAN_RTR_FLAG, 3, {});
    EXPECT_TRUE(z4736::socketcan::sameOnTheBus(remote, frameOf(0x201 | CAN_RTR_FLAG, 3, {1, 2, 3})))
        << "a remote frame's data bytes";
}
