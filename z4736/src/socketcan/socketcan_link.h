// The state of a network interface and its CAN bit rate, asked of and set
// through the kernel's routing netlink, by Debian's libnl-route-3, loaded at
// the first call (socketcan_netlink.h): where it cannot be loaded, every
// call returns Z4736_E_SOCKET. Each call opens a netlink socket of its own:
// safe from any thread.
#pragma once

#include <cstdint>

namespace z4736::socketcan {

struct LinkState {
    int index = 0;             // interface index
    uint16_t type = 0;         // ARPHRD_* (ARPHRD_CAN for a CAN interface)
    uint32_t flags = 0;        // IFF_* (IFF_UP when up)
    bool hasBitTiming = false; // a CAN controller with a bit rate set (never vcan)
    uint32_t bitrate = 0;      // bit/s, when hasBitTiming
    bool listenOnly = false;   // a CAN controller that only listens: it cannot send
    bool busOff = false;       // a CAN controller that is bus-off
};

// Asks the kernel for the interface called `name`. Returns Z4736_OK,
// Z4736_E_IF_MISSING when there is no such interface (or no interface can
// have that name), or Z4736_E_SOCKET.
int32_t queryLink(const char *name, LinkState *state) noexcept;

// The interface `name` (or, with a name of nullptr, the one with this index)
// as a slot needs it: it exists, is a CAN interface, is up and can send (a
// controller that only listens, or is bus-off, cannot). Returns Z4736_OK,
// Z4736_E_IF_MISSING, Z4736_E_IF_NOT_CAN, Z4736_E_IF_DOWN,
// Z4736_E_LISTEN_ONLY, Z4736_E_BUS_OFF or Z4736_E_SOCKET; fills *state when
// the interface exists.
int32_t usableLink(const char *name, int index, LinkState *state) noexcept;

// Makes the interface `name` usable at `bitrate`: a CAN controller at
// another rate gets this one (setBitrate), an interface without a bit
// timing (vcan) runs at any rate. Writes the interface's index. Returns
// Z4736_OK or a code as usableLink() and setBitrate() do.
int32_t configureLink(const char *name, uint32_t bitrate, int *index) noexcept;

// Gives the CAN controller with interface index `index` a new bit rate: it
// goes down, gets the rate and comes up again. Returns Z4736_OK;
// Z4736_E_BITRATE when the interface is no CAN controller (vcan, lo: then
// it is left as it was) or the driver refuses the rate (the interface is
// then brought up again, at its old rate); Z4736_E_IF_DOWN when it has the
// new rate but does not come up; Z4736_E_IF_MISSING when the index names no
// interface; Z4736_E_SOCKET when netlink cannot be reached.
int32_t setBitrate(int index, uint32_t bitrate) noexcept;

} // namespace z4736::socketcan
