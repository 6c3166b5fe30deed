// libnl-3 and libnl-route-3, which the SocketCAN slots ask and set their
// links through, loaded by their run-time names when a slot first needs
// them rather than with the library: a program whose slots are all
// simulated never maps them, and starts without them installed. The
// headers of libnl-3-dev and libnl-route-3-dev declare every function, so
// the table's pointer types follow libnl's own declarations.
#pragma once

#include <netlink/netlink.h>
#include <netlink/route/link.h>
#include <netlink/route/link/can.h>
#include <netlink/socket.h>

namespace z4736::socketcan {

// The libnl functions socketcan_link.cpp calls, each row X(library,
// function): the library that defines it, libnl-3 (Core) or libnl-route-3
// (Route), and the function.
#define Z4736_NETLINK_FUNCTIONS(X)                                                                           \
    X(Core, nl_socket_alloc)                                                                                 \
    X(Core, nl_socket_free)                                                                                  \
    X(Core, nl_connect)                                                                                      \
    X(Route, rtnl_link_alloc)                                                                                \
    X(Route, rtnl_link_put)                                                                                  \
    X(Route, rtnl_link_get_kernel)                                                                           \
    X(Route, rtnl_link_change)                                                                               \
    X(Route, rtnl_link_get_ifindex)                                                                          \
    X(Route, rtnl_link_get_arptype)                                                                          \
    X(Route, rtnl_link_get_flags)                                                                            \
    X(Route, rtnl_link_set_flags)                                                                            \
    X(Route, rtnl_link_unset_flags)                                                                          \
    X(Route, rtnl_link_set_type)                                                                             \
    X(Route, rtnl_link_is_can)                                                                               \
    X(Route, rtnl_link_can_get_bitrate)                                                                      \
    X(Route, rtnl_link_can_set_bitrate)                                                                      \
    X(Route, rtnl_link_can_get_ctrlmode)                                                                     \
    X(Route, rtnl_link_can_state)

// Named as libnl names them: nl.rtnl_link_put(link).
struct Netlink {
#define Z4736_NETLINK_POINTER(library, function) decltype(&::function) function = nullptr;
    Z4736_NETLINK_FUNCTIONS(Z4736_NETLINK_POINTER)
#undef Z4736_NETLINK_POINTER
};

// libnl's functions, or nullptr when libnl cannot be loaded (not installed,
// or a library by its name lacks one of them). The first call loads it, from
// whichever thread; every call gives the first one's answer. Once loaded,
// libnl stays until the process ends.
const Netlink *netlink() noexcept;

} // namespace z4736::socketcan
