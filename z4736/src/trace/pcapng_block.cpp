#include "pcapng_block.h"

#include "z4736.h"

#include <cstring>
#include <linux/can.h>

namespace z4736 {

namespace {

constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t kLinkTypeCanSocketcan = 227;
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionUserApplication = 4; // in the section header
constexpr uint16_t kOptionName = 2;            // in an interface description
constexpr uint16_t kOptionTimeResolution = 9;  // in an interface description
constexpr uint16_t kOptionFlags = 2;           // in an enhanced packet
constexpr uint32_t kFlagsOutbound = 2;         // the direction bits: 10
constexpr uint8_t kNanoseconds = 9;            // if_tsresol: 10^-9 s
constexpr char kApplication[] = "libz4736";

// Writes into a block in the host's byte order, each option padded to 32
// bits with zeros.
class BlockOut {
public:
    explicit BlockOut(char *out) : begin_(out), p_(out) {}

    void u8(uint8_t v) { *p_++ = static_cast<char>(v); }
    void u16(uint16_t v) { put(&v, sizeof v); }
    void u32(uint32_t v) { put(&v, sizeof v); }
    void u64(uint64_t v) { put(&v, sizeof v); }
    void put(const void *data, size_t n)
    {
        std::memcpy(p_, data, n);
        p_ += n;
    }
    void zeros(size_t n)
    {
        std::memset(p_, 0, n);
        p_ += n;
    }
    void option(uint16_t code, const void *value, uint16_t n)
    {
        u16(code);
        u16(n);
        put(value, n);
        zeros((4u - n % 4u) % 4u);
    }
    // Closes a block of `length` bytes: the end of its options and the
    // trailing copy of its length.
    size_t end(uint32_t length)
    {
        u16(kOptionEnd);
        u16(0);
        u32(length);
        return static_cast<size_t>(p_ - begin_);
    }

private:
    char *begin_;
    char *p_;
};

uint32_t canId(const TraceRecord &record)
{
    if (record.idMode == kErrorFrame)
        return (record.id & CAN_ERR_MASK) | CAN_ERR_FLAG;
    uint32_t id = record.idMode == 1 ? (record.id & CAN_EFF_MASK) | CAN_EFF_FLAG : record.id & CAN_SFF_MASK;
    if (record.rtr)
        id |= CAN_RTR_FLAG;
    return id;
}

} // namespace

size_t pcapngSectionHeader(char *out)
{
    BlockOut b(out);
    b.u32(kPcapngSectionHeader);
    b.u32(kPcapngSectionLength);
    b.u32(kByteOrderMagic);
    b.u16(1); // version 1.0
    b.u16(0);
    b.u64(UINT64_MAX); // the section's length is not known
    b.option(kOptionUserApplication, kApplication, sizeof kApplication - 1);
    return b.end(kPcapngSectionLength);
}

size_t pcapngInterface(uint8_t slot, char *out)
{
    static_assert(Z4736_SLOTS <= 9, "the slot is named with one digit");
    const char name[] = {'s', 'l', 'o', 't', static_cast<char>('0' + slot)};
    BlockOut b(out);
    b.u32(kPcapngInterface);
    b.u32(kPcapngInterfaceLength);
    b.u16(kLinkTypeCanSocketcan);
    b.u16(0);
    b.u32(CAN_MTU); // snap length: the whole frame
    b.option(kOptionName, name, sizeof name);
    b.option(kOptionTimeResolution, &kNanoseconds, 1);
    return b.end(kPcapngInterfaceLength);
}

size_t record2pcapng(const TraceRecord &record, uint32_t interfaceId, char *out)
{
    // A clock set before 1970 is written as 0, as in the candump log.
    const auto ns = static_cast<uint64_t>(record.realtimeNs > 0 ? record.realtimeNs : 0);
    const uint8_t length = record.length < CAN_MAX_DLEN ? record.length : CAN_MAX_DLEN;
    const uint32_t id = canId(record);
    const uint8_t idBigEndian[] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                                   static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    BlockOut b(out);
    b.u32(kPcapngPacket);
    b.u32(kPcapngPacketLength);
    b.u32(interfaceId);
    b.u32(static_cast<uint32_t>(ns >> 32));
    b.u32(static_cast<uint32_t>(ns));
    b.u32(CAN_MTU); // captured
    b.u32(CAN_MTU); // on the wire
    // struct can_frame: can_id, len, three bytes of padding, data.
    b.put(idBigEndian, sizeof idBigEndian);
    b.u8(length);
    b.zeros(3);
    // A remote frame carries no data, whatever its length says.
    const size_t carried = record.rtr && record.idMode != kErrorFrame ? 0 : length;
    b.put(record.data.data(), carried);
    b.zeros(CAN_MAX_DLEN - carried);
    b.option(kOptionFlags, &kFlagsOutbound, sizeof kFlagsOutbound);
    return b.end(kPcapngPacketLength);
}

uint32_t pcapngBlockType(const char *block)
{
    uint32_t type = 0;
    std::memcpy(&type, block, sizeof type);
    return type;
}

uint32_t pcapngBlockLength(const char *block)
{
    uint32_t length = 0;
    std::memcpy(&length, block + 4, sizeof length);
    return length;
}

} // namespace z4736
