#include "socketcan_netlink.h"

#include "unique_fd.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace z4736::socketcan::netlink {

namespace {
constexpr size_t kHeaderSize = sizeof(nlmsghdr) + sizeof(ifinfomsg);
static_assert(sizeof(nlmsghdr) % 4 == 0 && sizeof(ifinfomsg) % 4 == 0);
constexpr uint16_t kNested = 0x8000; // NLA_F_NESTED
} // namespace

Request::Request(uint16_t type, uint16_t flags, int index, uint32_t ifFlags, uint32_t ifChange) noexcept
{
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    header.nlmsg_seq = 1;
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = index;
    info.ifi_flags = ifFlags;
    info.ifi_change = ifChange;
    std::memcpy(buf_.data(), &header, sizeof header);
    std::memcpy(buf_.data() + sizeof header, &info, sizeof info);
    size_ = kHeaderSize;
    setLength(0, size_);
}

void Request::setLength(size_t at, size_t value) noexcept
{
    if (at == 0) {
        const auto length = static_cast<uint32_t>(value); // nlmsg_len
        std::memcpy(buf_.data(), &length, sizeof length);
    } else {
        const auto length = static_cast<uint16_t>(value); // rta_len
        std::memcpy(buf_.data() + at, &length, sizeof length);
    }
}

void Request::put(uint16_t type, const void *payload, size_t size) noexcept
{
    const size_t length = 4 + size;
    if (overflow_ || size_ + align4(length) > buf_.size()) {
        overflow_ = true;
        return;
    }
    const size_t at = size_;
    setLength(at, length);
    std::memcpy(buf_.data() + at + 2, &type, sizeof type);
    if (size > 0)
        std::memcpy(buf_.data() + at + 4, payload, size);
    size_ += align4(length);
    setLength(0, size_);
}

size_t Request::beginNested(uint16_t type) noexcept
{
    const size_t mark = size_;
    put(static_cast<uint16_t>(type | kNested), nullptr, 0);
    return mark;
}

void Request::endNested(size_t mark) noexcept
{
    if (!overflow_)
        setLength(mark, size_ - mark);
}

long exchange(const Request &request, uint8_t *answer, size_t capacity) noexcept
{
    if (request.overflowed())
        return -EMSGSIZE;
    UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd.valid())
        return -errno;
    // The kernel answers inside sendto(); the timeout only guards against a
    // kernel that never does.
    timeval timeout{};
    timeout.tv_sec = 2;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return -errno;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr *>(&kernel),
                 sizeof kernel) < 0)
        return -errno;
    ssize_t got;
    do {
        got = ::recv(fd.get(), answer, capacity, MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return -errno;
    if (static_cast<size_t>(got) > capacity)
        return -EMSGSIZE;
    return static_cast<long>(got);
}

} // namespace z4736::socketcan::netlink
