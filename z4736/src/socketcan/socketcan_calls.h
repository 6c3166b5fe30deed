// The kernel calls a SocketCAN bus makes on its socket, and the clock it
// reads, as one table, so that a test can stand a socket of its own in for
// the kernel's (a frame whose echo never comes, an error frame, a drop
// count that rises), on a clock of its own, without a CAN interface. The
// library's own table, kernelCalls(), makes the system calls themselves
// and reads CLOCK_MONOTONIC.
#pragma once

#include <cstdint>
#include <sys/socket.h>

namespace z4736::socketcan {

struct SocketCalls {
    int (*socket)(int domain, int type, int protocol);
    int (*setsockopt)(int fd, int level, int name, const void *value, socklen_t length);
    int (*bind)(int fd, const sockaddr *address, socklen_t length);
    int (*getsockname)(int fd, sockaddr *address, socklen_t *length);
    int (*ioctl)(int fd, unsigned long request, void *argument);
    int (*recvmmsg)(int fd, mmsghdr *messages, unsigned count, int flags, timespec *timeout);
    int (*sendmmsg)(int fd, mmsghdr *messages, unsigned count, int flags);
    int64_t (*monotonicNs)();
};

const SocketCalls &kernelCalls();

} // namespace z4736::socketcan
