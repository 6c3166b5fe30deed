// The slots that Z4736_SLOTn maps to SocketCAN interfaces: the module's
// states (open, reset, configured) and its messages, each message's
// transmission run by the kernel's broadcast manager.
#include "socketcan_backend.h"

#include "socketcan_bcm.h"
#include "socketcan_link.h"
#include "socketcan_settings.h"
#include "z4736.h"

#include <linux/can.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <sys/socket.h>

#include <array>
#include <mutex>

namespace z4736::socketcan {

namespace {

struct Message {
    bool used = false;
    MessageSpec spec;
    BcmJob job;        // running from Enable until Disable
    uint32_t kept = 0; // the rest reported while the job is not running
};

struct Slot {
    std::mutex mutex;
    bool open = false;
    bool reset = false;      // HardwareReset since Init
    bool configured = false; // ConfigWithoutStruct since HardwareReset
    int ifindex = 0;
    std::array<Message, Z4736_MAX_MESSAGES> messages;

    void clearMessages()
    {
        for (Message &m : messages)
            m = Message{};
    }
};

// Only called for slots 1..Z4736_SLOTS: the entry points check the range first.
Slot &slotOf(uint8_t slot)
{
    static std::array<Slot, Z4736_SLOTS> slots;
    return slots[slot - 1u];
}

// The interface must exist, be a CAN interface and be up.
int32_t checkLink(uint8_t slot, LinkState *link)
{
    const char *name = interfaceName(slot);
    if (name == nullptr)
        return Z4736_E_SLOT;
    if (const int32_t code = queryLink(name, link); code != Z4736_OK)
        return code;
    if (link->type != ARPHRD_CAN)
        return Z4736_E_IF_NOT_CAN;
    if ((link->flags & IFF_UP) == 0)
        return Z4736_E_IF_DOWN;
    return Z4736_OK;
}

int32_t checkConfigured(const Slot &s)
{
    if (!s.open)
        return Z4736_E_NOT_OPEN;
    if (!s.configured)
        return Z4736_E_NOT_CONFIGURED;
    return Z4736_OK;
}

// The registered message of handle, or nullptr.
Message *messageOf(Slot &s, uint8_t handle)
{
    if (handle < 1 || handle > Z4736_MAX_MESSAGES)
        return nullptr;
    Message &m = s.messages[handle - 1u];
    return m.used ? &m : nullptr;
}

// Runs fn(slot state, message) under the slot's lock once the slot is
// configured and handle names a registered message.
template <class Fn>
int32_t withMessage(uint8_t slot, uint8_t handle, Fn &&fn)
{
    Slot &s = slotOf(slot);
    const std::lock_guard lock(s.mutex);
    if (const int32_t code = checkConfigured(s); code != Z4736_OK)
        return code;
    Message *m = messageOf(s, handle);
    if (m == nullptr)
        return Z4736_E_HANDLE;
    return fn(s, *m);
}

} // namespace

bool isMapped(uint8_t slot) { return interfaceName(slot) != nullptr; }

int32_t init(uint8_t slot)
{
    Slot &s = slotOf(slot);
    const std::lock_guard lock(s.mutex);
    // A repeated initiation changes nothing; the Config that follows it
    // checks the interface again.
    if (s.open)
        return Z4736_OK;
    LinkState link;
    if (const int32_t code = checkLink(slot, &link); code != Z4736_OK)
        return code;
    // The broadcast manager may be missing from the kernel (or its module
    // not loadable): better to hear it here than at the first Enable.
    if (!UniqueFd(::socket(PF_CAN, SOCK_DGRAM | SOCK_CLOEXEC, CAN_BCM)).valid())
        return Z4736_E_SOCKET;
    s.open = true;
    s.ifindex = link.index;
    return Z4736_OK;
}

int32_t hardwareReset(uint8_t slot)
{
    Slot &s = slotOf(slot);
    const std::lock_guard lock(s.mutex);
    if (!s.open)
        return Z4736_E_NOT_OPEN;
    s.clearMessages();
    s.reset = true;
    s.configured = false;
    return Z4736_OK;
}

int32_t configure(uint8_t slot, uint8_t baudCode)
{
    Slot &s = slotOf(slot);
    const std::lock_guard lock(s.mutex);
    if (!s.open)
        return Z4736_E_NOT_OPEN;
    if (!s.reset)
        return Z4736_E_NOT_RESET;
    LinkState link;
    if (const int32_t code = checkLink(slot, &link); code != Z4736_OK)
        return code;
    // An interface without a bit timing (vcan) runs at any rate.
    const uint32_t wanted = baud2bitrate(baudCode);
    if (link.hasBitTiming && link.bitrate != wanted) {
        if (const int32_t code = setBitrate(link.index, wanted); code != Z4736_OK)
            return code;
    }
    // An adapter plugged out and in again comes back under a new index;
    // messages enabled from now on bind to that one.
    s.ifindex = link.index;
    s.configured = true;
    return Z4736_OK;
}

int32_t add(uint8_t slot, const MessageSpec &msg, uint8_t *handle)
{
    Slot &s = slotOf(slot);
    const std::lock_guard lock(s.mutex);
    if (const int32_t code = checkConfigured(s); code != Z4736_OK)
        return code;
    for (size_t i = 0; i < s.messages.size(); ++i) {
        Message &m = s.messages[i];
        if (!m.used) {
            m.used = true;
            m.spec = msg;
            m.kept = msg.count; // all of it still to send
            *handle = static_cast<uint8_t>(i + 1);
            return Z4736_OK;
        }
    }
    return Z4736_E_FULL;
}

int32_t remove(uint8_t slot, uint8_t handle)
{
    return withMessage(slot, handle, [](Slot &, Message &m) {
        m = Message{};
        return Z4736_OK;
    });
}

int32_t enable(uint8_t slot, uint8_t handle)
{
    return withMessage(slot, handle, [](Slot &s, Message &m) { return m.job.start(s.ifindex, m.spec); });
}

int32_t disable(uint8_t slot, uint8_t handle)
{
    return withMessage(slot, handle, [](Slot &, Message &m) {
        // The rest keeps the count the message had left when it stopped. If
        // the kernel cannot tell it (the interface went away), nothing is
        // left to send.
        if (m.job.running() && m.spec.count > 0 && m.job.remaining(&m.kept) != Z4736_OK)
            m.kept = 0;
        m.job.stop();
        return Z4736_OK;
    });
}

int32_t restore(uint8_t slot)
{
    Slot &s = slotOf(slot);
    const std::lock_guard lock(s.mutex);
    if (!s.open)
        return Z4736_E_NOT_OPEN;
    s.clearMessages();
    s.open = false;
    s.reset = false;
    s.configured = false;
    s.ifindex = 0;
    return Z4736_OK;
}

int32_t rest(uint8_t slot, uint8_t handle, uint32_t *rest)
{
    return withMessage(slot, handle, [rest](Slot &, Message &m) {
        // The kernel counts a running counted job down, also past its end
        // (where it stays at 0); an endless one has nothing to count.
        if (m.job.running() && m.spec.count > 0)
            return m.job.remaining(rest);
        *rest = m.spec.count > 0 ? m.kept : 0;
        return Z4736_OK;
    });
}

} // namespace z4736::socketcan
