// The trace's pcapng blocks, the three that a CAN trace needs: a section
// header, an interface description per slot (named "slot1" to "slot7",
// LINKTYPE_CAN_SOCKETCAN, time stamps in nanoseconds) and an enhanced packet
// per frame, marked outbound. Each block starts with its type and its
// length, so that a run of them is cut into whole blocks from its first
// byte on; the three lengths are fixed.
//
// The blocks are in the host's byte order, which the section header's
// byte-order magic tells readers; the frame inside a packet is SocketCAN's
// struct can_frame with its identifier and flags big-endian, as the link
// type defines it.
#pragma once

#include "handed_frame.h"

#include <cstddef>
#include <cstdint>

namespace z4736 {

constexpr uint32_t kPcapngSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kPcapngInterface = 0x00000001;
constexpr uint32_t kPcapngPacket = 0x00000006;

constexpr size_t kPcapngSectionLength = 44;
constexpr size_t kPcapngInterfaceLength = 44;
constexpr size_t kPcapngPacketLength = 60;

// Each writes its block to out and returns its length.
size_t pcapngSectionHeader(char *out);
size_t pcapngInterface(uint8_t slot, char *out);
// The frame as a packet of the interface numbered interfaceId in its
// section (the order of the interface descriptions, from 0).
size_t record2pcapng(const TraceRecord &record, uint32_t interfaceId, char *out);

// Of the block that starts at block: its type and its total length.
uint32_t pcapngBlockType(const char *block);
uint32_t pcapngBlockLength(const char *block);

} // namespace z4736
