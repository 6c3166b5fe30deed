#include "socketcan_link.h"

#include "socketcan_netlink.h"
#include "z4736.h"

#include <linux/can/netlink.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>

namespace z4736::socketcan {

using netlink::Attr;
using netlink::forEachAttr;
using netlink::load;

namespace {

// Room for one link's answer: statistics are left out of it (see
// queryLink), which keeps it to a few hundred bytes for a CAN interface.
constexpr size_t kAnswerCapacity = 16384;

bool isKind(const Attr &attr, const char *kind)
{
    const size_t n = std::strlen(kind);
    return attr.size >= n && std::memcmp(attr.data, kind, n) == 0 && (attr.size == n || attr.data[n] == '\0');
}

// The bit timing inside IFLA_INFO_DATA of a link of kind "can".
bool parseCanData(const Attr &infoData, LinkState *state)
{
    return forEachAttr(infoData.data, infoData.size, [state](const Attr &attr) {
        if (attr.type != IFLA_CAN_BITTIMING)
            return true;
        if (attr.size < sizeof(can_bittiming))
            return false;
        state->hasBitTiming = true;
        state->bitrate = load<can_bittiming>(attr.data).bitrate;
        return true;
    });
}

bool parseLinkInfo(const Attr &linkInfo, LinkState *state)
{
    // IFLA_INFO_DATA means something else for every kind; only "can" has a
    // bit timing in it.
    bool isCan = false;
    Attr data{0, nullptr, 0};
    const bool ok = forEachAttr(linkInfo.data, linkInfo.size, [&](const Attr &attr) {
        if (attr.type == IFLA_INFO_KIND)
            isCan = isKind(attr, "can");
        else if (attr.type == IFLA_INFO_DATA)
            data = attr;
        return true;
    });
    return ok && (!isCan || data.data == nullptr || parseCanData(data, state));
}

// The error of an acknowledgement (NLMSG_ERROR): 0 or a negative errno.
int ackError(const uint8_t *data, long size)
{
    if (size < 0)
        return static_cast<int>(size);
    LinkState ignored;
    const int error = parseLinkReply(data, static_cast<size_t>(size), &ignored);
    if (error == 0 && load<nlmsghdr>(data).nlmsg_type != NLMSG_ERROR)
        return -EBADMSG;
    return error;
}

int request(const netlink::Request &req)
{
    uint8_t answer[512];
    return ackError(answer, netlink::exchange(req, answer, sizeof answer));
}

int setUp(int index, bool up)
{
    constexpr uint32_t kUp = IFF_UP;
    return request(netlink::Request(RTM_NEWLINK, NLM_F_ACK, index, up ? kUp : 0u, kUp));
}

} // namespace

int parseLinkReply(const uint8_t *data, size_t size, LinkState *state) noexcept
{
    if (size < sizeof(nlmsghdr))
        return -EBADMSG;
    const auto header = load<nlmsghdr>(data);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size)
        return -EBADMSG;
    const uint8_t *body = data + sizeof(nlmsghdr);
    const size_t bodySize = header.nlmsg_len - sizeof(nlmsghdr);

    if (header.nlmsg_type == NLMSG_ERROR) {
        if (bodySize < sizeof(int))
            return -EBADMSG;
        const int error = load<int>(body);
        return error <= 0 ? error : -EBADMSG;
    }
    if (header.nlmsg_type != RTM_NEWLINK || bodySize < sizeof(ifinfomsg))
        return -EBADMSG;

    const auto info = load<ifinfomsg>(body);
    LinkState link;
    link.index = info.ifi_index;
    link.type = info.ifi_type;
    link.flags = info.ifi_flags;
    const size_t skip = netlink::align4(sizeof(ifinfomsg));
    const bool ok = forEachAttr(body + skip, bodySize - skip, [&link](const Attr &attr) {
        return attr.type != IFLA_LINKINFO || parseLinkInfo(attr, &link);
    });
    if (!ok)
        return -EBADMSG;
    *state = link;
    return 0;
}

int32_t queryLink(const char *name, LinkState *state) noexcept
{
    const size_t length = std::strlen(name);
    if (length == 0 || length >= IFNAMSIZ)
        return Z4736_E_IF_MISSING; // no interface can have this name
    netlink::Request req(RTM_GETLINK, 0, 0, 0, 0);
    req.put(IFLA_IFNAME, name, length + 1);
    const uint32_t mask = RTEXT_FILTER_SKIP_STATS;
    req.put(IFLA_EXT_MASK, &mask, sizeof mask);

    static thread_local uint8_t answer[kAnswerCapacity];
    const long got = netlink::exchange(req, answer, sizeof answer);
    if (got < 0)
        return Z4736_E_SOCKET;
    const int error = parseLinkReply(answer, static_cast<size_t>(got), state);
    if (error == -ENODEV)
        return Z4736_E_IF_MISSING;
    return error == 0 ? Z4736_OK : Z4736_E_SOCKET;
}

int32_t setBitrate(int index, uint32_t bitrate) noexcept
{
    // A CAN driver takes a new bit timing only while the interface is down.
    if (setUp(index, false) != 0)
        return Z4736_E_BITRATE;

    netlink::Request req(RTM_NEWLINK, NLM_F_ACK, index, 0, 0);
    const size_t linkInfo = req.beginNested(IFLA_LINKINFO);
    req.put(IFLA_INFO_KIND, "can", 4);
    const size_t infoData = req.beginNested(IFLA_INFO_DATA);
    can_bittiming timing{}; // only the rate: the driver computes the rest
    timing.bitrate = bitrate;
    req.put(IFLA_CAN_BITTIMING, &timing, sizeof timing);
    req.endNested(infoData);
    req.endNested(linkInfo);
    const bool set = request(req) == 0;

    if (setUp(index, true) != 0)
        return set ? Z4736_E_IF_DOWN : Z4736_E_BITRATE;
    return set ? Z4736_OK : Z4736_E_BITRATE;
}

} // namespace z4736::socketcan
