#include "socketcan_bcm.h"

#include "z4736.h"

#include <linux/can.h>
#include <linux/can/bcm.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace z4736::socketcan {

namespace {

// A broadcast manager message with one frame: the head's flexible frame
// array is filled by hand, in a byte buffer.
constexpr size_t kHeadSize = sizeof(bcm_msg_head);
constexpr size_t kOneFrameSize = kHeadSize + sizeof(can_frame);

int32_t codeOf(int error)
{
    switch (error) {
    case ENODEV: // bind to an interface that is gone or not CAN
    case ENXIO:
    case ENOTCONN: // the interface went away under the socket
        return Z4736_E_IF_MISSING;
    case ENETDOWN:
        return Z4736_E_IF_DOWN;
    default:
        return Z4736_E_SOCKET;
    }
}

uint32_t canIdOf(const MessageSpec &msg)
{
    uint32_t id = msg.id;
    if (msg.idMode == 1)
        id |= CAN_EFF_FLAG;
    if (msg.rtr == 1)
        id |= CAN_RTR_FLAG;
    return id;
}

bcm_timeval timevalOf(uint32_t period)
{
    const uint64_t micros = uint64_t{period} * 100u; // period counts 0.1 ms
    bcm_timeval tv{};
    tv.tv_sec = static_cast<long>(micros / 1000000u);
    tv.tv_usec = static_cast<long>(micros % 1000000u);
    return tv;
}

bcm_msg_head headOf(uint32_t opcode, uint32_t canId)
{
    bcm_msg_head head{};
    head.opcode = opcode;
    head.can_id = canId;
    return head;
}

// Writes one whole message; returns 0 or the errno.
int send(int fd, const void *data, size_t size)
{
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    return static_cast<size_t>(n) == size ? 0 : EIO;
}

int clearPendingError(int fd)
{
    // The kernel marks a BCM socket with ENETDOWN when its interface goes
    // down; the mark would fail the next read although the job is intact.
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? 0 : errno;
}

} // namespace

BcmJob &BcmJob::operator=(BcmJob &&other) noexcept
{
    if (this != &other) {
        stop();
        fd_ = std::move(other.fd_);
        canId_ = other.canId_;
    }
    return *this;
}

int32_t BcmJob::start(int ifindex, const MessageSpec &msg) noexcept
{
    // A running job is set up again on its own socket: TX_SETUP for the same
    // identifier replaces the kernel's job, with the count and timer anew.
    UniqueFd fresh;
    int fd = fd_.get();
    if (!fd_.valid()) {
        fresh = UniqueFd(::socket(PF_CAN, SOCK_DGRAM | SOCK_CLOEXEC, CAN_BCM));
        if (!fresh.valid())
            return Z4736_E_SOCKET;
        sockaddr_can addr{};
        addr.can_family = AF_CAN;
        addr.can_ifindex = ifindex;
        if (::connect(fresh.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
            return codeOf(errno);
        fd = fresh.get();
    }

    const uint32_t canId = canIdOf(msg);
    bcm_msg_head head = headOf(TX_SETUP, canId);
    // STARTTIMER sends the first frame at once and counts it.
    head.flags = SETTIMER | STARTTIMER;
    head.nframes = 1;
    if (msg.count > 0) {
        head.count = msg.count; // count frames, ival1 apart, then stop
        head.ival1 = timevalOf(msg.period);
    } else {
        head.ival2 = timevalOf(msg.period); // until TX_DELETE
    }

    can_frame frame{};
    frame.can_id = canId;
    frame.can_dlc = msg.length;
    if (msg.rtr == 0)
        std::copy_n(msg.data.begin(), msg.length, frame.data);

    uint8_t buffer[kOneFrameSize];
    std::memcpy(buffer, &head, kHeadSize);
    std::memcpy(buffer + kHeadSize, &frame, sizeof frame);
    if (const int error = send(fd, buffer, sizeof buffer); error != 0)
        return codeOf(error);

    if (fresh.valid())
        fd_ = std::move(fresh);
    canId_ = canId;
    return Z4736_OK;
}

int32_t BcmJob::remaining(uint32_t *rest) noexcept
{
    if (!fd_.valid()) {
        *rest = 0;
        return Z4736_OK;
    }
    if (const int error = clearPendingError(fd_.get()); error != 0)
        return codeOf(error);
    const bcm_msg_head query = headOf(TX_READ, canId_);
    if (const int error = send(fd_.get(), &query, sizeof query); error != 0)
        return codeOf(error);

    // The kernel queues its TX_STATUS answer inside the write above, so it
    // is there to read without waiting.
    uint8_t buffer[kOneFrameSize];
    ssize_t n;
    do {
        n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return codeOf(errno);
    if (static_cast<size_t>(n) < kHeadSize)
        return Z4736_E_SOCKET;
    bcm_msg_head status;
    std::memcpy(&status, buffer, kHeadSize);
    if (status.opcode != TX_STATUS || status.can_id != canId_)
        return Z4736_E_SOCKET;
    *rest = status.count;
    return Z4736_OK;
}

void BcmJob::stop() noexcept
{
    if (!fd_.valid())
        return;
    // TX_DELETE ends the job at once. Should it fail (the interface is gone),
    // closing the socket below removes the job all the same.
    const bcm_msg_head del = headOf(TX_DELETE, canId_);
    (void)send(fd_.get(), &del, sizeof del);
    fd_.reset();
}

} // namespace z4736::socketcan
