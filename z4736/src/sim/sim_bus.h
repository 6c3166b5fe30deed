// The bus of one simulated module, at the module's bit rate. Each sending
// message has one frame at a time waiting for the bus: frame k of its grid
// is due at its enable + k periods and waits from then until it starts.
// When the bus comes free (the end of the previous frame's intermission)
// the waiting frame with the lowest arbitration key starts; on an idle bus
// a frame due at t starts at t. A frame occupies the bus for its exact bit
// time and is counted when it starts. Grid slots that come due while a
// message's frame waits are skipped: its next frame is due in the first grid
// slot after the start.
//
// Nothing here is measured: advance() computes, in bus order, every frame
// that starts up to a given time. The bus is a plain value, so that the
// remaining-count query can run a copy of it forward without a lock, and a
// copy taken at any moment starts exactly the frames the bus starts after
// it (started_frames.h).
//
// Where only the counts are wanted (the query, frames that wait uncomputed,
// frames dropped), skipTo() runs the bus forward without visiting every
// frame when it repeats itself: once the sending messages' frames come due
// and wait for the bus exactly as they did one common multiple of their
// periods earlier, with the bus busy for as long past that moment, every
// frame after it is the one a multiple earlier, shifted, until a count runs
// out or the set changes. So a process that was stopped for a minute costs
// a few repeats to catch up, not the minute's frames.
#pragma once

#include "cyclic_message.h"
#include "grid.h"
#include "z4736.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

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
    int64_t gridSlot; // the grid slot it was due in
    int64_t dueNs;
    int64_t startNs;
    int64_t endNs; // the end of its end-of-frame field, before the intermission
    uint32_t bits;
};

class SimBus {
public:
    // A frame already on the bus keeps its time; the next ones take the new one.
    void setBitRate(uint32_t bitsPerSecond);

    // What the message's frames cost the bus and how they arbitrate.
    void load(size_t index, const MessageSpec &m);
    // Starts the message's grid at nowNs with its full count; a frame of it
    // on the bus ends, one waiting is dropped.
    void start(size_t index, int64_t nowNs);
    // No frame of it starts after this; one on the bus ends.
    void stop(size_t index) { sending_ = static_cast<MessageMask>(sending_ & ~bit(index)); }
    void stopAll() { sending_ = 0; }
    bool sending(size_t index) const { return (sending_ & bit(index)) != 0; }
    bool anySending() const { return sending_ != 0; }
    const BusMessage &message(size_t index) const { return messages_[index]; }

    // Starts, in bus order, every frame that starts at or before toNs,
    // calling onStart(const BusStart &) for each.
    template <typename OnStart>
    void advance(int64_t toNs, OnStart &&onStart);
    // Starts the next frame if it starts at or before toNs and writes it to
    // frame; false when none does. Does not move timeNs().
    bool startNext(int64_t toNs, BusStart &frame);
    // What advance(toNs) does, without the frames: returns how many started.
    uint64_t skipTo(int64_t toNs);

    int64_t timeNs() const { return timeNs_; }
    // The end of the last frame's intermission: when the bus is free again.
    int64_t freeAtNs() const { return freeAtNs_; }
    // Time the bus has carried frames, in all, counted at each start.
    int64_t busyNs() const { return busyNs_; }
    // Bus time asked for per unit of time by the sending messages: the sum
    // of frame time / period. Above 1 the bus cannot carry it.
    double offeredLoad() const;

private:
    static constexpr MessageMask bit(size_t index) { return messageBit(index); }
    BusStart startFrame(size_t index, int64_t startNs);
    // Starts every frame up to toNs, one by one; returns how many.
    uint64_t countTo(int64_t toNs);
    // The least common multiple of the sending messages' periods, 0 for
    // none or one longer than kLongestRepeatNs.
    int64_t repeatNs() const;
    // Whether this bus, one repeat after `earlier`, faces the same future
    // shifted by the repeat.
    bool repeats(const SimBus &earlier) const;
    // Moves the bus on by whole repeats, short of toNs and of any count
    // running out; returns the frames that started meanwhile.
    uint64_t skipRepeats(const SimBus &earlier, int64_t repeatNs, int64_t toNs);

    int64_t bitNs_ = 0;
    int64_t timeNs_ = 0;
    int64_t freeAtNs_ = 0;
    int64_t busyNs_ = 0;
    MessageMask sending_ = 0;
    std::array<BusMessage, Z4736_MAX_MESSAGES> messages_{};
};

template <typename OnStart>
void SimBus::advance(int64_t toNs, OnStart &&onStart)
{
    BusStart frame{};
    while (startNext(toNs, frame))
        onStart(frame);
    timeNs_ = std::max(timeNs_, toNs);
}

} // namespace z4736
