// For the library's own use: one message's schedule and count, the same on
// a simulated and on a SocketCAN slot. Frame k is due at the enable + k
// periods, on a fixed grid. A message has one frame at a time on its way:
// it waits for a simulated bus, or sits with the interface until the
// interface gives it back. When it leaves (it starts on the bus, comes back,
// is refused or is lost), settle() says whether it counts; the grid slots
// that came due meanwhile are skipped, never queued or sent in a burst, so
// the next frame is due in the first grid slot after that moment. Plain
// data: the remaining-count query copies it without a lock.
#pragma once

#include "clocks.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace z4736 {

constexpr int64_t kNeverNs = std::numeric_limits<int64_t>::max();

struct Grid {
    int64_t periodNs = 0;
    int64_t startNs = 0;  // the enable: grid slot 0
    int64_t gridSlot = 0; // of the next frame
    int64_t dueNs = 0;    // startNs + gridSlot x periodNs
    uint32_t count = 0;   // 0: until stopped
    uint32_t sent = 0;    // frames counted since the enable

    void load(uint32_t period, uint32_t frames)
    {
        *this = Grid{};
        periodNs = period2ns(period);
        count = frames;
    }

    // Grid slot 0 at nowNs, with the full count.
    void start(int64_t nowNs)
    {
        startNs = nowNs;
        gridSlot = 0;
        dueNs = nowNs;
        sent = 0;
    }

    // The frame of the current grid slot left at atNs, counted or not. True
    // when the message has now sent its whole count.
    bool settle(int64_t atNs, bool counted)
    {
        atNs = std::max(atNs, dueNs);
        if (counted)
            ++sent;
        if (atNs - dueNs < periodNs)
            ++gridSlot;
        else
            gridSlot = (atNs - startNs) / periodNs + 1;
        dueNs = startNs + gridSlot * periodNs;
        return count != 0 && sent == count;
    }

    // The count minus the frames counted; 0 for a message without a count.
    uint32_t rest() const { return count == 0 ? 0 : count - sent; }
};

} // namespace z4736
