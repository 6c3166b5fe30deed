// The netlink side of the SocketCAN slots, on the host: reading link
// answers the kernel may send (built here byte by byte), and asking the
// host's own kernel about lo and a missing interface.
#include "socketcan/socketcan_link.h"
#include "socketcan/socketcan_netlink.h"
#include "z4736.h"

#include <linux/can/netlink.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace z4736::socketcan;

namespace {

// A netlink datagram, written the way the kernel writes one.
class Bytes {
public:
    explicit Bytes(uint16_t type)
    {
        nlmsghdr h{};
        h.nlmsg_type = type;
        append(&h, sizeof h);
    }
    void append(const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        data_.insert(data_.end(), b, b + n);
        while (data_.size() % 4)
            data_.push_back(0);
    }
    void link(uint16_t arphrd, uint32_t flags)
    {
        ifinfomsg info{};
        info.ifi_index = 7;
        info.ifi_type = arphrd;
        info.ifi_flags = flags;
        append(&info, sizeof info);
    }
    size_t open(uint16_t type)
    {
        const size_t at = data_.size();
        attr(static_cast<uint16_t>(type | NLA_F_NESTED), nullptr, 0);
        return at;
    }
    void close(size_t at) { setU16(at, static_cast<uint16_t>(data_.size() - at)); }
    void attr(uint16_t type, const void *p, size_t n)
    {
        const uint16_t header[2] = {static_cast<uint16_t>(4 + n), type};
        append(header, sizeof header);
        if (n > 0)
            append(p, n);
    }
    void setU16(size_t at, uint16_t v) { std::memcpy(data_.data() + at, &v, sizeof v); }
    // Sets nlmsg_len and returns the datagram.
    std::vector<uint8_t> done()
    {
        const auto n = static_cast<uint32_t>(data_.size());
        std::memcpy(data_.data(), &n, sizeof n);
        return data_;
    }

private:
    std::vector<uint8_t> data_;
};

Bytes canLink(const char *kind, bool withTiming, uint32_t bitrate, bool kindFirst = true)
{
    Bytes b(RTM_NEWLINK);
    b.link(ARPHRD_CAN, IFF_UP);
    b.attr(IFLA_IFNAME, "can0", 5);
    const size_t info = b.open(IFLA_LINKINFO);
    const auto data = [&] {
        const size_t d = b.open(IFLA_INFO_DATA);
        const uint32_t state = CAN_STATE_ERROR_ACTIVE;
        b.attr(IFLA_CAN_STATE, &state, sizeof state);
        if (withTiming) {
            can_bittiming bt{};
            bt.bitrate = bitrate;
            bt.sample_point = 875;
            b.attr(IFLA_CAN_BITTIMING, &bt, sizeof bt);
        }
        b.close(d);
    };
    if (!kindFirst)
        data();
    b.attr(IFLA_INFO_KIND, kind, std::strlen(kind) + 1);
    if (kindFirst)
        data();
    b.close(info);
    const uint32_t mtu = 16;
    b.attr(IFLA_MTU, &mtu, sizeof mtu);
    return b;
}

} // namespace

TEST(SocketcanLink, ParsesTheLinkAnswersTheKernelMaySend)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int result;
        bool hasBitTiming;
        uint32_t bitrate;
    };
    Bytes vcan(RTM_NEWLINK);
    vcan.link(ARPHRD_CAN, IFF_UP);
    const size_t info = vcan.open(IFLA_LINKINFO);
    vcan.attr(IFLA_INFO_KIND, "vcan", 5);
    vcan.close(info);

    Bytes missing(NLMSG_ERROR);
    const int enodev = -ENODEV;
    missing.append(&enodev, sizeof enodev);

    std::vector<uint8_t> truncated = canLink("can", true, 500000).done();
    truncated.resize(truncated.size() - 8); // the message claims more than arrived

    Bytes shortTiming(RTM_NEWLINK);
    shortTiming.link(ARPHRD_CAN, IFF_UP);
    const size_t i2 = shortTiming.open(IFLA_LINKINFO);
    shortTiming.attr(IFLA_INFO_KIND, "can", 4);
    const size_t d2 = shortTiming.open(IFLA_INFO_DATA);
    const uint32_t onlyRate = 500000;
    shortTiming.attr(IFLA_CAN_BITTIMING, &onlyRate, sizeof onlyRate);
    shortTiming.close(d2);
    shortTiming.close(i2);

    Bytes overlong(RTM_NEWLINK);
    overlong.link(ARPHRD_CAN, IFF_UP);
    const size_t bad = overlong.open(IFLA_LINKINFO);
    overlong.close(bad);
    overlong.setU16(bad, 400); // an attribute longer than the message

    const Case cases[] = {
        {"can0 with a bit timing", canLink("can", true, 500000).done(), 0, true, 500000},
        {"data before kind", canLink("can", true, 125000, false).done(), 0, true, 125000},
        {"can0 without a bit timing", canLink("can", false, 0).done(), 0, false, 0},
        {"another kind's data is no bit timing", canLink("vxcan", true, 500000).done(), 0, false, 0},
        {"vcan: kind only", vcan.done(), 0, false, 0},
        {"error answer", missing.done(), -ENODEV, false, 0},
        {"truncated datagram", truncated, -EBADMSG, false, 0},
        {"bit timing shorter than its struct", shortTiming.done(), -EBADMSG, false, 0},
        {"attribute longer than the message", overlong.done(), -EBADMSG, false, 0},
    };
    for (const Case &c : cases) {
        LinkState s;
        s.bitrate = 1; // must be overwritten on success, kept otherwise
        const int r = parseLinkReply(c.bytes.data(), c.bytes.size(), &s);
        bool ok = r == c.result;
        if (ok && r == 0)
            ok = s.hasBitTiming == c.hasBitTiming && s.bitrate == c.bitrate && s.type == ARPHRD_CAN &&
                 (s.flags & IFF_UP) && s.index == 7;
        if (ok && r != 0)
            ok = s.bitrate == 1;
        EXPECT_TRUE(ok) << c.what << " (result " << r << ")";
    }
}

// The set-bitrate request the library builds reads back as a CAN link
// with that rate: the nesting and the lengths are right.
TEST(SocketcanLink, BuiltRequestReadsBackAndAnOversizedOneIsNeverSent)
{
    netlink::Request req(RTM_NEWLINK, NLM_F_ACK, 9, 0, 0);
    const size_t info = req.beginNested(IFLA_LINKINFO);
    req.put(IFLA_INFO_KIND, "can", 4);
    const size_t data = req.beginNested(IFLA_INFO_DATA);
    can_bittiming bt{};
    bt.bitrate = 800000;
    req.put(IFLA_CAN_BITTIMING, &bt, sizeof bt);
    req.endNested(data);
    req.endNested(info);
    LinkState s;
    const int r = parseLinkReply(req.data(), req.size(), &s);
    EXPECT_TRUE(r == 0 && s.index == 9 && s.hasBitTiming && s.bitrate == 800000 && !req.overflowed())
        << "built bit timing reads back";

    netlink::Request big(RTM_NEWLINK, 0, 1, 0, 0);
    const std::vector<uint8_t> blob(300, 0);
    big.put(IFLA_IFNAME, blob.data(), blob.size());
    EXPECT_TRUE(big.overflowed() && netlink::exchange(big, nullptr, 0) == -EMSGSIZE)
        << "an oversized request is refused, not sent";
}

TEST(SocketcanLink, AsksTheHostKernelAboutLoAndMissingInterfaces)
{
    LinkState lo;
    const int32_t r = queryLink("lo", &lo);
    EXPECT_TRUE(r == Z4736_OK && lo.type == ARPHRD_LOOPBACK && lo.index > 0 && !lo.hasBitTiming)
        << "lo is found, a loopback link (code " << r << ")";
    struct Case {
        const char *name;
        int32_t code;
    };
    const Case cases[] = {
        {"nosuch0", Z4736_E_IF_MISSING},
        {"", Z4736_E_IF_MISSING},
        {"exactly16chars00", Z4736_E_IF_MISSING},
    };
    for (const Case &c : cases) {
        LinkState s;
        const int32_t got = queryLink(c.name, &s);
        EXPECT_EQ(got, c.code) << "'" << c.name << "'";
    }
}
