// A simulated module and its registered messages. Every field is guarded
// by the host's mutex (HostState::mutex) except the `published` atomics,
// which the remaining-count query reads without it.
#pragma once

#include "clocks.h"
#include "cyclic_message.h"
#include "z4736.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace z4736 {

constexpr uint8_t kSlots = Z4736_SLOTS;

enum class ModuleState : uint8_t { Closed, Open, Reset, Configured };

// A message's published word: this bit while registered, its remaining
// count in the low 32 bits.
constexpr uint64_t kRegisteredBit = uint64_t{1} << 32;

struct SimMessage {
    MessageSpec content; // what each frame carries, its period and count
    bool registered = false;
    int64_t periodNs = 0;
    int64_t startNs = 0; // the enable: slot 0 of the grid
    int64_t slot = 0;    // grid slot of the next frame
    int64_t dueNs = 0;   // startNs + slot * periodNs
    uint32_t sent = 0;   // frames since the enable
    std::atomic<uint64_t> published{0};

    void publishRest(uint32_t rest) { published.store(kRegisteredBit | rest, std::memory_order_release); }

    void registerAs(const MessageSpec &newContent)
    {
        content = newContent;
        registered = true;
        periodNs = period2ns(content.period);
        sent = 0;
        publishRest(content.count);
    }

    void start(int64_t nowNs)
    {
        startNs = nowNs;
        slot = 0;
        dueNs = nowNs;
        sent = 0;
        publishRest(content.count);
    }

    void unregister()
    {
        registered = false;
        published.store(0, std::memory_order_release);
    }
};

struct SimModule {
    ModuleState state = ModuleState::Closed;
    // Bit i set while messages[i] sends: the transmit thread reads this on
    // every wake-up instead of touching all messages.
    uint16_t sendingMask = 0;
    static_assert(Z4736_MAX_MESSAGES <= std::numeric_limits<decltype(sendingMask)>::digits,
                  "sendingMask holds one bit per message");
    uint8_t baudCode = 0;
    std::array<SimMessage, Z4736_MAX_MESSAGES> messages;
    // (changes << 8) | state: a reader that sees the same word before and
    // after reading a message knows the module did not change in between.
    std::atomic<uint32_t> publishedState{0};

    // Publishes the state before any message it clears, so that a reader
    // who sees a cleared message also sees the new state.
    void setState(ModuleState newState)
    {
        state = newState;
        const uint32_t changes = (publishedState.load(std::memory_order_relaxed) >> 8) + 1;
        publishedState.store((changes << 8) | static_cast<uint32_t>(newState), std::memory_order_release);
    }

    static constexpr uint16_t bit(size_t index) { return static_cast<uint16_t>(1u << index); }
    void startMessage(size_t index, int64_t nowNs)
    {
        messages[index].start(nowNs);
        sendingMask = static_cast<uint16_t>(sendingMask | bit(index));
    }
    void stopMessage(size_t index) { sendingMask = static_cast<uint16_t>(sendingMask & ~bit(index)); }
    void removeMessage(size_t index)
    {
        stopMessage(index);
        messages[index].unregister();
    }
    void removeAllMessages()
    {
        sendingMask = 0;
        for (SimMessage &m : messages)
            m.unregister();
    }
};

} // namespace z4736
