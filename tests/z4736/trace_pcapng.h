// Reading a pcapng trace back as the format defines it, not as the library
// writes it: sections in either byte order, blocks of any type (those it
// does not know skipped), interfaces with their names and time resolution,
// and each enhanced packet's interface, time stamp, direction and
// SocketCAN frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace z4736test {

struct PcapngPacket {
    std::string interface; // its interface's if_name
    uint32_t linkType = 0;
    int64_t nanos = 0;  // since 1970
    uint32_t flags = 0; // epb_flags; the direction is flags & 3 (2: outbound)
    // The frame (LINKTYPE_CAN_SOCKETCAN, classic CAN): can_id with its
    // flags, its length byte, its 8 data bytes.
    uint32_t canId = 0;
    uint8_t length = 0;
    std::array<uint8_t, 8> data{};
    uint32_t captured = 0;
};

struct PcapngContents {
    bool ok = true;    // every block whole and well formed
    std::string error; // what was wrong, and where
    size_t whole = 0;  // bytes of the whole blocks from the start
    int sections = 0;
    int interfaces = 0; // interface descriptions, over every section
    std::vector<PcapngPacket> packets;
};

PcapngContents parsePcapng(const std::string &bytes);
PcapngContents readPcapng(const std::string &path);

} // namespace z4736test
