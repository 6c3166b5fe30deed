// The state of a network interface and its CAN bit rate, asked of and set
// through the kernel's routing netlink (RTM_GETLINK / RTM_NEWLINK).
#pragma once

#include <cstddef>
#include <cstdint>

namespace z4736::socketcan {

struct LinkState {
    int index = 0;             // interface index
    uint16_t type = 0;         // ARPHRD_* (ARPHRD_CAN for a CAN interface)
    uint32_t flags = 0;        // IFF_* (IFF_UP when up)
    bool hasBitTiming = false; // a CAN controller with a bit timing (not vcan)
    uint32_t bitrate = 0;      // bit/s, when hasBitTiming
};

// Reads one netlink datagram that answers a link request. Returns 0 and
// fills *state for an RTM_NEWLINK message, the negative errno of an
// NLMSG_ERROR message (0 for a plain acknowledgement, state untouched), or
// -EBADMSG when the datagram is malformed.
int parseLinkReply(const uint8_t *data, size_t size, LinkState *state) noexcept;

// Asks the kernel for the interface called `name`. Returns Z4736_OK,
// Z4736_E_IF_MISSING when there is no such interface, or Z4736_E_SOCKET.
int32_t queryLink(const char *name, LinkState *state) noexcept;

// Gives a CAN interface a new bit rate: it goes down, gets the rate and
// comes up again. Returns Z4736_OK; Z4736_E_BITRATE when the kernel or the
// driver refuses (the interface is then brought up again, at its old rate);
// Z4736_E_IF_DOWN when it has the new rate but does not come up.
int32_t setBitrate(int index, uint32_t bitrate) noexcept;

} // namespace z4736::socketcan
