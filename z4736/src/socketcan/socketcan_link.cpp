#include "socketcan_link.h"

#include "socketcan_netlink.h"
#include "z4736.h"

#include <netlink/errno.h>

#include <linux/can/netlink.h>
#include <linux/if.h>
#include <linux/if_arp.h>

#include <cstring>
#include <memory>

namespace z4736::socketcan {

namespace {

// libnl's functions, on a path that has a socket from connectRoute(): it
// has none when libnl cannot be loaded.
const Netlink &nl() { return *netlink(); }

struct SocketFree {
    void operator()(nl_sock *sock) const noexcept { nl().nl_socket_free(sock); }
};
struct LinkPut {
    void operator()(rtnl_link *link) const noexcept { nl().rtnl_link_put(link); }
};
using Socket = std::unique_ptr<nl_sock, SocketFree>;
using Link = std::unique_ptr<rtnl_link, LinkPut>;

// A routing-netlink socket connected to the kernel, or null (also when
// libnl cannot be loaded).
Socket connectRoute()
{
    if (netlink() == nullptr)
        return nullptr;
    Socket sock(nl().nl_socket_alloc());
    if (sock && nl().nl_connect(sock.get(), NETLINK_ROUTE) != 0)
        sock.reset();
    return sock;
}

// The answer to a link request (0 or libnl's negative NLE_* code) as a
// Z4736 code. The kernel's ENODEV reaches us as NLE_OBJ_NOTFOUND.
int32_t linkCode(int error)
{
    switch (-error) {
    case NLE_SUCCESS:
        return Z4736_OK;
    case NLE_OBJ_NOTFOUND:
    case NLE_NODEV:
        return Z4736_E_IF_MISSING;
    default:
        return Z4736_E_SOCKET;
    }
}

// The interface by index or, with index 0, by name; 0 or a negative NLE_* code.
int getLink(nl_sock *sock, int index, const char *name, Link *link)
{
    rtnl_link *found = nullptr;
    const int error = nl().rtnl_link_get_kernel(sock, index, name, &found);
    link->reset(found);
    return error;
}

// A routing-netlink socket and the interface with this index; Z4736_OK or
// the code that says why not.
int32_t linkByIndex(int index, Socket *sock, Link *link)
{
    *sock = connectRoute();
    if (!*sock)
        return Z4736_E_SOCKET;
    return linkCode(getLink(sock->get(), index, nullptr, link));
}

LinkState stateOf(rtnl_link *link)
{
    LinkState state;
    state.index = nl().rtnl_link_get_ifindex(link);
    state.type = static_cast<uint16_t>(nl().rtnl_link_get_arptype(link));
    state.flags = nl().rtnl_link_get_flags(link);
    // libnl aborts the process when asked the bit rate of a link of another
    // kind than "can". A controller that never had a rate reports none.
    if (!nl().rtnl_link_is_can(link))
        return state;
    uint32_t bitrate = 0;
    if (nl().rtnl_link_can_get_bitrate(link, &bitrate) == 0) {
        state.hasBitTiming = true;
        state.bitrate = bitrate;
    }
    uint32_t mode = 0;
    state.listenOnly =
        nl().rtnl_link_can_get_ctrlmode(link, &mode) == 0 && (mode & CAN_CTRLMODE_LISTENONLY) != 0;
    uint32_t canState = 0;
    state.busOff = nl().rtnl_link_can_state(link, &canState) == 0 && canState == CAN_STATE_BUS_OFF;
    return state;
}

// Sets or clears IFF_UP and nothing else; 0 or a negative NLE_* code.
int setUp(nl_sock *sock, rtnl_link *link, bool up)
{
    const Link change(nl().rtnl_link_alloc());
    if (!change)
        return -NLE_NOMEM;
    if (up)
        nl().rtnl_link_set_flags(change.get(), IFF_UP);
    else
        nl().rtnl_link_unset_flags(change.get(), IFF_UP);
    return nl().rtnl_link_change(sock, link, change.get(), 0);
}

// Only the rate: the driver computes the rest of the bit timing.
int changeBitrate(nl_sock *sock, rtnl_link *link, uint32_t bitrate)
{
    const Link change(nl().rtnl_link_alloc());
    if (!change)
        return -NLE_NOMEM;
    int error = nl().rtnl_link_set_type(change.get(), "can");
    if (error == 0)
        error = nl().rtnl_link_can_set_bitrate(change.get(), bitrate);
    if (error == 0)
        error = nl().rtnl_link_change(sock, link, change.get(), 0);
    return error;
}

} // namespace

int32_t queryLink(const char *name, LinkState *state) noexcept
{
    const size_t length = std::strlen(name);
    if (length == 0 || length >= IFNAMSIZ)
        return Z4736_E_IF_MISSING;
    const Socket sock = connectRoute();
    if (!sock)
        return Z4736_E_SOCKET;
    Link link;
    if (const int error = getLink(sock.get(), 0, name, &link); error != 0)
        return linkCode(error);
    *state = stateOf(link.get());
    return Z4736_OK;
}

int32_t usableLink(const char *name, int index, LinkState *state) noexcept
{
    if (name != nullptr) {
        if (const int32_t code = queryLink(name, state); code != Z4736_OK)
            return code;
    } else {
        Socket sock;
        Link link;
        if (const int32_t code = linkByIndex(index, &sock, &link); code != Z4736_OK)
            return code;
        *state = stateOf(link.get());
    }
    if (state->type != ARPHRD_CAN)
        return Z4736_E_IF_NOT_CAN;
    if ((state->flags & IFF_UP) == 0)
        return Z4736_E_IF_DOWN;
    if (state->listenOnly)
        return Z4736_E_LISTEN_ONLY;
    if (state->busOff)
        return Z4736_E_BUS_OFF;
    return Z4736_OK;
}

int32_t configureLink(const char *name, uint32_t bitrate, int *index) noexcept
{
    LinkState link;
    if (const int32_t code = usableLink(name, 0, &link); code != Z4736_OK)
        return code;
    if (link.hasBitTiming && link.bitrate != bitrate) {
        if (const int32_t code = setBitrate(link.index, bitrate); code != Z4736_OK)
            return code;
    }
    *index = link.index;
    return Z4736_OK;
}

int32_t setBitrate(int index, uint32_t bitrate) noexcept
{
    Socket sock;
    Link link;
    if (const int32_t code = linkByIndex(index, &sock, &link); code != Z4736_OK)
        return code;
    // The kernel refuses a "can" change on a link of another kind, and libnl
    // then sends it again as RTM_SETLINK, which ignores the kind and answers
    // success: only a CAN controller may be asked.
    if (!nl().rtnl_link_is_can(link.get()))
        return Z4736_E_BITRATE;

    // A CAN driver takes a new bit timing only while the interface is down.
    if (setUp(sock.get(), link.get(), false) != 0)
        return Z4736_E_BITRATE;
    const bool set = changeBitrate(sock.get(), link.get(), bitrate) == 0;
    if (setUp(sock.get(), link.get(), true) != 0)
        return set ? Z4736_E_IF_DOWN : Z4736_E_BITRATE;
    return set ? Z4736_OK : Z4736_E_BITRATE;
}

} // namespace z4736::socketcan
