// Small pieces of the routing netlink protocol: a request builder, an
// attribute walker and one request/answer exchange with the kernel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace z4736::socketcan::netlink {

constexpr size_t align4(size_t n) { return (n + 3u) & ~size_t{3}; }

// Reads a T from bytes of any alignment.
template <class T>
T load(const uint8_t *p) noexcept
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// One attribute: its type without the nested/byte-order flags, its payload.
struct Attr {
    uint16_t type;
    const uint8_t *data;
    size_t size;
};

// Calls visit(Attr) for each attribute in [data, data + size) until visit
// returns false. Returns false when the attributes are malformed or visit
// said so.
template <class Visit>
bool forEachAttr(const uint8_t *data, size_t size, Visit &&visit)
{
    constexpr size_t kHeader = 4;          // struct rtattr: u16 length, u16 type
    constexpr uint16_t kTypeMask = 0x3FFF; // drops NLA_F_NESTED, NLA_F_NET_BYTEORDER
    while (size > 0) {
        if (size < kHeader)
            return false;
        const auto length = load<uint16_t>(data);
        const auto type = load<uint16_t>(data + 2);
        if (length < kHeader || length > size)
            return false;
        if (!visit(Attr{static_cast<uint16_t>(type & kTypeMask), data + kHeader, length - kHeader}))
            return false;
        const size_t step = align4(length);
        if (step >= size)
            break;
        data += step;
        size -= step;
    }
    return true;
}

// A link request (nlmsghdr + ifinfomsg + attributes) built in place. A
// request that outgrows its buffer is marked and never sent.
class Request {
public:
    Request(uint16_t type, uint16_t flags, int index, uint32_t ifFlags, uint32_t ifChange) noexcept;

    void put(uint16_t type, const void *payload, size_t size) noexcept;
    // Opens a nested attribute; close it with the returned mark.
    size_t beginNested(uint16_t type) noexcept;
    void endNested(size_t mark) noexcept;

    bool overflowed() const noexcept { return overflow_; }
    const uint8_t *data() const noexcept { return buf_.data(); }
    size_t size() const noexcept { return size_; }

private:
    void setLength(size_t at, size_t value) noexcept;

    std::array<uint8_t, 256> buf_{};
    size_t size_ = 0;
    bool overflow_ = false;
};

// Sends the request to the kernel and receives its answer, one datagram,
// into answer. Returns the answer's size, or a negative errno when the
// socket calls fail or the answer does not fit.
long exchange(const Request &request, uint8_t *answer, size_t capacity) noexcept;

} // namespace z4736::socketcan::netlink
