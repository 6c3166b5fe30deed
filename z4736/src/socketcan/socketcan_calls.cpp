/*
 * Keeps one constant table that points a bus's socket work at the system itself.
 */
#include "socketcan_calls.h"

#include "clocks.h"

#include <sys/ioctl.h>

namespace z4736::socketcan {

namespace {

// ::ioctl is variadic, so its address does not fit the table's three-argument pointer.
int kernelIoctl(int fd, unsigned long request, void *argument) { return ::ioctl(fd, request, argument); }

// Filled by position, so the order must follow the members of SocketCalls.
constexpr SocketCalls kKernel{::socket,    ::setsockopt, ::bind,     ::getsockname,
                              kernelIoctl, ::recvmmsg,   ::sendmmsg, z4736::monotonicNs};

} // namespace

const SocketCalls &kernelCalls() { return kKernel; }

} // namespace z4736::socketcan
