// The bus of one simulated module, at the module's bit rate. Each sending
// message has one frame at a time waiting for the bus: frame k of its grid
// is due at its enable + k periods and waits from then until it starts.
// When the bus comes free (the end of the previous frame's intermission)
// the waiting frame with the lowest arbitration key starts; on an idle bus
// a frame due at t starts at t. A frame occupies the bus for its exact bit
// time and is counted when it starts. Slots that come due while a message's
// frame waits are skipped: its next frame is the first slot after the start.
//
// Nothing here is measured: advance() computes, in bus order, every frame
// that starts up to a given time. The bus is a plain value, so that the
// remaining-count query can run a copy of it forward without a lock.
#pragma once

#include "cyclic_message.h"
#include "grid.h"
#include "z4736.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace z4736 {

// A message as its bus sees it; its grid counts the frames that started.
struct BusMessage {
    uint32_t key = 0;    // arbitration key, lowest first
    uint32_t bits = 0;   // frame length, intermission included
    int64_t frameNs = 0; // bits x bit time
    Grid grid;
};

// A frame that advance() started.
struct BusStart {
    size_t index;     // the message
    int64_t gridSlot; // the slot it was due in
    int64_t dueNs;
    int64_t startNs;
    int64_t endNs; // the end of its end-of-frame field, before the intermission
    uint32_t bits;
};

class SimBus {
public:
    // A frame already on the bus keeps its time; the next ones take the new one.
    void setBitRate(uint32_t bitsPerSecond);
    int64_t bitNs() const { return bitNs_; }

    // What the message's frames cost the bus and how they arbitrate.
    void load(size_t index, const MessageSpec &m);
    // Starts the message's grid at nowNs with its full count; a frame of it
    // on the bus ends, one waiting is dropped.
    void start(size_t index, int64_t nowNs);
    // No frame of it starts after this; one on the bus ends.
    void stop(size_t index) { sending_ = static_cast<uint16_t>(sending_ & ~bit(index)); }
    void stopAll() { sending_ = 0; }
    bool sending(size_t index) const { return (sending_ & bit(index)) != 0; }
    bool anySending() const { return sending_ != 0; }
    const BusMessage &message(size_t index) const { return messages_[index]; }

    // Starts, in bus order, every frame that starts at or before toNs,
    // calling onStart(const BusStart &) for each.
    template <typename OnStart>
    void advance(int64_t toNs, OnStart &&onStart);

    int64_t timeNs() const { return timeNs_; }
    // The end of the last frame's intermission: when the bus is free again.
    int64_t freeAtNs() const { return freeAtNs_; }
    // Time the bus has carried frames, in all, counted at each start.
    int64_t busyNs() const { return busyNs_; }
    // Bus time asked for per unit of time by the sending messages: the sum
    // of frame time / period. Above 1 the bus cannot carry it.
    double offeredLoad() const;

private:
    static constexpr uint16_t bit(size_t index) { return static_cast<uint16_t>(1u << index); }
    BusStart startFrame(size_t index, int64_t startNs);

    int64_t bitNs_ = 0;
    int64_t timeNs_ = 0;
    int64_t freeAtNs_ = 0;
    int64_t busyNs_ = 0;
    uint16_t sending_ = 0;
    static_assert(Z4736_MAX_MESSAGES <= std::numeric_limits<decltype(sending_)>::digits,
                  "sending_ holds one bit per message");
    std::array<BusMessage, Z4736_MAX_MESSAGES> messages_{};
};

template <typename OnStart>
void SimBus::advance(int64_t toNs, OnStart &&onStart)
{
    while (sending_ != 0) {
        int64_t firstDue = kNeverNs;
        for (uint16_t mask = sending_; mask != 0; mask &= static_cast<uint16_t>(mask - 1))
            firstDue = std::min(firstDue, messages_[static_cast<size_t>(std::countr_zero(mask))].grid.dueNs);
        const int64_t startNs = std::max(freeAtNs_, firstDue);
        if (startNs > toNs)
            break;
        size_t winner = 0;
        uint64_t best = std::numeric_limits<uint64_t>::max(); // above every key, 0xFFFFFFFF included
        for (uint16_t mask = sending_; mask != 0; mask &= static_cast<uint16_t>(mask - 1)) {
            const auto i = static_cast<size_t>(std::countr_zero(mask));
            // Strictly lower: of two messages with one key the lower handle goes first.
            if (messages_[i].grid.dueNs <= startNs && messages_[i].key < best) {
                best = messages_[i].key;
                winner = i;
            }
        }
        onStart(startFrame(winner, startNs));
    }
    timeNs_ = std::max(timeNs_, toNs);
}

} // namespace z4736
