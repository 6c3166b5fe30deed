// One registered message's cyclic transmission, run by the kernel's CAN
// broadcast manager (CAN_BCM) on a socket of its own: the kernel keys the
// jobs of one socket by CAN identifier, and two messages may share one.
#pragma once

#include "cyclic_message.h"
#include "unique_fd.h"

#include <cstdint>

namespace z4736::socketcan {

class BcmJob {
public:
    BcmJob() noexcept = default;
    BcmJob(BcmJob &&) noexcept = default;
    BcmJob &operator=(BcmJob &&other) noexcept;
    BcmJob(const BcmJob &) = delete;
    BcmJob &operator=(const BcmJob &) = delete;
    ~BcmJob() { stop(); }

    // True from a successful start() until stop(), also after a counted
    // transmission has made all its frames.
    bool running() const noexcept { return fd_.valid(); }

    // Starts sending msg on the interface with this index, every period,
    // count times or (count 0) until stopped. The kernel sends the first
    // frame before this returns and counts it. On a running job it starts
    // over with the full count. Returns Z4736_OK, Z4736_E_IF_MISSING,
    // Z4736_E_IF_DOWN or Z4736_E_SOCKET; a failed start leaves the job as
    // it was.
    int32_t start(int ifindex, const MessageSpec &msg) noexcept;

    // Frames the kernel still has to send of a counted transmission; 0 once
    // it has sent them all. Returns Z4736_OK or a code as start() does.
    int32_t remaining(uint32_t *rest) noexcept;

    // Ends the transmission at once: no frame follows the return.
    void stop() noexcept;

private:
    UniqueFd fd_;
    uint32_t canId_ = 0; // the job's key: identifier with its EFF/RTR flags
};

} // namespace z4736::socketcan
